// The policies as rows of one table, each row its rules: what a job keeps when it becomes
// ready, how the next job is picked, when the running job is preempted, how long a turn
// may run and what its end changes. The loop below is every policy's.
#include "schedule.h"

#include "../common/random.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <numeric>
#include <queue>

namespace scheduling {

namespace {

enum phase { not_arrived, ready, running, in_io, done };

struct job_state {
    phase now = not_arrived;
    long long left = 0;        // ticks of running still needed
    long long since_io = 0;    // ticks run since the last I/O
    long long ready_since = 0; // when it last became ready without running
    __int128 pass = 0;         // STRIDE's pass, FAIR's virtual time, in units of 1/pass_unit
    long long waited = 0;      // ticks ready and not running, before it last ran
    int level = 0;             // MLFQ: its level, the allotment used there, its quantum's rest
    long long used = 0;
    long long quantum_left = 0; // of its quantum (every policy with quanta) or turn
};

const long long no_limit = std::numeric_limits<long long>::max();

// One run of one policy: the jobs, where each stands, and the time.
struct scheduler {
    const std::vector<job> &jobs;
    const sched_settings &s;
    std::vector<job_state> st;
    std::vector<std::deque<int>> queue; // FIFO, RR, MLFQ, one per level; the others look at all
    using entry = std::pair<long long, int>; // when a job becomes ready, and the job
    std::priority_queue<entry, std::vector<entry>, std::greater<entry>> becoming_ready{};
    std::vector<sched_event> events{}; // since the last decision
    uint64_t draws = 0;
    // STRIDE, FAIR: a pass is kept exactly as a whole number of 1/pass_unit, the least
    // common multiple of the jobs' tickets, so that 10000/tickets is whole for each.
    long long pass_unit = 1;
    int current = -1;
    long long t = 0, turn_ticks = 0;

    int size() const { return (int)jobs.size(); }
};

struct policy_rules {
    policy which;       // the row's policy: rows stand in the order of `policy`
    bool queued;        // the ready jobs wait in line, one line per level
    bool levels;        // MLFQ: levels with quanta and allotments, and boosts
    bool quantum;       // a turn ends when its quantum does
    bool fresh_quantum; // a full quantum at every turn (MLFQ keeps what is left at its level)
    // What a job keeps as it becomes ready (after its phase is set).
    void (*becomes_ready)(scheduler &r, int j);
    // The job to run now among the ready ones, or -1; a draw is told in `d`.
    int (*pick)(scheduler &r, decision &d);
    // Whether the running job gives up the CPU to a ready one; nullptr: never.
    bool (*preempts)(const scheduler &r) = nullptr;
    // What the end of a turn (its quantum, or I/O) changes; nullptr: nothing.
    void (*end_turn)(scheduler &r, int j) = nullptr;
};

// ---- What a job keeps as it becomes ready ----

void join_queue(scheduler &r, int j) {
    r.queue[r.st[j].level].push_back(j);
}

void nothing_kept(scheduler &, int) {}

void join_level(scheduler &r, int j) {
    r.st[j].quantum_left = r.s.quanta[r.st[j].level];
    join_queue(r, j);
}

// STRIDE, FAIR: a job that becomes ready starts at the least pass of the others.
void take_least_pass(scheduler &r, int j) {
    bool found = false;
    __int128 least = 0;
    for (int k = 0; k < r.size(); k++)
        if (k != j && (r.st[k].now == ready || r.st[k].now == running) &&
            (!found || r.st[k].pass < least))
            least = r.st[k].pass, found = true;
    r.st[j].pass = least;
}

// ---- How the next job is picked ----

// The head of the highest line that has a job.
int first_in_line(scheduler &r, decision &) {
    for (std::deque<int> &level : r.queue)
        if (!level.empty()) {
            int j = level.front();
            level.pop_front();
            return j;
        }
    return -1;
}

// The tie rule of every policy that orders the ready jobs: the earlier arrival in the list
// (never the time a job came back from I/O), then list order.
bool arrived_first(const scheduler &r, int a, int b) {
    if (r.jobs[a].arrival != r.jobs[b].arrival) return r.jobs[a].arrival < r.jobs[b].arrival;
    return a < b;
}

using job_order = bool (*)(const scheduler &r, int a, int b);

// The ready job that comes first in `order`, or -1.
int first_ready(const scheduler &r, job_order order) {
    int best = -1;
    for (int j = 0; j < r.size(); j++)
        if (r.st[j].now == ready && (best < 0 || order(r, j, best))) best = j;
    return best;
}

// SJF, STCF: least remaining time first.
bool shorter(const scheduler &r, int a, int b) {
    if (r.st[a].left != r.st[b].left) return r.st[a].left < r.st[b].left;
    return arrived_first(r, a, b);
}

int pick_shortest(scheduler &r, decision &) {
    return first_ready(r, shorter);
}

// LOTTERY: a ticket drawn among the ready jobs' tickets, in list order.
int draw_ticket(scheduler &r, decision &d) {
    long long total = 0;
    for (int j = 0; j < r.size(); j++)
        if (r.st[j].now == ready) total += r.jobs[j].tickets;
    if (total == 0) return -1;
    d.drew = true;
    d.drawn = next_random(r.draws) % lottery_draws; // a number a student reduces by hand
    d.total = total;
    d.ticket = (long long)(d.drawn % (uint64_t)total);
    long long counted = 0;
    for (int j = 0; j < r.size(); j++)
        if (r.st[j].now == ready && (counted += r.jobs[j].tickets) > d.ticket) return j;
    return -1;
}

// STRIDE, FAIR: the least pass, then list order.
int least_pass(scheduler &r, decision &d) {
    int chosen = -1;
    d.pass_unit = r.pass_unit;
    for (int j = 0; j < r.size(); j++) {
        if (r.st[j].now != ready) continue;
        d.passes.push_back({j, r.st[j].pass});
        if (chosen < 0 || r.st[j].pass < r.st[chosen].pass) chosen = j;
    }
    return chosen;
}

// PRIORITY, PPRIORITY: the smaller number first.
bool higher_priority(const scheduler &r, int a, int b) {
    if (r.jobs[a].priority != r.jobs[b].priority) return r.jobs[a].priority < r.jobs[b].priority;
    return arrived_first(r, a, b);
}

int pick_highest_priority(scheduler &r, decision &) {
    return first_ready(r, higher_priority);
}

// HRRN: the highest (wait + remaining) / remaining, the wait being every tick ready and not
// running since the job arrived; compared as fractions, exactly; ties as PRIORITY's.
response_ratio ratio_of(const scheduler &r, int j) {
    const job_state &js = r.st[j];
    return {j, js.waited + (r.t - js.ready_since) + js.left, js.left};
}

int highest_response_ratio(scheduler &r, decision &d) {
    int best = -1;
    response_ratio best_ratio{};
    for (int j = 0; j < r.size(); j++) {
        if (r.st[j].now != ready) continue;
        response_ratio q = ratio_of(r, j);
        d.ratios.push_back(q);
        __int128 mine = (__int128)q.numerator * best_ratio.denominator,
                 theirs = (__int128)best_ratio.numerator * q.denominator;
        if (best < 0 || mine > theirs || (mine == theirs && arrived_first(r, j, best)))
            best = j, best_ratio = q;
    }
    return best;
}

// ---- When the running job is preempted ----

// STCF: only by a strictly shorter job.
bool shorter_is_ready(const scheduler &r) {
    int best = first_ready(r, shorter);
    return best >= 0 && r.st[best].left < r.st[r.current].left;
}

// PPRIORITY: only by a job of a strictly higher priority.
bool higher_priority_is_ready(const scheduler &r) {
    int best = first_ready(r, higher_priority);
    return best >= 0 && r.jobs[best].priority < r.jobs[r.current].priority;
}

// MLFQ: by a job ready at a higher level.
bool ready_above(const scheduler &r) {
    for (int level = 0; level < r.st[r.current].level; level++)
        if (!r.queue[level].empty()) return true;
    return false;
}

// ---- What the end of a turn changes ----

void stride_step(scheduler &r, int j) {
    r.st[j].pass += (__int128)10000 * (r.pass_unit / r.jobs[j].tickets);
}

void fair_step(scheduler &r, int j) {
    r.st[j].pass += (__int128)r.turn_ticks * 1000000 * (r.pass_unit / r.jobs[j].tickets);
}

constexpr policy_rules rules[policy_count] = {
    {.which = fifo,
     .queued = true,
     .levels = false,
     .quantum = false,
     .fresh_quantum = false,
     .becomes_ready = join_queue,
     .pick = first_in_line},
    {.which = sjf,
     .queued = false,
     .levels = false,
     .quantum = false,
     .fresh_quantum = false,
     .becomes_ready = nothing_kept,
     .pick = pick_shortest},
    {.which = stcf,
     .queued = false,
     .levels = false,
     .quantum = false,
     .fresh_quantum = false,
     .becomes_ready = nothing_kept,
     .pick = pick_shortest,
     .preempts = shorter_is_ready},
    {.which = rr,
     .queued = true,
     .levels = false,
     .quantum = true,
     .fresh_quantum = true,
     .becomes_ready = join_queue,
     .pick = first_in_line},
    {.which = mlfq,
     .queued = true,
     .levels = true,
     .quantum = true,
     .fresh_quantum = false,
     .becomes_ready = join_level,
     .pick = first_in_line,
     .preempts = ready_above},
    {.which = lottery,
     .queued = false,
     .levels = false,
     .quantum = true,
     .fresh_quantum = true,
     .becomes_ready = nothing_kept,
     .pick = draw_ticket},
    {.which = stride,
     .queued = false,
     .levels = false,
     .quantum = true,
     .fresh_quantum = true,
     .becomes_ready = take_least_pass,
     .pick = least_pass,
     .end_turn = stride_step},
    {.which = fair,
     .queued = false,
     .levels = false,
     .quantum = true,
     .fresh_quantum = true,
     .becomes_ready = take_least_pass,
     .pick = least_pass,
     .end_turn = fair_step},
    {.which = priority_first,
     .queued = false,
     .levels = false,
     .quantum = false,
     .fresh_quantum = false,
     .becomes_ready = nothing_kept,
     .pick = pick_highest_priority},
    {.which = preemptive_priority,
     .queued = false,
     .levels = false,
     .quantum = false,
     .fresh_quantum = false,
     .becomes_ready = nothing_kept,
     .pick = pick_highest_priority,
     .preempts = higher_priority_is_ready},
    {.which = hrrn,
     .queued = false,
     .levels = false,
     .quantum = false,
     .fresh_quantum = false,
     .becomes_ready = nothing_kept,
     .pick = highest_response_ratio},
};

constexpr bool rows_in_order() {
    for (int p = 0; p < policy_count; p++)
        if (rules[p].which != p) return false;
    return true;
}
static_assert(rows_in_order());

// ---- The loop every policy shares ----

void becomes_ready(scheduler &r, const policy_rules &p, int j) {
    job_state &js = r.st[j];
    r.events.push_back({js.now == not_arrived ? arrived : back_from_io, j});
    p.becomes_ready(r, j);
    js.now = ready;
    js.ready_since = r.t;
}

// The running job leaves the CPU, still ready.
void stops(scheduler &r) {
    r.st[r.current].now = ready;
    r.st[r.current].ready_since = r.t;
    r.current = -1;
}

// MLFQ: every job to the top level, in the order of the levels, the running one last.
void boost(scheduler &r) {
    std::deque<int> top;
    for (std::deque<int> &level : r.queue) {
        for (int j : level) top.push_back(j);
        level.clear();
    }
    if (r.current >= 0) {
        top.push_back(r.current);
        stops(r);
    }
    r.queue[0] = top;
    for (job_state &j : r.st) j.level = 0, j.used = 0, j.quantum_left = r.s.quanta[0];
    r.events.push_back({boosted, -1});
}

// Whether a boost now would move a job: one below the top, or one that has used some of
// its allotment there. Once every job is at the top with nothing used, the boosts that
// fall while the CPU idles change nothing, and are not stopped at one by one.
bool boost_changes_something(const scheduler &r) {
    for (const job_state &j : r.st)
        if (j.now != done && (j.level > 0 || j.used > 0)) return true;
    return false;
}

// What happens at time t before a job is picked: arrivals, the end of a turn that ended
// at t, a boost, a preemption.
void before_pick(scheduler &r, const policy_rules &p, bool turn_over) {
    while (!r.becoming_ready.empty() && r.becoming_ready.top().first <= r.t) {
        int j = r.becoming_ready.top().second;
        r.becoming_ready.pop();
        becomes_ready(r, p, j);
    }
    if (turn_over && r.current >= 0) { // its quantum is over: behind the jobs ready now
        if (p.queued) r.queue[r.st[r.current].level].push_back(r.current);
        if (p.levels) r.st[r.current].quantum_left = r.s.quanta[r.st[r.current].level];
        stops(r);
    }
    if (p.levels && r.s.boost > 0 && r.t > 0 && r.t % r.s.boost == 0) boost(r);
    if (r.current >= 0 && p.preempts && p.preempts(r)) {
        r.events.push_back({preempted, r.current});
        if (p.queued) r.queue[r.st[r.current].level].push_front(r.current);
        stops(r);
    }
}

void starts_running(scheduler &r, const policy_rules &p, int chosen, int &last_ran,
                    schedule_result &result) {
    r.current = chosen;
    job_outcome &outcome = result.jobs[chosen];
    outcome.wait += r.t - r.st[chosen].ready_since;
    r.st[chosen].waited = outcome.wait;
    if (outcome.first_run < 0) outcome.first_run = r.t;
    if (last_ran >= 0 && last_ran != chosen) result.switches++;
    last_ran = chosen;
    r.st[chosen].now = running;
    if (p.fresh_quantum) r.st[chosen].quantum_left = r.s.quantum;
    r.turn_ticks = 0;
}

// How long the running job runs before the next event.
long long ticks_to_run(const scheduler &r, const policy_rules &p) {
    const job_state &run = r.st[r.current];
    const job &j = r.jobs[r.current];
    long long ticks = run.left;
    if (j.io_every) ticks = std::min(ticks, j.io_every - run.since_io);
    if (p.quantum) ticks = std::min(ticks, run.quantum_left);
    if (p.levels) {
        const int bottom = (int)r.s.quanta.size() - 1;
        if (run.level < bottom)
            ticks = std::min(ticks, r.s.allotments[run.level] * r.s.quanta[run.level] - run.used);
        if (r.s.boost > 0) ticks = std::min(ticks, (r.t / r.s.boost + 1) * r.s.boost - r.t);
    }
    if (!r.becoming_ready.empty()) ticks = std::min(ticks, r.becoming_ready.top().first - r.t);
    return ticks;
}

// After the running job has run `ticks`: it ends, starts I/O, moves down a level or has
// used its quantum (returns true: its turn is over once the jobs due now are ready).
bool after_run(scheduler &r, const policy_rules &p, long long ticks, schedule_result &result) {
    const int j = r.current;
    job_state &run = r.st[j];
    const job &jb = r.jobs[j];
    r.t += ticks;
    run.left -= ticks, run.since_io += ticks, run.used += ticks, run.quantum_left -= ticks;
    r.turn_ticks += ticks;
    const int bottom = (int)r.s.quanta.size() - 1;
    bool demoted = p.levels && run.level < bottom &&
                   run.used >= r.s.allotments[run.level] * r.s.quanta[run.level];
    if (run.left == 0) {
        run.now = done;
        result.jobs[j].finish = r.t;
        r.events.push_back({finished, j});
        r.current = -1;
    } else if (jb.io_every && run.since_io == jb.io_every) {
        run.now = in_io;
        run.since_io = 0;
        if (p.end_turn) p.end_turn(r, j);
        if (demoted) {
            run.level++, run.used = 0;
            r.events.push_back({moved_down, j, run.level});
        }
        r.events.push_back({starts_io, j, r.t + jb.io_ticks});
        r.becoming_ready.push({r.t + jb.io_ticks, j});
        r.current = -1;
    } else if (demoted) { // at once, to the tail of the level below, a fresh quantum
        run.level++, run.used = 0, run.quantum_left = r.s.quanta[run.level];
        r.events.push_back({moved_down, j, run.level});
        r.queue[run.level].push_back(j);
        stops(r);
    } else if (p.quantum && run.quantum_left == 0) {
        r.events.push_back({quantum_over, j});
        if (p.end_turn) p.end_turn(r, j);
        return true;
    }
    return false;
}

} // namespace

long long pass_unit_of(const std::vector<job> &jobs) {
    long long unit = 1;
    for (const job &j : jobs) {
        long long common = std::gcd(unit, j.tickets);
        if (unit / common > largest_pass_unit / j.tickets) return 0;
        unit = unit / common * j.tickets;
    }
    return unit;
}

const long long least_rounds_jumped = 1000;

long long decisions_bound(policy chosen_policy, const std::vector<job> &jobs,
                          const sched_settings &s) {
    const policy_rules &p = rules[chosen_policy];
    long long quantum = p.levels    ? *std::min_element(s.quanta.begin(), s.quanta.end())
                        : p.quantum ? s.quantum
                                    : 0;
    __int128 bound = 1, span = 0, events = 1;
    for (const job &j : jobs) {
        long long io = j.io_every ? (j.length - 1) / j.io_every : 0;
        events += 3 + 2 * io; // its arrival, its end, each I/O and return, a line each
        if (quantum) bound += (j.length + quantum - 1) / quantum;
        if (p.levels) bound += (long long)s.quanta.size(); // its moves down
        span = std::max<__int128>(span, j.arrival);
        span += j.length + io * j.io_ticks;
    }
    if (p.levels && s.boost > 0) events += 2 * (span / s.boost + 1); // a boost, an idle line
    bound += events;
    // RR jumps whole rounds: after each event, fewer than least_rounds_jumped rounds turn
    // by turn, and a turn for each job besides.
    if (chosen_policy == rr)
        bound = std::min(bound, events * (least_rounds_jumped + 1) * ((__int128)jobs.size() + 1));
    return bound > std::numeric_limits<long long>::max() ? std::numeric_limits<long long>::max()
                                                         : (long long)bound;
}

// RR: with the CPU free and the jobs ready in line, each taking a whole quantum in turn,
// with no job ending or going to I/O and nothing arriving before the rounds are over: the
// rounds run at once, their waits, switches and first runs counted as turn by turn.
// Only long stretches are jumped (least_rounds_jumped rounds or more), so that a trace of
// an exercise keeps every turn. Returns the rounds run, 0 where fewer would be.
long long jump_rounds(scheduler &r, int &last_ran, schedule_result &result, decision &d) {
    const std::deque<int> &line = r.queue[0];
    const long long q = r.s.quantum, k = (long long)line.size();
    if (k == 0) return 0;
    long long rounds = std::numeric_limits<long long>::max() / (4 * k * q);
    if (!r.becoming_ready.empty()) // the rounds end before anything comes
        rounds = std::min(rounds, (r.becoming_ready.top().first - r.t - 1) / (k * q));
    for (int j : line) {
        const job_state &js = r.st[j];
        rounds = std::min(rounds, (js.left - 1) / q); // none ends in them
        if (r.jobs[j].io_every)
            rounds = std::min(rounds, (r.jobs[j].io_every - js.since_io - 1) / q);
    }
    if (rounds < least_rounds_jumped) return 0;
    const long long span = rounds * k * q;
    for (long long i = 0; i < k; i++) {
        const int j = line[(size_t)i];
        job_state &js = r.st[j];
        job_outcome &o = result.jobs[j];
        const long long first_start = r.t + i * q;
        if (o.first_run < 0) o.first_run = first_start;
        o.wait += (first_start - js.ready_since) + (rounds - 1) * (k - 1) * q;
        js.ready_since = r.t + (rounds - 1) * k * q + (i + 1) * q;
        js.left -= rounds * q, js.since_io += rounds * q, js.used += rounds * q;
        d.turns.push_back(j);
    }
    // The first start of a job after another ran is a switch; the run's first start is not.
    const bool first_starts_afresh = last_ran < 0 || last_ran == line.front();
    result.switches += k > 1 ? rounds * k - first_starts_afresh : !first_starts_afresh;
    last_ran = line.back();
    d.rounds = rounds;
    d.ticks = span;
    r.t += span;
    return rounds;
}

schedule_result run_policy(policy chosen_policy, const std::vector<job> &jobs,
                           const sched_settings &s, const decision_teller &tell) {
    const policy_rules &p = rules[chosen_policy];
    const int n = (int)jobs.size();
    scheduler r{.jobs = jobs,
                .s = s,
                .st = std::vector<job_state>(n),
                .queue = std::vector<std::deque<int>>(p.levels ? s.quanta.size() : 1)};
    r.draws = s.seed;
    if (p.end_turn) r.pass_unit = pass_unit_of(jobs);
    schedule_result result;
    result.jobs.resize(n);
    for (int j = 0; j < n; j++) {
        r.st[j].left = jobs[j].length;
        r.becoming_ready.push({jobs[j].arrival, j});
    }
    int last_ran = -1, finished_jobs = 0;
    bool turn_over = false;
    while (finished_jobs < n) {
        before_pick(r, p, turn_over);
        decision d{r.t, 0, -1, {}};
        if (r.current < 0 && chosen_policy == rr && jump_rounds(r, last_ran, result, d)) {
            if (tell) {
                d.events = std::move(r.events);
                tell(d);
            }
            r.events.clear();
            turn_over = false;
            continue;
        }
        if (r.current < 0) {
            int chosen = p.pick(r, d);
            if (chosen >= 0) starts_running(r, p, chosen, last_ran, result);
        }
        if (r.current < 0) { // nothing is ready: the CPU idles until a job is, or a boost
            long long next = r.becoming_ready.top().first;
            if (p.levels && s.boost > 0 && boost_changes_something(r))
                next = std::min(next, (r.t / s.boost + 1) * s.boost);
            if (tell) tell({r.t, next - r.t, -1, std::move(r.events)});
            r.events.clear();
            r.t = next;
            turn_over = false;
            continue;
        }
        long long ticks = ticks_to_run(r, p);
        if (tell) {
            d.ticks = ticks;
            d.job = r.current;
            if (p.levels) {
                const job_state &run = r.st[r.current];
                d.level = run.level;
                d.quantum_left = run.quantum_left;
                if (run.level + 1 < (int)s.quanta.size())
                    d.allotment_left = s.allotments[run.level] * s.quanta[run.level] - run.used;
            }
            d.events = std::move(r.events);
            tell(d);
        }
        r.events.clear();
        const int ran = r.current;
        turn_over = after_run(r, p, ticks, result);
        finished_jobs += r.st[ran].now == done;
    }
    if (tell && !r.events.empty()) tell({r.t, 0, -1, std::move(r.events)});
    return result;
}

} // namespace scheduling
