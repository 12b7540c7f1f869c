// disk_sched against a model written here that moves the head one cylinder at a time and
// serves what it passes, as each policy's rule says, on random requests in both directions
// with and without the jump counted; the textbooks' two examples as they print them; and
// refusals.
#include "run.h"
#include "text.h"

#include "../common/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

using e2e::Result;

// Runs the built program with the given arguments and hands back its status and output. The tests
// below all go through here, so they check what a user at the command line sees.
static Result disk(const std::vector<std::string> &args) {
    e2e::Options options;
    options.args = args;
    return e2e::run(e2e::program_path("disk_sched"), options);
}

// One request as it was served. The distance is the head movement since the request served before
// it, so the distances of a run add up to its total.
struct served {
    long long cylinder, distance;
};

// The model: the head steps a cylinder at a time; `moved` counts every step (and a jump,
// when it is counted), and a request is served when the head stands on it.
static std::vector<served> model(const std::string &policy, std::vector<long long> requests,
                                 long long cylinders, long long head, bool up, bool count_jumps) {
    std::vector<served> out;
    long long moved = 0;
    // Serves all requests on the head's cylinder in list order. The first takes the movement
    // gathered so far and any duplicate takes 0: from head 3 going up, requests 5,5 give {5,2} and
    // {5,0}.
    auto serve_here = [&] {
        for (size_t k = 0; k < requests.size();)
            if (requests[k] == head) {
                out.push_back({head, moved});
                moved = 0;
                // The next request slides into index k after the erase, so k must stay put;
                // advancing it here would skip a duplicate standing next in the list.
                requests.erase(requests.begin() + (long)k);
            } else {
                k++;
            }
    };
    if (policy == "FCFS") {
        for (long long r : requests) {
            out.push_back({r, std::abs(r - head)});
            head = r;
        }
        return out;
    }
    // Cylinders start at 0, so -1 can mark that no candidate has been chosen yet. An equal
    // distance goes to the request in the current direction: from head 50 going up, 60 wins over
    // 40.
    if (policy == "SSTF") {
        while (!requests.empty()) {
            long long best = -1;
            for (long long r : requests) {
                long long d = std::abs(r - head), b = best < 0 ? -1 : std::abs(best - head);
                if (best < 0 || d < b || (d == b && (up ? r > head : r < head))) best = r;
            }
            // The direction follows the last real move, because later ties depend on it. A request
            // under the head moves nothing and leaves the direction as it was.
            if (best != head) up = best > head;
            out.push_back({best, std::abs(best - head)});
            head = best;
            // Just one occurrence is erased; a duplicate is picked in the next round with distance
            // 0.
            requests.erase(std::find(requests.begin(), requests.end(), best));
        }
        return out;
    }
    // Two choices tell the four sweeping policies apart: whether the head jumps back or turns
    // round, and whether it goes on to the disk's end or stops at the last request. LOOK has
    // neither flag set.
    const bool circular = policy == "C-SCAN" || policy == "C-LOOK";
    const bool to_the_end = policy == "SCAN" || policy == "C-SCAN";
    // Both ends are fixed from the starting direction. The circular policies keep that direction,
    // and SCAN turns at most once: afterwards all remaining requests lie ahead of it, so the edge
    // no longer decides anything.
    const long long edge = up ? cylinders - 1 : 0, other_edge = up ? 0 : cylinders - 1;
    // Requests under the starting head cost 0 and must go first. The test for requests ahead is
    // strict and does not see them, so the head could walk away and serve them only on its way
    // back.
    serve_here();
    while (!requests.empty()) {
        bool any_ahead = false;
        for (long long r : requests) any_ahead |= up ? r > head : r < head;
        // With nothing ahead, LOOK and C-LOOK change course at once, while SCAN and C-SCAN keep
        // stepping until they reach the edge. The loop ends with the last request, so no policy
        // travels to the edge after that.
        if (!any_ahead && (!to_the_end || head == edge)) {
            if (circular) { // jump
                // C-SCAN lands on the opposite end of the disk; C-LOOK lands on the farthest
                // waiting request behind it, the lowest when going up and the highest when going
                // down.
                long long to = other_edge;
                if (!to_the_end)
                    to = up ? *std::min_element(requests.begin(), requests.end())
                            : *std::max_element(requests.begin(), requests.end());
                // A counted jump is charged to the next request served. Uncounted, it is free, so
                // the request on which C-LOOK lands gets distance 0.
                if (count_jumps) moved += std::abs(head - to);
                head = to;
            } else {
                up = !up;
            }
            // The landing cylinder of a jump may hold a request, and for C-LOOK it does. The next
            // step would leave it behind if it were not served here.
            serve_here();
            continue;
        }
        // The head steps only towards a waiting request or an edge not yet reached, so it stays on
        // the disk as long as the requests do.
        head += up ? 1 : -1;
        moved++;
        serve_here();
    }
    return out;
}

// Returns one policy's steps as "step,cylinder,distance", with the policy name cut off. Reading
// must stop at the blank line, because summary rows begin with the same names: "FCFS,498,55.33"
// would otherwise pass for a step.
static std::vector<std::string> program_rows(const std::string &csv, const std::string &policy) {
    std::vector<std::string> rows;
    for (const std::string &line : e2e::lines_of(csv)) {
        if (line.empty()) break; // the summary follows
        if (line.starts_with(policy + ",")) rows.push_back(line.substr(policy.size() + 1));
    }
    return rows;
}

TEST(DiskSched, EveryPolicyMovesAsTheCylinderByCylinderModelDoes) {
    // A fixed starting state makes each run draw the same 150 cases, so a failure can be repeated.
    uint64_t draw = 21;
    for (int round = 0; round < 150; round++) {
        // From 2 to 61 cylinders with up to 25 requests: on disks this small, duplicates, requests
        // under the head and requests at the edges come up often.
        const long long cylinders = 2 + (long long)random_below(draw, 60);
        const long long head = (long long)random_below(draw, (uint64_t)cylinders);
        const bool up = random_below(draw, 2), count_jumps = random_below(draw, 3) != 0;
        std::vector<long long> requests(1 + random_below(draw, 25));
        std::string list;
        for (long long &r : requests) {
            r = (long long)random_below(draw, (uint64_t)cylinders);
            list.append(list.empty() ? "" : ",").append(std::to_string(r));
        }
        std::vector<std::string> args = {"-r",      list,
                                         "-c",      std::to_string(cylinders),
                                         "--start", std::to_string(head),
                                         "-d",      up ? "up" : "down",
                                         "--csv"};
        if (!count_jumps) args.push_back("--no-jump-count");
        // No -p is given, so one run prints all six policies and the loop below picks out the rows
        // of each.
        Result r = disk(args);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char *policy : {"FCFS", "SSTF", "SCAN", "C-SCAN", "LOOK", "C-LOOK"}) {
            std::vector<std::string> expected;
            long long step = 0;
            for (const served &s : model(policy, requests, cylinders, head, up, count_jumps))
                expected.push_back(std::to_string(++step)
                                       .append(",")
                                       .append(std::to_string(s.cylinder))
                                       .append(",")
                                       .append(std::to_string(s.distance)));
            ASSERT_EQ(program_rows(r.out, policy), expected)
                << policy << " " << list << " -c " << cylinders << " --start " << head
                << (up ? " up" : " down") << (count_jumps ? "" : " --no-jump-count");
        }
    }
}

// The textbooks' examples, as they print them.
TEST(DiskSched, TheTextbooksExamples) {
    // No direction is given, and the figures show that the head starts upwards and jumps count.
    // LOOK goes 100 to 184 and back to 18, 84 + 166 = 250; C-LOOK adds its jump of 166 and then 72
    // from 18 to 90, 322 in all.
    Result first = disk({"-r", "55,58,39,18,90,160,150,38,184", "--start", "100", "-p",
                         "fcfs,sstf,look,c-look", "--csv"});
    EXPECT_NE(first.out.find("\npolicy,total,average\nFCFS,498,55.33\nSSTF,248,27.56\n"
                             "LOOK,250,27.78\nC-LOOK,322,35.78\n"),
              std::string::npos)
        << first.out;
    Result second =
        disk({"-r", "98,183,37,122,14,124,65,67", "--start", "53", "-p", "fcfs,sstf", "--csv"});
    EXPECT_NE(second.out.find("\npolicy,total,average\nFCFS,640,80.00\nSSTF,236,29.50\n"),
              std::string::npos)
        << second.out;
    // SCAN going down must touch cylinder 0 although the lowest request is 14: 53 + 183 = 236.
    // Turning at 14, as LOOK does, would give 39 + 169 = 208.
    Result down = disk(
        {"-r", "98,183,37,122,14,124,65,67", "--start", "53", "-d", "down", "-p", "scan", "-t"});
    EXPECT_NE(down.out.find("total head movement 236, average seek length 29.50\n"),
              std::string::npos)
        << down.out;
}

TEST(DiskSched, TheWorksheetIsTheTraceWithoutItsAnswers) {
    std::vector<std::string> args = {"-n", "8", "-s", "5", "-p", "c-scan"};
    // Only the last flag differs between the two runs, so the same seed gives both the same
    // requests.
    auto run_with = [&](const char *flag) {
        std::vector<std::string> a = args;
        a.push_back(flag);
        return disk(a);
    };
    Result quiz = run_with("-q"), key = run_with("-t");
    ASSERT_EQ(quiz.status, 0) << quiz.err;
    EXPECT_NE(quiz.out.find("total head movement ____, average seek length ____\n"),
              std::string::npos);
    e2e::Lines q = e2e::lines_of(quiz.out), k = e2e::lines_of(key.out);
    ASSERT_EQ(q.size(), k.size() + 1); // the worksheet starts with the command that made it
    EXPECT_EQ(q[0], "# disk_sched -n 8 -s 5 -p c-scan -q");
    EXPECT_EQ(q[2], k[1]); // the same requests and head
    // The step rows start at index 4, after the command, two lines that include the requests, and
    // the table's header. The last element is left out here; the totals line has its own check
    // above.
    for (size_t i = 4; i + 1 < q.size(); i++) EXPECT_NE(q[i].find("____"), std::string::npos);
}

TEST(DiskSched, RefusalsNameWhatIsWrongWithStatus2) {
    // Each `said` is a fragment looked for in the error output, not the whole message. Requests
    // are numbered from 1, and without -c the disk has 200 cylinders, hence the range 0 to 199.
    const struct {
        std::vector<std::string> args;
        const char *said;
    } cases[] = {
        {{"-r", "10,250"}, "request 2 '250': a cylinder from 0 to 199"},
        {{"-r", "10,x"}, "request 2 'x': a cylinder from 0 to 199"},
        {{"-r", "1", "--start", "200"},
         "invalid value '200' for --start: a cylinder from 0 to 199"},
        {{"-p", "elevator"}, "invalid value 'elevator' for --policy"},
        {{"-d", "left"}, "invalid value 'left' for --direction: up or down"},
        {{"-t"}, "--trace and --quiz show one policy: choose it with -p"},
        {{"-r", "1", "--plain", "x"}, "-r and --plain are two sources of requests"},
        {{"--plain", "/nonexistent"}, "cannot open /nonexistent: No such file or directory"},
        {{"-c", "1"}, "invalid value '1' for --cylinders"},
        {{"-p", "fcfs,elevator"}, "invalid value 'elevator' for --policy"},
    };
    // A line too long for the reader is refused, not read as two requests.
    const std::string dir = e2e::temp_dir();
    e2e::write_file(dir + "/long.txt", "1\n" + std::string(5000, '7') + "\n");
    Result long_line = disk({"--plain", dir + "/long.txt"});
    EXPECT_EQ(long_line.status, 2);
    EXPECT_NE(long_line.err.find("long.txt, line 2: longer than 4096 bytes"), std::string::npos)
        << long_line.err;
    for (const auto &c : cases) {
        Result r = disk(c.args);
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // A refusal must leave standard output empty, so that no half-finished result can be
        // mistaken for an answer.
        EXPECT_EQ(r.out, "") << c.said;
    }
}

// ---- Marking a worksheet ----

// The worksheet of `args` filled in with the answers of the same options' CSV, each blank
// written by `write` (the answer, its step and which of the two it is).
static std::string filled_worksheet(
    const std::vector<std::string> &args, std::function<std::string(const std::string &)> write =
                                              [](const std::string &a) { return a; }) {
    std::vector<std::string> quiz_args = args, csv_args = args;
    quiz_args.push_back("-q");
    csv_args.push_back("--csv");
    const std::string quiz = disk(quiz_args).out, csv = disk(csv_args).out;
    std::vector<std::string> answers;
    for (const std::string &line : e2e::lines_of(csv)) {
        std::vector<std::string> cells;
        for (size_t at = 0; at <= line.size();) {
            size_t comma = std::min(line.find(',', at), line.size());
            cells.push_back(line.substr(at, comma - at));
            at = comma + 1;
        }
        // Step rows have four cells and summary rows three; the second cell tells the headers from
        // the data. The answers come out as cylinder and distance for each step, then total and
        // average, which is the order of the blanks.
        if (cells.size() == 4 && cells[1] != "step")
            answers.insert(answers.end(), {cells[2], cells[3]});
        if (cells.size() == 3 && cells[1] != "total")
            answers.insert(answers.end(), {cells[1], cells[2]});
    }
    std::string text = quiz;
    size_t next = 0;
    // Each search starts again from the beginning and finds the next blank because the one before
    // has been overwritten. So `write` must not return text containing four underscores, or the
    // same place would be filled again.
    for (size_t at; (at = text.find("____")) != std::string::npos;) {
        std::string answer = next < answers.size() ? write(answers[next]) : "";
        next++;
        text.replace(at, 4, answer);
    }
    // Surplus blanks were filled with nothing but still counted, so this catches a worksheet and a
    // CSV that disagree on the number of answers, in either direction.
    EXPECT_EQ(next, answers.size());
    return text;
}

// Saves the worksheet as a file and has the program mark it. With no further arguments the options
// must come from the worksheet's own first line. The tests expect the name returned.txt in error
// messages.
static Result check(const std::string &worksheet, std::vector<std::string> args = {}) {
    const std::string path = e2e::temp_dir() + "/returned.txt";
    e2e::write_file(path, worksheet);
    args.insert(args.begin(), {"--check", path});
    return disk(args);
}

TEST(DiskSched, TheKeyMarksItselfRight) {
    for (int seed = 1; seed <= 12; seed++) {
        // Seeds 1 to 12 taken modulo 6 use each policy twice. The seed is also the number of
        // requests.
        const char *policy =
            std::vector<const char *>{"fcfs", "sstf", "scan", "c-scan", "look", "c-look"}[seed % 6];
        Result r = check(filled_worksheet(
            {"-n", std::to_string(seed), "-s", std::to_string(seed), "-p", policy}));
        EXPECT_EQ(r.status, 0) << r.err << r.out;
        // Two blanks for each request plus the total and the average: seed 3 gives 8 of 8.
        const std::string score =
            std::to_string(2 * seed + 2) + " of " + std::to_string(2 * seed + 2) + " right\n";
        EXPECT_TRUE(r.out.ends_with(score)) << r.out;
    }
}

TEST(DiskSched, EachWrongBlankIsNamedWithWhatWasRight) {
    const std::vector<std::string> args = {"-n", "4", "-s", "5", "-p", "sstf"};
    // Four requests with two blanks each, plus the total and the average.
    const size_t blanks = 10;
    for (size_t wrong = 0; wrong < blanks; wrong++) {
        size_t at = 0;
        std::string written;
        Result r = check(filled_worksheet(args, [&](const std::string &answer) {
            if (at++ != wrong) return answer;
            // The wrong answer is "1", unless that is the right one; then it is "2".
            written = answer == "1" ? "2" : "1";
            return written;
        }));
        // Status 1 means the worksheet was marked and has mistakes; status 2 is kept for one that
        // is refused.
        EXPECT_EQ(r.status, 1) << wrong << r.err;
        EXPECT_NE(r.out.find(": wrong: " + written + ", where "), std::string::npos) << r.out;
        EXPECT_TRUE(r.out.ends_with(std::to_string(blanks - 1) + " of " + std::to_string(blanks) +
                                    " right\n"))
            << r.out;
    }
    // The place: the returned file's line (its first, the command, counted) and the column.
    size_t at = 0;
    Result third = check(filled_worksheet(
        args, [&](const std::string &a) { return at++ == 2 ? std::string("999") : a; }));
    EXPECT_NE(third.out.find("\nline 6, cylinder: wrong: 999, where "), std::string::npos)
        << third.out;
    at = 0;
    Result average = check(filled_worksheet(
        args, [&](const std::string &a) { return at++ == 9 ? std::string("0.5") : a; }));
    EXPECT_NE(average.out.find("\nline 9, average seek length: wrong: 0.5, where "),
              std::string::npos)
        << average.out;
}

TEST(DiskSched, MarkingForgivesTheWritingNotTheAnswer) {
    const std::vector<std::string> args = {"-n", "3", "-s", "2", "-p", "look"};
    // Full-width digits are the bytes EF BC 90 to EF BC 99, so '7' becomes EF BC 97; the
    // full-width stop is EF BC 8E. Other characters stay as they are.
    auto full_width = [](const std::string &answer) {
        std::string wide;
        for (char c : answer)
            wide += c >= '0' && c <= '9' ? std::string("\xef\xbc") + (char)(0x90 + c - '0')
                    : c == '.'           ? std::string("\xef\xbc\x8e")
                                         : std::string(1, c);
        return wide;
    };
    EXPECT_EQ(check(filled_worksheet(args, full_width)).status, 0);
    EXPECT_EQ(
        check(filled_worksheet(args, [](const std::string &a) { return "\t" + a + "  "; })).status,
        0);
    // The average (the eighth answer) with one decimal, rounded; a wrong digit, full-width, not.
    size_t at = 0;
    Result rounded = check(filled_worksheet(args, [&](const std::string &a) {
        if (++at != 8) return a;
        // Dropping the point turns the two-decimal average into hundredths, and adding 5 rounds
        // the tenth half up: 12.34 gives 1239 and "12.3", 12.35 gives 1240 and "12.4". A carry
        // works too, 12.96 becoming "13.0".
        const long long hundredths =
            std::stoll(a.substr(0, a.find('.')) + a.substr(a.find('.') + 1)) + 5;
        return std::to_string(hundredths / 100) + "." + std::to_string(hundredths / 10 % 10);
    }));
    EXPECT_EQ(rounded.status, 0) << rounded.out;
    at = 0;
    // The first cylinder is raised by one and written full-width, so it must fail for its value
    // although its form is accepted.
    Result wrong = check(filled_worksheet(args, [&](const std::string &a) {
        return ++at == 1 ? full_width(std::to_string(std::stoll(a) + 1)) : a;
    }));
    EXPECT_EQ(wrong.status, 1) << wrong.out;
}

TEST(DiskSched, AWorksheetThatIsNotTheOneIsRefusedAtItsLine) {
    const std::vector<std::string> args = {"-n", "4", "-s", "5", "-p", "sstf"};
    std::string sheet = filled_worksheet(args);
    // The options come from the first line; given, they must make the same worksheet.
    EXPECT_EQ(check(sheet, args).status, 0);
    Result other = check(sheet, {"-n", "4", "-s", "6", "-p", "sstf"});
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("returned.txt, line 3: not the worksheet's line: "), std::string::npos)
        << other.err;
    std::string changed = sheet;
    // One capital letter in the table's header is enough for a refusal: only the blanks may differ
    // from the printed sheet. The + 1 steps over the newline that anchors the search to the start
    // of a line.
    changed.replace(changed.find("\nstep") + 1, 4, "Step");
    Result edited = check(changed);
    EXPECT_EQ(edited.status, 2);
    EXPECT_NE(edited.err.find("line 4: not the worksheet's line: "), std::string::npos)
        << edited.err;
    Result lost = check(sheet.substr(0, sheet.rfind("total")));
    EXPECT_NE(lost.err.find("line 9: the worksheet's line is missing"), std::string::npos)
        << lost.err;
    // Without its first line, and with no options given, nothing says which worksheet this was.
    Result headless = check(sheet.substr(sheet.find('\n') + 1));
    EXPECT_EQ(headless.status, 2);
    EXPECT_NE(headless.err.find("line 1: not the command that made the worksheet"),
              std::string::npos)
        << headless.err;
}

TEST(DiskSched, MarksAsCsvForTheTeacherAndWithoutTheKeyForTheStudent) {
    size_t at = 0;
    const std::string sheet =
        filled_worksheet({"-n", "2", "-s", "3", "-p", "fcfs"},
                         [&](const std::string &a) { return at++ == 1 ? std::string("7") : a; });
    Result csv = check(sheet, {"--csv"});
    EXPECT_EQ(csv.status, 1);
    e2e::Lines rows = e2e::lines_of(csv.out);
    // Two requests make 2 * 2 + 2 = 6 blanks, and the header is the seventh row.
    ASSERT_EQ(rows.size(), 7u) << csv.out;
    EXPECT_EQ(rows[0], "line,blank,expected,written,right");
    EXPECT_TRUE(rows[2].starts_with("5,distance,") && rows[2].ends_with(",7,no")) << rows[2];
    Result no_key = check(sheet, {"--no-key"});
    EXPECT_NE(no_key.out.find("line 5, distance: wrong: 7\n"), std::string::npos) << no_key.out;
    // The word "where" leads into the right answer in a normal marking, so its absence shows that
    // nothing is given away.
    EXPECT_EQ(no_key.out.find("where"), std::string::npos);
}
