// thread_races as it behaves on every machine of two CPUs or more (on one, the tests that
// need threads at once skip, saying so): the unguarded counter loses updates and no other
// way does; the buffer's correct versions neither lose nor double an item, and its broken
// ones show their fault in a setting made for it; refusals, and a thread that cannot be
// made, injected.
#include "run.h"
#include "text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sched.h>
#include <sstream>

using e2e::Result;

static Result races(const std::vector<std::string> &args,
                    const std::vector<std::string> &env = {}) {
    e2e::Options options;
    options.args = args;
    options.env = env;
    options.timeout = 120;
    return e2e::run(e2e::program_path("thread_races"), options);
}

static int usable_cpus() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The CSV's rows, each a map from its column to its cell.
static std::vector<std::map<std::string, std::string>> rows_of(const std::string &csv) {
    std::vector<std::map<std::string, std::string>> rows;
    e2e::Lines lines = e2e::lines_of(csv);
    auto cells = [](const std::string &line) {
        std::vector<std::string> out;
        std::stringstream in(line);
        for (std::string cell; std::getline(in, cell, ',');) out.push_back(cell);
        return out;
    };
    if (lines.empty()) return rows;
    std::vector<std::string> heads = cells(lines[0]);
    for (size_t k = 1; k < lines.size(); k++) {
        std::vector<std::string> values = cells(lines[k]);
        std::map<std::string, std::string> row;
        for (size_t c = 0; c < heads.size() && c < values.size(); c++) row[heads[c]] = values[c];
        rows.push_back(row);
    }
    return rows;
}

TEST(ThreadRaces, OnlyTheUnguardedCounterLosesUpdates) {
    if (usable_cpus() < 2) GTEST_SKIP() << "one CPU: the threads never run at once";
    Result r = races({"counter", "-T", "2", "-k", "2000000", "--runs", "3", "--csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    int losing = 0, rows = 0;
    for (auto &row : rows_of(r.out)) {
        rows++;
        EXPECT_EQ(row["expected"], "4000000");
        if (row["way"] == "none")
            losing += row["lost"] != "0";
        else
            EXPECT_EQ(row["lost"], "0") << row["way"];
    }
    EXPECT_EQ(rows, 18);
    EXPECT_GE(losing, 2) << r.out;
}

TEST(ThreadRaces, OneCpuIsSaidAndEveryLockedWayStillCounts) {
    if (!std::filesystem::exists("/usr/bin/taskset")) GTEST_SKIP() << "no taskset (util-linux)";
    e2e::Options options;
    // The last CPU this process may use: sched_share's tests measure on CPU 0.
    cpu_set_t set;
    int last = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int k = 0; k < CPU_SETSIZE; k++)
            if (CPU_ISSET(k, &set)) last = k;
    options.args = {"-c",
                    std::to_string(last),
                    e2e::program_path("thread_races"),
                    "counter",
                    "-T",
                    "4",
                    "-k",
                    "100000"};
    Result r = e2e::run("/usr/bin/taskset", options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("CPUs this process may use: 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("with one CPU or one thread the threads never run at once"),
              std::string::npos)
        << r.out;
    for (const char *way : {"atomic", "mutex", "spin", "ticket", "local"})
        EXPECT_NE(r.out.find(std::string(way) + std::string(8 - strlen(way), ' ') +
                             "       400000            0"),
                  std::string::npos)
            << way << "\n"
            << r.out;
}

TEST(ThreadRaces, TheCorrectBuffersNeitherLoseNorDoubleAnItem) {
    for (const char *shape : {"1,1,1", "3,2,2", "2,5,8"}) {
        int producers, consumers, slots;
        sscanf(shape, "%d,%d,%d", &producers, &consumers, &slots);
        Result r = races({"buffer", "-v", "while,sem", "--producers", std::to_string(producers),
                          "--consumers", std::to_string(consumers), "-n", std::to_string(slots),
                          "--items", "20000", "--csv"});
        ASSERT_EQ(r.status, 0) << r.err;
        for (auto &row : rows_of(r.out)) {
            const std::string total = std::to_string(producers * 20000);
            EXPECT_EQ(row["made"], total) << shape << " " << row["version"];
            EXPECT_EQ(row["taken"], total) << shape << " " << row["version"];
            EXPECT_EQ(row["lost"] + row["doubled"] + row["empty_reads"], "000") << shape;
            EXPECT_EQ(row["stalled"], "no") << shape;
        }
    }
}

// `if` lets a consumer woken for an item that another took read the empty buffer; one
// condition variable for both sides lets a signal wake the wrong side until all sleep.
TEST(ThreadRaces, TheBrokenBuffersShowTheirFault) {
    if (usable_cpus() < 2) GTEST_SKIP() << "one CPU: the threads seldom interleave";
    bool empty_read = false, stalled = false;
    for (int attempt = 0; attempt < 5 && !empty_read; attempt++) {
        Result r = races({"buffer", "-v", "if", "--producers", "1", "--consumers", "8", "-n", "1",
                          "--items", "20000"});
        ASSERT_EQ(r.status, 0) << r.err;
        empty_read =
            r.out.find("the first consumer to read an empty buffer: c") != std::string::npos;
    }
    EXPECT_TRUE(empty_read);
    for (int attempt = 0; attempt < 5 && !stalled; attempt++) {
        Result r = races({"buffer", "-v", "one-cv", "--producers", "4", "--consumers", "4", "-n",
                          "1", "--items", "20000", "--stall", "200"});
        ASSERT_EQ(r.status, 0) << r.err; // a stall is a finding, not a failure
        stalled = r.out.find("no progress for 200 ms: a stall") != std::string::npos;
        if (stalled) {
            for (const char *thread : {"p0", "p3", "c0", "c3"})
                EXPECT_NE(r.out.find(std::string("          ") + thread + " "), std::string::npos)
                    << thread << "\n"
                    << r.out;
        }
    }
    EXPECT_TRUE(stalled);
}

TEST(ThreadRaces, RefusalsAndAThreadThatCannotBeMade) {
    const struct {
        std::vector<std::string> args;
        const char *said;
    } cases[] = {
        {{}, "name the experiment: counter, buffer, philosophers or contention"},
        {{"philosophers", "-n", "1"}, "-n: 2 to 64 philosophers"},
        {{"philosophers", "--strategy", "polite"}, "invalid value 'polite' for --strategy"},
        {{"contention", "--seconds", "0"}, "a number of seconds from 0.01 to 60"},
        {{"tables"}, "unknown experiment 'tables'"},
        {{"counter", "-w", "none,none"}, "invalid value 'none' for --ways"},
        {{"counter", "-T", "65"}, "a number from 1 to 64"},
        {{"buffer", "-v", "until"}, "invalid value 'until' for --versions"},
        {{"buffer", "--stall", "5"}, "a number from 10 to 600000"},
    };
    for (const auto &c : cases) {
        Result r = races(c.args);
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    Result refused =
        races({"counter", "-T", "4", "-w", "atomic"}, e2e::inject_faults("thread:0:3"));
    EXPECT_TRUE(refused.exited && refused.status == 1) << refused.status;
    EXPECT_EQ(refused.err,
              "thread_races: cannot make a thread: Resource temporarily unavailable\n");
}

// Each philosopher taking the left fork first deadlocks soon when none thinks or eats for
// long; the watchdog names the cycle of all, each holding its left fork. The other
// strategies serve every meal.
TEST(ThreadRaces, NaivePhilosophersDeadlockAndTheOthersEatEveryMeal) {
    if (usable_cpus() < 2) GTEST_SKIP() << "one CPU: the philosophers seldom interleave";
    bool deadlocked = false;
    for (int attempt = 0; attempt < 5 && !deadlocked; attempt++) {
        Result r = races({"philosophers", "--strategy", "naive", "--meals", "100000", "--think",
                          "0", "--eat", "0", "--stall", "200"});
        ASSERT_EQ(r.status, 0) << r.err;
        deadlocked = r.out.find("the cycle: p0 → p1 → p2 → p3 → p4 → p0\n") != std::string::npos;
        if (deadlocked) {
            for (int k = 0; k < 5; k++) {
                std::string line = std::string("p").append(std::to_string(k));
                line.append(" holds fork ").append(std::to_string(k));
                line.append(" and waits for fork ").append(std::to_string((k + 1) % 5));
                EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
            }
        }
    }
    EXPECT_TRUE(deadlocked);
    Result others = races({"philosophers", "--strategy", "ordered,room,both", "--meals", "3000",
                           "--think", "0", "--eat", "0", "--csv"});
    ASSERT_EQ(others.status, 0) << others.err;
    auto rows = rows_of(others.out);
    ASSERT_EQ(rows.size(), 3u) << others.out;
    for (auto &row : rows) {
        EXPECT_EQ(row["eaten"], "15000") << row["strategy"];
        EXPECT_EQ(row["deadlocked"], "no") << row["strategy"];
    }
}

// One point per lock and thread count, 1, 2, 4... up to twice the CPUs; every lock served.
TEST(ThreadRaces, ContentionMeasuresEveryLockAtEveryCount) {
    Result r = races({"contention", "-T", "4", "--seconds", "0.02", "--csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto rows = rows_of(r.out);
    ASSERT_EQ(rows.size(), 9u); // 1, 2 and 4 threads
    for (auto &row : rows) EXPECT_GT(std::stod(row["operations_per_second"]), 0) << row["lock"];
    EXPECT_EQ(rows[0]["threads"], "1");
}
