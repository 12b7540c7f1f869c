// sched_policies' jobs, read as -l reads them, and where they are few and short enough to
// run at once, every policy run on them: every job ends, after it arrives and after its
// length, and waits no longer than its turnaround allows. The reader is linked as
// sched_policies links it: it returns its refusal, and exits nowhere.
#include "../../../sched/jobs.h"
#include "../../../sched/schedule.h"

#include <cstdint>
#include <string>

using namespace scheduling;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text((const char *)data, size); // as a shell passes it: up to a NUL byte
    text = text.substr(0, text.find('\0'));
    std::vector<job> jobs;
    if (!read_job_list(text.c_str(), jobs).empty()) return 0;
    long long work = 0;
    for (const job &j : jobs) work += j.length + j.arrival + (j.io_every ? j.io_ticks : 0);
    if (work > 2000) return 0; // small enough for thousands of inputs a second
    sched_settings settings;
    settings.quantum = 1 + (long long)(size % 3);
    settings.boost = (long long)(size % 7);
    for (int p = 0; p < policy_count; p++) {
        if ((p == stride || p == fair) && pass_unit_of(jobs) == 0) continue; // refused
        long long last_time = 0; // the trace runs forward
        schedule_result r = run_policy((policy)p, jobs, settings, [&](const decision &d) {
            if (d.time < last_time || d.ticks < 0) __builtin_trap();
            last_time = d.time;
        });
        for (size_t k = 0; k < jobs.size(); k++) {
            const job_outcome &o = r.jobs[k];
            if (o.first_run < jobs[k].arrival || o.finish < o.first_run + 1 ||
                o.finish - jobs[k].arrival < jobs[k].length ||
                o.wait > o.finish - jobs[k].arrival - jobs[k].length)
                __builtin_trap();
        }
    }
    return 0;
}
