// The pipe demonstrations on a terminal, into a file, through a pipe, and with failures.
#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

using e2e::Output;
using e2e::Result;

// The kind of output matters because stdio writes line by line to a terminal but holds text back
// for a file or pipe, and the expected output differs with it.
static Result run(const char *program, Output output, const std::string &faults = "") {
    e2e::Options options;
    options.output = output;
    if (!faults.empty()) options.env = e2e::inject_faults(faults);
    return e2e::run(e2e::program_path(program), options);
}

// Serves both to find a record in the output and to build the expected text, so it must match the
// program byte for byte.
static std::string record(int k) {
    return "This is the child " + std::to_string(k) + " process's message!\n";
}
static std::string announcement(int k) {
    return "The Child process " + std::to_string(k) + " is sending message!\n";
}

// The order in which the three records came out of the pipe, read off the output.
static std::vector<int> record_order(const std::string &out) {
    // Sorting pairs of position and number puts the numbers in order of appearance: records 1, 2,
    // 3 found at 90, 40 and 140 give 2, 1, 3. A missing record has position npos and sorts last,
    // so the result still has three entries and the comparison of the full text fails instead.
    std::vector<std::pair<size_t, int>> found;
    for (int k = 1; k <= 3; k++) found.push_back({out.find(record(k)), k});
    std::sort(found.begin(), found.end());
    std::vector<int> order;
    for (auto [at, k] : found) order.push_back(k);
    return order;
}

// The parent's creation lines "pid1=%d" .. "pid3=%d" with the children's IDs.
static std::vector<int> child_ids(const std::string &out) {
    std::vector<int> ids;
    for (int k = 1; k <= 3; k++) {
        std::string tag = "pid" + std::to_string(k) + "=";
        int id = 0;
        // The child prints the same tag with 0, since fork returns 0 there. Zeros are therefore
        // passed over until a real ID turns up: "pid1=0" and later "pid1=4711" give 4711. With no
        // such line the ID stays 0.
        for (size_t at = out.find(tag); at != std::string::npos && id == 0;
             at = out.find(tag, at + 1))
            id = atoi(out.c_str() + at + tag.size());
        ids.push_back(id);
    }
    return ids;
}

// What the parent prints after its creation lines: two records together, the third apart, then the
// fourth read, whose 0 bytes mean end of file. Needs an order of three entries.
static std::string parent_tail(const std::vector<int> &order) {
    std::string tail = "\n";
    tail += record(order[0]) + record(order[1]);
    tail += "\n";
    tail += record(order[2]);
    return tail + "\n====4th read:\nFourth read: 0 bytes read\n";
}

// Parent and children write to the terminal at the same time, so their lines mix differently from
// run to run. The children's lines are compared without regard to order, the parent's as one exact
// text.
TEST(PipeRelay, OnATerminalEachLineOnceAndTheRecordsWhole) {
    Result r = run("pipe_relay", Output::terminal);
    ASSERT_TRUE(r.exited && r.status == 0) << r.out;
    EXPECT_EQ(r.err, "");
    std::vector<int> ids = child_ids(r.out);
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), 3u);
    for (int id : ids) EXPECT_GT(id, 0);

    // Take out the children's own lines (each written whole); the parent's remain, exactly.
    std::istringstream lines(r.out);
    std::string parent, line;
    std::multiset<std::string> from_children;
    while (std::getline(lines, line)) {
        line += "\n";
        // The equals sign is part of the ending, so a parent's line such as "pid1=4710" is not
        // taken for a child's.
        bool child_line =
            line.starts_with("The Child") || (line.starts_with("pid") && line.ends_with("=0\n"));
        (child_line ? (from_children.insert(line), line) : (parent += line, line));
    }
    // A multiset keeps duplicates, so a line written twice is noticed.
    std::multiset<std::string> expected_children;
    for (int k = 1; k <= 3; k++) {
        expected_children.insert(announcement(k));
        expected_children.insert("pid" + std::to_string(k) + "=0\n");
    }
    EXPECT_EQ(from_children, expected_children);
    char creations[100];
    snprintf(creations, sizeof creations, "pid1=%d\npid2=%d\npid3=%d\n", ids[0], ids[1], ids[2]);
    EXPECT_EQ(parent, creations + parent_tail(record_order(r.out))) << r.out;
}

TEST(PipeRelay, IntoAFileEachChildRepeatsThePendingCreationLines) {
    // The second rule makes the first three forks fail. The output must be the same as without
    // faults, so the program has to try again and print nothing about it.
    for (const char *faults : {"", "fork:0:1-3"}) {
        Result r = run("pipe_relay", Output::file, faults);
        ASSERT_TRUE(r.exited && r.status == 0) << faults;
        EXPECT_EQ(r.err, "");
        std::vector<int> ids = child_ids(r.out);
        std::string p1 = "pid1=" + std::to_string(ids[0]) + "\n",
                    p2 = "pid2=" + std::to_string(ids[1]) + "\n",
                    p3 = "pid3=" + std::to_string(ids[2]) + "\n";
        // Each child writes, when it ends, what its parent had pending at its creation.
        std::vector<std::string> groups = {"pid1=0\n" + announcement(1),
                                           p1 + "pid2=0\n" + announcement(2),
                                           p1 + p2 + "pid3=0\n" + announcement(3)};
        std::string parent = p1 + p2 + p3 + parent_tail(record_order(r.out));
        bool matched = false;
        // next_permutation reaches all 6 orders only from the sorted one. The children may end in
        // any order, but each one's text must stay in one piece and the parent's must come last.
        std::sort(groups.begin(), groups.end());
        do matched |= r.out == groups[0] + groups[1] + groups[2] + parent;
        while (std::next_permutation(groups.begin(), groups.end()));
        EXPECT_TRUE(matched) << "with faults \"" << faults << "\":\n" << r.out;
    }
}

// Returns void because the fatal ASSERT inside needs it; such a failure leaves this function only,
// not the test that called it.
static void expect_fifty_lines(const std::string &out) {
    std::istringstream lines(out);
    std::string line;
    std::set<int> indexes, ids;
    int count = 0;
    while (std::getline(lines, line)) {
        count++;
        int index = -1, id = -1;
        char end;
        // The %c must find nothing: "Child 3: 17x" would convert three items instead of two.
        // Rebuilding the line then catches what sscanf lets pass, such as extra spaces or leading
        // zeros.
        ASSERT_EQ(sscanf(line.c_str(), "Child %d: %d%c", &index, &id, &end), 2) << line;
        EXPECT_EQ(line, "Child " + std::to_string(index) + ": " + std::to_string(id));
        indexes.insert(index);
        ids.insert(id);
    }
    EXPECT_EQ(count, 50);
    EXPECT_TRUE(out.ends_with("\n"));
    // Fifty different indexes with 0 as the smallest and 49 as the largest can only be 0 to 49,
    // once each.
    EXPECT_EQ(indexes.size(), 50u);
    EXPECT_EQ(*indexes.begin(), 0);
    EXPECT_EQ(*indexes.rbegin(), 49);
    EXPECT_EQ(ids.size(), 50u);
    EXPECT_GT(*ids.begin(), 0);
}

// A shortage of processes that does not pass ends the relay after a few seconds, with the
// reason, once the children it has made have ended; it does not spin forever.
TEST(PipeRelay, ACreationThatKeepsFailingIsReportedAfterTheChildrenEnd) {
    // The ranges start at the first or third fork and run so far that no retry gets past them. The
    // reason must still appear only once.
    for (const char *faults : {"fork:0:1-100000000", "fork:0:3-100000000"}) {
        Result r = run("pipe_relay", Output::file, faults);
        EXPECT_EQ(r.err, "fork: Resource temporarily unavailable\n") << faults;
        EXPECT_TRUE(r.exited && r.status == 1) << faults << ": " << r.status;
        // Whatever was created announced itself and sent its record before the end.
        int created = faults[7] == '1' ? 0 : 2;
        // "fork:0:" has seven characters, so faults[7] is the first digit of the range: '1' means
        // no child was created, '3' that children 1 and 2 were, and just those must have announced
        // themselves.
        for (int k = 1; k <= 3; k++)
            EXPECT_EQ(r.out.find(announcement(k)) != std::string::npos, k <= created) << faults;
    }
}

TEST(PipeFanin, FiftyWholeLinesOneFromEachChild) {
    for (Output output : {Output::file, Output::pipe, Output::terminal}) {
        Result r = run("pipe_fanin", output);
        ASSERT_TRUE(r.exited && r.status == 0);
        EXPECT_EQ(r.err, "");
        expect_fifty_lines(r.out);
    }
}

// Here a single failed fork is final, unlike in the relay, which tries again. Even with 25
// children already created, no line of theirs may be printed.
TEST(PipeFanin, AFailedCreationEndsTheRunAtOnce) {
    for (const char *faults : {"fork:0:1", "fork:0:26"}) {
        Result r = run("pipe_fanin", Output::file, faults);
        EXPECT_EQ(r.out, "") << faults;
        EXPECT_EQ(r.err, "fork: Resource temporarily unavailable\n") << faults;
        EXPECT_TRUE(r.exited && r.status == 1) << faults;
    }
}

// Empty output shows that the run stopped before any child could announce itself, and the message
// names pipe, not fork.
TEST(Pipes, AFailedPipeIsReportedBeforeAnyChildExists) {
    for (const char *program : {"pipe_relay", "pipe_fanin"}) {
        Result r = run(program, Output::pipe, "pipe:0:1");
        EXPECT_EQ(r.out, "") << program;
        EXPECT_EQ(r.err, "pipe: Resource temporarily unavailable\n") << program;
        EXPECT_TRUE(r.exited && r.status == 1) << program;
    }
}
