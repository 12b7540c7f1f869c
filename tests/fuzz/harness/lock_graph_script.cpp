// lock_graph's script, read and checked whole, put in order and made a worksheet, as
// lock_graph -q --ordered -A does (nothing runs).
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
    quiz = true;
    // What lock_graph -q --ordered -A does with its script, without the option parsing and
    // the signal handlers of its main.
    try {
        read_script(split_list(input_as_argument(data, size).c_str()));
        order_requests(stdout);
        print_quiz();
    } catch (const program_exit &) {
    }
    return 0;
}
