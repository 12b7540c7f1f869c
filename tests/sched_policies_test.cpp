// sched_policies against a model of the rules written here, tick by tick (the program jumps
// from event to event): hand-made job sets for every tie rule, I/O and a boost, and random
// sets; the textbook's figures; MLFQ with one level against RR; LOTTERY's shares against its
// tickets; the trace and its worksheet; every refusal.
#include "run.h"
#include "text.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using e2e::Result;

// Drives the built program as a user would: the arguments go on its command line, and the tests
// look at exit status, output and error text. Other run options, such as the timeout, keep their
// defaults; a test that needs another value fills in the options itself.
static Result run(const std::vector<std::string> &args) {
    e2e::Options options;
    options.args = args;
    return e2e::run(e2e::program_path("sched_policies"), options);
}

// ---- The model ----

struct model_job {
    // The order of these fields matters, since the cases below fill them by position: {"a", 0, 6,
    // 100, 2, 3} is a job of 6 ticks with 100 tickets that does 3 ticks of I/O after each 2 it
    // runs, and a priority has to be the seventh value. An `every` of 0 means no I/O.
    std::string name;
    long long arrival, length, tickets = 100, every = 0, io = 0, priority = 0;
};

// Filled by position too, as in {1, {1, 2, 4}, {1, 2, 1}, 10}: quantum, quanta, allotments, boost.
// `quanta` and `allotments` must have the same length, for both are indexed by level. An allotment
// counts quanta, not ticks, and a `boost` of 0 means none.
struct model_settings {
    long long quantum = 1;
    std::vector<long long> quanta = {1, 1, 1}, allotments = {1, 1, 1};
    long long boost = 0;
    uint64_t seed = 0;
};

// A `first` of -1 marks a job that has not run yet, which is how the model knows to record the
// response time once. `finish` is the end of the last tick: a job that runs ticks 0 to 4 finishes
// at 5.
struct model_outcome {
    long long first = -1, finish = -1, wait = 0;
};

// The model's LOTTERY must draw the same numbers as the program does from the same seed, so
// changing a constant or a shift here breaks that agreement. The random tests draw their job sets
// from it as well. The state is advanced through the reference, one step a call.
static uint64_t splitmix64(uint64_t &state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// STRIDE's and FAIR's passes, as exact fractions.
struct fraction {
    // `under` stays above 0, which the comparison below relies on. The 128 bits leave room for the
    // products of fractions over ticket counts of up to 10^9.
    __int128 over = 0, under = 1;
    // Adds n/d by cross-multiplying, then divides by the greatest common divisor, found by
    // Euclid's loop. From 0/1, adding 10000/300 gives 10000/300, whose divisor is 100, so 100/3 is
    // kept: exactly what a trace prints as 33.33.
    fraction plus(__int128 n, __int128 d) const {
        fraction sum{over * d + n * under, under * d};
        __int128 a = sum.over < 0 ? -sum.over : sum.over, b = sum.under;
        while (b) a %= b, std::swap(a, b);
        // Without this the denominator would be multiplied by the tickets at each turn: with 100
        // tickets it would outgrow 128 bits within 20 turns.
        if (a > 1) sum.over /= a, sum.under /= a;
        return sum;
    }
    // Multiplying both sides by the denominators keeps the order because neither is negative, and
    // no rounding can make or break a tie.
    bool operator<(const fraction &o) const { return over * o.under < o.over * under; }
};

// Every policy, one tick at a time.
static std::vector<model_outcome> model(const std::string &policy,
                                        const std::vector<model_job> &jobs, const model_settings &s,
                                        long long &switches) {
    // Policies other than MLFQ have the single level 0, so the queue code below serves FIFO and RR
    // unchanged. They still read s.quanta[0], so `quanta` must not be empty.
    const int n = (int)jobs.size(), levels = policy == "MLFQ" ? (int)s.quanta.size() : 1;
    enum { waiting_to_arrive, is_ready, is_running, doing_io, is_done };
    std::vector<int> state(n, waiting_to_arrive), level(n, 0);
    // `since` counts ticks run since the last I/O and `used` those run at the present level. Both
    // carry on from one turn to the next; `turn`, below, starts again at each dispatch.
    std::vector<long long> left(n), since(n, 0), io_end(n, -1), used(n, 0), quantum_left(n, 0);
    std::vector<fraction> pass(n);
    for (int j = 0; j < n; j++) left[j] = jobs[j].length;
    std::vector<model_outcome> out(n);
    std::vector<std::deque<int>> queue(levels);
    // These policies take the job at the head of a queue, so the order of the pushes decides their
    // ties. The others scan the job list and settle ties by their own comparison.
    bool queued = policy == "FIFO" || policy == "RR" || policy == "MLFQ";
    // Policies whose turn ends after s.quantum ticks. MLFQ is left out since its quantum depends
    // on the level, and the rest run a job until it ends, does I/O or is stopped.
    bool turns = policy == "RR" || policy == "LOTTERY" || policy == "STRIDE" || policy == "FAIR";
    uint64_t draws = s.seed;
    // `cur` is the job on the CPU, or -1. `last` outlives it, so that a job taking up again after
    // an idle stretch, with no other job in between, counts as no switch.
    int cur = -1, last = -1, done = 0;
    long long turn = 0;
    // Set at the end of a tick when the quantum runs out and acted on in the next tick, after the
    // arrivals. That delay is what puts a job whose quantum ended behind the jobs arriving at that
    // moment.
    bool over = false;
    switches = 0;
    // Compares the ticks left, not the full length, so under SJF too a job back from I/O competes
    // with what remains of it. Ties go to the earlier arrival, then to the list order.
    auto shorter = [&](int a, int b) {
        return std::make_tuple(left[a], jobs[a].arrival, a) <
               std::make_tuple(left[b], jobs[b].arrival, b);
    };
    // The smaller number the higher priority; HRRN's ratio (wait + left) / left, compared
    // as fractions; both tied by arrival, then list order.
    auto higher = [&](int a, int b) {
        return std::make_tuple(jobs[a].priority, jobs[a].arrival, a) <
               std::make_tuple(jobs[b].priority, jobs[b].arrival, b);
    };
    // With b having waited 3 with 3 left and c having waited 2 with 5 left, 6/3 against 7/5
    // becomes 6 * 5 = 30 against 7 * 3 = 21, and b goes first. Whole numbers make ties exact,
    // which doubles could not promise.
    auto ratio_above = [&](int a, int b) {
        long long over_a = (out[a].wait + left[a]) * left[b],
                  over_b = (out[b].wait + left[b]) * left[a];
        return over_a != over_b
                   ? over_a > over_b
                   : std::make_pair(jobs[a].arrival, a) < std::make_pair(jobs[b].arrival, b);
    };
    // The order of the steps within a tick is the rule being tested: arrivals and returns from
    // I/O, then the turn that ended, the boost, preemption, the choice of a job, and last the tick
    // itself. Swapping two of them changes who wins when events fall on the same tick.
    for (long long t = 0; done < n; t++) {
        // Arrivals and returns are taken together in list order, so a job returning from I/O goes
        // ahead of a new one on the same tick if it stands earlier in the list.
        for (int j = 0; j < n; j++) {
            bool arrives = state[j] == waiting_to_arrive && jobs[j].arrival == t;
            bool returns = state[j] == doing_io && io_end[j] == t;
            if (!arrives && !returns) continue;
            // A job that joins takes the least pass among the ready and running jobs, whatever its
            // own was before. Starting at 0 among passes in the hundreds, it would hold the CPU
            // until it caught up. With no such job, `least` is still 0/1 and the job starts from
            // 0.
            if (policy == "STRIDE" || policy == "FAIR") {
                bool found = false;
                fraction least;
                for (int k = 0; k < n; k++)
                    if (k != j && (state[k] == is_ready || state[k] == is_running) &&
                        (!found || pass[k] < least))
                        least = pass[k], found = true;
                pass[j] = least;
            }
            // Set inside the loop, so that a later job joining on the same tick already sees this
            // one's pass.
            state[j] = is_ready;
            // A job back from I/O gets a whole quantum again, but `used` is left as it was: doing
            // I/O does not refill the allotment.
            quantum_left[j] = s.quanta[level[j]];
            if (queued) queue[level[j]].push_back(j);
        }
        // The running job goes to the back of its queue, after the arrivals just pushed: with
        // quantum 1, a starting at 0 and b arriving at 1, the queue at 1 is b, a. STRIDE, FAIR and
        // LOTTERY have no queue to push to, and the job simply becomes ready to be chosen again.
        if (over) {
            if (policy == "RR" || policy == "MLFQ") queue[level[cur]].push_back(cur);
            quantum_left[cur] = s.quanta[level[cur]];
            state[cur] = is_ready;
            cur = -1;
            over = false;
        }
        // Runs after the ended turn was put back, so a job whose quantum has just run out is found
        // in its own level's queue. Tick 0 is left out, though it is a multiple of any boost.
        if (policy == "MLFQ" && s.boost && t > 0 && t % s.boost == 0) {
            std::deque<int> all;
            // Gathers the queues from the top level down, keeping the order within each, so jobs
            // that stood higher are still ahead in the merged queue.
            for (auto &q : queue) all.insert(all.end(), q.begin(), q.end()), q.clear();
            // The running job loses the CPU and goes behind the queued ones, even when it was at
            // the top level.
            if (cur >= 0) all.push_back(cur), state[cur] = is_ready, cur = -1;
            queue[0] = all;
            // Reaches jobs doing I/O as well: they come back at the top level, with a fresh
            // allotment. It applies just the same when the CPU is idle and the queues are empty.
            for (int j = 0; j < n; j++) level[j] = 0, used[j] = 0, quantum_left[j] = s.quanta[0];
        }
        // A job stopped by one at a higher level goes to the front of its queue, not the back, and
        // keeps what was left of its quantum, since nothing resets `quantum_left` on this path.
        if (policy == "MLFQ" && cur >= 0) {
            for (int l = 0; l < level[cur] && cur >= 0; l++)
                if (!queue[l].empty())
                    queue[level[cur]].push_front(cur), state[cur] = is_ready, cur = -1;
        }
        // The comparison is strict: an equal remaining time does not stop the running job. The
        // scan only decides whether to stop it; which job follows is chosen below, by `shorter`.
        if (policy == "STCF" && cur >= 0) {
            for (int j = 0; j < n && cur >= 0; j++)
                if (state[j] == is_ready && left[j] < left[cur]) state[cur] = is_ready, cur = -1;
        }
        // PRIORITY has no such step, which is all that sets the two apart. Again a tie leaves the
        // running job alone, and once stopped it competes like the others, where an earlier
        // arrival can win it the CPU back.
        if (policy == "PPRIORITY" && cur >= 0) {
            for (int j = 0; j < n && cur >= 0; j++)
                if (state[j] == is_ready && jobs[j].priority < jobs[cur].priority)
                    state[cur] = is_ready, cur = -1;
        }
        // Reached with a job still on the CPU, the choice is skipped, so a turn goes on without a
        // new decision and, for LOTTERY, without a new draw.
        if (cur < 0) {
            int pick = -1;
            if (queued) {
                // Queues are tried from the top level down and the first job found is taken off.
                // `pick < 0` keeps the later queues from losing their heads.
                for (auto &q : queue)
                    if (pick < 0 && !q.empty()) pick = q.front(), q.pop_front();
            } else if (policy == "SJF" || policy == "STCF") {
                for (int j = 0; j < n; j++)
                    if (state[j] == is_ready && (pick < 0 || shorter(j, pick))) pick = j;
            } else if (policy == "PRIORITY" || policy == "PPRIORITY") {
                for (int j = 0; j < n; j++)
                    if (state[j] == is_ready && (pick < 0 || higher(j, pick))) pick = j;
            } else if (policy == "HRRN") {
                for (int j = 0; j < n; j++)
                    if (state[j] == is_ready && (pick < 0 || ratio_above(j, pick))) pick = j;
            } else if (policy == "LOTTERY") {
                // Only ready jobs hold tickets in a draw; those doing I/O do not. Where nobody is
                // ready the total is 0 and no number is drawn, so idle ticks do not shift the
                // sequence. A job alone still uses up a draw.
                long long total = 0;
                for (int j = 0; j < n; j++)
                    if (state[j] == is_ready) total += jobs[j].tickets;
                if (total) {
                    uint64_t drawn = splitmix64(draws) % 1000000; // from 0 to 999999
                    // The ticket is from 0 to total - 1, and the winner is the first job in list
                    // order whose running sum exceeds it. With a holding 300 and b 100, ticket 299
                    // is a's (300 > 299) and ticket 300 is b's (400 > 300).
                    long long ticket = (long long)(drawn % (uint64_t)total), sum = 0;
                    for (int j = 0; j < n && pick < 0; j++)
                        if (state[j] == is_ready && (sum += jobs[j].tickets) > ticket) pick = j;
                }
            } else {
                // STRIDE and FAIR: the least pass wins, and since the comparison is strict a tie
                // goes to the job earlier in the list, without regard to arrival.
                for (int j = 0; j < n; j++)
                    if (state[j] == is_ready && (pick < 0 || pass[j] < pass[pick])) pick = j;
            }
            if (pick >= 0) {
                cur = pick;
                state[cur] = is_running;
                // Starts the turn's count again but leaves `quantum_left` alone, so an MLFQ job
                // that was stopped midway finishes the rest of its quantum.
                turn = 0;
                if (out[cur].first < 0) out[cur].first = t;
                // The first dispatch is no switch, nor is the same job chosen again. Idle time
                // between two different jobs does not hide the switch from one to the other.
                if (last >= 0 && last != cur) switches++;
                last = cur;
            }
        }
        // The CPU idles only when no job is ready, so no waiting time is lost by skipping the rest
        // of the tick.
        if (cur < 0) continue;
        // A tick counts as waiting when the job is ready and another runs. Time spent on I/O is
        // not waiting, so with I/O the wait is not simply turnaround minus length.
        for (int j = 0; j < n; j++)
            if (state[j] == is_ready) out[j].wait++;
        left[cur]--, since[cur]++, used[cur]++, quantum_left[cur]--, turn++;
        // Charges the turn to the job's pass. STRIDE adds a whole stride however short the turn
        // was; FAIR adds in proportion to the ticks run. With 100 tickets and a quantum of 2, a
        // job leaving for I/O after 1 tick pays 100 under STRIDE, the same as for 2, but under
        // FAIR 10000 instead of 20000. A job that finishes is not charged, as its pass is no
        // longer looked at.
        auto end_turn = [&] {
            if (policy == "STRIDE") pass[cur] = pass[cur].plus(10000, jobs[cur].tickets);
            if (policy == "FAIR") pass[cur] = pass[cur].plus(turn * 1000000, jobs[cur].tickets);
        };
        // The bottom level demotes nobody. With quanta 1, 2, 4 and allotments 1, 2, 1, a job
        // leaves the first level after 1 tick and the second after 2 * 2 = 4, however many turns
        // those took.
        bool demote = policy == "MLFQ" && level[cur] < levels - 1 &&
                      used[cur] >= s.allotments[level[cur]] * s.quanta[level[cur]];
        // Finishing is tested first: a job whose last tick is also the end of its quantum, or the
        // moment of its I/O, is done and does neither. The time is t + 1 because tick t lasts from
        // t to t + 1.
        if (left[cur] == 0) {
            state[cur] = is_done, out[cur].finish = t + 1, done++, cur = -1;
        } else if (jobs[cur].every && since[cur] == jobs[cur].every) {
            end_turn();
            // I/O is no way round a demotion: a job that used up its allotment on the tick it
            // leaves returns at the lower level, where it gets that level's quantum on its return.
            if (demote) level[cur]++, used[cur] = 0;
            // The I/O starts as the tick ends. A job with every 2 and io 3 that starts at 0 runs
            // ticks 0 and 1, and is ready again at 1 + 1 + 3 = 5.
            state[cur] = doing_io, io_end[cur] = t + 1 + jobs[cur].io, since[cur] = 0, cur = -1;
        } else if (demote) {
            // A demoted job joins its new queue at once, not through `over`, so it stands ahead of
            // a job that returns from I/O to that same level on the next tick. It comes before the
            // quantum's test because a used-up allotment usually ends a quantum too.
            level[cur]++, used[cur] = 0, quantum_left[cur] = s.quanta[level[cur]];
            queue[level[cur]].push_back(cur), state[cur] = is_ready, cur = -1;
        } else if ((turns && turn == s.quantum) || (policy == "MLFQ" && quantum_left[cur] == 0)) {
            // The pass is charged now, before the next tick's arrivals take the least pass as
            // their own.
            end_turn();
            over = true;
        }
    }
    return out;
}

// ---- The program's answers ----

static std::string item(const model_job &j) {
    // Writes a job in the form the program reads, with tickets and priority given even at their
    // defaults: {"a", 0, 6, 100, 2, 3} becomes a:0:6:100:p0:2/3. The I/O part is left out when
    // there is none, as its two numbers must be above 0.
    std::string text = j.name;
    for (long long field : {j.arrival, j.length, j.tickets})
        text.append(":").append(std::to_string(field));
    text.append(":p").append(std::to_string(j.priority));
    if (j.every)
        text.append(":").append(std::to_string(j.every)).append("/").append(std::to_string(j.io));
    return text;
}

static std::vector<std::string> options_of(const std::vector<model_job> &jobs,
                                           const model_settings &s) {
    // The result is a flat list of option and value in turn; expect_model walks it two at a time,
    // so an option without a value would put it out of step.
    std::string list, quanta, allotments;
    for (const model_job &j : jobs) list.append(list.empty() ? "" : ",").append(item(j));
    for (size_t k = 0; k < s.quanta.size(); k++) {
        quanta.append(k ? "," : "").append(std::to_string(s.quanta[k]));
        allotments.append(k ? "," : "").append(std::to_string(s.allotments[k]));
    }
    return {"-l",           list,
            "-Q",           std::to_string(s.quantum),
            "--queues",     std::to_string(s.quanta.size()),
            "--quanta",     quanta,
            "--allotments", allotments,
            "--boost",      std::to_string(s.boost),
            "-s",           std::to_string(s.seed)};
}

// In upper case as the program prints them, since the names are compared with the first column of
// its rows as well as given to -p.
static const char *const policies[] = {"FIFO",   "SJF",  "STCF",     "RR",        "MLFQ", "LOTTERY",
                                       "STRIDE", "FAIR", "PRIORITY", "PPRIORITY", "HRRN"};
const int policy_count = sizeof policies / sizeof policies[0];

// A job's weighted turnaround as the program prints it.
static std::string weighted(const model_job &j, const model_outcome &o) {
    // Rounded by printf from a double to two decimals, so the comparison is of text: a turnaround
    // of 5 for a length of 3 gives 1.67.
    char text[32];
    snprintf(text, sizeof text, "%.2f", (double)(o.finish - j.arrival) / (double)j.length);
    return text;
}

// Every policy's rows of --csv --per-job against the model's, and its switches.
// `asked`: the policies run, by default every one.
static void expect_model(const std::vector<model_job> &jobs, const model_settings &s,
                         const std::string &what, std::vector<std::string> asked = {}) {
    if (asked.empty()) asked.assign(policies, policies + policy_count);
    std::string list;
    for (const std::string &p : asked) list.append(list.empty() ? "" : ",").append(p);
    // The options of policies not run are left out: each would be refused as doing nothing.
    auto runs = [&](const char *p) { return std::count(asked.begin(), asked.end(), p) > 0; };
    std::vector<std::string> all = options_of(jobs, s), args;
    // -Q is passed whatever was asked, so a list given in `asked` must include a policy that uses
    // the quantum, or the program refuses the run.
    for (size_t k = 0; k + 1 < all.size(); k += 2) {
        bool mlfq_option =
            all[k].rfind("--q", 0) == 0 || all[k] == "--allotments" || all[k] == "--boost";
        if ((mlfq_option && !runs("MLFQ")) || (all[k] == "-s" && !runs("LOTTERY"))) continue;
        args.insert(args.end(), {all[k], all[k + 1]});
    }
    // --per-job stands last so that pop_back below can take it off and run the same command for
    // the totals, the rows that carry the switches.
    args.insert(args.end(), {"-p", list, "--csv", "--per-job"});
    Result per_job = run(args);
    // A fatal failure here leaves expect_model but not the test that called it: the caller's loop
    // goes on to its next job set.
    ASSERT_TRUE(per_job.exited && per_job.status == 0) << what << ": " << per_job.err;
    args.pop_back();
    Result table = run(args);
    std::vector<e2e::Lines> rows = e2e::csv_rows(per_job.out), totals = e2e::csv_rows(table.out);
    ASSERT_EQ(rows.size(), asked.size() * jobs.size()) << what;
    for (size_t p = 0; p < asked.size(); p++) {
        long long switches;
        std::vector<model_outcome> expected = model(asked[p], jobs, s, switches);
        for (size_t k = 0; k < jobs.size(); k++) {
            // The rows come policy by policy in the order asked, and within a policy job by job in
            // list order. For 3 jobs, the second policy's first row is row 3.
            const e2e::Lines &row = rows[p * jobs.size() + k];
            // Puts the set, the policy and the job in the message of a failure in this block,
            // since the bare comparisons would show two numbers alone.
            SCOPED_TRACE(std::string(what).append(", ").append(asked[p]).append(", job ").append(
                jobs[k].name));
            ASSERT_EQ(row.size(), 10u);
            EXPECT_EQ(row[0], asked[p]);
            EXPECT_EQ(row[4], std::to_string(expected[k].first));
            EXPECT_EQ(row[5], std::to_string(expected[k].finish));
            EXPECT_EQ(row[8], std::to_string(expected[k].wait));
            EXPECT_EQ(row[9], weighted(jobs[k], expected[k]));
        }
        EXPECT_EQ(totals[p][4], std::to_string(switches)) << what << ", " << asked[p];
    }
}

// Each set is built around one rule or tie, with its settings chosen to bring it about, and is
// then run under the whole list of policies: a set meant for MLFQ's boost also tests the other
// ten.
TEST(SchedPolicies, EveryPolicyAgreesWithTheModelOnHandMadeJobs) {
    // An empty {} for the settings keeps the model's defaults: quantum 1, three levels of quantum
    // 1 and allotment 1, no boost.
    const struct {
        const char *what;
        std::vector<model_job> jobs;
        model_settings settings;
    } cases[] = {
        {"all at 0, equal", {{"a", 0, 10}, {"b", 0, 10}, {"c", 0, 10}}, {}},
        {"equal lengths, later arrival first in the list",
         {{"a", 2, 4}, {"b", 0, 4}, {"c", 0, 4}},
         {}},
        {"a job arriving while another runs", {{"a", 0, 9}, {"b", 3, 2}, {"c", 5, 4}}, {2}},
        {"ties of remaining time by arrival", {{"a", 1, 3}, {"b", 0, 5}, {"c", 1, 3}}, {}},
        {"an idle stretch", {{"a", 0, 2}, {"b", 10, 3}}, {3}},
        {"I/O", {{"a", 0, 6, 100, 2, 3}, {"b", 0, 4}, {"c", 1, 5, 100, 1, 1}}, {2}},
        {"I/O ending as a quantum ends", {{"a", 0, 4, 100, 1, 2}, {"b", 0, 6}}, {3}},
        {"a boost", {{"a", 0, 12}, {"b", 1, 6}, {"c", 2, 8}}, {1, {1, 2, 4}, {1, 2, 1}, 10}},
        {"a boost and I/O", {{"a", 0, 12, 100, 3, 2}, {"b", 0, 9}}, {2, {2, 2, 2}, {1, 1, 1}, 5}},
        {"a boost while the CPU idles",
         {{"a", 0, 4, 100, 1, 5}, {"c", 6, 3}},
         {1, {1, 1, 1}, {1, 1, 1}, 4}},
        {"a boost while the CPU idles, and a job meanwhile",
         {{"a", 0, 4, 100, 1, 5}, {"c", 6, 3}, {"z", 4, 1}},
         {1, {1, 1, 1}, {1, 1, 1}, 4}},
        {"tickets", {{"a", 0, 20, 300}, {"b", 0, 20, 100}, {"c", 4, 10, 50}}, {2}},
        {"equal tickets", {{"a", 0, 8}, {"b", 0, 8}}, {3}},
        {"tickets past 10000, where a stride once was 0",
         {{"a", 0, 6, 20000}, {"b", 0, 6, 40000}},
         {}},
        {"tickets of no common factor", {{"a", 0, 7, 3}, {"b", 0, 7, 7}, {"c", 1, 5, 11}}, {}},
        {"priorities, a higher one arriving",
         {{"a", 0, 6, 100, 0, 0, 3}, {"b", 2, 3, 100, 0, 0, 1}, {"c", 2, 2, 100, 0, 0, 3}},
         {}},
        {"equal priorities by arrival, a stopped job first",
         {{"a", 1, 4, 100, 0, 0, 2}, {"b", 0, 5, 100, 0, 0, 2}, {"c", 2, 1, 100, 0, 0, 0}},
         {}},
        {"priorities and I/O",
         {{"a", 0, 5, 100, 2, 2, 1}, {"b", 0, 4, 100, 0, 0, 0}, {"c", 1, 3, 100, 1, 1, 2}},
         {}},
        {"response ratios tied", {{"a", 0, 3}, {"b", 1, 4}, {"c", 1, 4}, {"d", 2, 2}}, {}},
        // Long enough for round robin to jump whole rounds, up to an arrival, an end, I/O.
        {"rounds jumped", {{"a", 0, 3000}, {"b", 0, 2500}, {"c", 10, 2100}, {"d", 4000, 5}}, {}},
        {"rounds jumped up to I/O",
         {{"a", 0, 3000, 100, 2500, 7}, {"b", 0, 2600}, {"c", 3, 2200, 100, 2100, 3}},
         {2}},
    };
    for (const auto &c : cases) expect_model(c.jobs, c.settings, c.what);
    // Tickets to the limit of an item, where LOTTERY (whose draws are below 10^6) refuses.
    expect_model({{"a", 0, 9, 1000000000}, {"b", 0, 9, 500000000}, {"c", 2, 4, 999999999}}, {2},
                 "tickets at the limit", {"STRIDE", "FAIR"});
}

TEST(SchedPolicies, EveryPolicyAgreesWithTheModelOnRandomJobs) {
    // A fixed start, so the 40 rounds make the same sets on every run and a failure can be
    // repeated from its round number. Adding or removing a draw anywhere in the loop changes the
    // sets that follow.
    uint64_t state = 42;
    for (int round = 0; round < 40; round++) {
        std::vector<model_job> jobs;
        int n = 1 + (int)(splitmix64(state) % 5);
        for (int k = 0; k < n; k++) {
            // Values in braces are evaluated from left to right, so arrival, length and tickets
            // get their draws in the same order with any compiler. Arguments of an ordinary call
            // would not promise that. The small ranges, arrivals from 0 to 11 and lengths from 1
            // to 12, make ties frequent.
            model_job j = {std::string(1, (char)('a' + k)), (long long)(splitmix64(state) % 12),
                           1 + (long long)(splitmix64(state) % 12),
                           1 + (long long)(splitmix64(state) % 400)};
            j.priority = (long long)(splitmix64(state) % 4);
            // About one job in three does I/O, with both numbers at least 1, as the program
            // refuses a 0 there.
            if (splitmix64(state) % 3 == 0)
                j.every = 1 + (long long)(splitmix64(state) % 4),
                j.io = 1 + (long long)(splitmix64(state) % 4);
            jobs.push_back(j);
        }
        model_settings s;
        s.quantum = 1 + (long long)(splitmix64(state) % 4);
        // From 1 to 3 levels, so MLFQ is also tried where the top level is the bottom one and no
        // job can move down.
        size_t levels = 1 + splitmix64(state) % 3;
        s.quanta.assign(levels, 0);
        s.allotments.assign(levels, 0);
        for (size_t l = 0; l < levels; l++)
            s.quanta[l] = 1 + (long long)(splitmix64(state) % 4),
            s.allotments[l] = 1 + (long long)(splitmix64(state) % 3);
        // Half the rounds, roughly, have no boost; the others one every 3 to 17 ticks.
        s.boost = splitmix64(state) % 2 ? 0 : 3 + (long long)(splitmix64(state) % 15);
        // The whole 64-bit range: the program must read a large seed without loss for LOTTERY to
        // draw as the model does.
        s.seed = splitmix64(state);
        expect_model(jobs, s, std::string("round ").append(std::to_string(round)));
    }
}

// STRIDE and FAIR on random sets whose tickets reach the limit of an item, 10^9: multiples
// of 10^8, so that their least common multiple, the passes' unit, stays within bounds.
TEST(SchedPolicies, StrideAndFairAgreeWithTheModelAtTicketsToTheLimit) {
    uint64_t state = 7;
    for (int round = 0; round < 20; round++) {
        std::vector<model_job> jobs;
        int n = 2 + (int)(splitmix64(state) % 4);
        // The multipliers go from 1 to 10, whose least common multiple is 2520, so the common unit
        // is at most 2.52 * 10^11.
        for (int k = 0; k < n; k++)
            jobs.push_back({std::string(1, (char)('a' + k)), (long long)(splitmix64(state) % 10),
                            1 + (long long)(splitmix64(state) % 15),
                            100000000LL * (1 + (long long)(splitmix64(state) % 10))});
        model_settings s;
        s.quantum = 1 + (long long)(splitmix64(state) % 3);
        expect_model(jobs, s, std::string("round ").append(std::to_string(round)),
                     {"STRIDE", "FAIR"});
    }
}

// The figures the textbook gives.
TEST(SchedPolicies, TheTextbooksFigures) {
    // By hand: three equal jobs end at 10, 20 and 30, 20 on average. With the long one first, 100,
    // 110 and 120 give 110; run last, 10, 20 and 120 give 50. Under STCF the long job is stopped
    // at 10, and turnarounds of 10, 20 and 120 give 50 again. Turns of 1 give first runs at 0, 1
    // and 2, a response of 1.
    const struct {
        std::vector<std::string> args;
        std::string policy, column; // "turnaround" or "response"
        std::string value;
    } cases[] = {
        {{"-l", "a:0:10,b:0:10,c:0:10"}, "FIFO", "turnaround", "20.00"},
        {{"-l", "a:0:100,b:0:10,c:0:10"}, "FIFO", "turnaround", "110.00"},
        {{"-l", "a:0:100,b:0:10,c:0:10"}, "SJF", "turnaround", "50.00"},
        {{"-l", "a:0:100,b:10:10,c:10:10"}, "STCF", "turnaround", "50.00"},
        {{"-l", "a:0:5,b:0:5,c:0:5", "-Q", "1"}, "RR", "response", "1.00"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-p", c.policy, "--csv"});
        Result r = run(args);
        std::vector<e2e::Lines> rows =
            e2e::csv_rows(r.out, "policy,response,turnaround,wait,switches,weighted");
        ASSERT_EQ(rows.size(), 1u) << r.out << r.err;
        EXPECT_EQ(rows[0][c.column == "response" ? 1 : 2], c.value) << c.policy;
    }
}

// With a single level there is nowhere to move down to and no higher queue to be stopped by, and
// no boost is asked for, so the quantum is the one rule left. The jobs include I/O and two
// arrivals on the same tick, where the order of the queue shows.
TEST(SchedPolicies, MlfqWithOneLevelIsRoundRobin) {
    for (const char *quantum : {"1", "2", "5"}) {
        const std::string jobs = "a:0:7:1/2,b:1:5,c:3:9:2/1,d:3:1";
        Result rr = run({"-l", jobs, "-Q", quantum, "-p", "rr", "--csv", "--per-job"});
        Result mlfq = run(
            {"-l", jobs, "--queues", "1", "--quanta", quantum, "-p", "mlfq", "--csv", "--per-job"});
        std::string expected = rr.out;
        // Renames the policy at the start of each row so that the outputs can be compared whole.
        // The 4 is the length of the text looked for, newline included; the replacement does not
        // contain that text, so the loop ends.
        for (size_t at; (at = expected.find("\nRR,")) != std::string::npos;)
            expected.replace(at, 4, "\nMLFQ,");
        EXPECT_EQ(mlfq.out, expected) << quantum;
    }
}

// Over many seeds, each job's share of the first turns is near its share of the tickets.
TEST(SchedPolicies, LotterySharesFollowTheTickets) {
    // With 100 and 300 tickets, b should get 300/400 = 0.75 of the turns; the bounds below allow
    // 0.02 either way. The seed is fixed, so the result does not vary from run to run.
    const std::string jobs = "a:0:100000:100,b:0:100000:300";
    Result r = run({"-l", jobs, "-p", "lottery", "-s", "7", "-t"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    long long a = 0, b = 0;
    // Counting stops when the first job is done. From there on the other holds every ticket and
    // wins each draw, which would pull the shares away from the tickets.
    for (const std::string &line : e2e::lines_of(r.out)) {
        if (line.find("a is done") != std::string::npos ||
            line.find("b is done") != std::string::npos)
            break;
        a += line.find("; a runs") != std::string::npos;
        b += line.find("; b runs") != std::string::npos;
    }
    // Guards against a trace whose wording changed: with no line matched, the share would be 0
    // divided by 0.
    ASSERT_GT(a + b, 10000);
    double share = (double)b / (double)(a + b);
    EXPECT_GT(share, 0.73);
    EXPECT_LT(share, 0.77);
}

TEST(SchedPolicies, TheWorksheetIsTheTraceWithItsAnswersBlank) {
    for (const char *policy : {"fifo", "stcf", "rr", "mlfq", "lottery", "stride"}) {
        std::vector<std::string> args = {"-l", "a:0:6,b:1:3:2/2,c:2:4", "-p", policy};
        // FIFO and STCF are left without -Q, as a quantum is refused where no policy run has a use
        // for it.
        if (std::string("fifo stcf").find(policy) == std::string::npos)
            args.insert(args.end(), {"-Q", "2"});

        // Trace or worksheet is the last argument, so it can be replaced in place and the two
        // commands differ in nothing else.
        args.push_back("-t");
        Result key = run(args);
        args.back() = "-q";
        Result sheet = run(args);
        ASSERT_TRUE(key.exited && key.status == 0 && sheet.exited && sheet.status == 0);
        // The worksheet's first line is the command that made it.
        EXPECT_EQ(e2e::lines_of(sheet.out).size(), e2e::lines_of(key.out).size() + 1) << policy;
        EXPECT_TRUE(sheet.out.starts_with("# sched_policies -l a:0:6,b:1:3:2/2,c:2:4 -p "))
            << sheet.out;
        // The worksheet must not give away an answer: the words that name the job chosen, or one
        // that finished, may not be in it.
        EXPECT_EQ(sheet.out.find("runs"), std::string::npos) << sheet.out;
        EXPECT_EQ(sheet.out.find("is done"), std::string::npos) << sheet.out;
        EXPECT_NE(sheet.out.find("____"), std::string::npos);
        // A draw comes from the generator and cannot be worked out by hand, so the worksheet
        // prints it and leaves the rest to be found.
        if (std::string(policy) == "lottery") {
            EXPECT_NE(sheet.out.find("draw "), std::string::npos);
        }
    }
    // The whole output is compared, spacing included, so any change of the layout shows up here.
    // Six turns of 1 tick alternate, which makes five switches; a ends at 5, and 5/3 is its 1.67.
    Result key = run({"-l", "a:0:3,b:0:3", "-p", "rr", "-t"});
    EXPECT_EQ(key.out,
              "policy RR, quantum 1\n"
              "jobs: a:0:3,b:0:3\n"
              "time  what happens (in ticks)\n"
              "   0  a and b arrive; a runs 1\n"
              "   1  a's quantum is over; b runs 1\n"
              "   2  b's quantum is over; a runs 1\n"
              "   3  a's quantum is over; b runs 1\n"
              "   4  b's quantum is over; a runs 1\n"
              "   5  a is done; b runs 1\n"
              "   6  b is done\n"
              "\n"
              "Gantt chart, a character a tick:\n"
              "ababab\n"
              "0\n"
              "\n"
              "job      arrival  service  start  finish  response  turnaround  weighted  "
              "wait\n"
              "a              0        3      0       5         0           5      1.67     "
              "2\n"
              "b              0        3      1       6         1           6      2.00     "
              "3\n"
              "average                                       0.50        5.50      1.83  "
              "2.50\n"
              "context switches: 5\n");
}

TEST(SchedPolicies, AMillionTicksAndArrivalsFarApart) {
    // Meant for a program that jumps between events: a run of 10^6 ticks, and an arrival at 10^9
    // after a long idle stretch. No -p is given, so the rows are one for each of the 11 policies.
    Result r = run({"-l", "a:0:1000000,b:1000000000:1,c:5:999999:7/3", "--csv"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    EXPECT_EQ(e2e::csv_rows(r.out).size(), 11u);
}

TEST(SchedPolicies, RefusalsNameTheItemAndItsPlace) {
    // Many of the cases sit just past a limit: a length of 1000000001, tickets of 0, or 600000 +
    // 400001 = 1000001 tickets for LOTTERY, whose draws stay below 1000000. `message` is a part of
    // what is printed, looked for anywhere in the error text.
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"-l", "a:0:10,b:0"},
         "job 2 'b:0': not of the form NAME:ARRIVAL:LENGTH[:TICKETS][:pPRIORITY][:E/D]"},
        {{"-l", "a:0:1:p100"}, "the priority is p and a number from 0 to 99 (0 the highest)"},
        {{"-l", "a:0:1:p1:5"}, "not of the form"},
        {{"-l", "a:0:1:p1:p2"}, "not of the form"},
        {{"-p", "rr", "-p", "fifo"}, "--policy is given twice"},
        {{"-l", "a:0:6:999999937,b:0:6:999999929,c:0:1:999999893", "-p", "stride"},
         "STRIDE and FAIR keep passes exactly"},
        {{"-l", "a:0:5:600000,b:0:5:400001", "-p", "lottery"},
         "LOTTERY draws numbers below 1000000, and the jobs' tickets total 1000001"},
        {{"--plain", "x", "--plain", "y"}, "--plain is given twice"},
        {{"-l", "a:0:1", "--priorities", "3"}, "--jobs and --plain give the jobs"},
        {{"-l", "a:0:0"}, "job 1 'a:0:0': the length is a number of ticks from 1 to 1000000000"},
        {{"-l", "a:0:1000000001"}, "the length is a number of ticks from 1 to 1000000000"},
        {{"-l", "a:x:1"}, "the arrival is a number of ticks from 0 to 1000000000"},
        {{"-l", "a:0:1,a:0:2"}, "job 2 'a:0:2': the name is used twice"},
        {{"-l", "A:0:1"}, "a name is 1 to 16 lower-case letters and digits"},
        {{"-l", "a:0:1:0"}, "the tickets are a number from 1 to 1000000000"},
        {{"-l", "a:0:1:3/0"}, "the I/O is E/D"},
        {{"-l", "a:0:1:3/1:5"}, "not of the form"},
        {{"-p", "fifo,sjf", "-t"}, "--trace and --quiz show one policy: choose it with -p"},
        {{"-p", "fifo", "-Q", "2"}, "--quantum is for RR, MLFQ, LOTTERY, STRIDE and FAIR"},
        {{"-p", "rr", "--boost", "5"}, "--queues, --quanta, --allotments and --boost are MLFQ's"},
        {{"-p", "mlfq", "--queues", "2", "--quanta", "1,2,3"},
         "--quanta gives 3 values for 2 levels"},
        {{"-p", "lifo"}, "invalid value 'lifo' for --policy"},
        {{"-p", "rr,RR"}, "--policy names a policy twice"},
        {{"--per-job"}, "--per-job is a form of --csv: give both"},
        {{"-l", "a:0:1", "-j", "4"}, "--jobs and --plain give the jobs"},
        {{"-l", "a:0:1", "-s", "3", "-p", "rr"}, "--seed draws random jobs and LOTTERY's numbers"},
        {{"-t", "-q", "-p", "rr"}, "--trace and --quiz cannot be used together"},
        {{"extra"}, "unexpected argument 'extra'"},
    };
    for (const auto &c : cases) {
        Result r = run(c.args);
        // Status 2 is for bad arguments or input. A file that cannot be opened gives 1 instead, as
        // a later test shows.
        EXPECT_TRUE(r.exited && r.status == 2) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'sched_policies --help'"), std::string::npos) << r.err;
        // A refusal comes before any result is printed, so a script reading the output never gets
        // half a table.
        EXPECT_EQ(r.out, "");
    }
}

TEST(SchedPolicies, AFileOfItemsAndItsRefusals) {
    const std::string dir = e2e::temp_dir();
    // The comment line, the empty line and the blanks before an item are there to be passed over:
    // the figures must be those of three plain jobs.
    e2e::write_file(dir + "/jobs.txt", "# three jobs\na:0:10\n\n  b:0:10\nc:0:10\n");
    e2e::write_file(dir + "/bad.txt", "a:0:10\n# then\nb:0:\n");
    Result good = run({"--plain", dir + "/jobs.txt", "-p", "fifo", "--csv"});
    // The jobs start at 0, 10 and 20 and end at 10, 20 and 30: 10 and 20 on average, with weighted
    // turnarounds of 1, 2 and 3.
    EXPECT_EQ(good.out, "policy,response,turnaround,wait,switches,weighted\n"
                        "FIFO,10.00,20.00,10.00,2,2.00\n");
    Result bad = run({"--plain", dir + "/bad.txt"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("bad.txt, line 3: job 2 'b:0:'"), std::string::npos) << bad.err;
    // A NUL byte ends nothing; a byte-order mark is an editor's, and passed over.
    e2e::write_file(dir + "/nul.txt", std::string("a:0:5\0junk\n", 12));
    Result nul = run({"--plain", dir + "/nul.txt", "-p", "fifo", "--csv"});
    EXPECT_EQ(nul.status, 2);
    EXPECT_NE(nul.err.find("nul.txt, line 1: a NUL byte"), std::string::npos) << nul.err;
    // The literal is split after the mark because a hex escape takes in as many hex digits as
    // follow, and the a of the first name is one.
    e2e::write_file(dir + "/marked.txt", "\xEF\xBB\xBF"
                                         "a:0:10\nb:0:10\nc:0:10\n");
    Result marked = run({"--plain", dir + "/marked.txt", "-p", "fifo", "--csv"});
    EXPECT_EQ(marked.out, good.out) << marked.err;
    Result missing = run({"--plain", dir + "/none.txt"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
}

TEST(SchedPolicies, RandomJobsAreTheSameFromASeed) {
    // The same command twice must give the same text; another seed must not, or the test would
    // also pass for a program that ignores -s.
    Result one = run({"-j", "5", "-m", "20", "--arrivals", "10", "-s", "9", "--csv", "--per-job"});
    Result two = run({"-j", "5", "-m", "20", "--arrivals", "10", "-s", "9", "--csv", "--per-job"});
    Result other =
        run({"-j", "5", "-m", "20", "--arrivals", "10", "-s", "10", "--csv", "--per-job"});
    EXPECT_EQ(one.out, two.out);
    EXPECT_NE(one.out, other.out);
    // 5 jobs under each of the 11 policies.
    EXPECT_EQ(e2e::csv_rows(one.out).size(), 55u);
    // Priorities, tickets and I/O are drawn after the rest: the same lengths and arrivals.
    Result plain = run({"-j", "6", "-m", "9", "--arrivals", "5", "-s", "4", "-p", "fifo", "-t"});
    Result extras = run({"-j", "6", "-m", "9", "--arrivals", "5", "-s", "4", "--priorities", "3",
                         "--tickets", "500", "--io", "3", "-p", "fifo", "-t"});
    // The trace's second line is the job list; substr(6) drops its "jobs: " so that the items can
    // be split at the commas.
    std::vector<std::string> were = e2e::split(e2e::lines_of(plain.out).at(1).substr(6), ','),
                             are = e2e::split(e2e::lines_of(extras.out).at(1).substr(6), ',');
    ASSERT_EQ(were.size(), 6u) << plain.out;
    ASSERT_EQ(are.size(), 6u) << extras.out;
    bool drawn = false;
    for (size_t k = 0; k < 6; k++) {
        // An item with more fields begins with the plain one, as a:0:4 begins a:0:4:120:p1, so a
        // matching start means the same name, arrival and length.
        EXPECT_EQ(are[k].substr(0, were[k].size()), were[k]);
        // At least one item has to be longer, or options that did nothing would pass.
        drawn |= are[k].size() > were[k].size();
    }
    EXPECT_TRUE(drawn) << extras.out;
}

// The textbook's exercise: five jobs A to E arriving at 0 to 4, of service 4, 3, 5, 2 and
// 4. Each schedule by hand, with its turnarounds and weighted turnarounds:
//   FCFS  A 0-4  B 4-7  C 7-12  D 12-14  E 14-18: T 4 6 10 11 14 (9.00), W 1 2 2 5.5 3.5
//         (2.80)
//   SJF   A 0-4  D 4-6  B 6-9  E 9-13  C 13-18: T 4 8 16 3 9 (8.00), W 1 2.67 3.2 1.5 2.25
//         (2.12)
//   HRRN  A 0-4; at 4 the ratios are B 6/3, C 7/5, D 3/2, E 4/4: B 4-7; at 7 C 10/5, D 6/2,
//         E 7/4: D 7-9; at 9 C 12/5, E 9/4: C 9-14, E 14-18: T 4 6 12 6 14 (8.40),
//         W 1 2 2.4 3 3.5 (2.38)
//   RR 1  (a job whose quantum ends goes behind the arrivals of that tick) finishes B 10,
//         D 11, A 12, E 17, C 18: T 12 9 16 8 13 (11.60), W 3 3 3.2 4 3.25 (3.29)
//   RR 4  A 0-4  B 4-7  C 7-11  D 11-13  E 13-17  C 17-18: T 4 6 16 10 13 (9.80),
//         W 1 2 3.2 5 3.25 (2.89)
// (FCFS is FIFO here; the names are lower case.)
TEST(SchedPolicies, TheTextbooksExerciseOfFiveJobs) {
    const std::string jobs = "a:0:4,b:1:3,c:2:5,d:3:2,e:4:4";
    const struct {
        const char *policy, *quantum, *turnaround, *weighted;
    } cases[] = {
        {"FIFO", "1", "9.00", "2.80"}, {"SJF", "1", "8.00", "2.12"}, {"HRRN", "1", "8.40", "2.38"},
        {"RR", "1", "11.60", "3.29"},  {"RR", "4", "9.80", "2.89"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"-l", jobs, "-p", c.policy, "--csv"};
        // The quantum is passed for RR alone; the "1" beside FIFO, SJF and HRRN is just a filler,
        // since they refuse -Q.
        if (std::string(c.policy) == "RR") args.insert(args.end(), {"-Q", c.quantum});
        Result r = run(args);
        std::vector<e2e::Lines> rows =
            e2e::csv_rows(r.out, "policy,response,turnaround,wait,switches,weighted");
        ASSERT_EQ(rows.size(), 1u) << c.policy << ": " << r.out << r.err;
        EXPECT_EQ(rows[0][2], c.turnaround) << c.policy << " " << c.quantum;
        EXPECT_EQ(rows[0][5], c.weighted) << c.policy << " " << c.quantum;
    }
    // HRRN's trace shows the ratios it chose by, as fractions and to two decimals.
    Result trace = run({"-l", jobs, "-p", "hrrn", "-t"});
    EXPECT_NE(trace.out.find("   4  e arrives; a is done; ratios b 6/3 = 2.00, c 7/5 = 1.40, "
                             "d 3/2 = 1.50, e 4/4 = 1.00; b runs 3\n"),
              std::string::npos)
        << trace.out;
    // At 9, c has waited 7 of the ticks since 2 and e all 5 since 4: (7 + 5)/5 and (5 + 4)/4.
    EXPECT_NE(trace.out.find("   9  d is done; ratios c 12/5 = 2.40, e 9/4 = 2.25; c runs 5\n"),
              std::string::npos)
        << trace.out;
}

// A Gantt character of several ticks hides no run: two jobs taking turns every 2 ticks
// are + throughout, and a job alone in a character is itself, idle ticks beside it or not.
TEST(SchedPolicies, AGanttCharacterWhereSeveralJobsRanSaysSo) {
    // 400 ticks at 6 a character make 66 full characters and one of 4 ticks, 67 in all. Even the
    // short one holds two turns of 2, so both jobs are in it and it is a + too.
    Result turns = run({"-l", "a:0:200,b:0:200", "-p", "rr", "-Q", "2", "-t"});
    e2e::Lines lines = e2e::lines_of(turns.out);
    auto at = std::find(lines.begin(), lines.end(), "Gantt chart, a character for 6 ticks:");
    ASSERT_NE(at, lines.end()) << turns.out;
    EXPECT_EQ(at[1], std::string(67, '+'));
    EXPECT_EQ(at[3], "+ = more than one job ran in that character's ticks");
    Result alone = run({"-l", "a:0:1,b:150:1", "-p", "fifo", "-t"});
    lines = e2e::lines_of(alone.out);
    at = std::find(lines.begin(), lines.end(), "Gantt chart, a character for 3 ticks:");
    ASSERT_NE(at, lines.end()) << alone.out;
    // b runs at tick 150, the start of the 51st character of 3 ticks: a, 49 idle characters, then
    // b.
    EXPECT_EQ(at[1], "a" + std::string(49, '.') + "b");
    // The line explaining + is printed only when the chart has one.
    EXPECT_EQ(alone.out.find("+ ="), std::string::npos);
}

// The trace shows what each decision rests on: STRIDE's passes of the ready jobs (whole
// where they are, else with two decimals), MLFQ's level, quantum and allotment left.
TEST(SchedPolicies, TheTraceShowsPassesAndWhatMlfqHasLeft) {
    // One turn costs a 10000/300 = 33.33. c arrives at 2 and takes the least pass, b's 0; the tie
    // between b and c goes to b, earlier in the list.
    Result stride = run({"-l", "a:0:6:300,b:0:6:100,c:2:3:50", "-p", "stride", "-Q", "2", "-t"});
    EXPECT_NE(stride.out.find("   2  c arrives; a's quantum is over; passes a 33.33, b 0, c 0; "
                              "b runs 2\n"),
              std::string::npos)
        << stride.out;
    // At 6, c has used its 2 ticks at the top level and drops behind a, which dropped at 2. a's
    // stretch is 1 tick long because b, which left for 3 ticks of I/O at 4, is back at 7.
    Result mlfq = run(
        {"-l", "a:0:8,b:2:4:2/3,c:4:6", "-p", "mlfq", "--queues", "2", "--quanta", "2,4", "-t"});
    EXPECT_NE(mlfq.out.find("   0  a arrives; a runs 2 (level 1: 2 of its quantum and 2 of its "
                            "allotment left)\n"),
              std::string::npos)
        << mlfq.out;
    EXPECT_NE(mlfq.out.find("   6  c moves down to level 2; a runs 1 (level 2, the bottom: 4 of "
                            "its quantum left)\n"),
              std::string::npos)
        << mlfq.out;
}

// A trace is written as it is made: a million decisions take no more memory than a few,
// where holding them all took some hundreds of megabytes. Round robin jumps over whole
// rounds where nothing else happens, so that two jobs of 10^9 ticks run at once, turn by
// turn where the rounds begin and end; a run that could still take more than 10^8
// decisions is refused before it starts, naming the figure.
TEST(SchedPolicies, ALongTraceTakesNoMemoryOfItsOwnAndAnEndlessOneIsRefused) {
    // Set up without run(), since this many lines may need more time than the default allows.
    e2e::Options options;
    options.args = {"-l", "a:0:500000,b:0:500000", "-p", "stride", "-t"};
    options.timeout = 120;
    Result r = e2e::run(e2e::program_path("sched_policies"), options);
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    // Each turn of 1 tick is a decision with a line of its own, and 500000 + 500000 of them are
    // made.
    EXPECT_GT(e2e::lines_of(r.out).size(), 1000000u);
#ifndef SANITIZED // AddressSanitizer keeps what is freed in quarantine, some hundreds of MB
    EXPECT_LT(r.max_rss_kib, 100 * 1024) << "KiB held at most";
#endif
    // At 13 each of the two has 999999995 ticks left. 999999994 rounds of 2 ticks leave them one
    // each, and end at 13 + 1999999988 = 2000000001.
    Result rounds = run({"-l", "a:0:1000000000,b:0:1000000000,c:5:3", "-p", "rr", "-t"});
    ASSERT_TRUE(rounds.exited && rounds.status == 0) << rounds.err;
    // a has run 5 of its ticks when c is done at 13: the rounds leave it its last tick.
    EXPECT_NE(rounds.out.find("        13  c is done; a and b take turns, 1 each, 999999994 "
                              "rounds\n2000000001  a runs 1\n2000000002  a is done; b runs 1\n"),
              std::string::npos)
        << rounds.out;
    // a ends at 1999999999 and b at 2000000000, hence the .50; 2 * 10^9 turns alternating make one
    // switch less than that.
    Result csv = run({"-l", "a:0:1000000000,b:0:1000000000", "-p", "rr", "--csv"});
    EXPECT_EQ(csv.out, "policy,response,turnaround,wait,switches,weighted\n"
                       "RR,0.50,1999999999.50,999999999.50,1999999999,2.00\n");
    // FIFO alone would be quick, but one policy over the limit refuses the whole command, with
    // nothing printed for either.
    Result endless = run({"-l", "a:0:1000000000,b:0:1000000000", "-p", "fifo,stride"});
    EXPECT_EQ(endless.status, 2);
    // Some 2 * 10^9 decisions, a quantum each.
    EXPECT_NE(endless.err.find("STRIDE could take up to 20000000"), std::string::npos)
        << endless.err;
    EXPECT_NE(endless.err.find(" decisions on these jobs, more than 100000000: a larger quantum "
                               "or shorter jobs take fewer"),
              std::string::npos)
        << endless.err;
    EXPECT_EQ(endless.out, "");
    // With turns of 100 ticks the same jobs need about 2 * 10^7 decisions, under the limit, so the
    // advice in the message holds.
    Result larger = run({"-l", "a:0:1000000000,b:0:1000000000", "-p", "stride", "-Q", "100"});
    EXPECT_EQ(larger.status, 0) << larger.err;
}

// ---- Marking a worksheet ----

// The worksheet of `args` filled in from the trace of the same options: each line with a
// blank is the trace's (a draw given on the worksheet, the ticket after it).
static std::vector<std::string> filled_worksheet(const std::vector<std::string> &args) {
    std::vector<std::string> quiz_args = args, trace_args = args;
    quiz_args.push_back("-q");
    trace_args.push_back("-t");
    std::vector<std::string> sheet = e2e::lines_of(run(quiz_args).out);
    const std::vector<std::string> trace = e2e::lines_of(run(trace_args).out);
    // The worksheet has the command as an extra first line, so its line k answers to line k - 1 of
    // the trace.
    for (size_t k = 1; k < sheet.size() && k <= trace.size(); k++) {
        // Lines without a blank stay as the worksheet printed them, since they have to come back
        // unchanged.
        if (sheet[k].find("____") == std::string::npos) continue;
        std::string line = trace[k - 1];
        const size_t draw = line.find("draw "), comma = line.find(", ticket");
        if (draw != std::string::npos && comma != std::string::npos) {
            // The trace writes the draw and the ticket together, while the worksheet puts the draw
            // first. With made-up numbers, "0  a arrives; draw 123, ticket 23; a runs 1" becomes
            // "0  draw 123; a arrives; ticket 23; a runs 1": the draw is cut out with the comma
            // and blank after it, then put in at the first character past the time.
            const std::string drawn = line.substr(draw, comma - draw);
            line.erase(draw, comma + 2 - draw);
            line.insert(line.find_first_not_of(" 0123456789"), drawn + "; ");
        }
        sheet[k] = line;
    }
    return sheet;
}

static Result check(const std::vector<std::string> &sheet,
                    const std::vector<std::string> &more = {}) {
    return e2e::check_returned("sched_policies", sheet, more);
}

TEST(SchedMarking, TheKeyMarksItselfRightForEveryPolicy) {
    for (int p = 0; p < 11; p++)
        for (int seed : {1, 2}) {
            std::vector<std::string> args = {"-j", "4",         "-m",  "5",  "--arrivals",
                                             "4",  "--tickets", "300", "-s", std::to_string(seed),
                                             "-p", policies[p]};
            // The two priority policies get jobs with drawn priorities, and I/O besides; with
            // equal priorities they would have little to choose by.
            if (std::string("PRIORITY PPRIORITY").find(policies[p]) != std::string::npos)
                args = {"-j", "4",    "-m", "5",  "--arrivals",         "4",  "--priorities",
                        "3",  "--io", "2",  "-s", std::to_string(seed), "-p", policies[p]};
            Result r = check(filled_worksheet(args));
            // Status 0 means that nothing was marked wrong; a wrong answer gives 1, and a sheet
            // that cannot be marked gives 2.
            EXPECT_EQ(r.status, 0) << policies[p] << " " << seed << r.err << r.out;
            EXPECT_EQ(r.out.find("wrong"), std::string::npos) << r.out;
        }
}

TEST(SchedMarking, EachWrongAnswerIsNamedAndWhatIsForgivenIsRight) {
    const std::vector<std::string> args = {"-l", "a:0:3,b:0:3", "-p", "rr"};
    const std::vector<std::string> key = filled_worksheet(args);
    // The lines edited below are found by their index, so they are checked first: should the
    // layout move, the test stops here and not with a puzzling message later.
    ASSERT_EQ(key[0], "# sched_policies -l a:0:3,b:0:3 -p rr -q");
    ASSERT_EQ(key[5], "   1  a's quantum is over; b runs 1");
    ASSERT_EQ(key[13], "ababab");
    ASSERT_EQ(key[17],
              "a              0        3      0       5         0           5      1.67     2");
    struct change {
        size_t line;
        std::string written, said;
    } changes[] = {
        {5, "   2  a's quantum is over; b runs 1", "line 6, time: wrong: 2, where 1 is right\n"},
        {5, "   1  a is done; b runs 1",
         "line 6, what happens (in ticks): wrong: a is done; b runs 1, where a's quantum is over; "
         "b runs 1 is right\n"},
        {13, "aabbab", "line 14, Gantt chart: wrong: aabbab, where ababab is right\n"},
        {17, "a 0 3 0 5 0 5 1.66 2", "line 18, weighted: wrong: 1.66, where 1.67 is right\n"},
        {20, "context switches: 4", "line 21, context switches: wrong: 4, where 5 is right\n"},
    };
    for (const change &c : changes) {
        // Starts from the right answers each time, so one change stands alone.
        std::vector<std::string> sheet = key;
        sheet[c.line] = c.written;
        Result r = check(sheet);
        EXPECT_EQ(r.status, 1) << c.written << r.err;
        // The wrong marks are gathered and compared as a whole, so a mistake that also spoiled the
        // marks of other blanks would fail here.
        std::string wrong;
        for (const std::string &line : e2e::lines_of(r.out))
            if (line.find(": wrong: ") != std::string::npos) wrong.append(line).append("\n");
        EXPECT_EQ(wrong, c.said) << r.out;
    }
    // Case, blanks around punctuation and fewer decimals are forgiven; the fixed words
    // of a line are the worksheet's.
    std::vector<std::string> sheet = key;
    sheet[5] = "1 A'S QUANTUM IS OVER ;B RUNS 1";
    // 1.67 rounded to one decimal is 1.7, so it is right; the 1.66 above, with both decimals
    // given, is not.
    sheet[17] = "a 0 3 0 5 0 5 1.7 2";
    Result forgiven = check(sheet);
    EXPECT_EQ(forgiven.status, 0) << forgiven.out << forgiven.err;
    sheet = key;
    // This line has no blank. A change to it means that the sheet is not the one the options make,
    // so it is refused with status 2 and not marked.
    sheet[2] = "jobs: a:0:3,b:0:4";
    Result changed = check(sheet);
    EXPECT_EQ(changed.status, 2);
    EXPECT_NE(changed.err.find("returned.txt, line 3: not the worksheet's line: jobs: a:0:3,b:0:3"),
              std::string::npos)
        << changed.err;
    // The options given must make the same worksheet; --csv gives the marks as rows.
    EXPECT_EQ(check(key, {"-l", "a:0:3,b:0:3", "-p", "fifo"}).status, 2);
    Result csv = check(key, {"-l", "a:0:3,b:0:3", "-p", "rr", "--csv"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_TRUE(csv.out.starts_with("line,blank,expected,written,right\n5,time,0,0,yes\n"))
        << csv.out;
}
