// banker_sim whole, on its operator's answers (BANKER_STATE unset: the built-in state, or
// the file it names) or on a state file (BANKER_READS_STATE; with BANKER_DETECTS, the
// state of banker_sim --detect).
#include "harness.h"

// The narration is the program's own formatting of numbers, checked by the replay and the
// tests; here every answer and request is read and decided, and nothing is formatted.
#define printf(...) 0
#define main banker_sim_main
#include "../../../banker/banker_sim.cpp"
#undef main
#undef printf
#include "../../../banker/state_file.cpp"

// The tables as the program starts with them, put back before every input.
static int start_available[max_res], start_max[maxn][max_res], start_allocation[maxn][max_res],
    start_need[maxn][max_res];

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quiet_standard_output();
    memcpy(start_available, Availiable, sizeof Availiable);
    memcpy(start_max, Max, sizeof Max);
    memcpy(start_allocation, Allocation, sizeof Allocation);
    memcpy(start_need, Need, sizeof Need);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    proc_cnt = 5, res_cnt = 3;
    memcpy(Availiable, start_available, sizeof Availiable);
    memcpy(Max, start_max, sizeof Max);
    memcpy(Allocation, start_allocation, sizeof Allocation);
    memcpy(Need, start_need, sizeof Need);
    memset(Request, 0, sizeof Request);
    taken_back_count = 0;
    answers_started = false;
    state_name.clear();
    state.at = state.end = line_length = 0;
    state_line = number_line = 1;
    std::vector<std::string> args = {"banker_sim"};
#ifdef BANKER_READS_STATE
    static const char no_answers[] = "0\n";
    FILE *answers = fmemopen((void *)no_answers, 2, "r");
#ifdef BANKER_DETECTS
    args.push_back("--detect");
#endif
    args.push_back(input_as_file(data, size));
#else
    FILE *answers = size ? fmemopen((void *)data, size, "r") : fmemopen((void *)"", 1, "r");
#ifdef BANKER_STATE
    args.push_back(BANKER_STATE);
#endif
#endif
    FILE *terminal = stdin;
    stdin = answers;
    run_main(banker_sim_main, args);
    if (state.fd >= 0) close(state.fd); // left open by a refusal, which exits in the program
    state.fd = -1;
    stdin = terminal;
    fclose(answers);
    return 0;
}
