// One scheduling policy run on a set of jobs, tick by tick as the rules have it, jumping
// from one event to the next (an arrival, a return from I/O, the end of a job, of a run
// of E ticks, of a quantum or an allotment, a boost): between two events nothing decides.
#pragma once

#include "jobs.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace scheduling {

enum policy {
    fifo,
    sjf,
    stcf,
    rr,
    mlfq,
    lottery,
    stride,
    fair,
    priority_first,
    preemptive_priority,
    hrrn,
    policy_count
};
inline const char *const policy_names[policy_count] = {"FIFO",     "SJF",       "STCF",   "RR",
                                                       "MLFQ",     "LOTTERY",   "STRIDE", "FAIR",
                                                       "PRIORITY", "PPRIORITY", "HRRN"};

// LOTTERY draws a number below this at every turn; the ready jobs' tickets may total no
// more, so that every ticket can win.
const uint64_t lottery_draws = 1000000;

struct sched_settings {
    long long quantum = 1;
    // MLFQ: a quantum and an allotment (in quanta) for each level, from the top.
    std::vector<long long> quanta = {1, 1, 1}, allotments = {1, 1, 1};
    long long boost = 0; // every so many ticks; 0 for none
    uint64_t seed = 0;   // LOTTERY's draws
};

// What happened at a decision's time, to the job `job`.
enum event_kind {
    arrived,
    back_from_io,
    finished,
    starts_io,
    quantum_over,
    moved_down,
    preempted,
    boosted
};
struct sched_event {
    event_kind kind;
    int job;
    long long value = 0; // starts_io: when the I/O ends; moved_down: the new level
};

// HRRN: a ready job's response ratio at a decision, (wait + remaining) / remaining.
struct response_ratio {
    int job;
    long long numerator, denominator;
};

// One line of a trace: at `time`, after `events`, `job` runs `ticks` (-1: the CPU idles).
struct decision {
    long long time, ticks;
    int job;
    std::vector<sched_event> events;
    bool drew = false; // LOTTERY: the number drawn, the winning ticket, the ready total
    uint64_t drawn = 0;
    long long ticket = 0, total = 0;
    std::vector<response_ratio> ratios = {}; // HRRN: every ready job's, in list order
    // STRIDE, FAIR: every ready job's pass, in units of 1/pass_unit, in list order.
    std::vector<std::pair<int, __int128>> passes = {};
    long long pass_unit = 1;
    // MLFQ: the running job's level (from 0), and what is left of its quantum and of its
    // allotment at that level as it starts (allotment -1 at the bottom, which has none).
    int level = -1;
    long long quantum_left = 0, allotment_left = -1;
    // RR: whole rounds jumped at once, the jobs taking turns of a quantum each in this
    // order, where nothing but quanta ending happens (job -1 then, `ticks` all rounds').
    long long rounds = 0;
    std::vector<int> turns = {};
};

struct job_outcome {
    long long first_run = -1, finish = -1, wait = 0;
};

struct schedule_result {
    std::vector<job_outcome> jobs;
    long long switches = 0;
};

// Told each line of the trace as it is made, so that a trace of any length takes no
// memory of its own.
using decision_teller = std::function<void(const decision &)>;

// The most decisions (lines of a trace) a policy can take on `jobs`, from the jobs alone:
// a run is refused before it starts where this passes what it can do in reasonable time.
const long long most_decisions = 100000000;
long long decisions_bound(policy p, const std::vector<job> &jobs, const sched_settings &settings);

// STRIDE's and FAIR's passes are whole numbers of 1/pass_unit_of(jobs), the least common
// multiple of the jobs' tickets; 0 where it passes largest_pass_unit, and the run is then
// refused before it starts (a pass of 10^12 ticks stays below 2^127 units).
const long long largest_pass_unit = 1000000000000000000LL;
long long pass_unit_of(const std::vector<job> &jobs);

// Runs `p` on `jobs`, telling `tell` (if given) each decision; for STRIDE and FAIR the
// jobs' pass unit must be known (not 0).
schedule_result run_policy(policy p, const std::vector<job> &jobs, const sched_settings &settings,
                           const decision_teller &tell = {});

} // namespace scheduling
