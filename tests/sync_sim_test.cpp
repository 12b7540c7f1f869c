// sync_sim against a model written here from the textbook's code: record semaphores, the
// threads of the counter, the bounded buffer and the philosophers as the textbook writes
// them, and who runs drawn as the program's help says; every semaphore's value and the
// problem's figures after every step. Then the textbook's known outcomes, and refusals.
#include "run.h"
#include "text.h"

#include "../common/random.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <sstream>

using e2e::Result;

// Runs sync_sim with `args` and its standard output on a pipe. The limit is 120 seconds instead of
// the default 20, since the same helper also serves batches such as --runs 10000, which are one
// single process.
static Result sync_sim(const std::vector<std::string> &args) {
    e2e::Options options;
    options.args = args;
    options.timeout = 120;
    return e2e::run(e2e::program_path("sync_sim"), options);
}

// "p0", ",3": text and a number (built so, g++ 12 warns of nothing).
static std::string with(const char *text, long long number) {
    return std::string(text).append(std::to_string(number));
}

// ---- The model ----

struct model_thread {
    std::string name;
    std::vector<std::string> code; // "P(S)", "V(S)", or the problem's own statements
    // Index into `code` of the statement to run next. A thread that blocks keeps it on its P, and
    // the V that wakes the thread moves it on.
    size_t next = 0;
    bool blocked = false;
    // `r` is this thread's own copy of x. It outlives the step that read it, so another thread may
    // store to x before this one writes its stale value back.
    long long r = 0, version = -1, made = 0;
};

// The whole state of one run. A semaphore's value may go below zero, and then its magnitude is the
// number of threads in its queue: at -2 two threads wait. Threads are known by their index in
// `threads`, which the queues and step() use as well.
struct model {
    // Kept apart from the maps because those iterate by name, while the rows need the columns in
    // the order the semaphores were declared.
    std::vector<std::string> order; // the semaphores, as the CSV's columns
    std::map<std::string, long long> value;
    // Waiting threads, longest waiter in front. An entry comes into being at the first P that
    // blocks, so semaphore() need not create one.
    std::map<std::string, std::deque<int>> queue;
    std::vector<model_thread> threads;
    long long x = 0, x_version = 0, in = 0, out = 0, taken = 0;
    // One flag per buffer slot. Its size is also the n that `in` and `out` wrap at, so it must be
    // set before a thread runs either of those statements; the counter leaves it empty.
    std::vector<bool> full;

    void semaphore(const std::string &name, long long initial) {
        order.push_back(name);
        value[name] = initial;
    }
    // Writes the loop out in full: `round` is appended `times` times, so a thread's position is
    // just an index and no loop variable is needed. With `times` 0 the thread is done from the
    // start and is never ready.
    void thread(const std::string &name, const std::vector<std::string> &round, long long times) {
        model_thread t{name, {}};
        for (long long k = 0; k < times; k++)
            t.code.insert(t.code.end(), round.begin(), round.end());
        threads.push_back(t);
    }
    bool done(const model_thread &t) const { return t.next == t.code.size(); }
    // Indexes of the threads that can take a step, in the order they were added. That order
    // matters, because the random draw picks a position in this list. An empty list means that all
    // are done or that the rest are deadlocked.
    std::vector<int> ready() const {
        std::vector<int> ready;
        for (size_t k = 0; k < threads.size(); k++)
            if (!threads[k].blocked && !done(threads[k])) ready.push_back((int)k);
        return ready;
    }
    // One statement of thread `t`, as the textbook defines it.
    void step(int t) {
        model_thread &me = threads[t];
        const std::string s = me.code[me.next];
        // Cuts the semaphore's name out of a P or V: "P(mutex)" has 8 characters, so 5 are taken
        // from position 2, giving "mutex". For other statements the result is meaningless and is
        // not used.
        const std::string target = s.size() > 3 ? s.substr(2, s.size() - 3) : "";
        if (s[0] == 'P' && s[1] == '(') {
            // The value is lowered before it is tested: from 1 to 0 the thread goes on, from 0 to
            // -1 it must wait.
            if (--value[target] < 0) {
                queue[target].push_back(t);
                me.blocked = true;
                return; // its P completes when it is woken
            }
        } else if (s[0] == 'V' && s[1] == '(') {
            // A result of zero or less means the value was negative before, so at least one thread
            // is queued: from -1 to 0 the one waiter is woken, from 0 to 1 nobody waits and the
            // unit stays for a later P.
            if (++value[target] <= 0) {
                int woken = queue[target].front();
                queue[target].pop_front();
                threads[woken].blocked = false;
                // The sleeper already lowered the value when it blocked, so its P is finished here
                // on its behalf. If it ran the P again after waking, it would be counted twice.
                threads[woken].next++;
            }
        } else if (s == "r = x") {
            me.r = x;
            me.version = x_version;
        } else if (s == "r = r + 1") {
            me.r++;
        } else if (s == "x = r") {
            // Stores the private copy whatever x holds by now. If two threads both read 0, both
            // store 1 and one update is lost.
            x = me.r;
            x_version++;
        } else if (s == "buffer[in] = item") {
            full[(size_t)in] = true;
        } else if (s == "in = (in + 1) % n") {
            in = (in + 1) % (long long)full.size();
        } else if (s == "item = buffer[out]") {
            // Adds 1 only if the slot held an item, so reading an empty slot does not count as
            // taking one.
            taken += full[(size_t)out];
            full[(size_t)out] = false;
        } else if (s == "out = (out + 1) % n") {
            out = (out + 1) % (long long)full.size();
        }
        // Reached by every statement but a P that blocks. A statement that matches no case above
        // has no effect on the model except to use up a step.
        me.next++;
    }
};

// The rows of the model's run, as --csv writes them but the event column: who ran, what,
// every semaphore's value, and the problem's figures (`figures` of the model).
template <class Figures>
static std::vector<std::string> model_rows(model m, uint64_t seed, Figures figures) {
    // The model comes in by value, so the caller's copy is still at its start afterwards.
    std::vector<std::string> rows;
    for (long long step = 1;; step++) {
        std::vector<int> ready = m.ready();
        // Ends a finished run and a deadlocked one alike; a deadlock shows only as fewer rows.
        if (ready.empty()) break;
        // Exactly one draw for each step, even when a single thread is ready. Skipping the draw in
        // that case would shift all later choices away from the program's.
        int t = ready[next_random(seed) % ready.size()];
        // The statement has to be read before step(), which usually moves `next` past it.
        std::string row = std::to_string(step) + "," + m.threads[t].name + "," +
                          m.threads[t].code[m.threads[t].next];
        m.step(t);
        // Values are taken after the step, so a P that blocks shows the lowered value in its own
        // row.
        for (const std::string &name : m.order) row += with(",", m.value[name]);
        rows.push_back(row + figures(m));
    }
    return rows;
}

// The program's rows without their event column.
static std::vector<std::string> program_rows(const std::string &csv) {
    std::vector<std::string> rows;
    e2e::Lines lines = e2e::lines_of(csv);
    // Starts at 1 to pass over the header. Each row must have at least three cells, since the
    // first three are read without a check.
    for (size_t k = 1; k < lines.size(); k++) {
        std::vector<std::string> cells;
        std::stringstream in(lines[k]);
        for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
        // getline yields no cell after a final comma, so an empty last column is put back here;
        // otherwise the row would come out one column short.
        if (lines[k].ends_with(",")) cells.push_back("");
        std::string row = cells[0] + "," + cells[1] + "," + cells[2];
        // Skips cell 3, the event, which the model does not produce: "1,a,r = x,,0" becomes "1,a,r
        // = x,0".
        for (size_t c = 4; c < cells.size(); c++) row += "," + cells[c];
        rows.push_back(row);
    }
    return rows;
}

// Threads are named a, b, c and so on, each repeating the read, add and store of x. With `lock` a
// round grows from three statements to five and a mutex column appears; without it there is no
// semaphore at all and the rows carry only x.
static model counter_model(int threads, int rounds, bool lock) {
    model m;
    if (lock) m.semaphore("mutex", 1);
    std::vector<std::string> round = {"r = x", "r = r + 1", "x = r"};
    if (lock) {
        round.insert(round.begin(), "P(mutex)");
        round.push_back("V(mutex)");
    }
    for (int k = 0; k < threads; k++) m.thread(std::string(1, (char)('a' + k)), round, rounds);
    return m;
}

// Compares whole runs, row by row, for 60 seeds with and without the lock. The 3 threads and 4
// rounds given to the program must equal those given to the model, or the draws would choose among
// different threads.
TEST(SyncSim, TheCounterStepByStepAsTheModelRunsIt) {
    for (bool lock : {false, true})
        for (uint64_t seed = 0; seed < 60; seed++) {
            std::vector<std::string> args = {"--threads",          "3",    "--rounds", "4", "-s",
                                             std::to_string(seed), "--csv"};
            if (lock) args.push_back("--lock");
            Result r = sync_sim(args);
            ASSERT_EQ(r.status, 0) << r.err;
            auto expected = model_rows(counter_model(3, 4, lock), seed,
                                       [](const model &m) { return with(",", m.x); });
            // Stops at the first seed that differs, since one disagreement about the rules would
            // likely repeat for many seeds.
            ASSERT_EQ(program_rows(r.out), expected) << "seed " << seed << " lock " << lock;
        }
}

// Without the lock some seeds lose updates, and the end says how many; with it none does.
TEST(SyncSim, TheCounterLosesUpdatesWithoutTheLockAndNeverWithIt) {
    int losing = 0;
    for (uint64_t seed = 0; seed < 50; seed++) {
        for (bool lock : {false, true}) {
            std::vector<std::string> args = {"--threads", "2",  "--rounds",
                                             "3",         "-s", std::to_string(seed)};
            if (lock) args.push_back("--lock");
            Result r = sync_sim(args);
            auto rows = model_rows(counter_model(2, 3, lock), seed,
                                   [](const model &) { return std::string(); });
            // Runs the model by hand with the same draws as model_rows(), which works on a copy
            // and so cannot hand back the final x.
            model m = counter_model(2, 3, lock);
            uint64_t state = seed;
            while (!m.ready().empty()) {
                auto ready = m.ready();
                m.step(ready[next_random(state) % ready.size()]);
            }
            // Two threads of three rounds should reach 6. If x ends at 4, the text sought is "x =
            // 4, threads × rounds = 6, lost: 2".
            std::string ending =
                with("x = ", m.x) + with(", threads × rounds = 6, lost: ", 6 - m.x);
            EXPECT_NE(r.out.find(ending), std::string::npos) << r.out;
            if (lock) {
                // This checks the model itself: were it to lose an update under the lock, its
                // agreement with the program would prove nothing.
                EXPECT_EQ(m.x, 6);
                EXPECT_NE(r.out.find("no rule broken"), std::string::npos) << r.out;
            }
            losing += !lock && m.x < 6;
        }
    }
    // At least 11 of the 50 seeds must lose an update in the model, so the run without the lock
    // really exercises the race.
    EXPECT_GT(losing, 10);
}

// Declares the semaphores in the program's column order and adds producers before consumers, which
// fixes their indexes for the draw. `empty` counts free slots and starts at `slots`; `full` counts
// items ready to take and starts at 0.
static model buffer_model(int producers, int consumers, int items, int slots, bool swap) {
    model m;
    m.semaphore("empty", slots);
    m.semaphore("full", 0);
    m.semaphore("mutex", 1);
    m.full.assign((size_t)slots, false);
    std::vector<std::string> produce = {"P(empty)",          "P(mutex)", "buffer[in] = item",
                                        "in = (in + 1) % n", "V(mutex)", "V(full)"};
    // The producer now takes mutex before it waits for a free slot, so it can fall asleep on empty
    // while holding the mutex a consumer needs.
    if (swap) std::swap(produce[0], produce[1]);
    const std::vector<std::string> consume = {
        "P(full)", "P(mutex)", "item = buffer[out]", "out = (out + 1) % n", "V(mutex)", "V(empty)"};
    for (int k = 0; k < producers; k++) m.thread(with("p", k), produce, items);
    const int total = producers * items;
    for (int k = 0; k < consumers; k++)
        m.thread(with("c", k), consume, total / consumers + (k < total % consumers));
    return m;
}

// Two slots for eight items make both sides wait often. The swapped producer is compared as well:
// where its run deadlocks, the program must stop at the same step as the model and still exit with
// status 0.
TEST(SyncSim, TheBufferStepByStepAsTheModelRunsIt) {
    for (bool swap : {false, true})
        for (uint64_t seed = 0; seed < 40; seed++) {
            std::vector<std::string> args = {
                "-P", "buffer", "--producers", "2",  "--consumers",        "3",    "--items",
                "4",  "-n",     "2",           "-s", std::to_string(seed), "--csv"};
            if (swap) args.push_back("--swap");
            Result r = sync_sim(args);
            ASSERT_EQ(r.status, 0) << r.err;
            auto expected = model_rows(buffer_model(2, 3, 4, 2, swap), seed, [](const model &m) {
                // The buffer's figures in column order: the next slot to write, the next to read,
                // and the items taken so far.
                return with(",", m.in) + with(",", m.out) + "," + std::to_string(m.taken);
            });
            ASSERT_EQ(program_rows(r.out), expected) << "seed " << seed << " swap " << swap;
        }
}

// One slot, one producer, one consumer: writes and reads alternate strictly, whoever runs.
TEST(SyncSim, OneSlotAlternatesStrictly) {
    for (uint64_t seed = 0; seed < 30; seed++) {
        Result r = sync_sim(
            {"-P", "buffer", "-n", "1", "--items", "6", "-s", std::to_string(seed), "--csv"});
        std::string order;
        for (const std::string &line : e2e::lines_of(r.out)) {
            // The commas on both sides tie the match to the statement's own cell. Six items must
            // give six pairs, so a missing, repeated or reordered access changes the string.
            if (line.find(",buffer[in] = item,") != std::string::npos) order += 'w';
            if (line.find(",item = buffer[out],") != std::string::npos) order += 'r';
        }
        EXPECT_EQ(order, "wrwrwrwrwrwr") << seed;
    }
}

// The swapped producer: a full buffer, the producer asleep on empty holding mutex, the
// consumer asleep on mutex.
TEST(SyncSim, TheSwappedProducerDeadlocksWithTheBufferFull) {
    // With turns of 100 steps p0 runs until it blocks. Its first round takes 6 steps, then it
    // takes mutex again (7) and sleeps on empty (8). c0 passes P(full) (9) and sleeps on mutex
    // (10), hence the 10 steps expected below.
    Result r = sync_sim({"-P", "buffer", "--swap", "-n", "1", "--items", "2", "--rr", "100", "-t"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("deadlock after 10 steps: every thread not done waits\n"
                         "  p0 waits on empty\n"
                         "  c0 waits on mutex, taken last by p0\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("left in the buffer 1"), std::string::npos) << r.out;
}

// Each philosopher takes its left fork, then all wait for the right: the cycle of all N.
TEST(SyncSim, NaivePhilosophersDeadlockInTheCycleOfAll) {
    for (int n : {2, 5, 7}) {
        // Schedules each philosopher twice in a row, then once more by bare number after all have
        // had their two steps. For n = 2 the list is "p0,p0,p1,p1,0,1", six steps, which is the 3
        // * n looked for below.
        std::string order;
        for (int i = 0; i < n; i++) order += with("p", i) + with(",p", i) + ",";
        for (int i = 0; i < n; i++) order += std::to_string(i) + (i + 1 < n ? "," : "");
        Result r = sync_sim({"-P", "philosophers", "-n", std::to_string(n), "-i", order});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string cycle = "  the cycle: ";
        // Each name is followed by an arrow and p0 closes the ring: "p0 → p1 → p0" for two
        // philosophers.
        for (int i = 0; i < n; i++) cycle += with("p", i) + " → ";
        EXPECT_NE(r.out.find(cycle + "p0\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(with("deadlock after ", 3 * n) + " steps"), std::string::npos)
            << r.out;
    }
}

// The three remedies never deadlock and never let neighbours eat together; the naive one
// deadlocks on some seeds.
TEST(SyncSim, OrderedRoomAndBothNeverDeadlockOverTenThousandSeeds) {
    for (const char *strategy : {"ordered", "room", "both"}) {
        Result r = sync_sim({"-P", "philosophers", "--strategy", strategy, "--runs", "10000"});
        // Comparing the entire output leaves no room for a further count, so a single deadlock or
        // broken rule among the seeds fails the test.
        EXPECT_EQ(r.out, std::string(strategy) + ": 10000 runs, 10000 finished\n") << r.out;
    }
    Result naive = sync_sim({"-P", "philosophers", "--runs", "1000"});
    // Only the beginning and the deadlock wording are checked, so the test does not depend on how
    // many of the 1000 seeds deadlock.
    EXPECT_TRUE(naive.out.starts_with("naive: 1000 runs, ")) << naive.out;
    EXPECT_NE(naive.out.find(" deadlocked (first seed "), std::string::npos) << naive.out;
}

// Readers and writers: no solution ever lets a writer in with anyone else.
TEST(SyncSim, NoReadersSolutionBreaksTheRule) {
    for (const char *prefer : {"readers", "writers", "fair"}) {
        Result r = sync_sim({"-P", "readers", "--prefer", prefer, "--readers", "3", "--writers",
                             "2", "--runs", "2000"});
        // The exact line requires all 2000 seeds to finish, so a deadlock would fail here as well
        // as a broken rule.
        EXPECT_EQ(r.out, std::string("readers --prefer ") + prefer + ": 2000 runs, 2000 finished\n")
            << r.out;
    }
}

// A variant built to break a rule breaks that one alone.
TEST(SyncSim, EachBrokenVariantBreaksItsOwnRule) {
    Result no_mutex = sync_sim({"-P", "buffer", "--no-mutex", "--producers", "2", "--consumers",
                                "2", "--runs", "300", "--csv"});
    int broke = 0;
    for (const std::string &line : e2e::lines_of(no_mutex.out)) {
        // In a batch each line stands for one seed; the header is told apart by its first column.
        if (line.starts_with("seed,")) continue;
        std::vector<std::string> cells;
        std::stringstream in(line);
        for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
        ASSERT_GE(cells.size(), 4u) << line;
        // An empty fourth cell means that this seed broke nothing. Such seeds are expected,
        // because the race depends on who runs.
        if (cells[3].empty()) continue;
        EXPECT_TRUE(cells[3] == "slot written twice" || cells[3] == "slot read empty") << line;
        broke++;
    }
    // Guards against a pass by default: with no broken seeds at all, the check in the loop would
    // never have run.
    EXPECT_GT(broke, 30);
    // Without -P the problem is the counter, here without its lock.
    Result counter = sync_sim({"--runs", "200"});
    EXPECT_NE(counter.out.find("broke 'lost update'"), std::string::npos) << counter.out;
}

// Each case pairs arguments with a piece of the message they must draw. Positions in the messages
// count from 1. In the case "a,b,b" with --lock, a takes the mutex in step 1 and b blocks on it in
// step 2, so b cannot run in step 3.
TEST(SyncSim, RefusalsNameWhatIsWrongWithStatus2) {
    const struct {
        std::vector<std::string> args;
        const char *said;
    } cases[] = {
        {{"-P", "script", "--sems", "m=1", "--threads", "a:P(m),P(z)"},
         "thread a, statement 2 'P(z)': no semaphore z"},
        {{"-P", "script", "--sems", "m=1", "--threads", "a:cs"},
         "thread a, statement 1 'cs': a cs needs a P of its thread before it"},
        {{"-P", "script", "--sems", "m=x", "--threads", "a:work"},
         "semaphore 1 'm=x': write NAME=VALUE"},
        {{"-P", "script", "--sems", "m=1", "--threads", "a:P(m)*0"}, "repeat 1 to"},
        {{"-P", "script", "--sems", "m=1", "--threads", "a:work;a:work"}, "a is named twice"},
        {{"-i", "a,c"}, "step 2 of the interleaving: no thread 'c'"},
        {{"--lock", "-i", "a,b,b"}, "step 3 of the interleaving: b waits"},
        {{"-s", "1", "-i", "a"}, "-s, -i and --rr each choose who runs"},
        {{"-t", "--csv"}, "cannot be used together"},
        {{"-P", "philosophers", "-n", "1"}, "at least 2 philosophers"},
        {{"-P", "tables"}, "invalid value 'tables' for --problem"},
        {{"--threads", "27"}, "a number from 1 to 26"},
        {{"extra"}, "unexpected argument 'extra'"},
    };
    for (const auto &c : cases) {
        Result r = sync_sim(c.args);
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // Standard output must stay empty, so the arguments have to be refused before anything of
        // a run is printed.
        EXPECT_EQ(r.out, "") << c.said;
    }
}

// The worksheet is the trace with every value blank; the same options with -t are its key.
TEST(SyncSim, TheWorksheetHasTheTracesStepsAndNoAnswer) {
    std::vector<std::string> args = {"--lock", "-s", "4"};
    // Works on a copy of `args`, so the two runs differ in their last flag alone.
    auto run_with = [&](const char *flag) {
        std::vector<std::string> a = args;
        a.push_back(flag);
        return sync_sim(a);
    };
    Result quiz = run_with("-q"), key = run_with("-t");
    e2e::Lines q = e2e::lines_of(quiz.out), k = e2e::lines_of(key.out);
    // Makes sure the loop below has steps to compare; with an empty worksheet it would pass
    // without checking anything.
    ASSERT_GT(q.size(), 20u);
    EXPECT_EQ(quiz.out.find("blocked on"), std::string::npos);
    // Each step's number, thread and statement are the key's.
    // Its first line is the command that made it.
    EXPECT_EQ(q[0], "# sync_sim --lock -s 4 -q");
    for (size_t i = 4; i < q.size() && i - 2 < k.size(); i++)
        EXPECT_EQ(q[i].substr(0, 20), k[i - 2].substr(0, 20)) << q[i] << "\n" << k[i - 2];
}

// ---- Marking a worksheet ----

// The cells of a line, parted by two blanks or more.
static std::vector<std::string> cells_of(const std::string &line) {
    std::vector<std::string> cells;
    for (size_t at = line.find_first_not_of(' '); at != std::string::npos;) {
        // A single blank belongs to the cell, so "blocked on full" stays whole while "1  c0" is
        // parted. Blanks at the end of a line add no empty cell.
        size_t end = line.find("  ", at);
        cells.push_back(line.substr(at, end == std::string::npos ? end : end - at));
        at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
    }
    return cells;
}

// The worksheet of `args` filled in from the trace of the same options: each step's
// values in its blanks, "-" where the trace says nothing happened.
static std::vector<std::string> filled_worksheet(const std::vector<std::string> &args) {
    std::vector<std::string> quiz_args = args, trace_args = args;
    quiz_args.push_back("-q");
    trace_args.push_back("-t");
    std::vector<std::string> sheet = e2e::lines_of(sync_sim(quiz_args).out);
    std::vector<std::vector<std::string>> steps; // each step's answers, in the trace
    for (const std::string &line : e2e::lines_of(sync_sim(trace_args).out)) {
        std::vector<std::string> cells = cells_of(line);
        // Keeps only the rows of steps: the first cell must be all digits and not 0, and something
        // must follow number, thread and statement. The size is tested first, so an empty line
        // never reaches cells[0].
        if (cells.size() < 4 || cells[0].find_first_not_of("0123456789") != std::string::npos ||
            cells[0] == "0")
            continue;
        steps.push_back(cells);
    }
    size_t step = 0;
    for (std::string &line : sheet) {
        size_t blanks = 0;
        for (size_t at = line.find("____"); at != std::string::npos; at = line.find("____", at + 4))
            blanks++;
        if (!blanks || step >= steps.size()) continue;
        // Answers begin after number, thread and statement. They must not outnumber the blanks in
        // the line, because the replacement below needs a blank for each.
        std::vector<std::string> answers(steps[step].begin() + 3, steps[step].end());
        // An empty event leaves only spaces in the trace, and cells_of() drops it. A buffer step
        // has five blanks, so four answers mean the event is missing; without the "-" each value
        // would land one column too far left.
        if (answers.size() + 1 == blanks) answers.insert(answers.begin(), "-");
        step++;
        // Fills the leftmost blank still open, so the answers go in from left to right.
        for (const std::string &answer : answers) line.replace(line.find("____"), 4, answer);
    }
    return sheet;
}

static Result check(const std::vector<std::string> &sheet,
                    const std::vector<std::string> &more = {}) {
    return e2e::check_returned("sync_sim", sheet, more);
}

// Takes a worksheet filled from the trace through --check for seven sets of options, covering all
// three kinds of semaphore use beside the counter. Status 0 and no "wrong" show that the trace,
// the worksheet and the marking agree on each value's form.
TEST(SyncMarking, TheKeyMarksItselfRightForEveryProblem) {
    const std::vector<std::vector<std::string>> runs = {
        {"-s", "3"},
        {"--lock", "--threads", "3", "-s", "2"},
        {"-P", "buffer", "-s", "5"},
        {"-P", "buffer", "--swap", "-s", "1"},
        {"-P", "readers", "--prefer", "writers", "-s", "7"},
        {"-P", "philosophers", "--strategy", "ordered", "-s", "4"},
        {"-P", "philosophers", "-s", "1"},
    };
    for (const auto &args : runs) {
        Result r = check(filled_worksheet(args));
        EXPECT_EQ(r.status, 0) << args[1] << r.err << r.out;
        EXPECT_EQ(r.out.find("wrong"), std::string::npos) << r.out;
    }
}

// Starts from a correct sheet and spoils chosen answers. Status 1 stands for answers that were
// read and found wrong, status 2 for a sheet that cannot be read.
TEST(SyncMarking, EachWrongValueIsNamedByItsColumn) {
    const std::vector<std::string> key = filled_worksheet({"-P", "buffer", "-s", "3"});
    ASSERT_EQ(cells_of(key[4]),
              (std::vector<std::string>{"1", "c0", "P(full)", "blocked on full", "2", "-1 [c0]",
                                        "1", "[- -] in 0 out 0"}));
    std::vector<std::string> sheet = key;
    sheet[4] =
        "   1  c0  P(full)  blocked on full  2  -1  1  [- -] in 0 out 0"; // the queue left out
    // The trace has no event in this step, so the key holds "-" and a "?" counts as a wrong
    // answer.
    sheet[5] = "   2  p0  P(empty)  ?  1  -1 [c0]  1  [- -] in 0 out 0";
    Result r = check(sheet);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("\nline 5, full: wrong: -1, where -1 [c0] is right\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nline 6, event: wrong: ?, where - is right\n"), std::string::npos)
        << r.out;
    // Answers side by side that cannot be told apart are refused at their line.
    sheet = key;
    // Single blanks run event, values and queue together into one cell, since at least two blanks
    // part the answers.
    sheet[4] = "   1  c0  P(full)  blocked on full 2 -1 [c0] 1 [- -] in 0 out 0";
    Result apart = check(sheet);
    EXPECT_EQ(apart.status, 2);
    EXPECT_NE(apart.err.find("line 5: the answers side by side cannot be told apart"),
              std::string::npos)
        << apart.err;
}

// Readers first lets a stream of readers keep a writer waiting; writers first and the fair
// solution let it in sooner. Summed over seeds: from the writer's first wait to its write.
TEST(SyncSim, ReadersFirstKeepsTheWriterWaitingLongest) {
    std::map<std::string, long long> waited;
    for (const char *prefer : {"readers", "writers", "fair"})
        for (int seed = 0; seed < 100; seed++) {
            Result r = sync_sim({"-P", "readers", "--prefer", prefer, "--readers", "4", "--writers",
                                 "1", "--rounds", "6", "-s", std::to_string(seed), "--csv"});
            // Zero stands for "has not waited yet", which is free because steps count from 1.
            long long first_wait = 0;
            for (const std::string &line : e2e::lines_of(r.out)) {
                std::vector<std::string> cells;
                std::stringstream in(line);
                for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
                // Only the writer's rows count; this passes over the header too.
                if (cells.size() < 4 || cells[1] != "w0") continue;
                if (!first_wait && cells[3].starts_with("blocked on"))
                    first_wait = std::stoll(cells[0]);
                if (first_wait && cells[2] == "begin writing") {
                    // Blocked at step 7 and writing at step 31 adds 24. Only the first wait of
                    // each run is measured, and a run in which the writer never blocks adds
                    // nothing.
                    waited[prefer] += std::stoll(cells[0]) - first_wait;
                    break;
                }
            }
        }
    // Readers first must cost the writer more than half as much again as either other solution.
    // Multiplying before dividing keeps the factor 3/2 in whole numbers: 101 gives 151.
    EXPECT_GT(waited["readers"], 3 * waited["writers"] / 2) << waited["writers"];
    EXPECT_GT(waited["readers"], 3 * waited["fair"] / 2) << waited["fair"];
}
