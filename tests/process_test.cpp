// The process-creation demonstrations on a terminal, into a file, and with failing forks.
#include "run.h"
#include "text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <unistd.h>

using e2e::Lines;
using e2e::lines_of;
using e2e::Output;
using e2e::Result;

// Runs proc_tree, proc_chain and fork_count as real programs and compares what they print with
// lines built from the process IDs that the output itself announces. The tests go through run,
// which picks the kind of output and can plant a fault, and hand the split output to tree_lines,
// chain_lines or fork_count_lines. Those read the IDs first and then fill in the full text, so a
// wrong parent, exit code or ID shows up as a line that is not found. Order is checked by whole
// groups where output is buffered until a process ends, and by pairs of lines where it appears at
// once.
static std::string format(const char *pattern, int first, int second = 0) {
    // A longer result would be cut to 199 characters by snprintf. `second` is passed even when the
    // pattern has one %d, which is allowed: surplus arguments are ignored.
    char line[200];
    snprintf(line, sizeof line, pattern, first, second);
    return line;
}

// The process ID that a process announced in the line starting with `intro`.
static int announced_pid(const Lines &lines, const std::string &intro, bool required = true) {
    // The first match wins. The 5 skips " PID=", and atoi stops at the first character that is not
    // a digit, so a PPID later in the line does no harm.
    for (const std::string &line : lines)
        if (line.starts_with(intro + " PID=")) return atoi(line.c_str() + intro.size() + 5);
    // ADD_FAILURE marks the test as failed but does not stop it; the caller goes on with -1, which
    // gives lines that no real process prints. Callers pass false for a process that is expected
    // not to start.
    if (required) ADD_FAILURE() << "no line starts with " << intro;
    return -1;
}

// A missing line gives lines.size(), one past the last index, and this can still satisfy a "less
// than" when it is the later line of a pair. Callers therefore also count that each line is there.
static long position(const Lines &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
}

static Result run(const char *program, Output output, const std::string &faults = "") {
    e2e::Options options;
    options.output = output;
    if (!faults.empty()) options.env = e2e::inject_faults(faults);
    return e2e::run(e2e::program_path(program), options);
}

// The exact lines of one run of proc_tree, named as the demonstration names them.
static std::map<std::string, std::string> tree_lines(const Lines &out, int b_code = 0) {
    // The IDs come from the output under test, so the check is that the lines agree with one
    // another. The one ID known beforehand is getpid(), A's parent, which holds because the
    // program is a direct child of the test.
    int a = announced_pid(out, "[info-A] Process A!"),
        b = announced_pid(out, "[info-B] Process B!");
    // With a non-zero b_code B has failed before D exists, so D's line may be missing. The entries
    // that mention D are then built from -1 and must not be looked up.
    int c = announced_pid(out, "[info-C] Process C!"),
        d = announced_pid(out, "[info-D] Process D!", b_code == 0);
    // The "~" and the space after the dots are literal parts of the output. Look names up with
    // care: operator[] on a misspelt name adds an empty string instead of failing.
    return {
        {"A1", format("[info-A] Process A! PID=%d PPID=%d", a, getpid())},
        {"A2", format("[info-A] Waiting for B PID=%d... ", b)},
        {"A3", format("[info-A] B exited with code:%d~,B PID=%d... ", b_code, b)},
        {"A4", format("[info-A] Waiting for C PID=%d... ", c)},
        {"A5", format("[info-A] C exited with code:%d~,C PID=%d... ", 0, c)},
        {"B1", format("[info-B] Process B! PID=%d PPID=%d", b, a)},
        {"B2", format("[info-B] Waiting for D PID=%d... ", d)},
        {"B3", format("[info-B] D exited with code:%d~,D PID=%d... ", 0, d)},
        {"C1", format("[info-C] Process C! PID=%d PPID=%d", c, a)},
        {"D1", format("[info-D] Process D! PID=%d PPID=%d", d, b)},
    };
}

TEST(ProcTree, IntoAFileEachProcessWritesItsLinesWhenItEnds) {
    Result r = run("proc_tree", Output::file);
    ASSERT_TRUE(r.exited && r.status == 0);
    Lines out = lines_of(r.out);
    auto line = tree_lines(out);
    // D inherited B's pending first line, so it appears in D's group and again in B's.
    Lines d_group = {line["B1"], line["D1"]}, b_group = {line["B1"], line["B2"], line["B3"]},
          c_group = {line["C1"]};
    // A's five lines stay together at the end because A waits for both children before it ends and
    // its buffer is written.
    Lines a_group = {line["A1"], line["A2"], line["A3"], line["A4"], line["A5"]};
    auto join = [](std::initializer_list<Lines> groups) {
        Lines all;
        for (const Lines &g : groups) all.insert(all.end(), g.begin(), g.end());
        return all;
    };
    // D ends before B, which waits for it, and both B and C end before A. C is tied to neither B
    // nor D, so it can come before, between or after them: three orders in all.
    std::vector<Lines> allowed = {join({c_group, d_group, b_group, a_group}),
                                  join({d_group, c_group, b_group, a_group}),
                                  join({d_group, b_group, c_group, a_group})};
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), out), allowed.end()) << r.out;
    // 1 + 2 + 3 + 5 lines: one more than the ten distinct ones, because B1 is written twice.
    EXPECT_EQ(out.size(), 11u);
}

// Has the same parameters as tree_lines so that TerminalRun can point to either. Here C is B's
// child, so C is the process that may be missing when B fails.
static std::map<std::string, std::string> chain_lines(const Lines &out, int b_code = 0) {
    int a = announced_pid(out, "[info-A] Process A!"),
        b = announced_pid(out, "[info-B] Process B!");
    int c = announced_pid(out, "[info-C] Process C!", b_code == 0);
    return {
        {"A1", format("[info-A] Process A! PID=%d PPID=%d", a, getpid())},
        {"A2", format("[info-A] Waiting for B PID=%d... ", b)},
        {"A3", format("[info-A] B exited with code:%d~,B PID=%d... ", b_code, b)},
        {"B1", format("[info-B] Process B! PID=%d PPID=%d", b, a)},
        {"B2", format("[info-B] Waiting for C PID=%d... ", c)},
        {"B3", format("[info-B] C exited with code:%d~,C PID=%d... ", 0, c)},
        {"C1", format("[info-C] Process C! PID=%d PPID=%d", c, b)},
    };
}

// On a terminal each line is written once, as it is printed, in an order that the waits
// allow: each pair names a line that must come before another; the last line is fixed.
struct TerminalRun {
    const char *program;
    // A default argument is not part of a function pointer's type, so calls through this member
    // must pass b_code themselves.
    std::map<std::string, std::string> (*lines)(const Lines &out, int b_code);
    size_t count;
    std::vector<std::pair<const char *, const char *>> before;
    const char *last;
};

// The pairs follow from the waits. In proc_tree A3 reports B's exit, so B's three lines and D1
// come before it, and C1 is bound to A5, the line that reports C's exit. Where C1 falls among the
// lines of B and D is left open, so no pair names it there.
const TerminalRun terminal_runs[] = {
    {"proc_tree",
     tree_lines,
     10,
     {{"A1", "A2"},
      {"B1", "B2"},
      {"D1", "B3"},
      {"B1", "A3"},
      {"B2", "A3"},
      {"B3", "A3"},
      {"D1", "A3"},
      {"A3", "A4"},
      {"C1", "A5"}},
     "A5"},
    {"proc_chain",
     chain_lines,
     7,
     {{"A1", "A2"}, {"B1", "B2"}, {"C1", "B3"}, {"B3", "A3"}, {"C1", "A3"}},
     "A3"},
};

TEST(ProcessTrees, OnATerminalEveryLineOnceInAnOrderTheWaitsAllow) {
    for (const TerminalRun &t : terminal_runs) {
        Result r = run(t.program, Output::terminal);
        SCOPED_TRACE(std::string(t.program) + ":\n" + r.out);
        ASSERT_TRUE(r.exited && r.status == 0);
        EXPECT_EQ(r.err, "");
        Lines out = lines_of(r.out);
        // Held by value and not const, since the look-ups below use operator[].
        auto line = t.lines(out, 0);
        // Together with the count of one for each named line this leaves no room for an extra
        // line. It also stops the test before back() is called on an empty list.
        ASSERT_EQ(out.size(), t.count);
        for (const auto &[name, text] : line)
            EXPECT_EQ(std::count(out.begin(), out.end(), text), 1) << name << ": " << text;
        for (const auto &[first, then] : t.before)
            EXPECT_LT(position(out, line[first]), position(out, line[then]))
                << first << " before " << then;
        EXPECT_EQ(out.back(), line[t.last]);
    }
}

// The C library buffers a file and a pipe in the same way, in full, so one expected order serves
// both.
TEST(ProcChain, IntoAFileAndThroughAPipeBsFirstLineRepeats) {
    for (Output output : {Output::file, Output::pipe}) {
        Result r = run("proc_chain", output);
        ASSERT_TRUE(r.exited && r.status == 0);
        Lines out = lines_of(r.out);
        auto line = chain_lines(out);
        // C ends first and writes the B1 it inherited, then its own line; B follows with its
        // three, and A ends last. That makes eight lines from seven distinct ones.
        EXPECT_EQ(out, (Lines{line["B1"], line["C1"], line["B1"], line["B2"], line["B3"],
                              line["A1"], line["A2"], line["A3"]}))
            << r.out;
    }
}

// The order of the result matters: the test takes 0 and 1 as child 1's lines, 2 and 3 as child
// 2's, and the last two as the parent's. The doubled and trailing spaces belong to the output. All
// three counts are 1, since an increment in one process is not seen in another.
static Lines fork_count_lines(const Lines &out) {
    int parent = announced_pid(out, "[info-fa]Parent process:");
    int child1 = announced_pid(out, "[info-child1]Child1  process:");
    int child2 = announced_pid(out, "[info-child2]Child2  process:");
    return {format("[info-child1]Child1  process: PID=%d  PPID=%d ", child1, parent),
            "[info-child1]count=1",
            format("[info-child2]Child2  process: PID=%d  PPID=%d ", child2, parent),
            "[info-child2]count=1",
            format("[info-fa]Parent process: PID=%d  PPID=%d ", parent, getpid()),
            "[info-fa]count=1"};
}

TEST(ForkCount, EachProcessCountsOnItsOwnCopy) {
    for (Output output : {Output::terminal, Output::file}) {
        Result r = run("fork_count", output);
        ASSERT_TRUE(r.exited && r.status == 0);
        Lines out = lines_of(r.out);
        Lines expected = fork_count_lines(out);
        // Must stop the test on a short output, as out.end() - 2 below needs at least two lines.
        ASSERT_EQ(out.size(), 6u) << r.out;
        for (const std::string &line : expected)
            EXPECT_EQ(std::count(out.begin(), out.end(), line), 1) << line << "\n" << r.out;
        // Each process's lines come in order (the children's may alternate), the parent's last.
        EXPECT_LT(position(out, expected[0]), position(out, expected[1])) << r.out;
        EXPECT_LT(position(out, expected[2]), position(out, expected[3])) << r.out;
        EXPECT_EQ(Lines(out.end() - 2, out.end()), Lines(expected.end() - 2, expected.end()));
    }
}

TEST(ForkCount, TheParentSpeaksOnlyAfterChild1HasSlept) {
    using clock = std::chrono::steady_clock;
    // Read before the program starts, so a slow start or a late look can only lengthen the first
    // interval, and the bound of 2.0 needs no allowance.
    auto started = clock::now();
    e2e::Options options;
    options.output = Output::terminal;
    e2e::Session session(e2e::program_path("fork_count"), options);
    ASSERT_TRUE(session.expect_text("[info-child1]count=1\n"));
    auto child_done = clock::now();
    ASSERT_TRUE(session.expect_text("[info-fa]count=1\n"));
    auto parent_done = clock::now();
    // Child 1 sleeps 2 seconds after its count line, which comes after the start; the
    // gap seen here also counts how late the test noticed that line, so allow for it.
    // No upper bound: the machine may be slow.
    EXPECT_GE(std::chrono::duration<double>(parent_done - started).count(), 2.0);
    EXPECT_GE(std::chrono::duration<double>(parent_done - child_done).count(), 1.5);
    session.finish();
}

// One planted failure and all that must follow from it: the exact standard error, the exit status
// of the first process and a check of standard output.
struct ForkFailure {
    const char *program, *faults;
    Output output;
    const char *err;
    int status;
    // Returns void because the ASSERT macros need that. A failed ASSERT leaves just this function,
    // so the remaining rows still run.
    void (*check_out)(const Lines &out);
};

// As the expected messages show, "fork:0:1" and "fork:0:2" hit the first process's first and
// second fork, and "fork:1:1" a fork made by B. In the last case A still ends with 0, because B's
// failure is something A reports and not its own.
const ForkFailure fork_failures[] = {
    {"proc_tree", "fork:0:1", Output::pipe, "Fork B Failed", 1,
     [](const Lines &out) { EXPECT_TRUE(out.empty()); }},
    {"proc_tree", "fork:0:2", Output::terminal, "Fork Failed", 1,
     [](const Lines &out) {
         // A says nothing and waits for nobody; B and D still run to their end.
         ASSERT_EQ(out.size(), 4u);
         // Four lines are expected but three are compared in full. B's first line names its
         // parent, and A may already have ended by then, which gives B a new parent ID.
         int b = announced_pid(out, "[info-B] Process B!");
         int d = announced_pid(out, "[info-D] Process D!");
         for (const std::string &line :
              {format("[info-B] Waiting for D PID=%d... ", d),
               format("[info-B] D exited with code:%d~,D PID=%d... ", 0, d),
               format("[info-D] Process D! PID=%d PPID=%d", d, b)})
             EXPECT_EQ(std::count(out.begin(), out.end(), line), 1) << line;
     }},
    {"proc_tree", "fork:1:1", Output::terminal, "Fork D Failed", 0,
     [](const Lines &out) {
         // B ends with code 1 without a child to wait for, so B2, B3 and D1 are absent: ten lines
         // less three.
         auto line = tree_lines(out, 1);
         ASSERT_EQ(out.size(), 7u);
         for (const char *name : {"A1", "A2", "A3", "A4", "A5", "B1", "C1"})
             EXPECT_EQ(std::count(out.begin(), out.end(), line[name]), 1) << name;
     }},
    {"proc_chain", "fork:0:1", Output::pipe, "Fork B Failed", 1,
     [](const Lines &out) { EXPECT_TRUE(out.empty()); }},
    {"proc_chain", "fork:1:1", Output::terminal, "Fork C Failed", 0,
     [](const Lines &out) {
         // B ends before C exists, which leaves A's three lines and B1.
         auto line = chain_lines(out, 1);
         ASSERT_EQ(out.size(), 4u);
         for (const char *name : {"A1", "A2", "A3", "B1"})
             EXPECT_EQ(std::count(out.begin(), out.end(), line[name]), 1) << name;
     }},
    {"fork_count", "fork:0:1", Output::pipe, "", 0,
     [](const Lines &out) { EXPECT_EQ(out, Lines{"创建进程1失败"}); }},
    {"fork_count", "fork:0:2", Output::pipe, "", 0,
     [](const Lines &out) {
         // The parent's text goes out when it ends; child 1 still prints, after its sleep.
         ASSERT_EQ(out.size(), 2u);
         // The parent's message has no newline, so child 1's first line continues it and the two
         // are searched for as one text. The comparison stops at "PPID=", since the parent has
         // ended and the child's parent ID has changed.
         int child1 = announced_pid(out, "创建进程2失败[info-child1]Child1  process:");
         EXPECT_TRUE(out[0].starts_with(
             format("创建进程2失败[info-child1]Child1  process: PID=%d  PPID=", child1)))
             << out[0];
         EXPECT_EQ(out[1], "[info-child1]count=1");
     }},
};

TEST(ForkFailures, ReportedExactlyAndEndedAsEachDemonstrationSays) {
    for (const ForkFailure &f : fork_failures) {
        SCOPED_TRACE(std::string(f.program) + " with " + f.faults);
        Result r = run(f.program, f.output, f.faults);
        SCOPED_TRACE("stdout:\n" + r.out);
        EXPECT_EQ(r.err, f.err);
        EXPECT_TRUE(r.exited && r.status == f.status) << "status " << r.status;
        f.check_out(lines_of(r.out));
    }
}

// The process ID in "[info-X] Waiting for Y PID=%d... ": the child X waited for.
static int waited_for(const std::string &out, const std::string &waiter, const std::string &child) {
    // Reads the ID from the waiting parent's line, because a child that is killed or loses its
    // output never announces its own.
    std::string head = "[info-" + waiter + "] Waiting for " + child + " PID=";
    size_t at = out.find(head);
    return at == std::string::npos ? -1 : atoi(out.c_str() + at + head.size());
}

// A child ended by a signal is reported as 128 plus the signal number, as shells do.
TEST(ProcessTrees, AChildEndedByASignalShows128PlusItsNumber) {
    Result tree = run("proc_tree", Output::terminal, "signal:2:9"); // D is killed at birth
    Lines out = lines_of(tree.out);
    // 137 is 128 + 9.
    std::string b3 =
        format("[info-B] D exited with code:%d~,D PID=%d... ", 137, waited_for(tree.out, "B", "D"));
    EXPECT_EQ(std::count(out.begin(), out.end(), b3), 1) << tree.out;
    EXPECT_EQ(tree.out.find("[info-D]"), std::string::npos);
    EXPECT_TRUE(tree.exited && tree.status == 0);

    Result chain = run("proc_chain", Output::terminal, "signal:1:15"); // B is terminated
    out = lines_of(chain.out);
    // Only A's lines are left: B ends before it prints anything. chain_lines would not do here, as
    // it reports a failure when B has no line. The code below is 128 + 15 = 143.
    ASSERT_EQ(out.size(), 3u) << chain.out;
    EXPECT_EQ(out.back(), format("[info-A] B exited with code:%d~,B PID=%d... ", 143,
                                 waited_for(chain.out, "A", "B")));
    EXPECT_TRUE(chain.exited && chain.status == 0);
}

// A child whose own output is lost ends with status 1, and its parent's line shows it;
// the others' output is unharmed, and only the child says so on standard error.
TEST(ProcessTrees, AChildWhoseOutputFailsEndsWithStatus1) {
    for (Output output : {Output::terminal, Output::file}) {
        Result tree = run("proc_tree", output, "full:2:1"); // D writes to a full device
        EXPECT_NE(tree.out.find(format("[info-B] D exited with code:%d~,D PID=%d... ", 1,
                                       waited_for(tree.out, "B", "D"))),
                  std::string::npos)
            << tree.out;
        EXPECT_EQ(tree.out.find("[info-D]"), std::string::npos);
        // One message means that D alone complained; B and A have working output of their own.
        EXPECT_EQ(tree.err, "write error: No space left on device\n");
        EXPECT_TRUE(tree.exited && tree.status == 0);

        Result chain = run("proc_chain", output, "full:1:1"); // B, and so C too
        Lines out = lines_of(chain.out);
        // Both B and C lose their lines, so A's three remain.
        ASSERT_EQ(out.size(), 3u) << chain.out;
        EXPECT_EQ(out.back(), format("[info-A] B exited with code:%d~,B PID=%d... ", 1,
                                     waited_for(chain.out, "A", "B")));
        // C is forked from B and inherits the failing output, so the message comes twice, once
        // from each process.
        EXPECT_EQ(chain.err, "write error: No space left on device\n"
                             "write error: No space left on device\n");
        EXPECT_TRUE(chain.exited && chain.status == 0);
    }
}
