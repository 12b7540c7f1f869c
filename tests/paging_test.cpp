// The two page-replacement simulators, run as built on a real "4_big.in".
#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>

using e2e::Result;

// The tests that loop over this array hold both programs to one expected text, so the two must
// agree byte for byte on standard output up to the time line.
const char *const simulators[] = {"lru_list_sim", "lru_stamp_sim"};

// The program gets no argument here, so the input reaches it only as 4_big.in in its working
// directory. Tests that need an argument, standard input or a missing file build their own options
// instead.
static Result simulate(const char *program, const std::string &input_file_text,
                       e2e::Output output = e2e::Output::pipe) {
    e2e::Options options;
    options.cwd = e2e::temp_dir();
    e2e::write_file(options.cwd + "/4_big.in", input_file_text);
    options.output = output;
    return e2e::run(e2e::program_path(program), options);
}

// Splits off the closing time line, which must be the pieces around a number with
// exactly six decimals.
static std::string narration(const Result &r) {
    // The closing line is the one part of the output that differs from run to run, so it is
    // checked for shape and cut off before any comparison.
    const std::string head = "程序运行时间:", tail = "秒\n";
    // Searching from the end finds the last time line, so the cut keeps everything printed before
    // it.
    size_t at = r.out.rfind(head);
    bool ok = at != std::string::npos && r.out.ends_with(tail);
    if (ok) {
        std::string number =
            r.out.substr(at + head.size(), r.out.size() - at - head.size() - tail.size());
        size_t point = number.find('.');
        // For "0.001234" the point is at index 1 and 8 - 1 - 1 = 6 digits follow. A number that
        // starts with the point, carries a sign or has a second point fails.
        ok = point != std::string::npos && point > 0 && number.size() - point - 1 == 6 &&
             number.find_first_not_of("0123456789.") == std::string::npos &&
             number.find('.', point + 1) == std::string::npos;
    }
    // A failure is recorded but does not stop the test, and the whole output is returned, so the
    // caller's comparison then shows the full text as well.
    EXPECT_TRUE(ok) << "no time line at the end of:\n" << r.out;
    return ok ? r.out.substr(0, at) : r.out;
}

// Expected texts, built from the formats of the narration.
static std::string intake(int blocks, const std::vector<int> &refs) {
    std::string s = "请输入存储区块数：\n[info]存储区块数:" + std::to_string(blocks) +
                    "\n请输入作业的页面走向（输入0结束）：\n";
    // Each prompt shows the value read before it, and prompt 0 shows 0. For {1, 2, 3} the lines
    // are 0:0, 1:1, 2:2, and the last reference is never shown because the closing line takes its
    // place.
    for (size_t i = 0; i < refs.size(); i++)
        s += "页面号" + std::to_string(i) + ":" + std::to_string(i ? refs[i - 1] : 0) + "\n";
    // With no references the loop adds nothing and the closing line itself carries number 0.
    return s + "页面号" + std::to_string(refs.size()) + ":输入结束！\n";
}

// Stands before the outcome of each reference, so hit, load and swap all start with it.
static std::string debug(int p) {
    return "[debug]新作业页面:" + std::to_string(p) + "\n";
}
static std::string hit(int p) {
    // The newline comes before the colour reset here, while load and swap put it after. The next
    // line of the narration therefore starts right behind the reset code.
    return debug(p) + "\033[32m[info]内存中有" + std::to_string(p) + "号页面，无须中断！\n\033[0m";
}
static std::string load(int p) {
    return debug(p) + "\033[32m[info-int]发生中断，但内存中有空闲区，" + std::to_string(p) +
           "号页面直接调入！\033[0m\n";
}
// The evicted page comes first and the incoming one second; both are ints, so exchanging them
// compiles and only changes the text.
static std::string swap(int victim, int p) {
    return debug(p) + "\033[32m[info-int]发生中断，将" + std::to_string(victim) + "号页面调出，" +
           std::to_string(p) + "号装入！\033[0m\n";
}
// The rate arrives as finished text, so each caller states the four decimals and their rounding
// itself.
static std::string result(int refs, int faults, const std::string &rate) {
    return "\033[34m【结果】作业：" + std::to_string(refs) + " 个，中断 " + std::to_string(faults) +
           " 次，缺页率：" + rate + "%\033[0m\n";
}

// The references must not contain 0, since the program would take it as the end marker and ignore
// the rest.
static std::string input_of(int blocks, const std::vector<int> &refs) {
    std::string s = std::to_string(blocks) + "\n";
    for (int p : refs) s += std::to_string(p) + " ";
    return s + "0\n";
}

TEST(Paging, WorkedExampleByteForByte) {
    // Written out in full rather than built from the helpers, so a mistake in a helper cannot hide
    // here. With 3 blocks, 1, 2 and 3 load and 1 hits. Then 4 evicts 2, the page unused for
    // longest; 1 hits again, 2 evicts 3, and 5 evicts 4. That makes 6 faults in 8 references, or
    // 75%.
    const std::string expected =
        "请输入存储区块数：\n"
        "[info]存储区块数:3\n"
        "请输入作业的页面走向（输入0结束）：\n"
        "页面号0:0\n页面号1:1\n页面号2:2\n页面号3:3\n页面号4:1\n页面号5:4\n页面号6:1\n页面号7:2\n"
        "页面号8:输入结束！\n"
        "置换情况如下：\n"
        "[debug]新作业页面:1\n\033[32m[info-int]发生中断，但内存中有空闲区，1号页面直接调入！\033["
        "0m\n"
        "[debug]新作业页面:2\n\033[32m[info-int]发生中断，但内存中有空闲区，2号页面直接调入！\033["
        "0m\n"
        "[debug]新作业页面:3\n\033[32m[info-int]发生中断，但内存中有空闲区，3号页面直接调入！\033["
        "0m\n"
        "[debug]新作业页面:1\n\033[32m[info]内存中有1号页面，无须中断！\n\033[0m"
        "[debug]新作业页面:4\n\033[32m[info-int]发生中断，将2号页面调出，4号装入！\033[0m\n"
        "[debug]新作业页面:1\n\033[32m[info]内存中有1号页面，无须中断！\n\033[0m"
        "[debug]新作业页面:2\n\033[32m[info-int]发生中断，将3号页面调出，2号装入！\033[0m\n"
        "[debug]新作业页面:5\n\033[32m[info-int]发生中断，将4号页面调出，5号装入！\033[0m\n"
        "\033[34m【结果】作业：8 个，中断 6 次，缺页率：75.0000%\033[0m\n";
    // The same bytes are expected on a pipe and on a terminal, so the colour codes must not depend
    // on where the output goes.
    for (e2e::Output output : {e2e::Output::pipe, e2e::Output::terminal})
        for (const char *program : simulators) {
            Result r = simulate(program, "3\n1 2 3 1 4 1 2 5\n0\n", output);
            EXPECT_EQ(narration(r), expected) << program;
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(r.exited && r.status == 0) << program;
        }
}

struct EdgeCase {
    const char *what;
    std::string input;
    std::string expected; // the whole narration up to the time line
};

TEST(Paging, EdgeCases) {
    // Each input is given as raw text and its outcome as a chain of load, hit and swap in
    // reference order. The case "2 1 2 1 3 0" tells LRU from first-in-first-out: the hit on 1
    // makes 2 the older page, so 3 evicts 2, where arrival order would evict 1. An empty trace
    // must report 0.0000.
    const EdgeCase cases[] = {
        {"empty string", "3 0", intake(3, {}) + "置换情况如下：\n" + result(0, 0, "0.0000")},
        {"one reference is never echoed", "2 7 0",
         intake(2, {7}) + "置换情况如下：\n" + load(7) + result(1, 1, "100.0000")},
        {"negative pages", "2 -4 5 -4 6 0",
         intake(2, {-4, 5, -4, 6}) + "置换情况如下：\n" + load(-4) + load(5) + hit(-4) +
             swap(5, 6) + result(4, 3, "75.0000")},
        {"one block", "1 1 1 2 1 0",
         intake(1, {1, 1, 2, 1}) + "置换情况如下：\n" + load(1) + hit(1) + swap(1, 2) + swap(2, 1) +
             result(4, 3, "75.0000")},
        {"hit on the least recently used page", "2 1 2 1 3 0",
         intake(2, {1, 2, 1, 3}) + "置换情况如下：\n" + load(1) + load(2) + hit(1) + swap(2, 3) +
             result(4, 3, "75.0000")},
        {"last reference a hit, 1 in 3", "1 5 5 5 0",
         intake(1, {5, 5, 5}) + "置换情况如下：\n" + load(5) + hit(5) + hit(5) +
             result(3, 1, "33.3333")},
        {"2 in 3", "1 5 6 6 0",
         intake(1, {5, 6, 6}) + "置换情况如下：\n" + load(5) + swap(5, 6) + hit(6) +
             result(3, 2, "66.6667")},
        {"distinct pages within the blocks", "3 1 2 3 0",
         intake(3, {1, 2, 3}) + "置换情况如下：\n" + load(1) + load(2) + load(3) +
             result(3, 3, "100.0000")},
        {"nothing after the 0 is read", "2 1 0 junk 99999999999999 -",
         intake(2, {1}) + "置换情况如下：\n" + load(1) + result(1, 1, "100.0000")},
        {"the widest numbers and a plus sign", "+2 -2147483648 2147483647 +9 0",
         intake(2, {-2147483648, 2147483647, 9}) + "置换情况如下：\n" + load(-2147483648) +
             load(2147483647) + swap(-2147483648, 9) + result(3, 3, "100.0000")},
    };
    for (const EdgeCase &c : cases)
        for (const char *program : simulators) {
            Result r = simulate(program, c.input);
            EXPECT_EQ(narration(r), c.expected) << program << ": " << c.what;
            // Silence on standard error matters as much as the narration: a warning for valid
            // input would fail here.
            EXPECT_EQ(r.err, "") << program << ": " << c.what;
            EXPECT_TRUE(r.exited && r.status == 0) << program << ": " << c.what;
        }
}

// A plain LRU model: the resident pages, most recently used first.
static std::string model_run(int blocks, const std::vector<int> &refs) {
    // The front is the latest page used and the back is the next victim. A page appears at most
    // once, and the size never exceeds blocks.
    std::vector<int> resident;
    std::string s = "置换情况如下：\n";
    int faults = 0;
    for (int p : refs) {
        auto at = std::find(resident.begin(), resident.end(), p);
        // On a miss the next condition counts the fault before it tests the size. The incremented
        // value is not zero, so the size test still runs, and both kinds of miss are counted once.
        if (at != resident.end()) {
            s += hit(p);
            resident.erase(at);
        } else if (++faults && (int)resident.size() < blocks) {
            s += load(p);
        } else {
            // The victim is read before it is removed. This needs blocks to be at least 1; with 0
            // the list would be empty here and back() undefined.
            s += swap(resident.back(), p);
            resident.pop_back();
        }
        // All three branches end here with p absent from the list, so inserting it makes it the
        // most recent page without a duplicate.
        resident.insert(resident.begin(), p);
    }
    char rate[32];
    // The empty trace is handled apart to avoid dividing zero by zero. Multiplying by 100.0 first
    // makes the division floating-point: 1 fault in 3 gives 33.3333 and 2 in 3 give 66.6667.
    snprintf(rate, sizeof rate, "%.4f", refs.empty() ? 0.0 : faults * 100.0 / refs.size());
    return s + result(refs.size(), faults, rate);
}

TEST(Paging, BothEnginesAgreeWithAnLruModelOnRandomTraces) {
    // The seed is fixed and the standard defines this generator's sequence, so a failing trace
    // comes back on the next run.
    std::mt19937 random(20261222);
    for (int blocks : {1, 2, 3, 5, 8, 40}) {
        std::vector<int> refs(3000);
        // Pages from a small pool with some locality, so hits and evictions both happen.
        int base = 0;
        for (int &p : refs) {
            // About one reference in 50 moves the pool to a new start from -50 to 49, so negative
            // pages occur too. The subtraction wraps in unsigned arithmetic, and storing into an
            // int brings the negative value back.
            if (random() % 50 == 0) base = random() % 100 - 50;
            // The pool has 2 * blocks + 2 pages, 4 for one block and 82 for 40, so it never fits
            // in memory whole. The cast comes before the addition, which keeps the sum signed.
            p = base + (int)(random() % (blocks * 2 + 2));
            // A 0 would end the input early. Its substitute lies outside the pools, whose highest
            // page is 49 + 81 = 130.
            if (p == 0) p = 1000;
        }
        std::string expected = intake(blocks, refs) + model_run(blocks, refs);
        for (const char *program : simulators) {
            Result r = simulate(program, input_of(blocks, refs));
            EXPECT_EQ(narration(r), expected) << program << " with " << blocks << " blocks";
        }
    }
}

TEST(Paging, AnInputFileThatCannotBeReadIsRefused) {
    // Missing, or a directory that opens but cannot be read: named with the reason.
    const std::pair<bool, const char *> cases[] = {{false, "没有那个文件或目录"},
                                                   {true, "是一个目录"}};
    for (const auto &[make_directory, reason] : cases)
        for (const char *program : simulators) {
            // simulate() would create the input file, so the options are built here with the file
            // left out.
            e2e::Options options;
            options.cwd = e2e::temp_dir();
            if (make_directory) std::filesystem::create_directory(options.cwd + "/4_big.in");
            Result r = e2e::run(e2e::program_path(program), options);
            // A failed read must not reach the replay: its heading is absent from standard output,
            // and the reason goes to standard error.
            EXPECT_EQ(r.out.find("置换情况如下"), std::string::npos) << program;
            EXPECT_NE(r.err.find("4_big.in"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
            EXPECT_TRUE(r.exited && r.status == 1) << program;
        }
}

// A file named as the one argument is read in place of 4_big.in, with the same narration;
// "-" is standard input. A second argument is refused.
TEST(Paging, TheOneArgumentNamesTheInputFile) {
    const std::string worked = "3\n1 2 3 1 4 1 2 5\n0\n";
    for (const char *program : simulators) {
        // The expected text comes from a run on 4_big.in, so this test compares the ways of naming
        // the input and not the narration itself.
        std::string expected = narration(simulate(program, worked));
        e2e::Options options;
        options.cwd = e2e::temp_dir();
        e2e::write_file(options.cwd + "/4_big.in", "1 7 0"); // not to be read
        e2e::write_file(options.cwd + "/other.in", worked);
        options.args = {"other.in"};
        Result named = e2e::run(e2e::program_path(program), options);
        EXPECT_EQ(narration(named), expected) << program;
        EXPECT_TRUE(named.exited && named.status == 0) << program;

        // The options are reused: the working directory and both files stay, and only the
        // arguments are replaced. 4_big.in still holds its other trace, so falling back to it
        // would show in the narration.
        options.args = {"-"};
        options.input = worked;
        Result piped = e2e::run(e2e::program_path(program), options);
        EXPECT_EQ(narration(piped), expected) << program;

        // A wrong command line exits with 2, apart from the 1 for input that cannot be used, and
        // prints nothing on standard output. The escape byte in the argument must come back as the
        // four visible characters \x1b.
        options.args = {"other.in", "\x1b[31mmore"};
        Result extra = e2e::run(e2e::program_path(program), options);
        EXPECT_EQ(extra.out, "") << program;
        EXPECT_NE(extra.err.find("\"\\x1b[31mmore\""), std::string::npos) << extra.err;
        EXPECT_TRUE(extra.exited && extra.status == 2) << program;

        options.args = {"\x1b[31mnone.in"};
        Result missing = e2e::run(e2e::program_path(program), options);
        // Compared whole, unlike most refusals here: the name is escaped but not quoted, and
        // nothing else may be printed.
        EXPECT_EQ(missing.err, "[err]无法打开输入文件\\x1b[31mnone.in: 没有那个文件或目录\n");
        EXPECT_TRUE(missing.exited && missing.status == 1) << program;
    }
}

struct RefusedCase {
    const char *what;
    std::string input;
    std::vector<std::string> message_parts; // each must appear on standard error
};

TEST(Paging, BadInputIsRefusedBeforeAnythingIsReplayed) {
    // Positions in the messages count from 1 and include the block count, so in "3 1 x2 0" the
    // token x2 is number 3. The 32-bit cases sit one past each limit, while the huge block count
    // does not fit even in 64 bits.
    const RefusedCase cases[] = {
        {"no block count", "", {"区块数"}},
        {"zero blocks", "0 1 2 0", {"区块数", "0"}},
        {"negative blocks", "-3 1 2 0", {"区块数", "-3"}},
        {"junk reference", "3 1 x2 0", {"第3个数", "\"x2\""}},
        {"junk block count", "three 1 0", {"第1个数", "\"three\""}},
        {"digits then junk", "3 12abc 0", {"第2个数", "\"12abc\""}},
        {"above the 32-bit range", "3 1 2147483648 0", {"第3个数", "\"2147483648\""}},
        {"below the 32-bit range", "3 -2147483649 0", {"第2个数", "\"-2147483649\""}},
        {"a lone sign", "3 - 0", {"第2个数", "\"-\""}},
        {"huge block count", "99999999999999999999 1 0", {"第1个数", "99999999999999999999"}},
    };
    for (const RefusedCase &c : cases)
        for (const char *program : simulators) {
            Result r = simulate(program, c.input);
            for (const std::string &part : c.message_parts)
                EXPECT_NE(r.err.find(part), std::string::npos)
                    << program << ": " << c.what << ": stderr is " << r.err;
            // Only the heading of the replay is ruled out, so prompts printed while the input was
            // being read are no failure.
            EXPECT_EQ(r.out.find("置换情况如下"), std::string::npos) << program << ": " << c.what;
            EXPECT_TRUE(r.exited && r.status == 1) << program << ": " << c.what;
        }
}

TEST(Paging, InputEndingWithoutTheMarkerIsReplayedWithAWarning) {
    for (const char *program : simulators) {
        // The text stops right after the last digit, without a newline or a 0. That 1 must still
        // count as a reference: two loads and a hit give 2 faults in 3.
        Result r = simulate(program, "2\n1 2 1");
        EXPECT_EQ(narration(r), intake(2, {1, 2, 1}) + "置换情况如下：\n" + load(1) + load(2) +
                                    hit(1) + result(3, 2, "66.6667"));
        EXPECT_NE(r.err.find("[warn]"), std::string::npos) << r.err;
        EXPECT_TRUE(r.exited && r.status == 0) << program;
    }
}

TEST(Paging, TheTableHoldsExactlyOneLessThanItsSlots) {
    const int capacity = 114513;
    std::string full = "2\n";
    // The pages run from 1 to 7, so none is the end marker and the program has to store all the
    // references.
    for (int i = 1; i <= capacity; i++) full += std::to_string(i % 7 + 1) + "\n";
    for (const char *program : simulators) {
        // The shared text ends in a newline without the marker, so each run adds its own ending:
        // here the 0 at once, below one more reference first.
        Result fits = simulate(program, full + "0\n");
        EXPECT_TRUE(fits.exited && fits.status == 0) << program;
        EXPECT_NE(fits.out.find("【结果】作业：114513 个"), std::string::npos) << program;

        // The extra 5 is reference 114514. The input must be refused before the replay, with the
        // capacity named in the message.
        Result over = simulate(program, full + "5 0\n");
        EXPECT_TRUE(over.exited && over.status == 1) << program;
        EXPECT_NE(over.err.find("114513"), std::string::npos) << over.err;
        EXPECT_EQ(over.out.find("置换情况如下"), std::string::npos) << program;
    }
}

// Inputs of every shape: valid ones, numbers at and past the 32-bit edges, junk, cuts.
static std::string random_input(std::mt19937 &random, bool &valid) {
    auto pick = [&](int n) { return (int)(random() % n); };
    // Yields a token for any position: any 32-bit value, one of the two limits, a value past the
    // upper limit, a signed number below 40, one to three copies of a single character, or a small
    // number from -5 to 14. Some are valid by chance, such as "1" or "+0", so validity is worked
    // out afterwards and not recorded here.
    auto number = [&]() -> std::string {
        switch (pick(6)) {
        case 0:
            return std::to_string((int)random());
        case 1:
            // The lower limit is written as a subtraction because 2147483648 does not fit an int,
            // which would give the two branches different types.
            return std::to_string(pick(2) ? 2147483647 : -2147483647 - 1);
        case 2:
            // The smallest result is 2147483648, one past the upper limit, so this token is never
            // valid.
            return std::to_string((long long)random() * 7 + 2147483648LL);
        case 3:
            return std::string(1, "+-"[pick(2)]) + std::to_string(pick(40));
        case 4:
            return std::string(1 + pick(3), "x1-+.e"[pick(6)]);
        default:
            return std::to_string(pick(20) - 5);
        }
    };
    std::vector<std::string> tokens;
    // A quarter of the inputs have at most two references, to reach the short cases often; the
    // others have up to 59.
    int count = pick(4) == 0 ? pick(3) : pick(60);
    // Two times in three the block count is from 0 to 5, where 0 must itself be refused.
    tokens.push_back(pick(3) ? std::to_string(pick(6)) : number());
    for (int i = 0; i < count; i++)
        tokens.push_back(pick(4) ? std::to_string(pick(30) - 10) : number());
    // One input in five lacks this closing 0. That alone does not make it invalid, since such
    // input is replayed with a warning.
    if (pick(5)) tokens.push_back("0");
    // After a 0 this token must go unread, even when it is junk; without one it counts as a
    // further reference.
    if (pick(4) == 0) tokens.push_back(number());

    // What the programs must make of it: refuse (exit 1) the first bad number before the 0.
    auto parse = [](const std::string &t, long long &v) {
        size_t start = (t[0] == '+' || t[0] == '-');
        // Refuses a lone sign and anything but digits after the sign. The length limit keeps
        // std::stoll within its range, so it cannot throw.
        if (start == t.size() || t.find_first_not_of("0123456789", start) != std::string::npos ||
            t.size() > 15)
            return false;
        v = std::stoll(t);
        return v >= -2147483648LL && v <= 2147483647LL;
    };
    long long v;
    // The block count must parse and be at least 1; v is not read when parsing fails, as it has no
    // value yet.
    valid = parse(tokens[0], v) && v >= 1;
    // Stops at the first bad token or the first 0, so what follows the marker has no say. "+0" and
    // "-0" parse to 0 and end the input as well.
    for (size_t i = 1; valid && i < tokens.size(); i++) {
        if (!parse(tokens[i], v)) valid = false;
        if (v == 0) break;
    }
    std::string text;
    // No token contains white space, so one separator after each keeps them apart just as they
    // were judged.
    for (const std::string &t : tokens) text += t + " \n\t"[pick(3)];
    return text;
}

// The parameter is the seed, so a failing input can be reproduced by running that one instance.
class PagingRobustness : public testing::TestWithParam<int> {};

TEST_P(PagingRobustness, NeitherCrashesNorHangsAndEveryRefusalIsExplained) {
    std::mt19937 random(GetParam());
    for (int i = 0; i < 200; i++) {
        bool valid;
        std::string input = random_input(random, valid);
        for (const char *program : simulators) {
            Result r = simulate(program, input);
            // Stops this seed at once, because the status means nothing for a program that did not
            // exit by itself.
            ASSERT_TRUE(r.exited) << program << " died on: " << input << "\n" << r.err;
            EXPECT_EQ(r.status, valid ? 0 : 1) << program << " on: " << input << "\n" << r.err;
            if (!valid) {
                EXPECT_NE(r.err.find("[err]"), std::string::npos) << input;
            }
            // Undefined behaviour reported by a sanitizer carries these words and need not change
            // the exit status, so the text is searched for them.
            EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
        }
    }
}

// The upper end is excluded: seeds 1 to 8, each with 200 inputs for both programs.
INSTANTIATE_TEST_SUITE_P(Seeds, PagingRobustness, testing::Range(1, 9));

// Files saved by other editors: a byte-order mark at the very start, CRLF line ends, tabs.
TEST(Paging, InputFromOtherEditorsGivesTheSameNarration) {
    const std::string worked = "3\n1 2 3 1 4 1 2 5\n0\n";
    // The last variant also moves the line breaks and drops the final one, so the block count and
    // the first page share a line. Only the order of the numbers may matter.
    const std::string variants[] = {"\xEF\xBB\xBF" + worked, "3\r\n1 2 3 1 4 1 2 5\r\n0\r\n",
                                    "\xEF\xBB\xBF\r\n3\t1\r\n2 3 1 4 1 2 5 0"};
    for (const char *program : simulators) {
        const std::string expected = narration(simulate(program, worked));
        for (const std::string &input : variants) {
            Result r = simulate(program, input);
            EXPECT_EQ(narration(r), expected) << program;
            EXPECT_EQ(r.err, "") << program;
            EXPECT_TRUE(r.exited && r.status == 0) << program;
        }
    }
}

// A refusal shows what it quotes as the user can read it: unprintable bytes escaped, so
// that a NUL cannot cut the message nor an escape sequence recolour the terminal; text in
// UTF-8 as it is. A mark anywhere but the very start is part of a token, shown escaped
// like every character that shows nothing.
TEST(Paging, RefusalsShowUnprintableBytesEscaped) {
    // The first string has an explicit length because a plain literal would end at its NUL. Some
    // literals are split after a hex escape, which would otherwise take in the digit that follows.
    // With two byte-order marks the first is skipped and the second belongs to the token. In the
    // last case a three-byte character follows 62 digits, and the quotation must stop before it.
    const std::pair<std::string, std::string> cases[] = {
        {std::string("3 1 7\0x\x1b[31m\xff 0", 14), "第3个数\"7\\x00x\\x1b[31m\\xff\""},
        {"3 １ 0", "第2个数\"１\""},
        {"3 \xc2\x9b"
         "2J 0",
         "第2个数\"\\xc2\\x9b2J\""}, // a C1 control: escaped too
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "3 0",
         "第1个数\"\\xef\\xbb\\xbf3\""},
        {"3 1 \xEF\xBB\xBF"
         "2 0",
         "第3个数\"\\xef\\xbb\\xbf2\""},
        {"3 1\xE2\x80\xAE 0", "第2个数\"1\\xe2\\x80\\xae\""}, // a direction override
        {"3 " + std::string(62, '9') +
             "\xe4\xb8\x80"
             "9 0",
         "第2个数\"" + std::string(62, '9') + "...\""}, // cut before a character, not inside
    };
    for (const auto &[input, quoted] : cases)
        for (const char *program : simulators) {
            Result r = simulate(program, input);
            EXPECT_NE(r.err.find(quoted), std::string::npos) << program << ": " << r.err;
            // The message has to stay on a single line, whatever bytes the quoted token holds.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_TRUE(r.exited && r.status == 1) << program;
        }
}

// An input without end, or a line without end, is refused at the first thing that makes
// it invalid, holding no more than a valid input needs: never read whole.
TEST(Paging, AnEndlessInputIsRefusedAtItsFirstFault) {
    const std::string dir = e2e::temp_dir();
    // The comment line is 5001 bytes long, over the 4096 that the expected message names, so even
    // a line with no data in it is held to the limit.
    e2e::write_file(dir + "/comment", std::string("#").append(5000, 'x') + "\n1\n");
    // /dev/zero delivers NUL bytes without end and without a line break, so neither a token nor a
    // line in it is ever complete. The expected texts break off inside the quotation, as only its
    // start is compared.
    const struct {
        const char *program;
        std::vector<std::string> args;
        std::string err; // what standard error starts with
    } cases[] = {
        {"lru_list_sim", {"/dev/zero"}, "[err]输入的第1个数\"\\x00\\x00"},
        {"lru_stamp_sim", {"/dev/zero"}, "[err]输入的第1个数\"\\x00\\x00"},
        {"page_policies", {"/dev/zero"}, "[err]输入的第1个数\"\\x00\\x00"},
        {"page_policies", {"--plain", "/dev/zero"}, "[err]输入文件/dev/zero第1行\"\\x00\\x00"},
        {"page_policies",
         {"--plain", dir + "/comment"},
         std::string("[err]输入文件") + dir + "/comment第1行超过4096字节\n"},
    };
    for (const auto &c : cases) {
        e2e::Options options;
        options.args = c.args;
#ifndef SANITIZED // the sanitizers' shadow memory takes more address space than that
        // Limits the address space to 200 MiB, so a program that keeps collecting input runs out
        // of memory instead of filling the machine.
        options.address_limit_kib = 200 * 1024;
#endif
        options.timeout = 10;
        Result r = e2e::run(e2e::program_path(c.program), options);
        // This bound of 150 MiB also holds in sanitized builds, where the address space is not
        // limited.
        EXPECT_LT(r.max_rss_kib, 150 * 1024) << c.program; // never the input whole
        EXPECT_TRUE(r.exited && r.status == 1)
            << c.program << " " << c.args.back() << ": " << r.err;
        // Skips whatever comes before the error. When there is none, find returns npos, and taking
        // the minimum turns that into an empty string where substr would throw.
        std::string err = r.err.substr(std::min(r.err.find("[err]"), r.err.size()));
        EXPECT_TRUE(err.starts_with(c.err)) << r.err;
    }
}
