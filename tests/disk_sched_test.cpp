// disk_sched against a model written here that moves the head one cylinder at a time and
// serves what it passes, as each policy's rule says, on random requests in both directions
// with and without the jump counted; the textbooks' two examples as they print them; and
// refusals.
#include "run.h"
#include "text.h"

#include "../common/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using e2e::Result;

static Result disk(const std::vector<std::string> &args) {
    e2e::Options options;
    options.args = args;
    return e2e::run(e2e::program_path("disk_sched"), options);
}

struct served {
    long long cylinder, distance;
};

// The model: the head steps a cylinder at a time; `moved` counts every step (and a jump,
// when it is counted), and a request is served when the head stands on it.
static std::vector<served> model(const std::string &policy, std::vector<long long> requests,
                                 long long cylinders, long long head, bool up, bool count_jumps) {
    std::vector<served> out;
    long long moved = 0;
    auto serve_here = [&] {
        for (size_t k = 0; k < requests.size();)
            if (requests[k] == head) {
                out.push_back({head, moved});
                moved = 0;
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
    if (policy == "SSTF") {
        while (!requests.empty()) {
            long long best = -1;
            for (long long r : requests) {
                long long d = std::abs(r - head), b = best < 0 ? -1 : std::abs(best - head);
                if (best < 0 || d < b || (d == b && (up ? r > head : r < head))) best = r;
            }
            if (best != head) up = best > head;
            out.push_back({best, std::abs(best - head)});
            head = best;
            requests.erase(std::find(requests.begin(), requests.end(), best));
        }
        return out;
    }
    const bool circular = policy == "C-SCAN" || policy == "C-LOOK";
    const bool to_the_end = policy == "SCAN" || policy == "C-SCAN";
    const long long edge = up ? cylinders - 1 : 0, other_edge = up ? 0 : cylinders - 1;
    serve_here();
    while (!requests.empty()) {
        bool any_ahead = false;
        for (long long r : requests) any_ahead |= up ? r > head : r < head;
        if (!any_ahead && (!to_the_end || head == edge)) {
            if (circular) { // jump
                long long to = other_edge;
                if (!to_the_end)
                    to = up ? *std::min_element(requests.begin(), requests.end())
                            : *std::max_element(requests.begin(), requests.end());
                if (count_jumps) moved += std::abs(head - to);
                head = to;
            } else {
                up = !up;
            }
            serve_here();
            continue;
        }
        head += up ? 1 : -1;
        moved++;
        serve_here();
    }
    return out;
}

static std::vector<std::string> program_rows(const std::string &csv, const std::string &policy) {
    std::vector<std::string> rows;
    for (const std::string &line : e2e::lines_of(csv)) {
        if (line.empty()) break; // the summary follows
        if (line.starts_with(policy + ",")) rows.push_back(line.substr(policy.size() + 1));
    }
    return rows;
}

TEST(DiskSched, EveryPolicyMovesAsTheCylinderByCylinderModelDoes) {
    uint64_t draw = 21;
    for (int round = 0; round < 150; round++) {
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
    Result down = disk(
        {"-r", "98,183,37,122,14,124,65,67", "--start", "53", "-d", "down", "-p", "scan", "-t"});
    EXPECT_NE(down.out.find("total head movement 236, average seek length 29.50\n"),
              std::string::npos)
        << down.out;
}

TEST(DiskSched, TheWorksheetIsTheTraceWithoutItsAnswers) {
    std::vector<std::string> args = {"-n", "8", "-s", "5", "-p", "c-scan"};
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
    ASSERT_EQ(q.size(), k.size());
    EXPECT_EQ(q[1], k[1]); // the same requests and head
    for (size_t i = 3; i + 1 < q.size(); i++) EXPECT_NE(q[i].find("____"), std::string::npos);
}

TEST(DiskSched, RefusalsNameWhatIsWrongWithStatus2) {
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
        EXPECT_EQ(r.out, "") << c.said;
    }
}
