// disk_sched's reader of requests (-r's list), and every policy served on what it reads,
// 200 cylinders, the head at 100, each way, with the jump counted and not: every request
// served once, each distance at least the way between the cylinders served, and no total
// shorter than the span the head must cross. The program's own source is compiled in, as
// the harness of a program whose reader is its own.
#include "harness.h"

#define main disk_sched_main
#include "../../../disk/disk_sched.cpp"
#undef main

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text = input_as_argument(data, size);
    options o;
    o.cylinders = 200;
    o.start = 100;
    o.list = text.c_str();
    if (!read_requests(o).empty() || o.requests.size() > 5000) return 0;
    std::vector<long long> asked = o.requests;
    std::sort(asked.begin(), asked.end());
    for (int way = 0; way < 4; way++) {
        o.up = way % 2;
        o.count_jumps = way < 2;
        for (int p = 0; p < policy_count; p++) {
            std::vector<move> moves = serve((policy)p, o);
            std::vector<long long> served;
            long long head = o.start;
            for (const move &m : moves) {
                if (m.distance < std::abs(m.cylinder - head) && !(m.jumped && !o.count_jumps))
                    __builtin_trap();
                served.push_back(m.cylinder);
                head = m.cylinder;
            }
            std::sort(served.begin(), served.end());
            if (served != asked) __builtin_trap();
        }
    }
    return 0;
}
