// The reference-string reader of every paging program: the block count, then references
// up to the end marker, as page_policies reads them.
#include "harness.h"

#include "../../../paging/io.cpp"
#include "paging_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string path = input_as_file(data, size);
    start_paging_input();
    try {
        open_input(path.c_str(), "fuzz");
        read_block_count();
        int page;
        while (read_reference(page, cnt_works, maxn - 1)) works[++cnt_works] = page;
    } catch (const program_exit &) {
    }
    end_paging_input();
    return 0;
}
