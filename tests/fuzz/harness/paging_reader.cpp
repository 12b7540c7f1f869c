// The reference-string reader of every paging program: the block count, then references
// up to the end marker, as page_policies reads them.
#include "harness.h"

#include "../../../paging/io.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string path = input_as_file(data, size);
    input_at = input_end = 0;
    numbers_read = 0;
    cnt_works = 0;
    output_length = 0;
    try {
        open_input(path.c_str(), "fuzz");
        read_block_count();
        int page;
        while (read_reference(page, cnt_works, maxn - 1)) works[++cnt_works] = page;
    } catch (const program_exit &) {
    }
    if (input_fd > 2) close(input_fd);
    input_fd = -1;
    return 0;
}
