// gen_state's options, one argument a line (at most 20; none that holds a NUL or names a
// path, as the replay has them), and the state and session they ask for. No file is
// written: the answers file opens /dev/null.
#include "harness.h"

static FILE *no_file(const char *, const char *mode) {
    return fopen("/dev/null", mode);
}

#define fopen no_file
#define main gen_state_main
#include "../../../tools/gen_state.cpp"
#undef main
#undef fopen

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quiet_standard_output();
    // A two-thousandth of the program's bound on its search: a state and session of the
    // largest size take a millisecond, not a second, and what the bound does when it is
    // reached is the same.
    search_budget /= 2000;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    processes = 5, kinds = 3, max_units = 10;
    search_spent = 0;
    std::vector<std::string> args = {"gen_state"};
    std::string text((const char *)data, size);
    for (size_t start = 0; start < text.size() && args.size() < 20;) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string arg = text.substr(start, end - start);
        if (arg.find_first_of(std::string("/\0", 2)) == std::string::npos) args.push_back(arg);
        start = end + 1;
    }
    run_main(gen_state_main, args);
    return 0;
}
