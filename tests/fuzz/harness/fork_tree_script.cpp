// fork_tree's script, read and checked whole and made a worksheet (-q: nothing runs).
#include "harness.h"

#define main fork_tree_main
#include "../../../process/fork_tree.cpp"
#undef main

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quiet_standard_output();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    names = {"a"};
    index_of = {{"a", 0}};
    script.clear();
    checked = rules_model();
    reparent_to_parent = reap_at_once = false;
    quiz = final_only = show_pids = pause_each = csv = false;
    run_main(fork_tree_main, {"fork_tree", "-q", "-A", input_as_argument(data, size)});
    return 0;
}
