// Output that cannot be written is a failure: every program, with standard output on a
// full device or closed, says so on standard error and ends with status 1.
#include "run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

struct Program {
    std::string path;
    std::vector<std::string> args;
    std::string input_file; // standard input; empty for none
    std::string cwd;        // working directory; empty for the test's own
    std::string message;    // what every line on standard error starts with
    int processes;          // how many processes report (each checks its own output)
};

static std::vector<Program> programs() {
    const std::string examples = EXAMPLES_DIR, chinese = "[err]写入标准输出失败: ";
    std::vector<Program> all = {
        {e2e::program_path("lru_list_sim"), {}, "", examples + "/worked", chinese, 1},
        {e2e::program_path("lru_stamp_sim"), {}, "", examples + "/worked", chinese, 1},
        {e2e::program_path("banker_sim"), {}, examples + "/banker/session.txt", "", chinese, 1},
        {e2e::program_path("banker_sim"),
         {examples + "/banker/four_kinds.txt"},
         examples + "/banker/session.txt",
         "",
         chinese,
         1},
        {e2e::program_path("proc_tree"), {}, "", "", "write error: ", 4},
        {e2e::program_path("proc_chain"), {}, "", "", "write error: ", 3},
        {e2e::program_path("fork_count"), {}, "", "", "write error: ", 3},
        {e2e::program_path("pipe_relay"), {}, "", "", "write error: ", 4},
        {e2e::program_path("pipe_fanin"), {}, "", "", "write error: ", 1},
        {e2e::program_path("gen_refs"), {"--refs", "100"}, "", "", "write error: ", 1},
        {e2e::program_path("page_policies"), {"-f", "1-5"}, "", examples + "/worked", chinese, 1},
        {e2e::program_path("page_policies"),
         {"-t", "-p", "fifo"},
         "",
         examples + "/worked",
         chinese,
         1},
        {e2e::program_path("mem_hierarchy"),
         {"latency", "--max", "8K"},
         "",
         "",
         "write error: ",
         1},
    };
    all.push_back({e2e::program_path("pipe_limits"), {"capacity"}, "", "", "write error: ", 1});
    all.push_back({e2e::program_path("fork_tree"), {"-A", "a+b,b-"}, "", "", "write error: ", 1});
    // The answers file, opened first, must not take the place of a closed standard output.
    all.push_back({e2e::program_path("gen_state"),
                   {"--requests", "2", "--answers", e2e::temp_dir() + "/answers"},
                   "",
                   "",
                   "write error: ",
                   1});
    // Its lock file, made first, must not take the place of a closed standard output.
    all.push_back({e2e::program_path("lock_graph"), {"-A", "a+1,b+1"}, "", "", "write error: ", 1});
    all.push_back(
        {e2e::program_path("lock_graph"), {"--probe", "-k", "ofd"}, "", "", "write error: ", 1});
    all.push_back({e2e::program_path("page_faults"),
                   {"--pages", "16", "--dir", e2e::temp_dir()},
                   "",
                   "",
                   "write error: ",
                   1});
#ifdef STRIDE_TIMER_CHECKED
    all.push_back({e2e::program_path("stride_timer"), {}, "", "", "write error: ", 1});
#endif
    return all;
}

TEST(LostOutput, EveryProgramReportsItWithTheReasonAndStatus1) {
    // The programs that speak Chinese give the reason in Chinese, the C library's words.
    const struct {
        e2e::Output output;
        const char *english, *chinese;
    } outputs[] = {{e2e::Output::full, "No space left on device", "设备上没有空间"},
                   {e2e::Output::closed, "Bad file descriptor", "错误的文件描述符"}};
    for (const Program &program : programs())
        for (const auto &[output, english, chinese] : outputs) {
            const char *reason = program.message.starts_with("[err]") ? chinese : english;
            e2e::Options options;
            options.args = program.args;
            options.input_file = program.input_file;
            options.cwd = program.cwd;
            options.output = output;
            e2e::Result r = e2e::run(program.path, options);
            std::string what = program.path + " " + reason;
            EXPECT_TRUE(r.exited && r.status == 1) << what << ": " << r.status << "\n" << r.err;
            std::istringstream lines(r.err);
            int count = 0;
            for (std::string line; std::getline(lines, line); count++)
                EXPECT_EQ(line, program.message + reason) << what;
            EXPECT_EQ(count, program.processes) << what << ":\n" << r.err;
        }
}

TEST(LostOutput, WhatDidReachStandardOutputEndsWithStatus0) {
    for (const Program &program : programs()) {
        e2e::Options options;
        options.args = program.args;
        options.input_file = program.input_file;
        options.cwd = program.cwd;
        options.output = e2e::Output::file;
        e2e::Result r = e2e::run(program.path, options);
        EXPECT_TRUE(r.exited && r.status == 0) << program.path << "\n" << r.err;
        EXPECT_EQ(r.err, "") << program.path;
        EXPECT_FALSE(r.out.empty()) << program.path;
    }
}

// A reader that goes away ends a paging simulator the way it ends the shell's tools.
TEST(LostOutput, AReaderThatLeavesEndsTheSimulatorBySigpipe) {
    for (const char *name : {"lru_list_sim", "lru_stamp_sim"}) {
        e2e::Options options;
        options.cwd = EXAMPLES_DIR "/big";
        e2e::Session session(e2e::program_path(name), options);
        ASSERT_TRUE(session.expect_text("页面号"));
        session.close_output();
        e2e::Result r = session.finish();
        EXPECT_EQ(r.signal, SIGPIPE) << name << " " << r.status << "\n" << r.err;
        EXPECT_EQ(r.err, "") << name;
    }
}

// The usage is output like any other: lost on a full device, it is reported as the
// program reports lost output, with status 1.
TEST(LostOutput, HelpIntoAFullDeviceIsReportedToo) {
    const std::pair<std::string, std::string> programs[] = {
        {e2e::program_path("banker_sim"), "[err]写入标准输出失败: "},
        {e2e::program_path("page_policies"), "[err]写入标准输出失败: "},
        {e2e::program_path("mem_hierarchy"), "write error: "},
        {e2e::program_path("page_faults"), "write error: "},
        {e2e::program_path("pipe_limits"), "write error: "},
        {e2e::program_path("fork_tree"), "write error: "},
        {e2e::program_path("gen_refs"), "write error: "},
    };
    for (const auto &[path, message] : programs) {
        e2e::Options options;
        options.args = {"--help"};
        options.output = e2e::Output::full;
        e2e::Result r = e2e::run(path, options);
        EXPECT_TRUE(r.exited && r.status == 1) << path << ": " << r.status;
        EXPECT_EQ(r.err, message + (message.starts_with("[err]") ? "设备上没有空间\n"
                                                                 : "No space left on device\n"))
            << path;
    }
}
