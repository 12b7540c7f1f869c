// lru_list_sim whole: intake, replay through the recency-list engine, narration and report.
#include "harness.h"

// The main renamed here is the one paging.cpp defines.
#define main lru_list_sim_main
#include "../../../paging/paging.cpp"
#undef main
#include "../../../paging/io.cpp"
#include "../../../paging/lru_list_sim.cpp"
#include "paging_input.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quiet_standard_output();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string path = input_as_file(data, size);
    start_paging_input();
    // The engine's globals outlive a run, and start_paging_input resets only the reader's, so
    // leftover pages would carry into this input.
    block_sz = 0;
    lru_list.clear();
    mp.clear();
    run_main(lru_list_sim_main, {"lru_list_sim", path});
    // Reached even after an early exit, which run_main catches.
    end_paging_input();
    return 0;
}
