// Every input the fuzzer kept (tests/fixtures/fuzz/TARGET/) given again to its program,
// as tests/fuzz/targets says: a clean exit status, no sanitizer report, no hang. What was
// found and fixed stays fixed, without the fuzzer installed.
#include "run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Turns each usable line of the targets list into a test parameter, then runs that target's
// program once for every file in its folder. The `input` word decides how the bytes reach the
// program: on standard input, as a file argument, as a script argument, as a list of arguments or
// as a file with a fixed name. Exit status and standard error are judged the same way for all of
// them.
struct Target {
    std::string name, input, program;
    std::vector<std::string> args;
};

static std::vector<Target> read_targets() {
    std::vector<Target> targets;
    std::ifstream in(SOURCE_DIR "/tests/fuzz/targets");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        Target t;
        words >> t.name >> t.input >> t.program;
        for (std::string word; words >> word;) {
            // substr(8) drops "EXAMPLES" and keeps the slash, so "EXAMPLES/a" becomes
            // "/examples/a" under the source folder.
            if (word.starts_with("EXAMPLES/")) word = SOURCE_DIR "/examples" + word.substr(8);
            t.args.push_back(word);
        }
        if (t.input != "text") targets.push_back(t); // replayed by its unit test
    }
    return targets;
}

// GoogleTest finds this by its name and argument type and prints the target's name instead of the
// bytes of the struct.
static void PrintTo(const Target &target, std::ostream *out) {
    *out << target.name;
}

class Replay : public testing::TestWithParam<Target> {};

TEST_P(Replay, EveryKeptInputEndsCleanly) {
    const Target &target = GetParam();
    fs::path folder = fs::path(SOURCE_DIR "/tests/fixtures/fuzz") / target.name;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    int replayed = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        std::string path = entry.path().string(), bytes = e2e::read_file(path);
        e2e::Options options;
        options.timeout = 10;
        // A program that reads standard input without being meant to gets end of file at once and
        // does not hang.
        options.input_file = "/dev/null";
        options.args = target.args;
        for (std::string &arg : options.args) {
            if (arg == "FILE") arg = path;
            // An argument cannot contain a NUL byte, so the script ends at the first one; without
            // one, find gives npos and all bytes are taken.
            if (arg == "SCRIPT") arg = bytes.substr(0, bytes.find('\0'));
        }
        if (target.input == "stdin") options.input_file = path;
        if (target.input == "lines") { // no argument names a path: nothing outside is written
            options.cwd = e2e::temp_dir();
            std::istringstream lines(bytes);
            // The limit of 20 includes the target's fixed arguments. The length 2 in the search
            // set is needed, or the string would end before its NUL.
            for (std::string line; std::getline(lines, line) && options.args.size() < 20;)
                if (line.find_first_of(std::string("/\0", 2)) == std::string::npos)
                    options.args.push_back(line);
        }
        if (target.input == "4_big.in") {
            options.cwd = e2e::temp_dir();
            e2e::write_file(options.cwd + "/4_big.in", bytes);
        }
        e2e::Result r = e2e::run(e2e::program_path(target.program), options);
        EXPECT_TRUE(r.exited && r.status >= 0 && r.status <= 2)
            << path << ": status " << r.status << ", signal " << r.signal << "\n"
            << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << path << "\n" << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << path << "\n" << r.err;
        replayed++;
    }
    // An empty folder would otherwise pass without having tested anything.
    EXPECT_GT(replayed, 0) << "nothing kept in " << folder;
}

INSTANTIATE_TEST_SUITE_P(Fuzzed, Replay, testing::ValuesIn(read_targets()),
                         [](const testing::TestParamInfo<Target> &info) {
                             std::string name;
                             // GoogleTest accepts letters, digits and underscores in these names,
                             // so other characters are dropped. Two targets must not become equal
                             // that way, as names have to be unique.
                             for (char c : info.param.name)
                                 if (isalnum((unsigned char)c)) name += c;
                             return name;
                         });
