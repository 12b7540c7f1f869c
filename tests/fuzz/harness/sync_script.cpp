// sync_sim's readers of a class's script: the semaphores (--sems), the threads (--threads)
// and the interleaving (-i), each fed the input with the other two fixed as the targets'
// table gives them, and every run checked as the semaphores are defined: a value below 0
// is minus the number waiting, a value of 0 or more has no one waiting, and no run takes
// more steps than twice its statements (a P that waits takes a step and completes later).
// The readers are linked as sync_sim links them: they return their refusal.
#include "../../../sync/sync.h"

#include <cstdint>
#include <string>

using namespace synchronisation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text((const char *)data, size); // as a shell passes it: up to a NUL byte
    text = text.substr(0, text.find('\0'));
    problem_options o;
    chooser who;
    who.state = size;
#if defined(SYNC_READS_SEMS)
    o.kind = problem::script;
    o.sems = text;
    o.script = "a:P(m),cs,V(m)*2;b:work,P(m),cs,V(m)";
#elif defined(SYNC_READS_THREADS)
    o.kind = problem::script;
    o.sems = "m=1,n=0,s=2";
    o.script = text;
#else
    o.kind = problem::counter;
    o.threads = 3;
    o.lock = true;
    who.how = chooser::list;
    for (size_t start = 0; start <= text.size();) { // split as the program splits -i's list
        size_t comma = std::min(text.find(',', start), text.size());
        who.order.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
#endif
    world w;
    if (!build(o, w).empty()) return 0;
    size_t statements = 0;
    for (const thread &t : w.threads) statements += t.code.size();
    if (statements > 20000) return 0; // small enough for thousands of inputs a second
    std::vector<int> ready;
    std::string refusal;
    for (size_t steps = 0; !all_done(w); steps++) {
        runnable(w, ready);
        if (ready.empty()) break;
        int t = choose(w, who, ready, refusal);
        if (t < 0 || !refusal.empty()) break;
        run_step(w, t);
        for (const semaphore &s : w.semaphores)
            if ((s.value < 0 && (long long)s.queue.size() != -s.value) ||
                (s.value >= 0 && !s.queue.empty()))
                __builtin_trap();
        if (steps > 2 * statements) __builtin_trap();
    }
    return 0;
}
