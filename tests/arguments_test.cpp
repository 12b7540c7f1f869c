// The nine demonstrations take no arguments (the simulators one optional file), and run
// without any as they always have: -h and --help give a short usage with status 0, anything
// else a one-line refusal with status 2, before anything runs.
#include "run.h"
#include "text.h"

#include <gtest/gtest.h>

using e2e::Result;

static Result run(const std::string &program, const std::vector<std::string> &args,
                  const std::string &cwd = "", const std::vector<std::string> &env = {}) {
    e2e::Options options;
    options.args = args;
    options.cwd = cwd;
    options.env = env;
    return e2e::run(e2e::program_path(program), options);
}

TEST(Arguments, EachOfTheNineTakesHelpAndRefusesAnythingElse) {
    const struct {
        const char *program, *usage;
    } nine[] = {
        {"proc_tree", "usage: proc_tree\n"},
        {"proc_chain", "usage: proc_chain\n"},
        {"fork_count", "usage: fork_count\n"},
        {"pipe_relay", "usage: pipe_relay\n"},
        {"pipe_fanin", "usage: pipe_fanin\n"},
        {"stride_timer", "usage: stride_timer\n"},
        {"lru_list_sim", "用法: lru_list_sim [文件]\n"},
        {"lru_stamp_sim", "用法: lru_stamp_sim [文件]\n"},
        {"banker_sim", "用法: banker_sim [--detect] [--csv] [状态文件]\n"},
    };
    for (const auto &p : nine) {
        for (const char *help : {"-h", "--help"}) {
            Result r = run(p.program, {help});
            EXPECT_TRUE(r.exited && r.status == 0) << p.program << " " << help;
            EXPECT_TRUE(r.out.starts_with(p.usage)) << r.out;
            EXPECT_EQ(r.err, "") << p.program;
        }
        for (const std::vector<std::string> &bad :
             {std::vector<std::string>{"--bogus"}, {"-x"}, {"--help", "extra"}}) {
            // banker_sim reads its options as every tool does: --help first, then no more.
            if (bad.size() > 1 && std::string(p.program) == "banker_sim") continue;
            Result r = run(p.program, bad);
            EXPECT_TRUE(r.exited && r.status == 2)
                << p.program << " " << bad[0] << ": " << r.status;
            EXPECT_EQ(r.out, "") << p.program << " " << bad[0];
            EXPECT_FALSE(r.err.empty()) << p.program;
        }
    }
    // The English nine say in one line what they did not take.
    Result extra = run("proc_tree", {"now"});
    EXPECT_EQ(extra.err,
              "proc_tree: unexpected argument 'now': it takes no arguments (-h or --help says "
              "what it does)\n");
    Result option = run("stride_timer", {"--bogus"});
    EXPECT_EQ(option.err,
              "stride_timer: unknown option '--bogus': it takes no arguments (-h or --help says "
              "what it does)\n");
}

TEST(Arguments, ASimulatorsFileMayStartWithADashWrittenAsAPath) {
    const std::string dir = e2e::temp_dir();
    e2e::write_file(dir + "/-x", "3\n1 2 1 0\n");
    Result refused = run("lru_list_sim", {"-x"}, dir);
    EXPECT_TRUE(refused.exited && refused.status == 2);
    EXPECT_EQ(refused.err,
              "[err]未知的选项\"-x\"：只接受 -h 或 --help（名字以 - 开头的文件请写成 ./-x）\n");
    for (const char *program : {"lru_list_sim", "lru_stamp_sim"}) {
        Result file = run(program, {"./-x"}, dir);
        EXPECT_TRUE(file.exited && file.status == 0) << file.err;
        EXPECT_NE(file.out.find("作业：3 个，中断 2 次"), std::string::npos) << file.out;
    }
}

// Columns a terminal gives a line: two for a wide (Chinese) character, one for any other.
static size_t columns(const std::string &line) {
    size_t count = 0;
    for (size_t k = 0; k < line.size();) {
        unsigned char c = (unsigned char)line[k];
        int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        unsigned code = length == 1 ? c : c & (0x7F >> length);
        for (int j = 1; j < length && k + j < line.size(); j++)
            code = code << 6 | ((unsigned char)line[k + j] & 0x3F);
        bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                    (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                    (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                    (code >= 0xFFE0 && code <= 0xFFE6);
        count += wide ? 2 : 1;
        k += length;
    }
    return count;
}

TEST(Arguments, EveryHelpFitsEightyColumns) {
    for (const char *program :
         {"lru_list_sim", "lru_stamp_sim", "page_policies", "page_faults", "banker_sim",
          "lock_graph", "gen_state", "proc_tree", "proc_chain", "fork_count", "fork_tree",
          "pipe_relay", "pipe_fanin", "pipe_limits", "stride_timer", "mem_hierarchy", "gen_refs",
          "sched_policies", "sched_share"}) {
        for (const char *language :
             {"OS_EXPERIMENTS_LANG=", "OS_EXPERIMENTS_LANG=zh", "OS_EXPERIMENTS_LANG=en"}) {
            Result r = run(program, {"--help"}, "", {language});
            EXPECT_TRUE(r.exited && r.status == 0) << program;
            EXPECT_FALSE(r.out.empty()) << program;
            for (const std::string &line : e2e::lines_of(r.out))
                EXPECT_LE(columns(line), 80u) << program << " " << language << ": " << line;
        }
    }
}

// The tools that take options refuse a bad one in getopt's words, under the program's own
// name: the same name as every other message of theirs, not the path they were started by.
TEST(Arguments, AToolRefusesABadOptionUnderItsOwnName) {
    const struct {
        const char *program;
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {"lock_graph", {"--bogus=1"}, "unrecognized option '--bogus=1'"},
        {"lock_graph", {"--dir"}, "option '--dir' requires an argument"},
        {"lock_graph", {"-qx"}, "invalid option -- 'x'"},
        {"lock_graph", {"-k"}, "option requires an argument -- 'k'"},
        {"lock_graph", {"--recover=yes"}, "option '--recover' doesn't allow an argument"},
        {"lock_graph",
         {"--pr"},
         "option '--pr' is ambiguous; possibilities: '--processes' '--probe'"},
        {"fork_tree", {"--bogus"}, "unrecognized option '--bogus'"},
        {"page_faults", {"--pages"}, "option '--pages' requires an argument"},
        {"pipe_limits", {"-x"}, "invalid option -- 'x'"},
        {"gen_refs", {"--bogus"}, "unrecognized option '--bogus'"},
        {"gen_state", {"-a"}, "option requires an argument -- 'a'"},
        {"mem_hierarchy", {"latency", "--bogus"}, "unrecognized option '--bogus'"},
        {"sched_policies", {"-Q"}, "option requires an argument -- 'Q'"},

        // The programs that speak Chinese refuse in Chinese, not in getopt's English.
        {"page_policies", {"--bogus"}, "无法识别的选项 '--bogus'"},
        {"banker_sim", {"--bogus"}, "无法识别的选项 '--bogus'"},

    };
    for (const auto &c : cases) {
        Result r = run(c.program, c.args);
        EXPECT_TRUE(r.exited && r.status == 2) << c.program << " " << c.args[0];
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), std::string(c.program) + ": " + c.message)
            << r.err;
        EXPECT_EQ(r.out, "");
    }
}
