// banker_sim driven by scripted operator sessions, compared byte for byte.
#include "run.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <sstream>

using e2e::Result;
using Row = std::array<int, 3>;

// What a request can change, in the fixed size of the built-in state: five processes and three
// kinds. The maximum demand is not in here because a grant moves units from need to allocation and
// leaves their sum alone. Functions that show a State take that table from max_demand.
struct State {
    Row available;
    std::array<Row, 5> allocation, need;
};

const Row max_demand[5] = {{7, 5, 3}, {3, 2, 2}, {9, 0, 2}, {2, 2, 2}, {4, 3, 3}};
// The needs are max_demand minus allocation: for P1, 7 5 3 minus 0 1 0 is 7 4 3. The constants
// further down are computed from this one at start-up in the order they are written, so it must
// stay above them.
const State initial = {{3, 3, 2},
                       {{{0, 1, 0}, {2, 0, 0}, {3, 0, 2}, {2, 1, 1}, {0, 0, 2}}},
                       {{{7, 4, 3}, {1, 2, 2}, {6, 0, 0}, {0, 1, 1}, {4, 3, 1}}}};

// Each number is followed by a space, the last one too, because the program's lines end that way
// and the comparison is by bytes.
static std::string values(const Row &row) {
    std::string s;
    for (int v : row) s += std::to_string(v) + " ";
    return s;
}

// Gives the text of a full state display, with the empty line that closes it. The same text serves
// for the tentative states after a request.
static std::string display(const State &s) {
    std::string out = "当前系统状态:\n可用资源向量:" + values(s.available) + "\n\n最大需求矩阵:\n";
    for (const Row &row : max_demand) out += values(row) + "\n";
    out += "\n分配矩阵:\n";
    for (const Row &row : s.allocation) out += values(row) + "\n";
    out += "\n需求矩阵:\n";
    for (const Row &row : s.need) out += values(row) + "\n";
    return out + "\n";
}

// A safety-check trace in short: "3-" P3 does not fit, "3+ 9 3 4" P3 fits, finishes and
// leaves those free units; "/" only separates the passes for the reader.
static std::string trace(const std::string &steps) {
    std::istringstream in(steps);
    std::string out, step;
    while (in >> step) {
        if (step == "/") continue;
        // Everything before the last character is the process number and the last character is the
        // verdict.
        std::string p = step.substr(0, step.size() - 1);
        if (step.back() == '-') {
            out += "[安全检查][debug]检查P" + p + "是否可以获得资源:不可以\n";
            continue;
        }
        out += "[安全检查][debug]检查P" + p + "是否可以获得资源:可以\n";
        out += "[安全检查]进程P" + p + "已分配资源,并且执行完成,归还资源.\n[安全检查]目前可用资源:";
        // Takes the next three tokens from the same stream as the free units. They are copied as
        // text and not converted, so a trace may hold amounts beyond int, such as 2147483648.
        for (int r = 0; r < 3 && in >> step; r++) out += step + " ";
        out += "\n";
    }
    return out;
}

// Ends without a newline, since the program stops there for an answer and whatever it prints next
// follows on the same line.
static std::string menu(int step) {
    return "----------------T" + std::to_string(step) +
           "----------------\n请输入选项(0:退出 1:请求资源):";
}
// Covers both prompts and the program's echo of the request. The echo comes before any check, so
// this opens the expected text for refused requests too.
static std::string ask(int p, const Row &amounts) {
    return "请输入进程编号(从1开始): 请输入请求的资源量(共3种资源): 进程P" + std::to_string(p) +
           "请求资源:" + values(amounts) + "\n";
}
static std::string tentative(const State &s) {
    return "尝试分配后系统状态:\n" + display(s);
}
// sequence is pasted in as given and needs its space after the last name, as in "P2 P4 P1 P3 P5 ".
static std::string granted(int p, const std::string &sequence) {
    return "[info]P" + std::to_string(p) +
           "进程请求资源后系统仍安全,请求成功\n安全序列为:" + sequence + "\n";
}
static std::string waits(int p) {
    return "[info]P" + std::to_string(p) + "进程请求资源数超过当前可用资源,需等待\n";
}
static std::string unsafe(int p) {
    return "[info]P" + std::to_string(p) + "进程请求资源将导致系统不安全,请求失败\n";
}
static std::string beyond_need(int p) {
    return "[err]请求错误,P" + std::to_string(p) + "进程请求资源数超过其最大需求量\n";
}

// The check of the initial state, and also that after P2 is granted 1 0 2: P2 then finishes from 2
// 3 0 and returns 3 0 2, which again makes 5 3 2, and the rest is the same.
const std::string initial_trace =
    trace("1- 2+ 5 3 2 / 1- 3- 4+ 7 4 3 / 1+ 7 5 3 / 3+ 10 5 5 / 5+ 10 5 7");

// What a run prints before the first menu. It is spelled out in full and not built with display()
// and trace(), so a slip in those helpers cannot go unnoticed here.
const std::string start_of_run = "初始时系统状态:\n"
                                 "当前系统状态:\n"
                                 "可用资源向量:3 3 2 \n"
                                 "\n"
                                 "最大需求矩阵:\n7 5 3 \n3 2 2 \n9 0 2 \n2 2 2 \n4 3 3 \n\n"
                                 "分配矩阵:\n0 1 0 \n2 0 0 \n3 0 2 \n2 1 1 \n0 0 2 \n\n"
                                 "需求矩阵:\n7 4 3 \n1 2 2 \n6 0 0 \n0 1 1 \n4 3 1 \n\n"
                                 "[安全检查][debug]检查P1是否可以获得资源:不可以\n"
                                 "[安全检查][debug]检查P2是否可以获得资源:可以\n"
                                 "[安全检查]进程P2已分配资源,并且执行完成,归还资源.\n"
                                 "[安全检查]目前可用资源:5 3 2 \n"
                                 "[安全检查][debug]检查P1是否可以获得资源:不可以\n"
                                 "[安全检查][debug]检查P3是否可以获得资源:不可以\n"
                                 "[安全检查][debug]检查P4是否可以获得资源:可以\n"
                                 "[安全检查]进程P4已分配资源,并且执行完成,归还资源.\n"
                                 "[安全检查]目前可用资源:7 4 3 \n"
                                 "[安全检查][debug]检查P1是否可以获得资源:可以\n"
                                 "[安全检查]进程P1已分配资源,并且执行完成,归还资源.\n"
                                 "[安全检查]目前可用资源:7 5 3 \n"
                                 "[安全检查][debug]检查P3是否可以获得资源:可以\n"
                                 "[安全检查]进程P3已分配资源,并且执行完成,归还资源.\n"
                                 "[安全检查]目前可用资源:10 5 5 \n"
                                 "[安全检查][debug]检查P5是否可以获得资源:可以\n"
                                 "[安全检查]进程P5已分配资源,并且执行完成,归还资源.\n"
                                 "[安全检查]目前可用资源:10 5 7 \n"
                                 "系统初始状态安全\n"
                                 "安全序列为:P2 P4 P1 P3 P5 \n";

// Passes no arguments, so the program starts from its built-in state.
static Result banker(const std::string &input, e2e::Output output = e2e::Output::pipe) {
    e2e::Options options;
    options.input = input;
    options.output = output;
    return e2e::run(e2e::program_path("banker_sim"), options);
}

// One scripted session. err and status have defaults, so a session that ends normally gives just
// its label, its input and its output.
struct Transcript {
    const char *what;
    std::string input;
    std::string after_start; // everything after the start of the run
    std::string err = "";
    int status = 0; // a refused answer ends the run with 1
};

// `s` after process p's request: the free units and p's allocation and need rows.
static State after_request(State s, int p, const Row &available, const Row &allocation,
                           const Row &need) {
    // s is a copy, so the state passed in keeps its rows. The new rows are taken as given and not
    // worked out from the amounts.
    s.available = available;
    s.allocation[p - 1] = allocation;
    s.need[p - 1] = need;
    return s;
}

// P2 takes 1 0 2: free 3 3 2 becomes 2 3 0, its allocation 2 0 0 becomes 3 0 2 and its need 1 2 2
// becomes 0 2 0. In the next line P4 takes 0 1 1 and has no need left.
const State after_p2_request = after_request(initial, 2, {2, 3, 0}, {3, 0, 2}, {0, 2, 0});
const State after_p4_request = after_request(initial, 4, {3, 2, 1}, {2, 2, 2}, {0, 0, 0});

// With 3 2 1 free, P1, P2 and P3 do not fit, but P4 needs nothing. It finishes first and brings
// the free units to 5 4 3, enough for P2.
const char *const p4_first = "1- 2- 3- 4+ 5 4 3 / 1- 2+ 7 4 3 / 1+ 7 5 3 / 3+ 10 5 5 / 5+ 10 5 7";

// The second entry is used by index in later tests and must keep its place. Input that just ends
// gives status 0 with no message, while a bad token gives 1. Amounts near the limit are exact: P1
// asking for -2147483640 brings its need of 7 to 2147483647, the largest 32-bit value, and is
// granted. The check that follows then counts up to 2147483650 free units.
const Transcript transcripts[] = {
    {"quit at once", "0\n", menu(1)},
    {"grant, wait, then an unsafe request rolled back",
     "1\n2\n1 0 2\n1\n5\n3 3 0\n1\n1\n0 2 0\n1 3 0 0 0\n0\n",
     menu(1) + ask(2, {1, 0, 2}) + tentative(after_p2_request) + initial_trace +
         granted(2, "P2 P4 P1 P3 P5 ") + menu(2) + ask(5, {3, 3, 0}) + waits(5) + menu(3) +
         ask(1, {0, 2, 0}) +
         tentative(after_request(after_p2_request, 1, {2, 1, 0}, {0, 3, 0}, {7, 2, 3})) +
         trace("1- 2- 3- 4- 5-") + unsafe(1) + menu(4) +
         // An empty request shows that the rollback restored the state exactly.
         ask(3, {0, 0, 0}) + tentative(after_p2_request) + initial_trace +
         granted(3, "P2 P4 P1 P3 P5 ") + menu(5)},
    {"beyond the remaining need", "1 1 8 0 0 1 1 7 5 3 0",
     menu(1) + ask(1, {8, 0, 0}) + beyond_need(1) + menu(2) + ask(1, {7, 5, 3}) + beyond_need(1) +
         menu(3)},
    {"an empty request changes nothing", "1 3 0 0 0 0",
     menu(1) + ask(3, {0, 0, 0}) + tentative(initial) + initial_trace +
         granted(3, "P2 P4 P1 P3 P5 ") + menu(2)},
    {"a zero need fits at once, and the grant stays", "1 4 0 1 1 1 5 0 0 0 0",
     menu(1) + ask(4, {0, 1, 1}) + tentative(after_p4_request) + trace(p4_first) +
         granted(4, "P4 P2 P1 P3 P5 ") + menu(2) + ask(5, {0, 0, 0}) + tentative(after_p4_request) +
         trace(p4_first) + granted(5, "P4 P2 P1 P3 P5 ") + menu(3)},
    {"a negative amount", "1 1 -1 0 0 0",
     menu(1) + ask(1, {-1, 0, 0}) +
         tentative(after_request(initial, 1, {4, 3, 2}, {-1, 1, 0}, {8, 4, 3})) +
         trace("1- 2+ 6 3 2 / 1- 3+ 9 3 4 / 1- 4+ 11 4 5 / 1+ 10 5 5 / 5+ 10 5 7") +
         granted(1, "P2 P3 P4 P1 P5 ") + menu(2)},
    {"an invalid choice", "7\n0\n", menu(1) + "无效选项,请重新输入\n" + menu(2)},
    {"a negative choice", "-1 0", menu(1) + "无效选项,请重新输入\n" + menu(2)},
    {"end of input at the menu", "", menu(1)},
    {"end of input at the process number", "1", menu(1) + "请输入进程编号(从1开始): "},
    {"end of input in the middle of the amounts", "1 2 1 0",
     menu(1) + "请输入进程编号(从1开始): 请输入请求的资源量(共3种资源): "},
    {"a token that is not a number", "1 2 1 x 2 0",
     menu(1) + "请输入进程编号(从1开始): 请输入请求的资源量(共3种资源): ",
     "[err]输入\"x\"不是32位有符号十进制整数,运行结束\n", 1},
    {"a number beyond 32 bits", "2147483648", menu(1),
     "[err]输入\"2147483648\"不是32位有符号十进制整数,运行结束\n", 1},
    {"a number of 32 characters is read as %d reads it",
     "00000000000000000000000000000001 3 0 0 0 0",
     menu(1) + ask(3, {0, 0, 0}) + tentative(initial) + initial_trace +
         granted(3, "P2 P4 P1 P3 P5 ") + menu(2)},
    {"a long bad token is shown cut", std::string(40, '9'), menu(1),
     "[err]输入\"" + std::string(31, '9') + "...\"不是32位有符号十进制整数,运行结束\n", 1},
    {"a doubled sign", "+-1", menu(1), "[err]输入\"+-1\"不是32位有符号十进制整数,运行结束\n", 1},
    {"processes outside 1..5 are refused, the amounts still read",
     "1 0 1 0 2 1 6 0 0 0 1 -2147483648 0 0 0 1 3 0 0 0 0",
     menu(1) + ask(0, {1, 0, 2}) + "[err]请求错误,不存在进程P0,进程编号应为1到5\n" + menu(2) +
         ask(6, {0, 0, 0}) + "[err]请求错误,不存在进程P6,进程编号应为1到5\n" + menu(3) +
         ask(-2147483648, {0, 0, 0}) + "[err]请求错误,不存在进程P-2147483648,进程编号应为1到5\n" +
         menu(4) + ask(3, {0, 0, 0}) + tentative(initial) + initial_trace +
         granted(3, "P2 P4 P1 P3 P5 ") + menu(5)},
    {"amounts that would leave the 32-bit range are refused",
     "1 1 -2147483648 0 0 1 1 -2147483645 0 0 1 1 -2147483644 0 0 1 3 0 0 0 0",
     menu(1) + ask(1, {-2147483647 - 1, 0, 0}) +
         "[err]请求错误,P1进程请求资源数过大,分配后资源数将超出表示范围\n" + menu(2) +
         ask(1, {-2147483645, 0, 0}) +
         "[err]请求错误,P1进程请求资源数过大,分配后资源数将超出表示范围\n" + menu(3) +
         ask(1, {-2147483644, 0, 0}) +
         "[err]请求错误,P1进程请求资源数过大,分配后资源数将超出表示范围\n" + menu(4) +
         ask(3, {0, 0, 0}) + tentative(initial) + initial_trace + granted(3, "P2 P4 P1 P3 P5 ") +
         menu(5)},
    {"free units past 32 bits during the check", "1 1 -2147483640 0 0 0",
     menu(1) + ask(1, {-2147483640, 0, 0}) +
         tentative(after_request(initial, 1, {2147483643, 3, 2}, {-2147483640, 1, 0},
                                 {2147483647, 4, 3})) +
         trace("1- 2+ 2147483645 3 2 / 1- 3+ 2147483648 3 4 / 1- 4+ 2147483650 4 5 / "
               "1+ 10 5 5 / 5+ 10 5 7") +
         granted(1, "P2 P3 P4 P1 P5 ") + menu(2)},
};

TEST(Banker, TranscriptsByteForByte) {
    for (const Transcript &t : transcripts) {
        Result r = banker(t.input);
        // Compares the run from its first byte, so a session also fails if the start of the run
        // changes.
        EXPECT_EQ(r.out, start_of_run + t.after_start) << t.what;
        EXPECT_EQ(r.err, t.err) << t.what;
        EXPECT_TRUE(r.exited && r.status == t.status) << t.what << ": " << r.status;
    }
}

TEST(Banker, SameTranscriptOnATerminal) {
    // The session with a grant, a wait and a rollback, which covers most kinds of message in one
    // run.
    const Transcript &t = transcripts[1];
    Result r = banker(t.input, e2e::Output::terminal);
    EXPECT_EQ(r.out, start_of_run + t.after_start);
    EXPECT_TRUE(r.exited && r.status == 0);
}

// An operator who answers each prompt only once it is on the screen.
TEST(Banker, EveryPromptIsShownBeforeTheProgramWaits) {
    for (e2e::Output output : {e2e::Output::pipe, e2e::Output::terminal}) {
        e2e::Options options;
        options.output = output;
        e2e::Session operator_session(e2e::program_path("banker_sim"), options);
        // The next answer is sent only once the awaited prompt has come through. A prompt still
        // held in an output buffer would therefore fail here, which input written all at once
        // could not show.
        ASSERT_TRUE(operator_session.expect_tail(start_of_run + menu(1)));
        const std::pair<const char *, std::string> steps[] = {
            {"1\n", "请输入进程编号(从1开始): "},
            {"2\n", "请输入请求的资源量(共3种资源): "},
            {"1 0 2\n", granted(2, "P2 P4 P1 P3 P5 ") + menu(2)},
            {"5\n", "无效选项,请重新输入\n" + menu(3)},
        };
        for (const auto &[typed, prompt] : steps) {
            operator_session.send(typed);
            ASSERT_TRUE(operator_session.expect_tail(prompt)) << "after typing " << typed;
        }
        operator_session.send("0\n");
        Result r = operator_session.finish();
        EXPECT_TRUE(r.exited && r.status == 0);
        // Up to the second menu this session is the same as the one in transcripts[1], so the
        // expected text is cut from it. Adding up the sizes of its pieces gives the length. After
        // that the choice 5 is refused and the third menu appears.
        EXPECT_EQ(r.out, start_of_run +
                             transcripts[1].after_start.substr(
                                 0, menu(1).size() + ask(2, {1, 0, 2}).size() +
                                        tentative(after_p2_request).size() + initial_trace.size() +
                                        granted(2, "P2 P4 P1 P3 P5 ").size() + menu(2).size()) +
                             "无效选项,请重新输入\n" + menu(3));
    }
}

// Every state display of a run, tentative ones included, must keep the totals of each
// kind (free plus allocated) at 10, 5 and 7.
static void expect_totals_kept(const std::string &out, const std::string &input) {
    const std::string head = "可用资源向量:", alloc = "分配矩阵:\n";
    // Moves from one display to the next by its first title. A display holds one line of free
    // units and, further on, the allocation rows that belong to it.
    for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
        std::istringstream available(out.substr(at + head.size()));
        long long totals[3];
        for (long long &t : totals) available >> t;
        size_t rows = out.find(alloc, at);
        // A failed ASSERT leaves this function alone; the caller goes on with its next session.
        ASSERT_NE(rows, std::string::npos);
        std::istringstream allocation(out.substr(rows + alloc.size()));
        for (int p = 0; p < 5; p++)
            for (long long &t : totals) {
                long long v;
                allocation >> v;
                t += v;
            }
        // The initial state sets these numbers. For the first kind 3 are free and 0, 2, 3, 2 and 0
        // are allocated, which makes 10. Units handed back or tentatively granted only change
        // sides.
        EXPECT_EQ(totals[0], 10) << input;
        EXPECT_EQ(totals[1], 5) << input;
        EXPECT_EQ(totals[2], 7) << input;
    }
}

class BankerRobustness : public testing::TestWithParam<int> {};

TEST_P(BankerRobustness, RandomSessionsNeitherCrashNorLoseUnits) {
    // The test parameter is the seed, so a failing case can be run again with the same sessions.
    std::mt19937 random(GetParam());
    auto pick = [&](int n) { return (int)(random() % n); };
    auto amount = [&]() -> std::string {
        // Half of the amounts are small, from -3 to 5. The rest aim at the edges: any 32-bit
        // value, the two extremes, values from -2147483600 down to -2147483647, and tokens that
        // must be refused.
        switch (pick(8)) {
        case 0:
            return std::to_string((int)random());
        case 1:
            return std::to_string(pick(2) ? 2147483647 : -2147483647 - 1);
        case 2:
            return std::to_string(-2147483600 - pick(48));
        case 3:
            return pick(2) ? "2147483648" : "zz";
        default:
            return std::to_string(pick(9) - 3);
        }
    };
    for (int i = 0; i < 250; i++) {
        std::string input;
        int requests = pick(12);
        for (int k = 0; k < requests; k++) {
            // Mostly choice 1, otherwise a number from -1 to 3, so invalid choices and an early 0
            // occur as well.
            input += pick(6) ? "1 " : std::to_string(pick(5) - 1) + " ";
            input += (pick(6) ? std::to_string(1 + pick(5)) : amount()) + " ";
            // Indexing the two-character literal picks a space or a newline, so the amounts are
            // spread over lines at random.
            for (int r = 0; r < 3; r++) input += amount() + " \n"[pick(2)];
        }
        // One session in four is cut to a random length from nothing to the whole. The cut may
        // fall inside a number, which is then read as a shorter one.
        if (pick(4) == 0)
            input.resize(pick(input.size() + 1)); // cut anywhere
        else
            input += "0\n";
        Result r = banker(input);
        // Whether a random session meets a bad token is not worked out beforehand but taken from
        // the message. The exit status then has to agree with it.
        bool refused = r.err.find("不是32位有符号十进制整数") != std::string::npos;
        ASSERT_TRUE(r.exited && r.status == (refused ? 1 : 0)) << input << "\n" << r.err;
        // The sanitizer for undefined behaviour reports with these words, and may do so without
        // changing the exit status.
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << input << "\n" << r.err;
        EXPECT_TRUE(r.out.starts_with(start_of_run)) << input;
        expect_totals_kept(r.out, input);
    }
}

// Seeds 1 to 12, as the end of the range is not included, with 250 sessions each: 3000 in all.
INSTANTIATE_TEST_SUITE_P(Seeds, BankerRobustness, testing::Range(1, 13));

TEST(Banker, InputLeftUnreadWhenTheRunEndsIsNoProblem) {
    // The 0 ends the run. The million digits behind it would be refused if they were taken as an
    // answer, so status 0 shows that they were left alone.
    std::string input = "0\n" + std::string(1 << 20, '7');
    Result r = banker(input);
    EXPECT_EQ(r.out, start_of_run + menu(1));
    EXPECT_TRUE(r.exited && r.status == 0);
}

// Answers saved by another editor: a byte-order mark at the very start, CRLF line ends.
TEST(Banker, AnswersFromOtherEditorsGiveTheSameTranscript) {
    const Transcript &t = transcripts[1];
    std::string crlf;
    for (char c : t.input) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // In the last input the mark is followed by an empty line, so the first answer does not touch
    // it.
    for (const std::string &input : {"\xEF\xBB\xBF" + t.input, crlf, "\xEF\xBB\xBF\r\n" + crlf}) {
        Result r = banker(input);
        EXPECT_EQ(r.out, start_of_run + t.after_start);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.exited && r.status == 0);
    }
}

// A bad answer is quoted as the operator can read it: unprintable bytes and characters
// that show nothing escaped, UTF-8 text as it is.
TEST(Banker, BadAnswersAreQuotedWithUnprintableBytesEscaped) {
    // The first input holds a zero byte, so its length of 8 is given explicitly. A byte-order mark
    // is dropped at the very start only: one further on, or a second one, belongs to the token and
    // is shown escaped. The literals are split because a digit straight after \xBF would be read
    // as part of the escape.
    const std::pair<std::string, std::string> cases[] = {
        {std::string("7\0\x1b[2J\xff\n", 8), "7\\x00\\x1b[2J\\xff"},
        {"１\n", "１"},
        {"1 \xEF\xBB\xBF"
         "2\n",
         "\\xef\\xbb\\xbf2"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "1\n",
         "\\xef\\xbb\\xbf1"},
    };
    for (const auto &[input, quoted] : cases) {
        Result r = banker(input);
        EXPECT_EQ(r.err, "[err]输入\"" + quoted + "\"不是32位有符号十进制整数,运行结束\n");
        EXPECT_TRUE(r.exited && r.status == 1);
    }
}

// Answers that cannot be read are not an end of input: the reason, and status 1.
TEST(Banker, AnInputThatCannotBeReadIsReportedWithTheReason) {
    e2e::Options options;
    options.input_file = e2e::temp_dir(); // a directory: every read fails with EISDIR
    Result r = e2e::run(e2e::program_path("banker_sim"), options);
    // The start of the run and the menu must still be there, since the failure comes only when the
    // first answer is read.
    EXPECT_EQ(r.out, start_of_run + menu(1));
    EXPECT_EQ(r.err, "[err]无法读取输入文件(标准输入): 是一个目录\n");
    EXPECT_TRUE(r.exited && r.status == 1) << r.status;
}
