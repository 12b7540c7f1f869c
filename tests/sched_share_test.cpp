// sched_share: the weights the kernel publishes give the expected shares; shares measured
// on one CPU follow them within a band (equal nice values alike, nice 5 about a third of
// nice 0, SCHED_IDLE next to nothing); more CPU-bound children, later wake-ups (an order,
// never a duration); sleepers switch voluntarily and computers not; every child ended on
// every path; every refusal.
#include "run.h"
#include "text.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>

using e2e::Result;

// Run where the program may use only the last CPU, which it then measures on: the other
// tests that run sched_share beside these (in any language) crowd the first one.
static std::string last_cpu() {
    return std::to_string(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)) - 1);
}

static Result share(const std::vector<std::string> &args, const std::string &faults = "") {
    e2e::Options options;
    options.args = {"-c", last_cpu(), e2e::program_path("sched_share")};
    options.args.insert(options.args.end(), args.begin(), args.end());
    if (!faults.empty()) options.env = e2e::inject_faults(faults);
    options.timeout = 60;
    return e2e::run("/usr/bin/taskset", options);
}

static std::vector<e2e::Lines> shares(const std::vector<std::string> &args) {
    Result r = share(args);
    EXPECT_TRUE(r.exited && r.status == 0) << r.err;
    return e2e::csv_rows(r.out,
                         "child,policy,nice,expected_share,measured_share,run_ms,wait_ms,slices");
}

// The kernel's published weights (kernel/sched/core.c): 1024 at nice 0, 335 at 5, 15 at 19.
TEST(SchedShare, TheExpectedSharesAreTheKernelsWeights) {
    std::vector<e2e::Lines> rows = shares({"nice", "-n", "0,5,19", "--seconds", "0.2", "--csv"});
    ASSERT_EQ(rows.size(), 3u);
    const double total = 1024 + 335 + 15;
    const char *expected[] = {"0.7453", "0.2438", "0.0109"};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(rows[k][3], expected[k]) << k;
        EXPECT_NEAR(std::stod(rows[k][3]), (k == 0 ? 1024 : k == 1 ? 335 : 15) / total, 1e-4);
    }
}

// Bands: 0.10 of the share either way, wide enough for a shared machine's noise, narrow
// enough that a share given by anything but the weights is seen.
TEST(SchedShare, MeasuredSharesFollowTheWeightsOnOneCpu) {
    std::vector<e2e::Lines> equal = shares({"nice", "-n", "0,0", "--seconds", "1", "--csv"});
    ASSERT_EQ(equal.size(), 2u);
    for (const e2e::Lines &row : equal) EXPECT_NEAR(std::stod(row[4]), 0.5, 0.10) << row[4];
    std::vector<e2e::Lines> three_to_one = shares({"nice", "-n", "0,5", "--seconds", "1", "--csv"});
    ASSERT_EQ(three_to_one.size(), 2u);
    EXPECT_NEAR(std::stod(three_to_one[0][4]), 0.7535, 0.10) << three_to_one[0][4];
    for (const auto &rows : {equal, three_to_one})
        for (const e2e::Lines &row : rows) EXPECT_GT(std::stoll(row[7]), 0) << "slices";
}

// Started under nice 5, a child asked for nice 0 runs at 0, not at its parent's 5: where
// that may be set (as root), the shares are those of 0 and 5; where not, the child says
// so instead of a share.
TEST(SchedShare, AChildAskedForNiceZeroDoesNotKeepItsParentsNice) {
    e2e::Options options;
    options.args = {"-n",        "5",        "/usr/bin/taskset",
                    "-c",        last_cpu(), e2e::program_path("sched_share"),
                    "nice",      "-n",       "0,5",
                    "--seconds", "0.5",      "--csv"};
    options.timeout = 60;
    Result r = e2e::run("/usr/bin/nice", options);
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    std::vector<e2e::Lines> rows = e2e::csv_rows(r.out);
    ASSERT_EQ(rows.size(), 2u) << r.out;
    if (rows[0][4].empty()) { // not permitted to lower its nice: named, not measured
        EXPECT_NE(r.err.find("child 1 (SCHED_OTHER, nice 0) could not run"), std::string::npos)
            << r.err;
    } else {
        EXPECT_NEAR(std::stod(rows[0][4]), 0.7535, 0.10) << r.out;
    }
}

TEST(SchedShare, AnIdleChildGetsLittleBesideAnOrdinaryOne) {
    std::vector<e2e::Lines> rows = shares({"classes", "--seconds", "1", "--csv"});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2][1], "SCHED_IDLE");
    EXPECT_LT(std::stod(rows[2][4]), 0.10) << rows[2][4];
    EXPECT_NEAR(std::stod(rows[0][4]), std::stod(rows[1][4]), 0.15); // OTHER and BATCH alike
    // Each child is runnable all along: its run and its wait fill the window, the idle
    // child's wait too, though it is still waiting when it is read.
    for (const e2e::Lines &row : rows)
        EXPECT_NEAR(std::stod(row[5]) + std::stod(row[6]), 1000, 50) << row[1];
}

// At nice 10, four CPU-bound children of nice 0 make the waking child wait longer to run
// than none does: compared, never measured against a duration.
TEST(SchedShare, MoreHogsLaterWakeups) {
    Result r = share({"wakeup", "--seconds", "2", "--csv"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    std::vector<e2e::Lines> rows =
        e2e::csv_rows(r.out, "hogs,nice,wakeups,median_us,p99_us,max_us,wait_ms");
    ASSERT_EQ(rows.size(), 8u);
    const e2e::Lines &alone = rows[4], &crowded = rows[7];
    ASSERT_EQ(alone[0] + "," + alone[1], "0,10");
    ASSERT_EQ(crowded[0] + "," + crowded[1], "4,10");
    EXPECT_GT(std::stod(crowded[6]), std::stod(alone[6])) << r.out;
    for (const e2e::Lines &row : rows) EXPECT_GT(std::stoll(row[2]), 0) << "wakeups";
}

TEST(SchedShare, SleepersSwitchVoluntarilyAndComputersAreSwitchedOff) {
    Result r = share({"switches", "--seconds", "1", "--csv"});
    std::vector<e2e::Lines> rows = e2e::csv_rows(r.out, "process,voluntary,involuntary");
    ASSERT_EQ(rows.size(), 2u) << r.out << r.err;
    EXPECT_GT(std::stoll(rows[0][1]), std::stoll(rows[0][2])) << "sleeper";
    EXPECT_GT(std::stoll(rows[1][2]), std::stoll(rows[1][1])) << "computer";
}

// A failed fork is named with its reason after the children there are are ended; an
// interrupt ends them and then the program as the signal would; nothing is left.
TEST(SchedShare, EveryChildIsEndedOnEveryPath) {
    Result failed = share({"nice", "--seconds", "0.2"}, "fork:0:2");
    EXPECT_TRUE(failed.exited && failed.status == 1) << failed.status;
    EXPECT_EQ(failed.err, "sched_share: fork: Resource temporarily unavailable\n");
    EXPECT_FALSE(failed.timed_out);
    // Ended as the signal would end it (a shell shows 130, 143, 129), after its children.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        e2e::Options options;
        options.args = {"nice", "--seconds", "30"};
        options.timeout = 20;
        e2e::Session session(e2e::program_path("sched_share"), options);
        ASSERT_TRUE(e2e::wait_for_program(session.pid(), "sched_share"));
        usleep(500000);
        kill(session.pid(), signal);
        Result r = session.finish(); // waits for every process of the run
        EXPECT_TRUE(!r.exited && r.signal == signal) << signal << ": " << r.status << r.err;
        EXPECT_FALSE(r.timed_out) << signal;
    }
    e2e::Options lost;
    lost.args = {"-c", "\"$0\" switches --seconds 0.2 > /dev/full; echo $?",
                 e2e::program_path("sched_share")};
    Result r = e2e::run("/bin/sh", lost);
    EXPECT_EQ(r.out, "1\n") << r.err;
    EXPECT_FALSE(r.timed_out);
}

TEST(SchedShare, Refusals) {
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"sideways"}, "unknown experiment 'sideways' (nice, classes, wakeup or switches)"},
        {{"--csv"}, "--csv needs one experiment named"},
        {{"nice", "-n", "0,20"}, "invalid value '0,20' for --nice"},
        {{"nice", "-n", "-21"}, "invalid value '-21' for --nice"},
        {{"nice", "--seconds", "0"}, "invalid value '0' for --seconds"},
        {{"wakeup", "--period", "0"}, "invalid value '0' for --period"},
        {{"nice", "--realtime"}, "--realtime is for classes"},
        {{"classes", "-n", "0,5"}, "--nice is for nice"},
        {{"switches", "--period", "20"}, "--period is for wakeup"},
        {{"wakeup", "--period", "1000"},
         "--period 1000 ms leaves 0 wake-ups in each case's window of 0.5 s: at least 20"},
        {{"--seconds", "0.1"}, "--period 2 ms leaves 12 wake-ups"},
        {{"nice", "extra"}, "unexpected argument 'extra'"},
    };
    for (const auto &c : cases) {
        Result r = share(c.args);
        EXPECT_TRUE(r.exited && r.status == 2) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// Each share is judged against what the rule predicts for it: it agrees within 20% of it
// (0.005 for the smallest), and a child that never ran is named as such, however small
// its share was to be. Sixteen children in a short window give every kind of verdict.
TEST(SchedShare, EachShareIsJudgedAgainstItsOwnPrediction) {
    Result r = share({"nice", "-n", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,19", "--seconds", "0.1"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    int rows = 0;
    for (const std::string &line : e2e::lines_of(r.out)) {
        std::vector<std::string> words = e2e::split(line, ' ');
        words.erase(std::remove(words.begin(), words.end(), ""), words.end());
        if (words.size() < 9 || words[1] != "SCHED_OTHER") continue;
        rows++;
        double expected = std::stod(words[3]), measured = std::stod(words[4]);
        double run = std::stod(words[5]);
        std::string verdict = line.substr(line.rfind("  ") + 2);
        // The figures are printed to four decimals and judged unrounded: at the band's
        // edge, within that rounding, either verdict is right.
        const double gap = std::fabs(measured - expected), band = std::max(0.2 * expected, 0.005);
        if (run == 0)
            EXPECT_EQ(verdict, "never ran") << line;
        else if (std::fabs(gap - band) <= 0.00011)
            EXPECT_TRUE(verdict == "agrees" || verdict.rfind("off by ", 0) == 0) << line;
        else if (gap <= band)
            EXPECT_EQ(verdict, "agrees") << line;
        else
            EXPECT_EQ(verdict.rfind("off by ", 0), 0u) << line;
    }
    EXPECT_EQ(rows, 16) << r.out;
}

// The window said is the one measured: a quarter of --seconds for each case of wakeup.
TEST(SchedShare, TheWindowSaidIsTheOneMeasured) {
    Result r = share({"wakeup", "--seconds", "0.1", "--period", "1"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    EXPECT_NE(r.out.find("\nfor 0.025 s each\n"), std::string::npos) << r.out;
}

// With --realtime the prediction counts the real-time children: SCHED_FIFO takes what the
// kernel's throttle lets it, SCHED_RR of the same priority waits behind it for good, the
// other classes share what is left by their weights. Where the real-time classes may not
// be used, their rows say so instead.
TEST(SchedShare, RealTimeChildrenAreInThePrediction) {
    // Not bound to one CPU as the other runs are: its real-time children would starve the
    // program beside them, which refuses that (below).
    e2e::Options options;
    options.args = {"classes", "--realtime", "--seconds", "0.5", "--csv"};
    options.timeout = 60;
    Result r = e2e::run(e2e::program_path("sched_share"), options);
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    std::vector<e2e::Lines> rows = e2e::csv_rows(r.out);
    ASSERT_EQ(rows.size(), 5u) << r.out;
    if (rows[3][3].empty()) GTEST_SKIP() << "no real-time class here: " << r.err;
    double predicted = 0;
    for (const e2e::Lines &row : rows) predicted += std::stod(row[3]);
    EXPECT_NEAR(predicted, 1, 0.001) << r.out;
    EXPECT_EQ(rows[3][1], "SCHED_FIFO");
    EXPECT_NEAR(std::stod(rows[3][4]), std::stod(rows[3][3]), 0.2) << r.out;
    EXPECT_EQ(rows[4][1], "SCHED_RR");
    EXPECT_EQ(rows[4][3], "0.0000");
    EXPECT_LT(std::stod(rows[4][4]), 0.05) << r.out;
    Result alone = share({"classes", "--realtime", "--seconds", "0.1"});
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.err.find("the program may use one CPU only"), std::string::npos) << alone.err;
}
