// lock_graph: scripts with known answers for each kind of lock (the kernel's refusal, a
// cycle it lets stand and the program finds, recovery, shared holders, a chain without a
// cycle, prevention by ordering), a cycle past the limit that --probe measures, the
// worksheet against its answers, every refusal, an interrupt while processes wait, and a
// failed fork; no process and no lock file left behind.
#include "run.h"
#include "terminal.h"
#include "text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <pty.h>
#include <set>
#include <unistd.h>

using e2e::Lines;
using e2e::Result;

// Runs the program once and hands back its output and how it ended. The caller's arguments come
// first and --dir is added after them. An empty dir means that no --dir is passed at all, so a
// test of an empty folder name has to put "--dir", "" into args itself.
static Result lock_graph(const std::vector<std::string> &args, const std::string &faults = "",
                         const std::string &dir = "") {
    e2e::Options options;
    options.args = args;
    if (!dir.empty()) options.args.insert(options.args.end(), {"--dir", dir});
    if (!faults.empty()) options.env = e2e::inject_faults(faults);
    return e2e::run(e2e::program_path("lock_graph"), options);
}

// Compares whole lines, not parts of them: "deadlock: a → b → a" is not found in a line that goes
// on to a third process.
static bool has_line(const std::string &out, const std::string &line) {
    Lines lines = e2e::lines_of(out);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The lines of the step that starts with "Action N: ", up to its blank line.
static Lines step_lines(const std::string &out, int number) {
    Lines lines = e2e::lines_of(out), step;
    // The colon and space after the number keep step 1 from matching "Action 10: ".
    std::string start = "Action " + std::to_string(number) + ": ";
    for (size_t k = 0; k < lines.size(); k++) {
        if (lines[k].rfind(start, 0) != 0) continue;
        // The inner loop moves the same k on, and the break then leaves the outer one, so the
        // first step with this number is the one returned. A number that does not occur gives an
        // empty list. Tests use that as the sign that a run stopped earlier, and those that index
        // the list rely on the step being there.
        for (; k < lines.size() && !lines[k].empty(); k++) step.push_back(lines[k]);
        break;
    }
    return step;
}

static bool folder_empty(const std::string &dir) {
    return std::filesystem::is_empty(dir);
}

// The process IDs of the CSV's rows (with --pids), by name.
static std::map<std::string, int> pids_of(const std::string &out) {
    std::map<std::string, int> pids;
    // With --pids a row has seven fields and the process ID comes last, so "1,a+1,a,1,holds,,4101"
    // gives a = 4101. Rows with an empty or zero ID are passed over, and a later row of the same
    // process overwrites the earlier one with the same name.
    for (const Lines &row : e2e::csv_rows(out))
        if (row.size() == 7 && !row[6].empty() && row[6] != "0") pids[row[2]] = std::stoi(row[6]);
    return pids;
}

using e2e::all_gone;

TEST(LockGraph, TwoProcessesCrossing) {
    const std::string dir = e2e::temp_dir();
    // a holds 1 and b holds 2, then a waits for 2, and b's request for 1 at action 4 closes the
    // cycle. The last two actions show what becomes of each process after that.
    const char *script = "a+1,b+2,a+2,b+1,a-1,b-";
    Result posix = lock_graph({"-A", script}, "", dir);
    ASSERT_TRUE(posix.exited && posix.status == 0) << posix.err;
    // The refusal takes nothing from b: it keeps 2, so a still waits for it, but b itself does not
    // wait and the cycle does not form.
    EXPECT_EQ(step_lines(posix.out, 4),
              (Lines{"Action 4: b takes 1 exclusively: refused",
                     "the kernel refused b's request: Resource deadlock avoided",
                     "a waits for b (resource 2)", "no deadlock"}));
    // A refused process lives on and carries out its own exit here. Under --recover the same
    // action is skipped, because b was ended at action 4.
    EXPECT_EQ(step_lines(posix.out, 6)[0],
              "Action 6: b exits: exited, releasing everything it held");

    // Linux looks for deadlocks among classic posix locks and not among these two kinds, so the
    // same request is left waiting and the program has to find the cycle from the waits.
    for (const char *kind : {"ofd", "flock"}) {
        Result stops = lock_graph({"-k", kind, "-A", script}, "", dir);
        ASSERT_TRUE(stops.exited && stops.status == 0) << stops.err;
        EXPECT_EQ(step_lines(stops.out, 4),
                  (Lines{"Action 4: b takes 1 exclusively: waits", "a waits for b (resource 2)",
                         "b waits for a (resource 1)", "deadlock: a → b → a",
                         std::string("the kernel did not detect it (") + kind +
                             " locks are never checked)",
                         "the run stops here, and every process is ended"}))
            << stops.out;
        EXPECT_TRUE(step_lines(stops.out, 5).empty()) << kind;

        Result recovered = lock_graph({"-k", kind, "--recover", "-A", script}, "", dir);
        ASSERT_TRUE(recovered.exited && recovered.status == 0) << recovered.err;
        Lines step = step_lines(recovered.out, 4);
        // The first five lines are the action, the two waits, the deadlock and the kernel's
        // silence, and four lines of recovery follow. Without this check, begin() + 5 on a shorter
        // step would run past its end.
        ASSERT_GE(step.size(), 9u) << recovered.out;
        EXPECT_EQ(Lines(step.begin() + 5, step.end()),
                  (Lines{"recovery: b is ended (it asked last), and its locks are released",
                         "  a gets 2 (asked at action 3)", "no process waits", "no deadlock"}));
        EXPECT_EQ(step_lines(recovered.out, 6)[0], "Action 6: b exits: skipped, b was ended");
        EXPECT_TRUE(has_line(recovered.out, "end of the script: every process is ended"));
    }
    EXPECT_TRUE(folder_empty(dir));
}

TEST(LockGraph, ACycleThroughASharedHolderStandsWhereTheKernelFollowsAnotherBlocker) {
    // c asks for 1 while a and b both share it, and is recorded as blocked by a alone. When b then
    // asks for 2, which c holds, following c leads to a, which waits for nothing, so b is left to
    // wait although c waits for b too.
    Result stands = lock_graph({"-A", "a*1,b*1,c+2,c+1,b+2"});
    ASSERT_TRUE(stands.exited && stands.status == 0) << stands.err;
    EXPECT_EQ(
        step_lines(stands.out, 5),
        (Lines{"Action 5: b takes 2 exclusively: waits", "b waits for c (resource 2)",
               "c waits for a (resource 1)", "c waits for b (resource 1)", "deadlock: b → c → b",
               "the kernel did not detect it (it follows one recorded blocker per waiter: c "
               "is recorded as blocked by a, which waits for nothing)",
               "the run stops here, and every process is ended"}));

    // The same requests with the two sharers swapped. Now b took its share first, the recorded
    // blocker of c is b, and following it leads back to the asking process, so the kernel refuses.
    Result refused = lock_graph({"-A", "b*1,a*1,c+2,c+1,b+2"});
    ASSERT_TRUE(refused.exited && refused.status == 0) << refused.err;
    Lines step = step_lines(refused.out, 5);
    ASSERT_GE(step.size(), 2u);
    EXPECT_EQ(step[1], "the kernel refused b's request: Resource deadlock avoided");
    EXPECT_EQ(step.back(), "no deadlock");
}

TEST(LockGraph, SharedHoldersDoNotBlockAndAnExclusiveRequestWaitsForEachOfThem) {
    for (const char *kind : {"posix", "ofd", "flock"}) {
        Result r = lock_graph({"-k", kind, "-A", "a*1,b*1,c*1,d+1"});
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        for (int k = 1; k <= 3; k++) EXPECT_EQ(step_lines(r.out, k)[1], "no process waits") << kind;
        EXPECT_EQ(
            step_lines(r.out, 4),
            (Lines{"Action 4: d takes 1 exclusively: waits", "d waits for a (resource 1)",
                   "d waits for b (resource 1)", "d waits for c (resource 1)", "no deadlock"}))
            << kind;
    }
}

TEST(LockGraph, AChainWaitsWithoutACycleAndAWaitingProcessCarriesOutItsActionsInTurn) {
    for (const char *kind : {"posix", "ofd", "flock"}) {
        // b waits for 1 from action 3 and still holds 2, since its release at action 4 is put off.
        // That is why c has to wait at action 5, and why the last action has a chain of two waits
        // to undo.
        Result r = lock_graph({"-k", kind, "-A", "a+1,b+2,b+1,b-2,c+2,a-1"});
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        EXPECT_EQ(step_lines(r.out, 4)[0],
                  "Action 4: b releases 2: deferred, b is waiting and its later actions wait "
                  "with it");
        EXPECT_EQ(step_lines(r.out, 5),
                  (Lines{"Action 5: c takes 2 exclusively: waits", "b waits for a (resource 1)",
                         "c waits for b (resource 2)", "no deadlock"}))
            << kind;
        // One release unwinds the whole chain, and the lines must come in the order of cause: b
        // gets 1, b can then carry out the put-off release of 2, and that release lets c in.
        EXPECT_EQ(step_lines(r.out, 6),
                  (Lines{"Action 6: a releases 1: released", "  b gets 1 (asked at action 3)",
                         "  then action 4, b releases 2: released",
                         "  c gets 2 (asked at action 5)", "no process waits", "no deadlock"}))
            << kind;
    }
}

// Two holders of a shared lock that both ask for it exclusively. A record lock is kept
// while the request waits: the two wait for each other, which the kernel refuses for posix
// locks and lets stand for ofd locks. A flock lock is given up before it is converted:
// the first waits without it, the second is granted, and nothing deadlocks.
TEST(LockGraph, ASharedLockAskedForExclusivelyAsEachKindOfLockHasIt) {
    struct upgrade_case {
        const char *kind, *second_outcome, *after;
    } cases[] = {
        {"posix", "Action 4: b takes 1 exclusively: refused", "no deadlock"},
        {"ofd", "Action 4: b takes 1 exclusively: waits", "deadlock: a → b → a"},
        {"flock", "Action 4: b takes 1 exclusively: holds", "no deadlock"},
    };
    for (const upgrade_case &c : cases) {
        SCOPED_TRACE(c.kind);
        Result r = lock_graph({"-k", c.kind, "-A", "a*1,b*1,a+1,b+1"});
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        std::vector<std::string> third = step_lines(r.out, 3), fourth = step_lines(r.out, 4);
        EXPECT_EQ(third.at(0), "Action 3: a takes 1 exclusively: waits") << r.out;
        EXPECT_EQ(fourth.at(0), c.second_outcome) << r.out;
        EXPECT_TRUE(has_line(r.out, c.after)) << r.out;
        if (std::string(c.kind) == "flock") { // a waits for the lock b now holds exclusively
            EXPECT_EQ(fourth.at(1), "a waits for b (resource 1)") << r.out;
        }
    }
    // Ordered, flock's upgrades are no deadlock to warn of.
    Result ordered = lock_graph({"--ordered", "-k", "flock", "-A", "a*1,b*1,a+1,b+1"});
    EXPECT_EQ(e2e::lines_of(ordered.out)[0],
              "ordered: every process already asks in increasing order");
}

// Random scripts ask again, now and then, for a resource held shared.
TEST(LockGraph, RandomScriptsAskForASharedLockExclusively) {
    int upgrades = 0;
    for (int seed = 0; seed < 40; seed++) {
        Result r = lock_graph({"-s", std::to_string(seed), "-n", "30", "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string script = e2e::lines_of(r.out).at(1); // after the command
        script = script.substr(script.find(' ') + 1);
        std::map<std::string, std::set<std::string>> shared; // process -> resources
        for (const std::string &item : e2e::split(script, ',')) {
            size_t at = item.find_first_of("*+-");
            std::string who = item.substr(0, at), what = item.substr(at + 1);
            if (item[at] == '*') shared[who].insert(what);
            if (item[at] == '+' && shared[who].erase(what)) upgrades++;
            if (item[at] == '-' && what.empty()) shared.erase(who);
            if (item[at] == '-' && !what.empty()) shared[who].erase(what);
        }
    }
    EXPECT_GT(upgrades, 0);
}

TEST(LockGraph, OrderedRequestsFinishAScriptThatDeadlocksWithoutThem) {
    // Ordering swaps b's two requests but leaves them at places 2 and 4 of the script. b then
    // waits for 1 while it holds nothing, so a gets 2 and exits, and b goes on to take both.
    const char *script = "a+1,b+2,a+2,b+1,a-,b-";
    Result without = lock_graph({"-k", "ofd", "-A", script});
    EXPECT_TRUE(has_line(without.out, "deadlock: a → b → a")) << without.out;
    Result ordered = lock_graph({"-k", "ofd", "--ordered", "-A", script});
    ASSERT_TRUE(ordered.exited && ordered.status == 0) << ordered.err;
    EXPECT_EQ(e2e::lines_of(ordered.out)[0],
              "ordered: b's requests b+2,b+1 (actions 2 to 4) are made as b+1,b+2");
    EXPECT_TRUE(has_line(ordered.out, "Script: a+1,b+1,a+2,b+2,a-,b-"));
    EXPECT_EQ(ordered.out.find("deadlock:"), std::string::npos) << ordered.out;
    EXPECT_TRUE(has_line(ordered.out, "end of the script: every process is ended"));

    // Two holders of a shared lock that both upgrade it wait for each other in any order.
    Result upgrades = lock_graph({"--ordered", "-k", "ofd", "-A", "a*1,b*1,a+1,b+1"});
    EXPECT_EQ(e2e::lines_of(upgrades.out)[0],
              "ordered: a and b hold 1 shared and then ask for it exclusively (actions 3 and "
              "4): holders that both do so wait for each other in any order");
    // The warning does not stop the run: the script is carried out as given and ends in the
    // deadlock that was announced.
    EXPECT_TRUE(has_line(upgrades.out, "deadlock: a → b → a")) << upgrades.out;
    // Here a gives 1 up at action 3, before b takes its share at action 4, so the two upgrades do
    // not overlap and no warning is due. Asking again for the resource already held counts as
    // increasing order.
    Result apart = lock_graph({"--ordered", "-A", "a*1,a+1,a-1,b*1,b+1"});
    EXPECT_EQ(e2e::lines_of(apart.out)[0],
              "ordered: every process already asks in increasing order");

    // At action 4 a has released 1 but not 3, so its request for 2 goes down from 3 to 2. This too
    // is a warning and not an error: with a single process nothing can block, and the run ends
    // with status 0.
    Result broken = lock_graph({"--ordered", "-A", "a+1,a+3,a-1,a+2"});
    EXPECT_EQ(e2e::lines_of(broken.out)[0],
              "ordered: a still holds 3 when it asks for 2 (action 4): no order of its "
              "requests keeps the rule");
    EXPECT_TRUE(broken.exited && broken.status == 0);
}

// The longest cycle of a kind that the kernel refuses, from --probe; 0 for none.
static int refused_up_to(const char *kind) {
    Result probe = lock_graph({"--probe", "-k", kind});
    EXPECT_TRUE(probe.exited && probe.status == 0) << probe.err;
    std::string last = e2e::lines_of(probe.out).back();
    int longest = 0, first;
    // sscanf gives 2 when both numbers were read, which tells the two possible last lines apart.
    // If it gives less, the line must be the one that says no cycle is refused, and the comparison
    // below fails on anything else.
    if (sscanf(last.c_str(), "the kernel refuses cycles of up to %d processes; a cycle of %d",
               &longest, &first) == 2) {
        // The probe has to stop at the first cycle that stands, so the two numbers are neighbours,
        // and the table above the last line must agree with them.
        EXPECT_EQ(first, longest + 1);
        EXPECT_TRUE(
            has_line(probe.out, "cycle of " + std::to_string(first) + ": not refused: it stands"));
        return longest;
    }
    EXPECT_EQ(last, std::string("the kernel refuses no cycle of ") + kind +
                        " locks: a cycle of 2 is not refused");
    return 0;
}

TEST(LockGraph, ACycleLongerThanTheKernelChecksIsFoundHere) {
    EXPECT_EQ(refused_up_to("ofd"), 0);
    EXPECT_EQ(refused_up_to("flock"), 0);
    int longest = refused_up_to("posix");
    // The limit is measured and not written down here, as it belongs to the running kernel. Below
    // 2 there would be no refusal to test. The upper bound keeps the longer ring at 40 processes
    // or fewer, within the names made below and within the program's limit of 100 processes and
    // resources.
    ASSERT_GE(longest, 2);
    ASSERT_LT(longest, 40);
    // Gives a for 0, z for 25, az for 26 and bz for 27. The names stay distinct up to k = 51, and
    // k is at most 39 here.
    auto name = [](int k) { return std::string(1, (char)('a' + k % 26)) + (k >= 26 ? "z" : ""); };
    for (int n : {longest, longest + 1}) {
        std::string script;
        // Builds a ring in 2n actions: first each process takes its own resource, then each asks
        // for its neighbour's, the last one wrapping round to 1. For n = 3 that is
        // a+1,b+2,c+3,a+2,b+3,c+1. Only the final action closes the cycle, so the step to look at
        // is 2n. No comma may follow that action, since an empty action is refused.
        for (int k = 0; k < n; k++) script += name(k) + "+" + std::to_string(k + 1) + ",";
        for (int k = 0; k < n; k++)
            script += name(k) + "+" + std::to_string((k + 1) % n + 1) + (k + 1 < n ? "," : "");
        Result r = lock_graph({"-A", script});
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        Lines last = step_lines(r.out, 2 * n);
        if (n == longest) {
            EXPECT_EQ(last[1], "the kernel refused " + name(n - 1) +
                                   "'s request: Resource deadlock avoided");
        } else {
            // A cycle that stands also stops the run, and the line saying so comes last, so the
            // reason is the line before it.
            EXPECT_EQ(last[last.size() - 2], "the kernel did not detect it (a cycle of " +
                                                 std::to_string(n) +
                                                 " is beyond the kernel's check here)");
        }
    }
}

TEST(LockGraph, TheWorksheetHasTheAnswersActionsWithTheirOutcomesLeftBlank) {
    for (const char *seed : {"0", "1", "2", "3", "4", "5"}) {
        std::vector<std::string> options = {"-s", seed, "-n", "12", "-k", "ofd", "--recover"};
        Result answers = lock_graph(options);
        options.push_back("-q");
        Result quiz = lock_graph(options);
        ASSERT_TRUE(answers.exited && answers.status == 0) << answers.err;
        ASSERT_TRUE(quiz.exited && quiz.status == 0) << quiz.err;
        EXPECT_EQ(e2e::lines_of(quiz.out)[1], e2e::lines_of(answers.out)[0]); // the script
        int actions = 0;
        for (const std::string &line : e2e::lines_of(quiz.out))
            actions += line.rfind("Action ", 0) == 0;
        EXPECT_GE(actions, 8) << quiz.out;
        for (int k = 1; k <= actions; k++) {
            std::string asked = step_lines(quiz.out, k).at(0),
                        given = step_lines(answers.out, k).at(0);
            size_t cut = asked.rfind(": ________");
            ASSERT_NE(cut, std::string::npos) << asked;
            EXPECT_EQ(given.substr(0, cut + 2), asked.substr(0, cut + 2)) << seed;
            EXPECT_EQ(step_lines(quiz.out, k).size(), 3u) << "the same room after every action";
        }
    }
    Result final_quiz = lock_graph({"-q", "--final", "-A", "a+1,b+1"});
    EXPECT_EQ(final_quiz.out, "# lock_graph -q --final -A a+1,b+1\n"
                              "Script: a+1,b+1\nLocks: posix\n\n"
                              "Action 1: a takes 1 exclusively: ________\n"
                              "Action 2: b takes 1 exclusively: ________\n\n"
                              "After the last action\n"
                              "Who waits for whom: ____________________________________\n"
                              "Deadlock (and who finds it): ___________________________\n");
}

TEST(LockGraph, TheCsvHasARowForEachRequestAndEachProcessThatWaits) {
    Result r = lock_graph({"--csv", "-k", "flock", "--recover", "-A", "a+1,b+2,a+2,b+1,a-1"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    // Step 4 shows the order of rows: first the waiting processes by name, a before b, then the
    // cycle, the process that is ended, and who gets a lock through that. The action column names
    // the action of the step even in a row about another process, so a's wait for 2 is listed
    // under b+1.
    EXPECT_EQ(r.out, "step,action,process,resource,outcome,waits_for\n"
                     "1,a+1,a,1,holds,\n"
                     "2,b+2,b,2,holds,\n"
                     "3,a+2,a,2,waits,b\n"
                     "4,b+1,a,2,waits,b\n"
                     "4,b+1,b,1,waits,a\n"
                     "4,b+1,b,1,deadlock,a b\n"
                     "4,b+1,b,1,ended,\n"
                     "4,b+1,a,2,holds,\n"
                     "5,a-1,a,1,released,\n");

    // An action of the ended process is passed over, and has its row.
    Result skipped =
        lock_graph({"--csv", "-k", "ofd", "--recover", "-A", "a+1,b+2,a+2,b+1,b-1,a-1"});
    ASSERT_TRUE(skipped.exited && skipped.status == 0) << skipped.err;
    Lines rows = e2e::lines_of(skipped.out);
    ASSERT_EQ(rows.size(), 11u) << skipped.out;
    // Six rows come first: the header, steps 1 to 3, and the two waits of step 4. The comparison
    // starts at the deadlock row, and five rows remain to make eleven.
    EXPECT_EQ(Lines(rows.begin() + 6, rows.end()),
              (Lines{"4,b+1,b,1,deadlock,a b", "4,b+1,b,1,ended,", "4,b+1,a,2,holds,",
                     "5,b-1,b,1,skipped,", "6,a-1,a,1,released,"}));
}

// The kernel merges the neighbouring locks of one owner into one lock of several bytes,
// and splits it where a byte in the middle is released: every byte it covers is held.
TEST(LockGraph, ALockTheKernelMergedIsHeldOnEveryResourceItCovers) {
    // In most scripts the last request tests what the earlier ones left held. In
    // a+1,a+2,a+3,a-2,b+2 the release splits 1 to 3 into 1 and 3, so b gets 2 at once. In
    // a*1,a*2,a+2,b*1 the upgrade of 2 must leave 1 shared, so b may share it. The answers are the
    // same for all three kinds.
    const struct {
        const char *script;
        Lines graph;   // after the last action
        Lines waiting; // the CSV's rows of waiting processes at that step
    } cases[] = {
        {"a+2,a+3,b+3", {"b waits for a (resource 3)"}, {"b,3,waits,a"}},
        {"a+3,a+2,b+3", {"b waits for a (resource 3)"}, {"b,3,waits,a"}},
        {"a+3,b+3,a+2", {"b waits for a (resource 3)"}, {"b,3,waits,a"}},
        {"a+1,a+2,a+3,b+2", {"b waits for a (resource 2)"}, {"b,2,waits,a"}},
        {"a+1,a+2,a+3,b+3", {"b waits for a (resource 3)"}, {"b,3,waits,a"}},
        {"a+1,a+2,a+3,a-2,b+2", {"no process waits"}, {}},
        {"a+1,a+2,a+3,a-2,b+2,b+3", {"b waits for a (resource 3)"}, {"b,3,waits,a"}},
        {"a*1,a*2,b*1,c+2", {"c waits for a (resource 2)"}, {"c,2,waits,a"}},
        {"a*1,a*2,b*2,c+2",
         {"c waits for a (resource 2)", "c waits for b (resource 2)"},
         {"c,2,waits,a b"}},
        {"a*1,a*2,a+2,b*1", {"no process waits"}, {}},
        {"a*1,a*2,a+2,b*2", {"b waits for a (resource 2)"}, {"b,2,waits,a"}},
    };
    for (const char *kind : {"posix", "ofd", "flock"})
        for (const auto &c : cases) {
            std::string what = std::string(kind) + " " + c.script;
            Result r = lock_graph({"-k", kind, "-A", c.script});
            ASSERT_TRUE(r.exited && r.status == 0) << what << "\n" << r.err;
            // The number of the last action is one more than the number of commas: a+2,a+3,b+3 has
            // two, so step 3 is read.
            int last = (int)std::count(c.script, c.script + strlen(c.script), ',') + 1;
            Lines step = step_lines(r.out, last);
            ASSERT_GE(step.size(), 2u) << what << "\n" << r.out;
            // None of these scripts closes a cycle, so "no deadlock" is added to the expected
            // lines here and not repeated in the table.
            EXPECT_EQ(Lines(step.begin() + 1, step.end()), [&] {
                Lines expected = c.graph;
                expected.push_back("no deadlock");
                return expected;
            }()) << what;
            // A second run, as text and CSV are separate forms of output. Without --pids a row has
            // six fields, and "3,b+3,b,3,waits,a" becomes "b,3,waits,a" for the comparison.
            Result table = lock_graph({"--csv", "-k", kind, "-A", c.script});
            Lines waiting;
            for (const Lines &row : e2e::csv_rows(table.out))
                if (row.size() == 6 && row[0] == std::to_string(last) && row[4] == "waits")
                    waiting.push_back(row[2] + "," + row[3] + "," + row[4] + "," + row[5]);
            EXPECT_EQ(waiting, c.waiting) << what;
        }

    // A cycle through the second byte of a merged lock: the kernel refuses posix locks'
    // cycles of two, and lets the others stand.
    const char *cycle = "a+1,a+2,b+3,b+2,a+3";
    Result posix = lock_graph({"-A", cycle});
    EXPECT_EQ(step_lines(posix.out, 5),
              (Lines{"Action 5: a takes 3 exclusively: refused",
                     "the kernel refused a's request: Resource deadlock avoided",
                     "b waits for a (resource 2)", "no deadlock"}))
        << posix.out;
    for (const char *kind : {"ofd", "flock"}) {
        Result r = lock_graph({"-k", kind, "--recover", "-A", cycle});
        Lines step = step_lines(r.out, 5);
        ASSERT_GE(step.size(), 6u) << r.out;
        // This time a makes the request that closes the cycle, so a is the one ended, where b was
        // in the crossing script: the choice goes by who asked last and not by name.
        EXPECT_EQ(Lines(step.begin(), step.begin() + 6),
                  (Lines{"Action 5: a takes 3 exclusively: waits", "a waits for b (resource 3)",
                         "b waits for a (resource 2)", "deadlock: a → b → a",
                         std::string("the kernel did not detect it (") + kind +
                             " locks are never checked)",
                         "recovery: a is ended (it asked last), and its locks are released"}))
            << kind;
        EXPECT_EQ(step[6], "  b gets 2 (asked at action 4)") << kind;
    }
}

// A request that waited with its process and is refused when its turn comes says so in
// the place of the action it belongs to.
TEST(LockGraph, ADeferredRequestThatTheKernelRefusesIsNarratedInItsPlace) {
    // b waits for 1 from action 3, so its request for 3 is put off. Meanwhile c takes 3 and waits
    // for 2, which b holds. When a releases 1, b gets it and then asks for 3, and that request
    // closes a cycle of b and c inside the step of action 7.
    Result r = lock_graph({"-A", "a+1,b+2,b+1,b+3,c+3,c+2,a-1"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    Lines step = step_lines(r.out, 7);
    ASSERT_GE(step.size(), 4u) << r.out;
    EXPECT_EQ(Lines(step.begin(), step.begin() + 4),
              (Lines{"Action 7: a releases 1: released", "  b gets 1 (asked at action 3)",
                     "  then action 4, b takes 3 exclusively: refused",
                     "  the kernel refused b's request: Resource deadlock avoided"}));
}

// What stops a run at once, before any process is made or with every process ended: no
// /proc/locks, or one that does not list the program's own lock (something mounted over
// it).
TEST(LockGraph, AProcLocksThatCannotBeReadIsSaidAtOnce) {
    const std::string dir = e2e::temp_dir();
    const struct {
        std::string faults;
        std::string err;
    } cases[] = {
        {"nolocks:0:1", "lock_graph: cannot read /proc/locks: No such file or directory\n"},
        {"locks:0:1", "lock_graph: /proc/locks: it does not list the program's own lock, so "
                      "the kernel's locks cannot be read\n"},
        {"nolocks:0:2", "lock_graph: cannot read /proc/locks: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        Result r = lock_graph({"--csv", "--pids", "-A", "a+1,b+1"}, c.faults, dir);
        // Status 1 stands for a run that failed, as against status 2 for a script or option that
        // is refused before anything runs.
        EXPECT_TRUE(r.exited && r.status == 1) << c.faults << ": " << r.status;
        EXPECT_EQ(r.err, c.err) << c.faults;
        EXPECT_TRUE(all_gone(pids_of(r.out)));
        EXPECT_TRUE(folder_empty(dir));
    }
}

TEST(LockGraph, RefusesABadScriptOrOptionBeforeAnythingRuns) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-A", "a+1,b?2"}, "action 2 'b?2': not of the form P+R, P*R, P-R or P-"},
        {{"-A", "a+0"}, "action 1 'a+0': not of the form"},
        {{"-A", "a+101"}, "action 1 'a+101': not of the form"},
        {{"-A", "A+1"}, "action 1 'A+1': not of the form"},
        {{"-A", "a+1,b-1"}, "action 2 'b-1': b never asked for 1"},
        {{"-A", "a+1,a-,a+2"}, "action 3 'a+2': a has exited"},
        {{"-A", "a+1,"}, "action 2 '': not of the form"},
        {{"-k", "sysv"}, "invalid value 'sysv' for --kind (posix, ofd or flock)"},
        {{"-A", "a+1", "-s", "3"}, "--actions is a script of its own"},
        {{"-A", "a+1", "-A", "b+1"}, "--actions is given twice: a run has one script"},
        {{"--probe", "--csv"}, "--probe runs its own cycles"},
        {{"-q", "--csv"}, "--quiz runs nothing"},
        {{"--pause"}, "--pause waits for Enter: standard input must be a terminal"},
        {{"--dir", ""}, "invalid value '' for --dir"},
        {{"-n", "1001"}, "invalid value '1001' for --count"},
        {{"-p", "0"}, "invalid value '0' for --processes"},
        {{"extra"}, "unexpected argument 'extra'"},
        {{"--bogus"}, "unrecognized option '--bogus'"},
    };
    for (const auto &c : cases) {
        // The arguments go in as they stand, without the helper's dir. The message is looked for
        // as a part of standard error, so a row may give just its beginning, and the empty
        // standard output shows that no step was printed.
        Result r = lock_graph(c.args);
        EXPECT_TRUE(r.exited && r.status == 2) << c.message << ": " << r.status;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'lock_graph --help'"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    std::string many;
    // Makes 101 names of two letters, aa, ab and so on. The last has k = 100, where 100 / 26 = 3
    // gives d and 100 % 26 = 22 gives w, hence dw in the message. They all ask for the same
    // resource, so the number of processes is the one limit passed.
    for (int k = 0; k < 101; k++)
        many += std::string(1, (char)('a' + k / 26)) + (char)('a' + k % 26) + "+1,";
    // A comma left at the end would add an empty action to the script.
    many.pop_back();
    Result r = lock_graph({"-A", many});
    EXPECT_NE(r.err.find("action 101 'dw+1': more than 100 processes"), std::string::npos) << r.err;
    std::string long_script;
    // One process asks for one resource 1001 times, so here the number of actions alone is over
    // its limit.
    for (int k = 0; k < 1001; k++) long_script += k ? ",a*1" : "a*1";
    EXPECT_NE(lock_graph({"-A", long_script}).err.find("more than 1000 actions"),
              std::string::npos);
    Result unwritable = lock_graph({"-A", "a+1"}, "", "/nonexistent");
    EXPECT_TRUE(unwritable.exited && unwritable.status == 1);
    EXPECT_NE(unwritable.err.find("lock_graph: cannot make a lock file in '/nonexistent': "),
              std::string::npos)
        << unwritable.err;
}

TEST(LockGraph, AFailedForkIsReportedAndLeavesNothing) {
    const std::string dir = e2e::temp_dir();
    Result r = lock_graph({"--csv", "--pids", "-A", "a+1,b+1"}, "fork:0:2", dir);
    EXPECT_TRUE(r.exited && r.status == 1) << r.status;
    EXPECT_EQ(r.err, "lock_graph: fork (process b): Resource temporarily unavailable\n");
    std::map<std::string, int> pids = pids_of(r.out);
    // a was made and had its row printed before the fork for b failed. Without this count, the
    // check that the processes are gone could pass on an empty map.
    EXPECT_EQ(pids.size(), 1u) << r.out;
    EXPECT_TRUE(all_gone(pids));
    EXPECT_TRUE(folder_empty(dir));
}

using e2e::Terminal;

TEST(LockGraph, PausedTheKernelShowsTheWaitAndAnInterruptLeavesNothing) {
    const std::string dir = e2e::temp_dir();
    Terminal terminal;
    e2e::Options options;
    options.input_file = terminal.path;
    options.args = {"--pause", "--csv", "--pids", "--dir", dir, "-A", "a+1,b+1,c+1"};
    e2e::Session session(e2e::program_path("lock_graph"), options);
    // The leading newline ties the text to the start of a row, and the text ends before the
    // process ID, which is not known in advance.
    ASSERT_TRUE(session.expect_text("\n1,a+1,a,1,holds,,"));
    terminal.press_enter();
    ASSERT_TRUE(session.expect_text("\n2,b+1,b,1,waits,a,"));
    // Waits for the end of the row, so that the process ID after the last comma is not read half
    // written.
    ASSERT_TRUE(session.expect_tail("\n"));
    std::map<std::string, int> pids = pids_of(session.output());
    // c has no row yet, since its action comes after the pause.
    ASSERT_EQ(pids.size(), 2u) << session.output();
    // What ps and /proc/locks show in another terminal: the names, and b waiting for a.
    EXPECT_EQ(e2e::read_file("/proc/" + std::to_string(pids["a"]) + "/comm"), "lock_graph:a\n");
    std::string locks = e2e::read_file("/proc/locks");
    // The arrow marks a waiter, and the space after the number keeps the ID from matching a longer
    // one that starts with the same digits.
    EXPECT_NE(locks.find("-> POSIX  ADVISORY  WRITE " + std::to_string(pids["b"]) + " "),
              std::string::npos)
        << locks;
    EXPECT_TRUE(folder_empty(dir)); // the name went as soon as the file was made

    // Finds the program as the parent of a. The name in /proc/PID/stat stands in parentheses and
    // may itself hold spaces or a parenthesis, so reading starts after the last one: the state
    // letter is skipped and the next number is the parent's ID.
    std::string parent = e2e::read_file("/proc/" + std::to_string(pids["a"]) + "/stat");
    int program_pid = 0;
    sscanf(parent.c_str() + parent.rfind(')') + 1, " %*c %d", &program_pid);
    // Must come before the kill: a 0 would send the signal to the test's own process group, and 1
    // would mean that a had already lost its parent.
    ASSERT_GT(program_pid, 1);
    kill(program_pid, SIGTERM);
    Result r = session.finish();
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGTERM); // status 143 to a shell
    EXPECT_TRUE(all_gone(pids));
}

// Under nohup a hang-up does not end a paused run, nor an interrupt ignored by a trap;
// names that ps will cut are named on standard error.
TEST(LockGraph, ASignalIgnoredAtStartStaysIgnoredAndCutNamesAreNamed) {
    Terminal terminal;
    e2e::Options options;
    options.input_file = terminal.path;
    // Linux keeps 15 characters of a process name, and "lock_graph:" takes 11 of them, which
    // leaves 4. bob fits, while alice would show as alic and has to be named on standard error.
    options.args = {"--pause", "--csv", "-A", "a+1,bob+1,alice-"};
    options.ignored_signals = {SIGHUP, SIGINT};
    e2e::Session session(e2e::program_path("lock_graph"), options);
    ASSERT_TRUE(session.expect_text("\n1,a+1,a,1,holds,\n"));
    // A negative number signals the whole process group, as a terminal does at a hang-up or
    // Ctrl-C, so the processes that hold the locks must ignore it as well as the program.
    kill(-session.pid(), SIGHUP);
    kill(-session.pid(), SIGINT);
    terminal.press_enter();
    ASSERT_TRUE(session.expect_text("\n2,bob+1,bob,1,waits,a\n"));
    terminal.press_enter();
    terminal.press_enter();
    Result r = session.finish();
    EXPECT_TRUE(r.exited && r.status == 0) << r.status << " " << r.signal;
    EXPECT_TRUE(r.err.starts_with("lock_graph: ps shows only the first 4 letters of a name "
                                  "longer than that: alice\n"))
        << r.err;
}

// A process that the kernel has given its lock must not count as waiting when the next
// request is made: found by the soak (in the script that seed 428894573 drew for 7
// processes, 3 resources and 34 actions), where a deferred request of one process, carried out
// before another's answer was read, was matched to the other's place in the kernel's list.
TEST(LockGraph, AnAnswerThatHasComeIsTakenBeforeTheNextRequest) {
    for (int k = 0; k < 8; k++) {
        Result r = lock_graph({"-A",
                               "c*1,c-1,c-,g+3,e+1,f+2,e*2,e+3,e-1,f+3,d+3,f+1,e*1,g+2,f-2,d+1,b+2,"
                               "b+3,a+1,d+2,b+1,f+2,b-2,a+2,d-1,b-3,b+2,e-,b+3,g+1,f-2,f+2,b-2,f-2",
                               "-k", "ofd", "--recover"});
        ASSERT_TRUE(r.exited && r.status == 0) << "run " << k << ": " << r.err;
        EXPECT_TRUE(has_line(r.out, "end of the script: every process is ended"));
    }
}

// A run that stops at a deadlock, or recovers from one, pauses first, so that /proc/locks
// and ps show the deadlock it is there to show.
TEST(LockGraph, PausedAtADeadlockTheKernelShowsItBeforeAnyProcessIsEnded) {
    for (bool recovering : {false, true}) {
        Terminal terminal;
        e2e::Options options;
        options.input_file = terminal.path;
        options.args = {"--pause", "--csv", "--pids", "-k", "ofd", "-A", "a+1,b+2,a+2,b+1"};
        if (recovering) options.args.push_back("--recover");
        e2e::Session session(e2e::program_path("lock_graph"), options);
        for (const char *row :
             {"\n1,a+1,a,1,holds,,", "\n2,b+2,b,2,holds,,", "\n3,a+2,a,2,waits,b,"}) {
            ASSERT_TRUE(session.expect_text(row));
            ASSERT_TRUE(session.expect_tail("\n"));
            terminal.press_enter();
        }
        ASSERT_TRUE(session.expect_text("\n4,b+1,b,1,deadlock,a b,"));
        ASSERT_TRUE(session.expect_tail("\n"));
        std::map<std::string, int> pids = pids_of(session.output());
        ASSERT_EQ(pids.size(), 2u) << session.output();
        // Both still hold their lock and wait for the other's.
        std::string fdinfo;
        for (int fd = 3; fd < 10 && fdinfo.find("lock:") == std::string::npos; fd++)
            fdinfo = e2e::read_file("/proc/" + std::to_string(pids["a"]) + "/fdinfo/" +
                                    std::to_string(fd));
        size_t device = fdinfo.find("WRITE -1 ");
        ASSERT_NE(device, std::string::npos) << fdinfo;
        std::string file = fdinfo.substr(device + 9, fdinfo.find(' ', device + 9) - device - 9);
        // The kernel writes /proc/locks a piece at a time, and a lock that another test's
        // process takes meanwhile can show one entry twice: the waiters are counted once
        // each, by what they wait for.
        std::string locks = e2e::read_file("/proc/locks");
        std::set<std::string> waiters;
        for (const std::string &line : e2e::lines_of(locks))
            if (size_t at = line.find("-> OFDLCK ADVISORY  WRITE -1 " + file + " ");
                at != std::string::npos)
                waiters.insert(line.substr(at));
        EXPECT_EQ(waiters.size(), 2u) << locks;
        EXPECT_EQ(session.output().find(",ended,"), std::string::npos);
        terminal.press_enter();
        if (recovering) {
            ASSERT_TRUE(session.expect_text("\n4,b+1,a,2,holds,"));
            ASSERT_TRUE(session.expect_tail("\n"));
            terminal.press_enter();
        }
        Result r = session.finish();
        EXPECT_TRUE(r.exited && r.status == 0) << r.status << " " << r.err;
        EXPECT_TRUE(all_gone(pids));
    }
}

// ---- Marking a worksheet ----

// Marks `sheet` as returned, with `more` options after --check FILE.
static Result check(const std::string &sheet, const std::vector<std::string> &more = {}) {
    return e2e::check_returned("lock_graph", e2e::lines_of(sheet), more);
}

// The textbook's two processes that each hold one resource and ask for the other's, on
// ofd locks (no check: the cycle stands) and posix locks (the kernel refuses the request
// that would close it), answered as the trace of each says.
TEST(LockGraphMarking, TheRunsAnswersMarkRightAndEachWrongOneIsNamed) {
    const std::string ofd = "# lock_graph -A a+1,b+2,a+2,b+1 -k ofd -q\n"
                            "Script: a+1,b+2,a+2,b+1\nLocks: ofd\n\n"
                            "Action 1: a takes 1 exclusively: holds\n"
                            "Who waits for whom: no process waits\n"
                            "Deadlock (and who finds it): no deadlock\n\n"
                            "Action 2: b takes 2 exclusively: holds\n"
                            "Who waits for whom: no process waits\n"
                            "Deadlock (and who finds it): no deadlock\n\n"
                            "Action 3: a takes 2 exclusively: waits\n"
                            "Who waits for whom: a waits for b (resource 2)\n"
                            "Deadlock (and who finds it): no deadlock\n\n"
                            "Action 4: b takes 1 exclusively: waits\n"
                            "Who waits for whom: b waits for a (resource 1); a waits for b "
                            "(resource 2)\n"
                            "Deadlock (and who finds it): a -> b -> a, found here\n";
    Result right = check(ofd);
    EXPECT_EQ(right.status, 0) << right.out << right.err;
    EXPECT_TRUE(right.out.ends_with("12 of 12 right\n")) << right.out;
    // The kernel's refusal under posix locks, and what is then wrong.
    std::string posix = ofd;
    posix.replace(posix.find(" -k ofd"), 7, "");
    posix.replace(posix.find("Locks: ofd"), 10, "Locks: posix");
    posix.replace(posix.find("b takes 1 exclusively: waits"), 28, "b takes 1 exclusively: refused");
    Result wrong = check(posix);
    EXPECT_EQ(wrong.status, 1) << wrong.err;
    EXPECT_NE(wrong.out.find("\nline 18, Who waits for whom: wrong: b waits for a (resource 1); a "
                             "waits for b (resource 2), where a waits for b (resource 2) is "
                             "right\n"),
              std::string::npos)
        << wrong.out;
    EXPECT_NE(wrong.out.find("\nline 19, Deadlock: wrong: a -> b -> a, found here, where the "
                             "kernel refused b is right\n"),
              std::string::npos)
        << wrong.out;
    EXPECT_TRUE(wrong.out.ends_with("10 of 12 right\n")) << wrong.out;
}

// After a deadlock that stops the run, the actions that never ran are answered "-".
TEST(LockGraphMarking, ActionsAfterTheRunStoppedAreAnsweredWithADash) {
    Result quiz = lock_graph({"-A", "a+1,b+2,a+2,b+1,a-1", "-k", "flock", "-q"});
    std::string sheet = quiz.out;
    const std::vector<std::string> answers = {
        "holds",
        "no process waits",
        "no deadlock",
        "holds",
        "no process waits",
        "no deadlock",
        "waits",
        "a waits for b (resource 2)",
        "no deadlock",
        "waits",
        "a waits for b (resource 2); b waits for a (resource 1)",
        "a → b → a, found here",
        "-",
        "-",
        "-"};
    for (const std::string &answer : answers) {
        size_t at = sheet.find("____");
        sheet.replace(at, sheet.find_first_not_of('_', at) - at, answer);
    }
    Result marks = check(sheet);
    EXPECT_EQ(marks.status, 0) << marks.out << marks.err;
    Result stopped = check(quiz.out, {"-A", "a+1,b+2,a+2,b+1,a-1", "-k", "ofd"});
    EXPECT_EQ(stopped.status, 2) << "another worksheet: its kind of locks";
    std::string ofd = lock_graph({"-A", "a+1,b+2,a+2,b+1,a-1", "-k", "ofd", "-q"}).out;
    Result blank = check(ofd, {"--csv"});
    EXPECT_EQ(blank.status, 1);
    EXPECT_NE(blank.out.find("\n21,a releases 1,-,________,no\n"), std::string::npos) << blank.out;
}

// The worksheet of random scripts, filled in from the trace of the same options, read as
// a student reads it: each action's outcome in a word, the waits listed, and the deadlock:
// the kernel's refusal, or the cycle that stands, found here.
TEST(LockGraphMarking, TheTraceFilledInMarksRightOnRandomScripts) {
    for (const char *kind : {"posix", "ofd"})
        for (int seed = 0; seed < 6; seed++) {
            std::vector<std::string> options = {"-s", std::to_string(seed), "-n", "12", "-k", kind};
            Result trace = lock_graph(options);
            options.push_back("-q");
            std::string sheet = lock_graph(options).out;
            std::vector<std::string> answers;
            for (int k = 1; k <= 12; k++) {
                Lines step = step_lines(trace.out, k);
                if (step.empty()) { // after the deadlock that stopped the run
                    answers.insert(answers.end(), {"-", "-", "-"});
                    continue;
                }
                std::string outcome =
                    step[0].substr(step[0].rfind(": ", step[0].find(" deferred")) + 2);
                outcome = outcome.substr(0, std::min(outcome.find(','), outcome.find(" (")));
                std::string waits, deadlock = "no deadlock";
                for (const std::string &line : step) {
                    if (line.find(" waits for ") != std::string::npos && !line.starts_with(" "))
                        waits.append(waits.empty() ? "" : "; ").append(line);
                    // A refusal, here or of an action that waited and ran in this step.
                    const std::string said = line.substr(line.find_first_not_of(' '));
                    if (said.starts_with("the kernel refused "))
                        deadlock = "the kernel refused " + said.substr(19, said.find("'s ") - 19);
                    if (line.starts_with("deadlock: ")) deadlock = line.substr(10) + ", found here";
                }
                answers.insert(answers.end(),
                               {outcome, waits.empty() ? "no process waits" : waits, deadlock});
            }
            for (const std::string &answer : answers) {
                size_t at = sheet.find("____");
                sheet.replace(at, sheet.find_first_not_of('_', at) - at, answer);
            }
            Result marks = check(sheet);
            EXPECT_EQ(marks.status, 0) << kind << seed << marks.out << marks.err << trace.out;
        }
}
