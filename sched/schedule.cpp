/*
 * Simulates one CPU running a list of jobs under a chosen scheduling policy, and returns each
 * job's outcome, the number of switches and, on request, a trace. Time jumps from event to event:
 * each pass of the main loop admits the jobs due by now, takes the CPU away where the policy says
 * so, chooses a job if the CPU is free, and runs it up to the nearest point where something can
 * change. A heap holds the arrivals and I/O returns to come, and FIFO, RR and MLFQ keep queues
 * while the other policies search all ready jobs. Events gather between decisions and go into the
 * next trace entry.
 */
#include "schedule.h"

#include "../common/random.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <queue>

namespace {

enum phase { not_arrived, ready, running, in_io, done };

struct job_state {
    phase now = not_arrived;
    long long left = 0;        // ticks of running still needed
    long long since_io = 0;    // ticks run since the last I/O
    long long ready_since = 0; // when it last became ready without running
    long long pass = 0;        // STRIDE's pass, FAIR's virtual time
    int level = 0;             // MLFQ: its level, the allotment used there, its quantum's rest
    long long used = 0;
    long long quantum_left = 0; // of its quantum (every policy with quanta) or turn
};

} // namespace

schedule_result run_policy(policy p, const std::vector<job> &jobs, const sched_settings &s,
                           bool with_trace) {
    const int n = (int)jobs.size();
    // Only MLFQ has more than one level, one per quantum in the settings, so it needs at least
    // one; the others use queue[0] alone.
    const int levels = p == mlfq ? (int)s.quanta.size() : 1, bottom = levels - 1;
    const bool turns = p == rr || p == lottery || p == stride || p == fair;
    std::vector<job_state> st(n);
    schedule_result result;
    result.jobs.resize(n);
    using entry = std::pair<long long, int>; // when a job becomes ready, and the job
    std::priority_queue<entry, std::vector<entry>, std::greater<entry>> becoming_ready;
    for (int j = 0; j < n; j++) {
        st[j].left = jobs[j].length;
        becoming_ready.push({jobs[j].arrival, j});
    }
    std::vector<std::deque<int>> queue(levels); // FIFO, RR, MLFQ; the others choose among all
    std::vector<sched_event> events;            // since the last decision
    uint64_t draws = s.seed;
    int current = -1, last_ran = -1, finished_jobs = 0;
    long long t = 0, turn_ticks = 0;
    bool turn_over = false;

    // The allotment is given in quanta: 2 quanta of 10 ticks allow 20 ticks at that level.
    auto allotment_of = [&](int level) { return s.allotments[level] * s.quanta[level]; };
    // STRIDE, FAIR: a job that becomes ready starts at the least pass of the others.
    auto least_pass = [&](int except) {
        // The job itself is left out, and with no other job ready or running the result is 0.
        long long least = std::numeric_limits<long long>::max();
        for (int j = 0; j < n; j++)
            if (j != except && (st[j].now == ready || st[j].now == running))
                least = std::min(least, st[j].pass);
        return least == std::numeric_limits<long long>::max() ? 0 : least;
    };
    auto becomes_ready = [&](int j) {
        bool first = st[j].now == not_arrived;
        events.push_back({first ? arrived : back_from_io, j});
        // Taking the others' least pass keeps a job that was away from holding the CPU until it
        // has caught up.
        if (p == stride || p == fair) st[j].pass = least_pass(j);
        st[j].now = ready;
        st[j].ready_since = t;
        if (p == mlfq) st[j].quantum_left = s.quanta[st[j].level];
        if (p == fifo || p == rr || p == mlfq) queue[st[j].level].push_back(j);
    };
    auto stops = [&](int j) { // leaves the CPU, still ready
        st[j].now = ready;
        st[j].ready_since = t;
    };
    // SJF, STCF: least remaining time, then the earlier arrival, then list order.
    auto shorter = [&](int a, int b) {
        if (st[a].left != st[b].left) return st[a].left < st[b].left;
        if (jobs[a].arrival != jobs[b].arrival) return jobs[a].arrival < jobs[b].arrival;
        return a < b;
    };
    auto end_turn = [&](int j) { // STRIDE, FAIR: the pass grows as the turn ends
        // A STRIDE turn costs the same whatever its length, 100 for 100 tickets; FAIR charges the
        // ticks used, so 3 ticks at 100 tickets cost 30000. Both divide by the tickets, which must
        // not be 0.
        if (p == stride) st[j].pass += 10000 / jobs[j].tickets;
        if (p == fair) st[j].pass += turn_ticks * 1000000 / jobs[j].tickets;
    };

    while (finished_jobs < n) {
        // Admission comes before the handling of turn_over: a job arriving at the very tick a
        // quantum ends is queued ahead of the job that used it up.
        while (!becoming_ready.empty() && becoming_ready.top().first <= t) {
            int j = becoming_ready.top().second;
            becoming_ready.pop();
            becomes_ready(j);
        }
        if (turn_over && current >= 0) { // its quantum is over: behind the jobs ready now
            if (p == rr || p == mlfq) queue[st[current].level].push_back(current);
            if (p == mlfq) st[current].quantum_left = s.quanta[st[current].level];
            stops(current);
            current = -1;
        }
        turn_over = false;
        // The levels are emptied from the top down, so their order is kept, and a running job goes
        // last. The reset also covers jobs in I/O, which will return at the top level.
        if (p == mlfq && s.boost > 0 && t > 0 && t % s.boost == 0) {
            std::deque<int> top;
            for (std::deque<int> &level : queue) {
                for (int j : level) top.push_back(j);
                level.clear();
            }
            if (current >= 0) {
                top.push_back(current);
                stops(current);
                current = -1;
            }
            queue[0] = top;
            for (job_state &j : st) j.level = 0, j.used = 0, j.quantum_left = s.quanta[0];
            events.push_back({boosted, -1});
        }
        if (p == mlfq && current >= 0) { // a job ready above it takes the CPU
            bool above = false;
            for (int level = 0; level < st[current].level; level++) above |= !queue[level].empty();
            if (above) {
                events.push_back({preempted, current});
                // It returns to the front of its queue with the rest of its quantum, so being
                // preempted costs it neither its place nor its time.
                queue[st[current].level].push_front(current);
                stops(current);
                current = -1;
            }
        }
        if (p == stcf && current >= 0) { // only a strictly shorter job takes the CPU
            int best = -1;
            for (int j = 0; j < n; j++)
                if (st[j].now == ready && (best < 0 || shorter(j, best))) best = j;
            if (best >= 0 && st[best].left < st[current].left) {
                events.push_back({preempted, current});
                stops(current);
                current = -1;
            }
        }
        decision d{t, 0, -1, {}};
        if (current < 0) {
            int chosen = -1;
            if (p == fifo || p == rr || p == mlfq) {
                for (std::deque<int> &level : queue)
                    if (chosen < 0 && !level.empty()) {
                        chosen = level.front();
                        level.pop_front();
                    }
            } else if (p == sjf || p == stcf) {
                for (int j = 0; j < n; j++)
                    if (st[j].now == ready && (chosen < 0 || shorter(j, chosen))) chosen = j;
            } else if (p == lottery) {
                long long total = 0;
                for (int j = 0; j < n; j++)
                    if (st[j].now == ready) total += jobs[j].tickets;
                if (total > 0) {
                    d.drew = true;
                    d.drawn = next_random(draws);
                    d.total = total;
                    // With tickets 3 and 1 the total is 4: tickets 0 to 2 pick the first job and 3
                    // the second, as the running count must exceed the number drawn.
                    d.ticket = (long long)(d.drawn % (uint64_t)total);
                    long long counted = 0;
                    for (int j = 0; j < n && chosen < 0; j++)
                        if (st[j].now == ready && (counted += jobs[j].tickets) > d.ticket)
                            chosen = j;
                }
            } else { // STRIDE, FAIR: the least pass, then list order
                for (int j = 0; j < n; j++)
                    if (st[j].now == ready && (chosen < 0 || st[j].pass < st[chosen].pass))
                        chosen = j;
            }
            if (chosen >= 0) {
                current = chosen;
                job_outcome &outcome = result.jobs[chosen];
                outcome.wait += t - st[chosen].ready_since;
                if (outcome.first_run < 0) outcome.first_run = t;
                // Going on with the same job is not a switch, even after an idle spell or the end
                // of its quantum.
                if (last_ran >= 0 && last_ran != chosen) result.switches++;
                last_ran = chosen;
                st[chosen].now = running;
                if (turns) st[chosen].quantum_left = s.quantum; // MLFQ keeps what is left
                turn_ticks = 0;
            }
        }
        if (current < 0) { // nothing is ready: the CPU idles until a job is
            // The heap cannot be empty here: an unfinished job that is neither ready nor running
            // has yet to arrive or is in I/O, and both kinds are in it.
            long long next = becoming_ready.top().first;
            if (with_trace) result.trace.push_back({t, next - t, -1, std::move(events)});
            events.clear();
            t = next;
            continue;
        }
        job_state &run = st[current];
        const job &j = jobs[current];
        // Each limit below shortens the run to the next tick that needs a decision, so no event is
        // stepped over.
        long long ticks = run.left;
        if (j.io_every) ticks = std::min(ticks, j.io_every - run.since_io);
        if (turns || p == mlfq) ticks = std::min(ticks, run.quantum_left);
        if (p == mlfq) {
            if (run.level < bottom) ticks = std::min(ticks, allotment_of(run.level) - run.used);
            // Stops exactly on the next multiple of the boost period, where the test above finds
            // it: with a boost of 50 at t = 30 this allows 20 ticks.
            if (s.boost > 0) ticks = std::min(ticks, (t / s.boost + 1) * s.boost - t);
        }
        if (!becoming_ready.empty()) ticks = std::min(ticks, becoming_ready.top().first - t);
        if (with_trace) {
            d.ticks = ticks;
            d.job = current;
            d.events = std::move(events);
            result.trace.push_back(std::move(d));
        }
        // A moved-from vector has no specified content, so it is cleared before new events are
        // added.
        events.clear();
        t += ticks;
        run.left -= ticks;
        run.since_io += ticks;
        run.used += ticks;
        run.quantum_left -= ticks;
        turn_ticks += ticks;
        // `used` is not reset by I/O, so a job cannot keep its level by giving up the CPU just
        // before its quantum ends.
        bool demoted = p == mlfq && run.level < bottom && run.used >= allotment_of(run.level);
        // Finishing is tested first, so a job whose last tick is also due for I/O ends without
        // starting it.
        if (run.left == 0) {
            run.now = done;
            result.jobs[current].finish = t;
            finished_jobs++;
            events.push_back({finished, current});
            current = -1;
        } else if (j.io_every && run.since_io == j.io_every) {
            run.now = in_io;
            run.since_io = 0;
            end_turn(current);
            if (demoted) {
                run.level++, run.used = 0;
                events.push_back({moved_down, current, run.level});
            }
            events.push_back({starts_io, current, t + j.io_ticks});
            becoming_ready.push({t + j.io_ticks, current});
            current = -1;
        } else if (demoted) { // at once, to the tail of the level below, a fresh quantum
            run.level++, run.used = 0, run.quantum_left = s.quanta[run.level];
            events.push_back({moved_down, current, run.level});
            queue[run.level].push_back(current);
            stops(current);
            current = -1;
        } else if ((turns || p == mlfq) && run.quantum_left == 0) {

            events.push_back({quantum_over, current});
            end_turn(current);
            // The job is put back only in the next pass, after the new arrivals; until then it
            // still counts as running.
            turn_over = true;
        }
    }
    // Events of the last run have no later decision to carry them, so they get a closing entry of
    // zero ticks.
    if (with_trace && !events.empty()) result.trace.push_back({t, 0, -1, std::move(events)});
    return result;
}
