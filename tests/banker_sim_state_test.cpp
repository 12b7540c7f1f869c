// banker_sim on a state read from a file: the shipped states, random states of every size
// against a model of the algorithm written here, and every refusal of a malformed file.
#include "run.h"
#include "text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

using e2e::Result;
using Table = std::vector<std::vector<long long>>;

// The starting point that a test shares with the program: state_file() turns it into the text
// banker_sim reads, and Model takes a copy and runs the algorithm on that. Row i of the tables is
// process i+1 and column r is one kind of resource. make_state() sets need to max minus
// allocation, entry by entry.
struct BankState {
    int n, m;
    std::vector<long long> available; // slots 0..m-1
    Table max, allocation, need;
};

// Writes n and m, then Available, then n rows of Max, then n rows of Allocation. need is left out
// because it follows from the other two. The one-kind unsafe state used below gives "3 1", "2",
// "10", "4", "9", "5", "2", "4" on eight lines, with a space after each number from the second
// line on.
static std::string state_file(const BankState &s) {
    std::string text = std::to_string(s.n) + " " + std::to_string(s.m) + "\n";
    auto row = [&](const std::vector<long long> &r) {
        for (long long v : r) text += std::to_string(v) + " ";
        text += "\n";
    };
    row(s.available);
    for (auto &r : s.max) row(r);
    for (auto &r : s.allocation) row(r);
    return text;
}

// Takes the number the operator types, counted from 1, so callers that hold a table index pass j +
// 1. Numbers outside the table work too: 0 gives "P0", which the message about a missing process
// needs.
static std::string name(int process) {
    std::string p = std::to_string(process);
    return p.insert(0, 1, 'P');
}

// Puts a space between numbers and none at the end, as the CSV column has it, while the narrated
// lines have a space after each number. {1, 0, 2} gives "1 0 2".
static std::string vector_text(const std::vector<long long> &v) {
    std::string text;
    for (long long x : v) {
        if (!text.empty()) text += ' ';
        text += std::to_string(x);
    }
    return text;
}

// The banker's algorithm as the program narrates it, written from its description, and
// the same run as --csv gives it, a row per step.
struct Model {
    // The model's own copy, which granted requests change. The caller's state stays as it was, so
    // a test can compare the two after the run.
    BankState s;
    std::string out, csv;
    // over[j] is the pass of the last safety check in which process j+1 finished, or 0 if it has
    // not. safe() fills it and sequence() reads it.
    std::vector<int> over;
    explicit Model(BankState state) : s(std::move(state)) {}

    // Title and numbers share one line and an empty line follows. matrix() differs in giving the
    // title a line of its own, with the rows below it.
    void vector_line(const char *name, const std::vector<long long> &v) {
        out += std::string(name) + "向量:";
        for (long long x : v) out += std::to_string(x) + " ";
        out += "\n\n";
    }
    void matrix(const char *name, const Table &t) {
        out += std::string(name) + "矩阵:\n";
        for (auto &r : t) {
            for (long long x : r) out += std::to_string(x) + " ";
            out += "\n";
        }
        out += "\n";
    }
    // Shows s as it stands, so after a tentative move the text holds the state as if the request
    // were granted, even when it is then rolled back.
    void display() {
        out += "当前系统状态:\n";
        vector_line("可用资源", s.available);
        matrix("最大需求", s.max);
        matrix("分配", s.allocation);
        matrix("需求", s.need);
    }
    // Each pass scans from the first process, finishes the first one whose need fits, takes back
    // its allocation and starts again from the top. For the textbook state work begins at 3 3 2:
    // P1 needs 7 4 3 and fails, P2 needs 1 2 2 and fits, work becomes 5 3 2. The passes end with
    // over = {3, 1, 4, 2, 5}. work is a copy, so s is unchanged whatever the answer.
    bool safe() {
        std::vector<long long> work = s.available;
        // Clears the marks of the previous check. After a successful one they are all set, so
        // without this each process would be skipped and the next check would fail in its first
        // pass.
        over.assign(s.n, 0);
        for (int pass = 1; pass <= s.n; pass++) {
            bool progressed = false;
            for (int j = 0; j < s.n && !progressed; j++) {
                // A finished process is passed over without a line of output, so the narration
                // gets shorter from pass to pass.
                if (over[j]) continue;
                bool fits = true;
                // Equal is enough to fit, and the loop stops at the first kind that falls short.
                for (int r = 0; r < s.m && fits; r++) fits = work[r] >= s.need[j][r];
                std::string p = name(j + 1);
                out += "[安全检查][debug]检查" + p +
                       "是否可以获得资源:" + (fits ? "可以\n" : "不可以\n");
                if (!fits) continue;
                // Storing the pass number, not just a flag, is what lets sequence() recover the
                // order later.
                over[j] = pass;
                out += "[安全检查]进程" + p +
                       "已分配资源,并且执行完成,归还资源.\n"
                       "[安全检查]目前可用资源:";
                // The addition happens inside the print: each kind is updated and its new amount
                // written in one step. The CSV row below reads work, so it has to come after this
                // loop.
                for (int r = 0; r < s.m; r++)
                    out += std::to_string(work[r] += s.allocation[j][r]) + " ";
                out += "\n";
                csv += "finishes," + p + "," + vector_text(work) + "\n";
                progressed = true;
            }
            // A pass that finishes nobody leaves work as it was, so another pass would fail in the
            // same way. The processes still marked 0 cannot finish and the state is unsafe.
            if (!progressed) return false;
        }
        return true;
    }
    // Call it only after safe() has returned true, when over holds each of 1 to n once. For k = 1,
    // 2, ... it looks up the process that finished in pass k, so {3, 1, 4, 2, 5} reads back as P2
    // P4 P1 P3 P5.
    void sequence() {
        out += "安全序列为:";
        csv += "safe,,";
        for (int k = 1; k <= s.n; k++)
            for (int j = 0; j < s.n; j++)
                if (over[j] == k) {
                    out += name(j + 1) + " ";
                    // The CSV sequence has spaces between names only, so the first name gets none.
                    // The narrated line above has one after each name.
                    if (k > 1) csv += ' ';
                    csv += name(j + 1);
                }
        out += "\n";
        csv += "\n";
    }
    // p is a table index here, not a process number. sign 1 grants and -1 undoes the same amounts.
    // What leaves available enters allocation, so each kind's total is kept, and allocation plus
    // need stays equal to max. A negative amount with sign 1 hands units back.
    void move(int p, const std::vector<long long> &amounts, int sign) {
        for (int r = 0; r < s.m; r++) {
            s.available[r] -= sign * amounts[r];
            s.allocation[p][r] += sign * amounts[r];
            s.need[p][r] -= sign * amounts[r];
        }
    }
    // The order of the checks decides which outcome is reported: number of the process, need, free
    // units, range, and last the safety check. A request that is beyond both the need and the free
    // units is therefore "beyond-need", not "waits". The request is echoed first, so even a
    // refused process number appears with its amounts.
    void request(int process, const std::vector<long long> &amounts) {
        out += "进程P" + std::to_string(process) + "请求资源:";
        for (long long a : amounts) out += std::to_string(a) + " ";
        out += "\n";
        std::string p = name(process);
        csv += "request," + p + "," + vector_text(amounts) + "\n";
        // Must come before the tables are touched, since process - 1 is used as an index from here
        // on.
        if (process < 1 || process > s.n) {
            out += "[err]请求错误,不存在进程" + p + ",进程编号应为1到" + std::to_string(s.n) + "\n";
            csv += "no-such-process," + p + ",\n";
            return;
        }
        int i = process - 1;
        for (int r = 0; r < s.m; r++)
            if (amounts[r] > s.need[i][r]) {
                out += "[err]请求错误," + p + "进程请求资源数超过其最大需求量\n";
                csv += "beyond-need," + p + ",\n";
                return;
            }
        for (int r = 0; r < s.m; r++)
            if (amounts[r] > s.available[r]) {
                out += "[info]" + p + "进程请求资源数超过当前可用资源,需等待\n";
                csv += "waits," + p + ",\n";
                return;
            }
        // Negative amounts pass both comparisons above and raise available and need while lowering
        // allocation, so the range needs a check of its own. With 3 free, asking for -2147483645
        // would leave 2147483648, one more than 32 bits hold. long long lets the sums be formed
        // before they are judged.
        auto fits = [](long long v) { return v >= INT32_MIN && v <= INT32_MAX; };
        for (int r = 0; r < s.m; r++)
            if (!fits(s.available[r] - amounts[r]) || !fits(s.allocation[i][r] + amounts[r]) ||
                !fits(s.need[i][r] - amounts[r])) {
                out += "[err]请求错误," + p + "进程请求资源数过大,分配后资源数将超出表示范围\n";
                csv += "too-large," + p + ",\n";
                return;
            }
        // The move is made before anything is shown or checked, because display() and safe() both
        // read s.
        move(i, amounts, 1);
        out += "尝试分配后系统状态:\n";
        display();
        if (safe()) {
            out += "[info]" + p + "进程请求资源后系统仍安全,请求成功\n";
            csv += "granted," + p + "," + vector_text(s.available) + "\n";
            sequence();
        } else {
            // safe() worked on a copy, so taking back the same amounts restores all three parts
            // exactly. The rolled-back state is not displayed again.
            move(i, amounts, -1);
            out += "[info]" + p + "进程请求资源将导致系统不安全,请求失败\n";
            csv += "rolled-back," + p + ",\n";
        }
    }
    // The whole run for a list of requests (process, amounts); the operator then ends it.
    std::string run(const std::vector<std::pair<int, std::vector<long long>>> &requests) {
        // Assigning instead of appending starts both transcripts afresh. s is not reset, so a
        // second run on the same model would begin from where the first one left it.
        out = "初始时系统状态:\n";
        csv = "event,process,vector\n";
        display();
        for (int i = 0; i < s.n; i++)
            csv += "need," + name(i + 1) + "," + vector_text(s.need[i]) + "\n";
        // An unsafe start ends the run before the first menu, so the requests passed in have no
        // effect on the text.
        if (!safe()) {
            csv += "unsafe,,\n";
            return out + "系统初始状态不安全\n";
        }
        out += "系统初始状态安全\n";
        sequence();
        int step = 0;
        // Numbers the menus from T1. With k requests k + 1 menus appear, the last of them answered
        // by 0.
        auto banner = [&] {
            out += "----------------T" + std::to_string(++step) +
                   "----------------\n请输入选项(0:退出 1:请求资源):";
        };
        for (auto &[process, amounts] : requests) {
            banner();
            // The two prompts stand back to back because the transcript holds what the program
            // prints and not what the operator types between them.
            out += "请输入进程编号(从1开始): 请输入请求的资源量(共" + std::to_string(s.m) +
                   "种资源): ";
            request(process, amounts);
        }
        banner();
        return out;
    }
};

// Gives the answers that lead the program through the same requests as Model::run(): choice 1, the
// process, its amounts, and a final 0 to quit. P2 asking for 1 0 2 becomes "1 2", "1 0 2" and "0"
// on three lines.
static std::string
operator_input(const std::vector<std::pair<int, std::vector<long long>>> &requests) {
    std::string in;
    for (auto &[process, amounts] : requests) {
        in += "1 " + std::to_string(process) + "\n";
        for (long long a : amounts) in += std::to_string(a) + " ";
        in += "\n";
    }
    return in + "0\n";
}

// With the default input the operator quits at the first menu, so a test of the state alone need
// pass nothing but arguments.
static Result banker(const std::vector<std::string> &args, const std::string &input = "0\n",
                     e2e::Output output = e2e::Output::pipe) {
    e2e::Options options;
    options.args = args;
    options.input = input;
    options.output = output;
    return e2e::run(e2e::program_path("banker_sim"), options);
}

// Returns the path because callers need it twice: as the argument and, for refusals, as part of
// the expected message.
static std::string write_state(const std::string &text) {
    std::string path = e2e::temp_dir() + "/state.txt";
    e2e::write_file(path, text);
    return path;
}

static BankState make_state(int n, int m, const std::vector<long long> &available, const Table &max,
                            const Table &allocation) {
    // max is passed a second time only to give need the right shape. The loop then overwrites each
    // entry: P1 of the textbook has 7 5 3 minus 0 1 0, that is 7 4 3.
    BankState s{n, m, available, max, allocation, max};
    for (int i = 0; i < n; i++)
        for (int r = 0; r < m; r++) s.need[i][r] = max[i][r] - allocation[i][r];
    return s;
}

TEST(BankerState, TheTextbookFileRunsExactlyAsTheBuiltInState) {
    const std::string textbook = EXAMPLES_DIR "/banker/textbook.txt";
    // The second session has a grant to P4, units handed back by P1, the invalid choice 7 and an
    // empty request. The third has process 9, an amount beyond the need, and -2147483647, which
    // would leave 2147483650 free. The fourth stops in the middle of the amounts and the last
    // holds no answer at all.
    const std::string sessions[] = {
        e2e::read_file(EXAMPLES_DIR "/banker/session.txt"),
        "1 4 0 1 1 1 1 -1 0 0 7 1 3 0 0 0 0",
        "1 9 1 1 1 1 2 2147483647 0 0 1 1 -2147483647 0 0 0",
        "1 2 1 0",
        "",
    };
    for (const std::string &input : sessions) {
        Result built_in = banker({}, input), from_file = banker({textbook}, input);
        EXPECT_EQ(from_file.out, built_in.out) << input;
        EXPECT_EQ(from_file.err, built_in.err) << input;
        // Status 0 is expected for the two sessions cut short as well: running out of input is a
        // normal end.
        EXPECT_TRUE(from_file.exited && from_file.status == 0) << input;
    }
}

TEST(BankerState, AFourKindSessionFollowsTheAlgorithm) {
    // Has to hold the same numbers as four_kinds.txt, since the program reads the file and the
    // model this table. The needs come out as 0 0 0 0, 0 7 5 0, 1 0 0 2, 0 0 2 0 and 0 6 4 2.
    BankState s = make_state(
        5, 4, {1, 5, 2, 0}, {{0, 0, 1, 2}, {1, 7, 5, 0}, {2, 3, 5, 6}, {0, 6, 5, 2}, {0, 6, 5, 6}},
        {{0, 0, 1, 2}, {1, 0, 0, 0}, {1, 3, 5, 4}, {0, 6, 3, 2}, {0, 0, 1, 4}});
    // Granted, beyond the need, must wait, no such process, units handed back. (No request
    // from this state, nor from any state one grant away, is unsafe: random states below
    // take that path.)
    const std::vector<std::pair<int, std::vector<long long>>> requests = {
        {2, {0, 4, 2, 0}}, {1, {0, 1, 0, 0}}, {5, {0, 6, 0, 0}},
        {5, {0, 1, 0, 0}}, {6, {0, 0, 0, 0}}, {3, {-1, 0, 0, 0}}};
    Model model(s);
    std::string expected = model.run(requests);
    // Looks at the model's text, not the program's, to prove that the list still reaches these
    // outcomes. Without it a changed request could leave a branch untested while the comparison
    // below went on passing.
    for (const char *outcome : {"请求成功", "最大需求量", "需等待", "不存在进程P6"})
        EXPECT_NE(expected.find(outcome), std::string::npos) << outcome;
    for (e2e::Output output : {e2e::Output::pipe, e2e::Output::terminal}) {
        Result r =
            banker({EXAMPLES_DIR "/banker/four_kinds.txt"}, operator_input(requests), output);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.exited && r.status == 0);
    }
}

TEST(BankerState, AnUnsafeInitialStateEndsTheRun) {
    // The needs are 5, 2 and 5 with 2 free. P2 finishes and makes it 4, which is too little for P1
    // or P3. The request in the input must go unused, so the expected text is that of a run with
    // none. Unsafe is a result here, not an error, hence status 0.
    BankState s = make_state(3, 1, {2}, {{10}, {4}, {9}}, {{5}, {2}, {4}});
    Result r = banker({EXAMPLES_DIR "/banker/unsafe.txt"}, "1 1 1\n0\n");
    EXPECT_EQ(r.out, Model(s).run({}));
    EXPECT_TRUE(r.out.ends_with("系统初始状态不安全\n"));
    EXPECT_TRUE(r.exited && r.status == 0);
}

// A random state, safe or not, whose totals of every kind stay well inside 32 bits.
static BankState random_state(std::mt19937 &random, int n, int m) {
    auto pick = [&](int k) { return (long long)(random() % k); };
    std::vector<long long> available(m);
    Table max(n, std::vector<long long>(m)), allocation = max;
    for (long long &a : available) a = pick(6);
    for (int i = 0; i < n; i++)
        for (int r = 0; r < m; r++) {
            max[i][r] = pick(8);
            // Picks from 0 to max inclusive, so need cannot be negative and the file is not
            // refused for an allocation above its maximum. The + 1 also keeps the divisor above
            // zero when max is 0.
            allocation[i][r] = pick(max[i][r] + 1);
        }
    return make_state(n, m, available, max, allocation);
}

TEST(BankerState, RandomStatesOfEverySizeFollowTheModelAndKeepEveryTotal) {
    // The fixed seed gives the same states and requests in each run of the test, so a failure can
    // be repeated.
    std::mt19937 random(1222);
    auto pick = [&](int k) { return (int)(random() % k); };
    for (int round = 0; round < 150; round++) {
        // One round in ten draws from the full range, up to 64 processes and 16 kinds. The others
        // stay within 8 by 5, where the output is short enough to read.
        int n = 1 + pick(round % 10 == 0 ? 64 : 8), m = 1 + pick(round % 10 == 0 ? 16 : 5);
        BankState s = random_state(random, n, m);
        std::vector<std::pair<int, std::vector<long long>>> requests(pick(8));
        for (auto &[process, amounts] : requests) {
            // Nine times in ten the process exists. Otherwise it is n + 1 or 0, the numbers just
            // outside the range on either side.
            process = pick(10) ? 1 + pick(n) : pick(3) ? n + 1 : 0;
            amounts.resize(m);
            // Mostly 0 to 3, which may be granted, wait or exceed the need. One in five is drawn
            // from -2 to 0, so units are handed back too.
            for (long long &a : amounts) a = pick(5) ? pick(4) : pick(3) - 2;
        }
        Model model(s);
        std::string expected = model.run(requests);
        const std::string path = write_state(state_file(s));
        Result r = banker({path}, operator_input(requests));
        ASSERT_EQ(r.out, expected) << state_file(s) << operator_input(requests);
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        // The same run as rows, step for step, whichever language is asked for.
        Result rows = banker({"--csv", path}, operator_input(requests));
        ASSERT_EQ(rows.out, model.csv) << state_file(s) << operator_input(requests);
        ASSERT_TRUE(rows.exited && rows.status == 0 && rows.err.empty()) << rows.err;
        // Whatever was granted, each kind's units are all still there.
        for (int k = 0; k < m; k++) {
            // before comes from the untouched s and after from the model's copy. The program's
            // text has just been found equal to the model's, so the totals the model keeps are
            // those the program showed.
            long long before = s.available[k], after = model.s.available[k];
            for (int i = 0; i < n; i++)
                before += s.allocation[i][k], after += model.s.allocation[i][k];
            EXPECT_EQ(after, before);
        }
    }
}

TEST(BankerState, TheLargestStateRunsAndOneMoreIsRefused) {
    std::mt19937 random(64);
    BankState largest = random_state(random, 64, 16);
    Result r = banker({write_state(state_file(largest))});
    EXPECT_EQ(r.out, Model(largest).run({}));
    EXPECT_TRUE(r.exited && r.status == 0);

    // Only one of the two sizes is over its limit in each pair, so each limit is tested alone. The
    // message must contain the offending number, 65 or 17, and nothing may reach standard output.
    for (auto [n, m] : {std::pair{65, 16}, std::pair{64, 17}}) {
        Result over = banker({write_state(state_file(random_state(random, n, m)))});
        EXPECT_TRUE(over.exited && over.status == 1) << n << "x" << m;
        EXPECT_NE(over.err.find(std::to_string(n == 65 ? 65 : 17)), std::string::npos) << over.err;
        EXPECT_EQ(over.out, "");
    }
}

// One malformed file with what its message must contain. what labels a failed expectation and is
// not given to the program.
struct Refusal {
    const char *what;
    std::string file;
    std::vector<std::string> named; // each must appear in the one line on standard error
};

TEST(BankerState, EveryMalformedFileIsRefusedNamingTheLine) {
    const std::string tables = "3 3 2\n7 5 3\n3 2 2\n9 0 2\n2 2 2\n4 3 3\n"
                               "0 1 0\n2 0 0\n3 0 2\n2 1 1\n0 0 2\n";
    const Refusal cases[] = {
        {"a token that is no number", "5 3\n3 x3 2\n", {"第2行", "\"x3\""}},
        {"beyond 32 bits", "5 3\n2147483648 3 2\n", {"第2行", "\"2147483648\""}},
        {"bytes escaped", "5 3\n3 \x1b[31m\xff\x01 2\n", {"第2行", "\"\\x1b[31m\\xff\\x01\""}},
        {"no processes", "0 3\n", {"第1行", "进程数0"}},
        {"too many processes", "65 3\n", {"第1行", "进程数65", "1到64"}},
        {"no kinds", "5 0\n", {"第1行", "资源种类数0"}},
        {"too many kinds", "5\n17\n", {"第2行", "资源种类数17", "1到16"}},
        {"a negative entry", "5 3\n3 -3 2\n", {"第2行", "可用资源", "-3"}},
        {"a negative Max", "5 3\n3 3 2\n7 5 3\n3 -2 2\n", {"第4行", "最大需求", "P2"}},
        {"allocation above max",
         "5 3\n" + tables.substr(0, tables.size() - 6) + "0 0 4\n",
         {"第12行", "P5", "4", "3"}},
        {"Available short", "5 3\n3 3", {"第2行", "可用资源向量"}},
        {"Max short", "5 3\n3 3 2\n7 5 3\n", {"第3行", "最大需求矩阵"}},
        {"Allocation short", "5 3\n" + tables.substr(0, tables.size() - 6), {"分配矩阵"}},
        {"numbers left over", "5 3\n" + tables + "# done\n\n7\n", {"第15行", "\"7\""}},
        {"an empty file", "", {"第1行", "进程数"}},
        {"totals past 32 bits", "2 1\n2147483647\n1\n1\n0\n1\n", {"第6行", "第1种资源", "总数"}},
    };
    for (const Refusal &c : cases) {
        std::string path = write_state(c.file);
        Result r = banker({path});
        EXPECT_TRUE(r.exited && r.status == 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_TRUE(r.err.starts_with("[err]状态文件" + path)) << c.what << ": " << r.err;
        // One newline in all means one line of message, even when the bad token holds control
        // bytes.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        for (const std::string &part : c.named)
            EXPECT_NE(r.err.find(part), std::string::npos) << c.what << ": " << r.err;
    }
    Result missing = banker({"/nonexistent/state.txt"});
    EXPECT_TRUE(missing.exited && missing.status == 1);
    EXPECT_NE(missing.err.find("没有那个文件或目录"), std::string::npos) << missing.err;
    // A name from the command line is shown as safely as a bad token.
    Result escaped = banker({"\x1b[31m"});
    EXPECT_EQ(escaped.err, "[err]无法打开状态文件\\x1b[31m: 没有那个文件或目录\n");
    // The escape byte is now in the name of a file that exists and opens, so the message about its
    // contents has to escape the path as well.
    std::string dir = e2e::temp_dir();
    e2e::write_file(dir + "/\x1b[31m.txt", "0 3\n");
    Result malformed = banker({dir + "/\x1b[31m.txt"});
    EXPECT_TRUE(malformed.err.starts_with("[err]状态文件" + dir + "/\\x1b[31m.txt第1行"))
        << malformed.err;
    Result directory = banker({e2e::temp_dir()});
    EXPECT_TRUE(directory.exited && directory.status == 1);
    EXPECT_NE(directory.err.find("是一个目录"), std::string::npos) << directory.err;
}

TEST(BankerState, CommentsWrappedRowsCrlfAndAByteOrderMarkAreAccepted) {
    const std::string plain = e2e::read_file(EXAMPLES_DIR "/banker/textbook.txt");
    std::string crlf;
    for (char c : plain) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The third variant has all 35 numbers on one line. The fourth breaks rows anywhere, puts #
    // straight after a number and ends without a newline. Numbers are thus taken in order,
    // wherever the lines end.
    const std::string variants[] = {
        "\xEF\xBB\xBF" + plain, crlf,
        "5 3 3 3 2 7 5 3 3 2 2 9 0 2 2 2 2 4 3 3 0 1 0 2 0 0 3 0 2 2 1 1 0 0 2",
        "5#n\n3 3#avail\n3 2 7 5 3 3 2 2 9 0 2 2 2 2 4\n3 3 0 1 0 2 0 0 3 0 2 2 1 1 0 0\n2#end"};
    // The run on the built-in state serves as the expected text, since the textbook file describes
    // that same state.
    const std::string expected = banker({}).out;
    for (const std::string &text : variants) {
        Result r = banker({write_state(text)});
        EXPECT_EQ(r.out, expected) << text;
        EXPECT_TRUE(r.exited && r.status == 0) << r.err;
    }
}

TEST(BankerState, OptionsAndArguments) {
    Result help = banker({"--help"});
    EXPECT_TRUE(help.exited && help.status == 0);
    EXPECT_TRUE(help.out.starts_with("用法: banker_sim")) << help.out;
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"-x"}, {"--colour"}, {EXAMPLES_DIR "/banker/textbook.txt", "extra"}}) {
        // Misuse of the command line gives status 2, which sets it apart from the 1 of a state
        // file that is refused.
        Result r = banker(args);
        EXPECT_TRUE(r.exited && r.status == 2) << args[0];
        EXPECT_EQ(r.out, "");
        // The message is searched for the option without its dashes: what follows the last '-' is
        // "x" for "-x" and "colour" for "--colour".
        std::string named =
            args.back() == "extra" ? "extra" : args[0].substr(args[0].rfind('-') + 1);
        EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
    }
}

// A file without end, or one line without end, is refused at the first thing that makes
// it invalid, holding no more than a valid file needs: never read whole.
TEST(BankerState, AnEndlessFileIsRefusedAtItsFirstFault) {
    const std::string dir = e2e::temp_dir();
    // The first line is 6 + 5000 characters, over the limit of 4096 bytes. The one in long_valid
    // is 4006 and passes. Both files describe the same valid state, so length alone decides.
    e2e::write_file(dir + "/comment", "1 1 # " + std::string(5000, 'x') + "\n1\n1\n0\n");
    e2e::write_file(dir + "/long_valid", "1 1 # " + std::string(4000, 'x') + "\n1\n1\n0\n");
    const struct {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string err; // what standard error starts with
    } cases[] = {
        {{"/dev/zero"}, "0\n", 1, "[err]状态文件/dev/zero第1行: \"\\x00\\x00"},
        {{"--detect", "/dev/zero"}, "", 1, "[err]状态文件/dev/zero第1行: \"\\x00\\x00"},
        {{"--detect", "/dev/urandom"}, "", 1, "[err]状态文件/dev/urandom第1行: "},
        {{dir + "/comment"},
         "0\n",
         1,
         std::string("[err]状态文件") + dir + "/comment第1行: 这一行超过4096字节\n"},
        {{dir + "/long_valid"}, "0\n", 0, ""},
    };
    for (const auto &c : cases) {
        e2e::Options options;
        options.args = c.args;
        options.input = c.input;
#ifndef SANITIZED // the sanitizers' shadow memory takes more address space than that
        // 200 MiB of address space: a program that tried to hold an endless file would fail here
        // instead of using up the machine's memory.
        options.address_limit_kib = 200 * 1024;
#endif
        options.timeout = 10;
        Result r = e2e::run(e2e::program_path("banker_sim"), options);
        EXPECT_LT(r.max_rss_kib, 150 * 1024); // never the file whole
        EXPECT_TRUE(r.exited && r.status == c.status) << c.args.back() << ": " << r.err;
        EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
        // The message must also come to its end with the reason, so the endless token cannot have
        // been quoted whole.
        if (c.args.back().starts_with("/dev/")) {
            EXPECT_TRUE(r.err.ends_with("\"不是32位有符号十进制整数\n")) << r.err;
        }
    }
    // The operator's answers, endless, are refused at the first as well.
    e2e::Options options;
    // No state file is named, so the built-in state is used and the endless zero bytes arrive as
    // the answer to the first menu.
    options.input_file = "/dev/zero";
#ifndef SANITIZED
    options.address_limit_kib = 200 * 1024;
#endif
    options.timeout = 10;
    Result answers = e2e::run(e2e::program_path("banker_sim"), options);
    EXPECT_LT(answers.max_rss_kib, 150 * 1024);
    EXPECT_TRUE(answers.exited && answers.status == 1) << answers.err;
    EXPECT_TRUE(answers.err.starts_with("[err]输入\"\\x00\\x00")) << answers.err;
}

// ---- Marking a student's answers ----

static Result check(const std::string &answers, const std::vector<std::string> &more,
                    const std::string &input = "0\n") {
    const std::string path = e2e::temp_dir() + "/answers.txt";
    e2e::write_file(path, answers);
    // more holds what follows the answers on the command line, such as the state file or another
    // option.
    std::vector<std::string> args = {"--check", path};
    args.insert(args.end(), more.begin(), more.end());
    return banker(args, input);
}

// The answers the model's run gives: the verdict, its safe sequence, a word per request.
static std::string answers_of_run(const std::string &csv) {
    std::string answers;
    for (const std::string &row : e2e::lines_of(csv)) {
        const std::string event = row.substr(0, row.find(','));
        if (event == "unsafe") answers += "unsafe\n";
        // Each granted request adds a "safe" row of its own. Only the first belongs to the initial
        // state, and it comes before any request's outcome, so an empty answers string picks it
        // out. The sequence is what follows the row's last comma.
        if (event == "safe" && answers.empty())
            answers += "safe\n" + row.substr(row.rfind(',') + 1) + "\n";
        // The CSV events and the words of an answer differ: a request that was rolled back is
        // answered "unsafe", and both a missing process and amounts out of range are "invalid".
        // Rows such as "need" or "finishes" match nothing and ask for no answer.
        const std::pair<const char *, const char *> words[] = {
            {"granted", "granted"},         {"waits", "waits"},
            {"rolled-back", "unsafe"},      {"beyond-need", "beyond"},
            {"no-such-process", "invalid"}, {"too-large", "invalid"}};
        for (const auto &[name, word] : words)
            if (event == name) answers.append(word).append("\n");
    }
    return answers;
}

TEST(BankerMarking, TheRunsOwnAnswersMarkRightOnRandomStates) {
    std::mt19937 random(51);
    auto pick = [&](int k) { return (int)(random() % k); };
    for (int round = 0; round < 40; round++) {
        int n = 1 + pick(6), m = 1 + pick(4);
        BankState s = random_state(random, n, m);
        std::vector<std::pair<int, std::vector<long long>>> requests(pick(6));
        for (auto &[process, amounts] : requests) {
            // Processes exist and amounts are 0 to 2, so the outcomes here are granted, waits,
            // beyond and unsafe.
            process = 1 + pick(n);
            amounts.resize(m);
            for (long long &a : amounts) a = pick(3);
        }
        Model model(s);
        // Run for its CSV rows; the narrated text it returns is not needed.
        model.run(requests);
        const std::string path = write_state(state_file(s));
        Result r = check(answers_of_run(model.csv), {path}, operator_input(requests));
        EXPECT_EQ(r.status, 0) << state_file(s) << answers_of_run(model.csv) << r.out << r.err;
        EXPECT_EQ(r.out.find("错"), std::string::npos) << r.out;
    }
}

// The textbook's state (safe: P2 P4 P1 P3 P5) and three requests: P2 asks 1 0 2 (granted),
// P5 3 3 0 (waits: 3 3 0 is more than what is left), P1 0 2 0 (unsafe).
TEST(BankerMarking, AnySafeSequenceIsRightAndEachWrongAnswerIsNamed) {
    const std::string textbook = EXAMPLES_DIR "/banker/textbook.txt";
    const std::string requests = "1 2\n1 0 2\n1 5\n3 3 0\n1 1\n0 2 0\n0\n";
    // Another safe order, in the other language's words, with comments and commas.
    Result other =
        check("# my answers\n安全\n2, 4, 5, 1, 3\n批准 # P2\n等待\n不安全\n", {textbook}, requests);
    EXPECT_EQ(other.status, 0) << other.out << other.err;
    // The five blanks are the verdict, the sequence and the three requests. 2 4 5 1 3 is safe:
    // after P2 and P4 there are 7 4 3 free, P5 needs 4 3 1 and leaves 7 4 5, and P1 needs 7 4 3.
    EXPECT_TRUE(other.out.ends_with("对了 5 个，共 5 个空\n")) << other.out;
    Result wrong = check("safe\nP1 P2 P3 P4 P5\ngranted\ngranted\n", {textbook}, requests);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.out.find("第 2 行、安全序列：错：P1 P2 P3 P4 P5，正确的是 P2 P4 P1 P3 P5"),
              std::string::npos)
        << wrong.out;
    EXPECT_NE(wrong.out.find("第 4 行、请求 2（P5: 3 3 0）：错：granted，正确的是 等待"),
              std::string::npos)
        << wrong.out;
    EXPECT_NE(wrong.out.find("第 5 行、请求 3（P1: 0 2 0）：错：（什么也没写），正确的是 不安全"),
              std::string::npos)
        << wrong.out;
    // A process twice, or left out, is no sequence.
    for (const char *sequence : {"P2 P4 P2 P3 P5", "P2 P4 P1 P3", "P2 P4 P1 P3 P5 P6"})
        EXPECT_EQ(check(std::string("safe\n") + sequence + "\n", {textbook}).status, 1) << sequence;
    // In English, and as CSV without the key.
    e2e::Options english;
    english.env = {"OS_EXPERIMENTS_LANG=en"};
    const std::string path = e2e::temp_dir() + "/answers.txt";
    e2e::write_file(path, "unsafe\n");
    english.args = {"--check", path, "--csv", "--no-key", textbook};
    english.input = "0\n";
    Result csv = e2e::run(e2e::program_path("banker_sim"), english);
    // --no-key leaves the expected column empty but still tells right from wrong. No request is
    // made, so there are two blanks, and the sequence nobody wrote counts as wrong.
    EXPECT_EQ(csv.out, "line,blank,expected,written,right\n1,safe or unsafe,,unsafe,no\n"
                       "2,safe sequence,,,no\n");
    EXPECT_EQ(csv.status, 1);
}

TEST(BankerMarking, AnswersThatCannotBeMarkedAreRefused) {
    // An unsafe start has neither sequence nor requests, so the verdict is the one blank and a
    // second line answers nothing. Status 2 says the answers could not be marked, while 1 means
    // that some were wrong.
    const std::string unsafe = EXAMPLES_DIR "/banker/unsafe.txt";
    EXPECT_EQ(check("unsafe\n", {unsafe}).status, 0);
    Result extra = check("unsafe\ngranted\n", {unsafe});
    EXPECT_EQ(extra.status, 2);
    EXPECT_NE(extra.err.find("第 2 行"), std::string::npos) << extra.err;
    EXPECT_EQ(check("safe\n", {"--detect"}).status, 2);
    EXPECT_EQ(banker({"--no-key"}).status, 2);
    Result missing = banker({"--check", "/nonexistent/answers.txt"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("/nonexistent/answers.txt"), std::string::npos) << missing.err;
}
