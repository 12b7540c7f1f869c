// The readers of reference strings of every paging program: the block count, then
// references up to the end marker, as page_policies reads a file; with PAGING_READS_PLAIN
// one page a line (--plain); with PAGING_READS_LIST the list of -a.
#include "harness.h"

#include "../../../common/options.h"
#include "../../../paging/io.cpp"
#include "paging_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    start_paging_input();
    try {
#if defined(PAGING_READS_LIST)
        store_page_list(split_list(input_as_argument(data, size).c_str()));
#else
        std::string path = input_as_file(data, size);
        open_input(path.c_str(), "fuzz");
#if defined(PAGING_READS_PLAIN)
        read_plain_input();
#else
        read_block_count();
        int page;
        while (read_reference(page, cnt_works, maxn - 1)) works[++cnt_works] = page;
#endif
#endif
    } catch (const program_exit &) {
    }
    end_paging_input();
    return 0;
}
