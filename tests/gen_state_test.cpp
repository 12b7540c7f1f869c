// banker_sim --detect and gen_state, against models of the safety check and of deadlock
// detection written here: the textbook's example of detection and its deadlock, random
// states narrated step for step, every property gen_state is asked for checked on what it
// wrote and banker_sim's answer on it, its sessions of requests, every refusal.
#include "run.h"
#include "text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>

using e2e::Result;
using Table = std::vector<std::vector<long long>>;

#ifndef EXAMPLES_DIR
#error EXAMPLES_DIR must name the examples folder
#endif

// A state as a file has it: the second matrix is Max, or with --detect the requests.
struct State {
    // Processes and kinds of resource. The row-filling and search code trusts these counts:
    // available has m entries, second and allocation have n rows of m each, so change them
    // together.
    int n = 0, m = 0;
    std::vector<long long> available;
    Table second, allocation;
};

// Writes the order that parse_state reads back: the two sizes, the available vector, the second
// matrix, then the allocation. Rows end in a blank, which stream reading skips.
static std::string state_file(const State &s) {
    std::string text = std::to_string(s.n) + " " + std::to_string(s.m) + "\n";
    auto row = [&](const std::vector<long long> &r) {
        for (long long v : r) text += std::to_string(v) + " ";
        text += "\n";
    };
    row(s.available);
    for (auto &r : s.second) row(r);
    for (auto &r : s.allocation) row(r);
    return text;
}

// Flattens the text to one run of numbers, so line breaks carry no meaning and only the order
// counts. Whether the second matrix is Max or the requests is not in the text; the caller has to
// know.
static State parse_state(const std::string &text) {
    std::string numbers;
    // A line is cut at its first '#', which drops the command line gen_state writes at the top.
    // Without a '#', find gives npos and substr keeps the whole line.
    for (const std::string &line : e2e::lines_of(text))
        numbers += line.substr(0, line.find('#')) + " ";
    std::istringstream in(numbers);
    State s;
    in >> s.n >> s.m;
    // Sizes the row from s.m before reading, so the two sizes must already have been read.
    auto row = [&](std::vector<long long> &r) {
        r.resize(s.m);
        for (long long &v : r) in >> v;
    };
    row(s.available);
    s.second.resize(s.n);
    s.allocation.resize(s.n);
    for (auto &r : s.second) row(r);
    for (auto &r : s.allocation) row(r);
    // Reaching the end after the last number does not set fail, but a missing or malformed number
    // does, so a file that is too short is caught here.
    EXPECT_FALSE(in.fail()) << text;
    return s;
}

// The processes that can finish in some order: each that the work vector meets finishes
// and hands back what it holds, until none is met. `need` is Max - Allocation, or the
// requests; for detection a process that holds nothing is never deadlocked.
static std::vector<bool> can_finish(const State &s, const Table &need, bool detection) {
    // A copy, since finished processes add their holdings to it while the state itself must stay
    // as it was.
    std::vector<long long> work = s.available;
    std::vector<bool> done(s.n, false);
    // The condition on detection skips this loop for the safety check, where a process that holds
    // nothing must still have its need met. In detection such a process starts as done, however
    // large its request.
    for (int p = 0; p < s.n && detection; p++)
        done[p] = std::all_of(s.allocation[p].begin(), s.allocation[p].end(),
                              [](long long v) { return v == 0; });
    // Passes repeat until one finishes nobody. A process passed over early may fit later: with
    // work 0, a need of 2 in P1 fails at first, but if P2 needs 0 and holds 2, the next pass
    // finishes P1. As holdings are not negative, work only grows, so the order of finishing does
    // not change the resulting set.
    for (bool more = true; more;) {
        more = false;
        for (int p = 0; p < s.n; p++) {
            if (done[p]) continue;
            bool fits = true;
            for (int r = 0; r < s.m; r++) fits = fits && need[p][r] <= work[r];
            if (!fits) continue;
            for (int r = 0; r < s.m; r++) work[r] += s.allocation[p][r];
            // Sets more as well, to ask for another pass. This pass goes on to the later processes
            // with the enlarged work vector, unlike the narrated search, which starts again at P1.
            done[p] = more = true;
        }
    }
    return done;
}

// What each process may still ask for. An entry is negative where the allocation passes Max, so
// the property test checks that bound before it relies on the result.
static Table need_of(const State &s) {
    Table need = s.second;
    for (int p = 0; p < s.n; p++)
        for (int r = 0; r < s.m; r++) need[p][r] -= s.allocation[p][r];
    return need;
}

// Safe means that every process can finish. This reads the second matrix as Max; for a state of
// requests, call can_finish with the requests themselves and detection set.
static bool safe(const State &s) {
    std::vector<bool> done = can_finish(s, need_of(s), false);
    return std::find(done.begin(), done.end(), false) == done.end();
}

// "P3" for process 3 (an insert, not "P" + text, which g++ 12 warns of wrongly).
static std::string process_name(int number) {
    std::string name = std::to_string(number);
    return name.insert(0, 1, 'P');
}

// Builds the last line of the detection's output from the finished flags. Process numbers count
// from 1 and each name is followed by a blank, the last one too, which exact comparisons depend
// on.
static std::string deadlock_line(const std::vector<bool> &done) {
    std::string line = "死锁进程为:";
    for (size_t p = 0; p < done.size(); p++)
        if (!done[p]) line += process_name((int)p + 1) + " ";
    // A line still equal to its heading gained no name, so nobody is deadlocked and the other
    // message is given.
    return line == "死锁进程为:" ? "系统中没有死锁" : line;
}

// banker_sim --detect's whole output, as its narration is described: the tables, each pass
// taking the first process whose request is met, the result.
// The narration of banker_sim --detect, and in `rows` the same search as --csv gives it.
static std::string detection_narration(const State &s, std::string *rows = nullptr) {
    // Both forms are built in the same walk, so the text and the CSV rows cannot disagree about
    // the order of the search.
    std::string csv = "event,process,vector\n";
    std::string out = "当前系统状态:\n可用资源向量:";
    for (long long v : s.available) out += std::to_string(v) + " ";
    out += "\n\n";
    // The allocation is printed before the requests, the reverse of their order in a state file.
    for (auto [name, table] : {std::pair{"分配", &s.allocation}, std::pair{"请求", &s.second}}) {
        out += std::string(name) + "矩阵:\n";
        for (auto &row : *table) {
            for (long long v : row) out += std::to_string(v) + " ";
            out += "\n";
        }
        out += "\n";
    }
    std::vector<long long> work = s.available;
    std::vector<bool> done(s.n);
    for (int p = 0; p < s.n; p++) {
        done[p] = std::all_of(s.allocation[p].begin(), s.allocation[p].end(),
                              [](long long v) { return v == 0; });
        if (done[p]) out += "[死锁检测]进程" + process_name(p + 1) + "未占有资源,不会陷入死锁\n";
        if (done[p]) csv += "holds-nothing," + process_name(p + 1) + ",\n";
    }
    for (bool more = true; more;) {
        more = false;
        // The pass stops at the first process that finishes, and the next starts from P1 again. In
        // the textbook state P1 finishes, then P2 is refused and P3 finishes, then P2 is checked a
        // second time and fits. Going on from P3 instead would give the same verdict but other
        // lines.
        for (int p = 0; p < s.n && !more; p++) {
            if (done[p]) continue;
            bool fits = true;
            for (int r = 0; r < s.m; r++) fits = fits && s.second[p][r] <= work[r];
            std::string name = process_name(p + 1);
            // Written before the test of fits, so a refused check leaves a line in the text too;
            // the CSV has rows only for processes that finish.
            out += "[死锁检测][debug]检查" + name +
                   "的请求是否可以满足:" + (fits ? "可以\n" : "不可以\n");
            if (!fits) continue;
            out += "[死锁检测]进程" + name +
                   "的请求可以满足,执行完成,归还资源.\n[死锁检测]目前可用资源:";
            csv += "can-finish," + name + ",";
            for (int r = 0; r < s.m; r++) {
                // The addition happens inside this call, so the CSV line below must come after it
                // to show the same updated amount.
                out += std::to_string(work[r] += s.allocation[p][r]) + " ";
                if (r) csv += ' ';
                csv += std::to_string(work[r]);
            }
            out += "\n";
            csv += "\n";
            done[p] = more = true;
        }
    }
    csv += "deadlocked,,";
    for (int p = 0, first = 1; p < s.n; p++)
        if (!done[p]) {
            // Puts a blank between names but not before the first: first is 1 at the first name,
            // so nothing is added, and 0 or less at later ones. With nobody deadlocked the row
            // ends right after its two commas.
            if (first-- <= 0) csv += ' ';
            csv += process_name(p + 1);
        }
    if (rows) *rows = csv + "\n";
    return out + deadlock_line(done) + "\n";
}

static Result banker(const std::vector<std::string> &args, const std::string &input = "") {
    e2e::Options options;
    options.args = args;
    options.input = input;
    return e2e::run(e2e::program_path("banker_sim"), options);
}

static Result gen_state(const std::vector<std::string> &args) {
    e2e::Options options;
    options.args = args;
    return e2e::run(e2e::program_path("gen_state"), options);
}

// An empty output gives an empty string, so a program that printed nothing fails the comparison
// instead of back() being called on an empty list.
static std::string last_line(const std::string &out) {
    e2e::Lines lines = e2e::lines_of(out);
    return lines.empty() ? "" : lines.back();
}

// The textbook's example: what P1..P5 hold of three kinds, and what each is waiting for.
static State textbook_detection() {
    // The values follow the order of the fields: sizes, available, requests, allocation. The
    // requests come before the holdings.
    return {5,
            3,
            {0, 0, 0},
            {{0, 0, 0}, {2, 0, 2}, {0, 0, 0}, {1, 0, 0}, {0, 0, 2}},
            {{0, 1, 0}, {2, 0, 0}, {3, 0, 3}, {2, 1, 1}, {0, 0, 2}}};
}

TEST(Detect, TheTextbookExampleIsFreeOfDeadlockUntilP3AsksForOneMore) {
    State example = textbook_detection();
    // With no file named, banker_sim runs the state built into it, which must be the textbook's;
    // the example file must then give the very same output.
    Result built_in = banker({"--detect"});
    ASSERT_TRUE(built_in.exited && built_in.status == 0) << built_in.err;
    EXPECT_EQ(built_in.out, detection_narration(example));
    EXPECT_EQ(last_line(built_in.out), "系统中没有死锁");
    Result file = banker({"--detect", EXAMPLES_DIR "/banker/detection.txt"});
    EXPECT_EQ(file.out, built_in.out);

    // Indexes count from 0, so [2][2] is P3 and the third kind. P1 still finishes and leaves 0 1 0
    // available, which meets none of the requests 2 0 2, 0 0 1, 1 0 0 and 0 0 2, so P2 to P5 stay
    // deadlocked.
    example.second[2][2] = 1; // P3 asks for one unit of the third kind
    Result deadlock = banker({"--detect", EXAMPLES_DIR "/banker/detection_deadlock.txt"});
    ASSERT_TRUE(deadlock.exited && deadlock.status == 0) << deadlock.err;
    EXPECT_EQ(deadlock.out, detection_narration(example));
    EXPECT_EQ(last_line(deadlock.out), "死锁进程为:P2 P3 P4 P5 ");
}

TEST(Detect, RandomStatesAreNarratedAsTheModelSays) {
    // A fixed seed, and mt19937's sequence is set by the C++ standard, so each run draws the same
    // numbers. Adding or moving a draw changes all the states after it.
    std::mt19937 draw(7);
    const std::string dir = e2e::temp_dir();
    for (int k = 0; k < 120; k++) {
        State s;
        // The first 100 states have at most 8 processes and 4 kinds; the last 20 go up to 64 and
        // 16.
        s.n = 1 + (int)(draw() % (k < 100 ? 8 : 64));
        s.m = 1 + (int)(draw() % (k < 100 ? 4 : 16));
        // Bounds all the amounts of this state. At 1, everything available or held is 0, so each
        // process counts as holding nothing and none is deadlocked, even with a request of 2.
        int units = 1 + (int)(draw() % 6);
        s.available.resize(s.m);
        for (long long &v : s.available) v = draw() % units;
        s.second.assign(s.n, std::vector<long long>(s.m));
        s.allocation.assign(s.n, std::vector<long long>(s.m));
        for (int p = 0; p < s.n; p++)
            for (int r = 0; r < s.m; r++) {
                // Rows that hold nothing, and allocations above the request, both occur.
                s.allocation[p][r] = draw() % 3 == 0 ? 0 : draw() % units;
                // Runs from 0 to units + 1 while at most units - 1 is available, so some requests
                // can be met only after others finish, or not at all.
                s.second[p][r] = draw() % (units + 2);
            }
        std::string path = dir + "/state" + std::to_string(k);
        e2e::write_file(path, state_file(s));
        Result r = banker({"--detect", path});
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        std::string rows;
        // The model fills rows while this comparison is evaluated, so it must come before the
        // check of the CSV output. The state is printed on failure so that it can be run again by
        // hand.
        ASSERT_EQ(r.out, detection_narration(s, &rows)) << state_file(s);
        Result csv = banker({"--detect", "--csv", path});
        ASSERT_TRUE(csv.exited && csv.status == 0 && csv.err.empty()) << csv.err;
        ASSERT_EQ(csv.out, rows) << state_file(s);
    }
}

// What banker_sim answers to a request in a state, as its request step is described;
// granted requests change the state.
enum Answer { granted, must_wait, unsafe, beyond_need };

// The order of the checks decides the answer: a request of 4 with a need of 3 and 2 available is
// beyond_need, not must_wait. p counts from 0, and s changes only when the request is granted.
static Answer answer(State &s, int p, const std::vector<long long> &amount) {
    Table need = need_of(s);
    for (int r = 0; r < s.m; r++)
        if (amount[r] > need[p][r]) return beyond_need;
    for (int r = 0; r < s.m; r++)
        if (amount[r] > s.available[r]) return must_wait;
    // The grant is tried on a copy, so a request found unsafe leaves the caller's state untouched.
    State after = s;
    for (int r = 0; r < s.m; r++) {
        after.available[r] -= amount[r];
        after.allocation[p][r] += amount[r];
    }
    if (!safe(after)) return unsafe;
    s = after;
    return granted;
}

TEST(GenState, EveryPropertyAskedHoldsAndBankerSimAgrees) {
    const std::string dir = e2e::temp_dir();
    struct Case {
        std::vector<std::string> args;
        int safe;       // 1 safe, 0 unsafe, -1 either; detection: -2
        int deadlocked; // with --detect: how many, or -1 for any
    };
    const Case cases[] = {
        {{"--safe"}, 1, 0},
        {{"--unsafe"}, 0, 0},
        {{}, -1, 0},
        {{"--detect"}, -2, -1},
        {{"--detect", "--deadlocked", "0"}, -2, 0},
        {{"--detect", "--deadlocked", "2"}, -2, 2},
        {{"--detect", "--deadlocked", "5"}, -2, 5},
    };
    // From a single kind to 64 processes, the largest count accepted, since 65 is among the
    // refusals below.
    const std::pair<int, int> sizes[] = {{2, 1}, {5, 3}, {8, 4}, {64, 16}, {3, 16}};
    int seen_safe = 0, seen_unsafe = 0;
    for (const Case &c : cases)
        for (auto [n, m] : sizes)
            for (int seed = 0; seed < 6; seed++) {
                // More deadlocked processes than there are processes cannot be asked for: the case
                // of 5 is skipped at sizes 2 and 3.
                if (c.deadlocked > n) continue;
                std::vector<std::string> args = c.args;
                // Odd seeds draw with few units and even ones with more, so both scarce and ample
                // states are tried at each size.
                args.insert(args.end(),
                            {"--seed", std::to_string(seed), "--processes", std::to_string(n),
                             "--kinds", std::to_string(m), "--max-units", seed % 2 ? "3" : "20"});
                Result made = gen_state(args);
                ASSERT_TRUE(made.exited && made.status == 0) << made.err;
                State s = parse_state(made.out);
                ASSERT_EQ(s.n, n);
                ASSERT_EQ(s.m, m);
                const std::string path = dir + "/s";
                e2e::write_file(path, made.out);
                // In detection the second matrix is the requests, so it goes to can_finish as it
                // is, with nothing subtracted.
                if (c.safe == -2) {
                    std::vector<bool> done = can_finish(s, s.second, true);
                    int stuck = (int)std::count(done.begin(), done.end(), false);
                    // A negative count means any number will do; the state is then still checked
                    // against banker_sim's verdict below.
                    if (c.deadlocked >= 0) {
                        EXPECT_EQ(stuck, c.deadlocked) << made.out;
                    }
                    Result r = banker({"--detect", path});
                    EXPECT_EQ(last_line(r.out), deadlock_line(done)) << made.out;
                    // What follows treats the second matrix as Max, and a request may lawfully be
                    // smaller than the allocation.
                    continue;
                }
                for (int p = 0; p < n; p++)
                    for (int r = 0; r < m; r++) {
                        // These two bounds make the need non-negative and the work vector growing,
                        // which the model's safety check relies on.
                        ASSERT_GE(s.second[p][r], s.allocation[p][r]) << made.out;
                        ASSERT_GE(s.allocation[p][r], 0) << made.out;
                    }
                bool is_safe = safe(s);
                if (c.safe >= 0) {
                    EXPECT_EQ(is_safe, c.safe == 1) << made.out;
                }
                (is_safe ? seen_safe : seen_unsafe)++;
                Result r = banker({path});
                EXPECT_NE(r.out.find(is_safe ? "系统初始状态安全\n" : "系统初始状态不安全\n"),
                          std::string::npos)
                    << made.out;
            }
    // Both verdicts must have come up, or one of banker_sim's two messages would have gone
    // unchecked.
    EXPECT_GT(seen_safe, 0);
    EXPECT_GT(seen_unsafe, 0);
}

TEST(GenState, RequestsMeetEveryAnswerAndBankerSimGivesThem) {
    const std::string dir = e2e::temp_dir();
    // Indexed by Answer, so the phrases must stay in the order of that enum: granted, must_wait,
    // unsafe, beyond_need.
    const char *said[] = {"请求资源后系统仍安全,请求成功", "请求资源数超过当前可用资源,需等待",
                          "请求资源将导致系统不安全,请求失败", "请求资源数超过其最大需求量"};
    // Sizes where a drawn state seldom gives the four answers, and the smallest that can.
    const std::vector<std::vector<std::string>> sizes = {
        {"--kinds", "1", "--processes", "33", "--max-units", "41"},
        {"--kinds", "1", "--processes", "64", "--max-units", "1000000"},
        {"--kinds", "1", "--processes", "2", "--max-units", "2"},
        {"--kinds", "2", "--processes", "2", "--max-units", "1"},
    };
    // Seeds 0 to 11 take 2 to 6 processes; 12 to 19 go through the four sizes above twice, as seed
    // % 4 runs from 0 to 3.
    for (int seed = 0; seed < 20; seed++)
        for (int count : {1, 4, 9}) {
            const std::string answers = dir + "/answers";
            std::vector<std::string> args = {"--seed",     std::to_string(seed),
                                             "--requests", std::to_string(count),
                                             "--answers",  answers};
            if (seed < 12)
                args.insert(args.end(), {"--processes", std::to_string(2 + seed % 5)});
            else
                args.insert(args.end(), sizes[seed % 4].begin(), sizes[seed % 4].end());
            Result made = gen_state(args);
            ASSERT_TRUE(made.exited && made.status == 0) << made.err;
            State s = parse_state(made.out);
            // The generator takes requests only with a safe state, and a grant keeps it safe, so
            // the model starts where the banker's rule holds.
            ASSERT_TRUE(safe(s)) << made.out;
            std::istringstream in(e2e::read_file(answers));
            std::vector<Answer> expected;
            // Each request in the file is a 1, a process number and one amount per kind. Another
            // number, or the end of the file, ends the list.
            for (int choice; in >> choice && choice == 1;) {
                int p;
                std::vector<long long> amount(s.m);
                in >> p;
                for (long long &v : amount) in >> v;
                // Process numbers in the file count from 1. A granted request changes s, so each
                // later one is judged in the state the earlier ones left, and they must be
                // replayed in order.
                expected.push_back(answer(s, p - 1, amount));
            }
            ASSERT_EQ((int)expected.size(), count);
            // Four requests are the fewest that can meet all four answers. A single request is
            // checked only for agreement with banker_sim.
            if (count >= 4) {
                EXPECT_EQ(std::set<Answer>(expected.begin(), expected.end()).size(), 4u)
                    << made.out;
            }
            const std::string path = dir + "/state";
            e2e::write_file(path, made.out);
            e2e::Options options;
            options.args = {path};
            // The same file the model has just read is given to banker_sim as its input, so both
            // answer identical requests.
            options.input_file = answers;
            Result r = e2e::run(e2e::program_path("banker_sim"), options);
            std::vector<Answer> given;
            // Collects the answers in the order they are printed and passes over the other lines,
            // such as prompts and tables. A missing, extra or swapped answer makes the two lists
            // differ.
            for (const std::string &line : e2e::lines_of(r.out))
                for (int a = 0; a < 4; a++)
                    if (line.find(said[a]) != std::string::npos) given.push_back((Answer)a);
            EXPECT_EQ(given, expected) << made.out << r.out;
        }
}

TEST(GenState, TheSameOptionsGiveTheSameFilesAndTheCommandToMakeThemAgain) {
    Result a = gen_state({"--seed", "42", "--unsafe", "--processes", "7"});
    Result b = gen_state({"--seed", "42", "--unsafe", "--processes", "7"});
    Result c = gen_state({"--seed", "43", "--unsafe", "--processes", "7"});
    ASSERT_TRUE(a.exited && a.status == 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_NE(a.out, c.out);
    // The line spells out the defaults for kinds and units and uses an order of its own, with
    // --unsafe last though it was given earlier. It starts with '#', so readers of the state skip
    // it.
    EXPECT_EQ(e2e::lines_of(a.out)[0],
              "# gen_state --seed 42 --processes 7 --kinds 3 --max-units 10 --unsafe");
    // A student's copy: the same state without the line that names its answer.
    Result bare = gen_state({"--seed", "42", "--unsafe", "--processes", "7", "--no-command"});
    // Everything after the first newline must match, so --no-command drops that one line and does
    // not disturb what is drawn.
    EXPECT_EQ(bare.out, a.out.substr(a.out.find('\n') + 1));
}

// The first four requests meet the four answers in an order drawn from the seed, so that a
// class cannot foretell it: over a few seeds, more than one order.
TEST(GenState, TheOrderOfTheFourAnswersIsDrawn) {
    const std::string dir = e2e::temp_dir();
    std::set<std::string> orders;
    for (int seed = 0; seed < 8; seed++) {
        Result made = gen_state(
            {"--seed", std::to_string(seed), "--requests", "4", "--answers", dir + "/requests"});
        ASSERT_TRUE(made.exited && made.status == 0) << made.err;
        e2e::write_file(dir + "/state", made.out);
        e2e::Options options;
        options.args = {dir + "/state"};
        options.input_file = dir + "/requests";
        Result r = e2e::run(e2e::program_path("banker_sim"), options);
        std::string order;
        // Each short phrase occurs in just one of the four answers, so the joined phrases record
        // the order in which the answers came.
        for (const std::string &line : e2e::lines_of(r.out))
            for (const char *said : {"请求成功", "需等待", "请求失败", "最大需求量"})
                if (line.find(said) != std::string::npos) order += said;
        orders.insert(order);
    }
    // At least three different orders among the eight seeds.
    EXPECT_GT(orders.size(), 2u);
}

TEST(GenState, EveryRequestThatCannotBeMetIsRefused) {
    struct Case {
        std::vector<std::string> args;
        // Part of the expected message, searched for anywhere in the error output, so a case may
        // stop short of the full wording.
        std::string message;
    };
    // Some limits follow from the rules of the states. Four deadlocked processes must each hold
    // something, since one that holds nothing is not deadlocked, so 3 units of a single kind
    // cannot go round.
    const Case cases[] = {
        {{"--unsafe", "--processes", "1"}, "invalid value '1' for --processes"},
        {{"--unsafe", "--kinds", "1", "--max-units", "1"}, "invalid value '1' for --max-units"},
        {{"--detect", "--deadlocked", "6"}, "invalid value '6' for --deadlocked (at most"},
        {{"--detect", "--deadlocked", "1"}, "invalid value '1' for --deadlocked"},
        {{"--detect", "--deadlocked", "4", "--kinds", "1", "--max-units", "3"},
         "invalid value '3' for --max-units"},
        {{"--deadlocked", "2"}, "--deadlocked goes with --detect"},
        {{"--safe", "--unsafe"}, "--safe and --unsafe cannot be used together"},
        {{"--detect", "--safe"}, "--detect makes a state"},
        {{"--requests", "4"}, "--requests and --answers go together"},
        {{"--requests", "4", "--answers", "/tmp/x", "--unsafe"}, "--requests needs a safe state"},
        {{"--requests", "3", "--answers", "/tmp/x", "--processes", "1"},
         "invalid value '1' for --processes"},
        {{"--requests", "2", "--answers", "/tmp/x", "--processes", "1"},
         "invalid value '1' for --processes (at least 2 for 2 requests or more"},
        {{"--requests", "3", "--answers", "/tmp/x", "--kinds", "1", "--max-units", "1"},
         "invalid value '1' for --max-units (at least 2 units in all for 3 requests"},
        {{"--requests", "2", "--answers", "/dev/stdout"},
         "--answers '/dev/stdout' is where standard output goes"},
        {{"--requests", "2", "--answers", "/tmp/x", "-a", "/tmp/y"}, "--answers is given twice"},
        {{"--processes", "65"}, "invalid value '65' for --processes"},
        {{"--kinds", "0"}, "invalid value '0' for --kinds"},
        {{"--seed", "-1"}, "invalid value '-1' for --seed"},
        {{"extra"}, "unexpected argument 'extra'"},
        {{"--bogus"}, "unrecognized option '--bogus'"},
    };
    for (const Case &c : cases) {
        Result r = gen_state(c.args);
        // Status 2 marks a command line that is refused; a file that cannot be written gives 1, as
        // checked after the loop.
        EXPECT_TRUE(r.exited && r.status == 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'gen_state --help'"), std::string::npos) << r.err;
        // A refusal leaves standard output empty, so a redirected state file does not end up
        // holding an error or half a state.
        EXPECT_EQ(r.out, "");
    }
    // The options are valid here and the failure comes from the file system. The expected text
    // stops at the colon, leaving the system's own reason open.
    Result unwritable = gen_state({"--requests", "2", "--answers", "/nonexistent/answers"});
    EXPECT_TRUE(unwritable.exited && unwritable.status == 1);
    EXPECT_NE(unwritable.err.find("gen_state: cannot write '/nonexistent/answers': "),
              std::string::npos)
        << unwritable.err;
}

TEST(Detect, AStateFileIsRefusedAsWithoutDetectionButForTheBoundOnMax) {
    const std::string dir = e2e::temp_dir();
    // An allocation above the request is no fault: there is no maximum to pass.
    e2e::write_file(dir + "/above", "1 1\n1\n1\n5\n");
    // One process holds 5 and asks for 1 with 1 available, so it finishes. Read without --detect,
    // the same 1 is a Max below the allocation of 5, and the file is refused.
    Result above = banker({"--detect", dir + "/above"});
    EXPECT_TRUE(above.exited && above.status == 0) << above.err;
    EXPECT_EQ(last_line(above.out), "系统中没有死锁");
    Result refused_without = banker({dir + "/above"});
    EXPECT_TRUE(refused_without.exited && refused_without.status == 1);

    // A request of -1 would fit any work vector, so it has to be refused on reading. The message
    // counts both the process and the kind from 1.
    e2e::write_file(dir + "/negative", "1 1\n0\n-1\n5\n");
    Result negative = banker({"--detect", dir + "/negative"});
    EXPECT_TRUE(negative.exited && negative.status == 1);
    EXPECT_NE(negative.err.find("请求矩阵中P1的第1种资源为负数-1"), std::string::npos)
        << negative.err;
    // The refusal comes before any table is printed.
    EXPECT_EQ(negative.out, "");

    Result missing = banker({"--detect", dir + "/missing"});
    EXPECT_TRUE(missing.exited && missing.status == 1);
    // Naming two files is a fault of the command line, hence 2, while a file that is missing or
    // has bad contents gives 1.
    Result two = banker({"--detect", dir + "/above", dir + "/above"});
    EXPECT_TRUE(two.exited && two.status == 2);
    Result help = banker({"--help"});
    EXPECT_NE(help.out.find("--detect"), std::string::npos);
}
