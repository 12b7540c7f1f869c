// lock_graph's script, read and checked whole, put in order and made a worksheet (-q:
// nothing runs).
#include "harness.h"

#define main lock_graph_main
#include "../../../banker/lock_graph.cpp"
#undef main

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quiet_standard_output();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    names.clear();
    index_of.clear();
    script.clear();
    kind = posix_locks;
    recover = ordered = quiz = final_only = pause_each = show_pids = csv = false;
    run_main(lock_graph_main,
             {"lock_graph", "-q", "--ordered", "-A", input_as_argument(data, size)});
    return 0;
}
