// Every program in either language, chosen once by OS_EXPERIMENTS_LANG or by the locale:
// the English holds no Chinese, the Chinese no English but names, options and units, and
// the two have the same lines, numbers and escape sequences. The demonstrations whose
// output is compared byte for byte keep it whatever the locale. The catalogs are complete.
#include "run.h"
#include "text.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>

namespace fs = std::filesystem;
using e2e::Result;

// Runs one of the kit's programs by name with the given arguments, environment and standard input.
// The cases below differ only in these four things, and stdout, stderr and exit status come back
// apart, so each can be compared by itself.
static Result run(const std::string &program, const std::vector<std::string> &args,
                  const std::vector<std::string> &env, const std::string &input = "") {
    e2e::Options options;
    options.args = args;
    options.env = env;
    options.input = input;
    options.timeout = 60;
    return e2e::run(e2e::program_path(program), options);
}

// The character of UTF-8 `text` at `k`, and `k` moved past it.
static unsigned next_character(const std::string &text, size_t &k) {
    unsigned char c = (unsigned char)text[k];
    int length = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    unsigned code = length == 1 ? c : c & (0x7f >> length);
    for (int m = 1; m < length && k + m < text.size(); m++)
        code = code << 6 | ((unsigned char)text[k + m] & 0x3f);
    k += (size_t)length;
    return code;
}

// Whether `text` holds a Chinese character or Chinese punctuation.
static bool holds_chinese(const std::string &text) {
    for (size_t k = 0; k < text.size();) {
        unsigned code = next_character(text, k);
        if ((code >= 0x2e80 && code <= 0x9fff) || (code >= 0xff00 && code <= 0xffef)) return true;
    }
    return false;
}

// The English words of a Chinese text that are neither names nor options nor units: what
// is left once escape sequences, tags in brackets, options and upper-case names are out.
static std::set<std::string> english_words(const std::string &text,
                                           const std::set<std::string> &allowed) {
    static const std::set<std::string> names = {
        // programs, commands, system calls and the words of their interfaces
        "fork_tree", "lock_graph", "page_policies", "page_faults", "pipe_limits", "mem_hierarchy",
        "gen_refs", "gen_state", "banker_sim", "lru_list_sim", "lru_stamp_sim", "proc_tree",
        "proc_chain", "fork_count", "pipe_relay", "pipe_fanin", "stride_timer", "sched_policies",
        "sched_share", "init", "ps", "fork", "pid", "ppid", "stat", "comm", "fancy", "basic", "in",
        "big", "zh", "en", "count", "step", "action", "process", "parent", "state", "x", "help",
        "version",
        // units
        "ms", "us", "ns", "KiB", "MiB", "GiB", "GB", "MB", "KB", "bit"};
    std::string rest = std::regex_replace(text, std::regex("\033\\[[0-9;]*m"), " ");
    rest = std::regex_replace(rest, std::regex("\\[[^\\]\n]*\\]"), " ");
    rest = std::regex_replace(rest, std::regex("--?[A-Za-z][A-Za-z0-9_-]*(=[^ \n]*)?"), " ");
    rest = std::regex_replace(rest, std::regex("\\b[A-Z][A-Z0-9_]*\\b"), " ");

    rest = std::regex_replace(rest, std::regex("[A-Za-z0-9_./-]+\\.(in|txt|csv|md)"), " ");
    rest = std::regex_replace(rest, std::regex("[A-Za-z_0-9]+(,[A-Za-z_0-9]+)+"), " "); // CSV
    rest = std::regex_replace(rest, std::regex("\\b[0-9a-f]{2}:[0-9a-f]{2}\\b"), " ");  // a device
    rest = std::regex_replace(rest, std::regex("\\b0x[0-9a-fA-F]+\\b"), " "); // an address
    rest = std::regex_replace(rest, std::regex("(^|\n)[a-z0-9.]+\n"), "\n");  // a Gantt chart

    std::set<std::string> found;
    std::regex word("[A-Za-z][A-Za-z_0-9]+");
    for (std::sregex_iterator w(rest.begin(), rest.end(), word), end; w != end; ++w)
        if (!names.count(w->str()) && !allowed.count(w->str())) found.insert(w->str());
    return found;
}

// Every match in the order of the text, repeats included, so that comparing two results compares
// sequences and not sets. The regex is a named variable because the iterator keeps a pointer to
// it.
static std::vector<std::string> all_of(const std::string &text, const std::string &pattern) {
    std::vector<std::string> found;
    std::regex re(pattern);
    for (std::sregex_iterator m(text.begin(), text.end(), re), end; m != end; ++m)
        found.push_back(m->str());
    return found;
}

// Times and process IDs masked: what remains is the same on every run.
static std::string masked(const std::string &text) {
    // A whole number or a decimal becomes one N: "75.0000%" turns into "N%", and process IDs of
    // different lengths look alike. A comparison of masked texts therefore checks the wording and
    // layout, not the figures.
    return std::regex_replace(text, std::regex("[0-9]+(\\.[0-9]+)?"), "N");
}

// One command line to be run in both languages. The cases fill the fields by position, so a new
// field belongs at the end, and a case that sets numbers_vary without any input has to write ""
// first.
struct language_case {
    const char *program;
    std::vector<std::string> args;
    std::string input = "";
    bool numbers_vary = false; // process IDs or times: only how many numbers is compared
    // Words that this one case may leave in its Chinese output, added to those of its program in
    // names_of.
    std::set<std::string> allowed = {};
};

static std::string examples(const std::string &file) {
    return std::string(EXAMPLES_DIR) + "/" + file;
}

static std::vector<language_case> cases() {
    std::vector<language_case> all;
    for (const char *program :
         {"lru_list_sim",  "lru_stamp_sim", "banker_sim",     "proc_tree",     "proc_chain",
          "fork_count",    "pipe_relay",    "pipe_fanin",     "stride_timer",  "fork_tree",
          "page_faults",   "gen_refs",      "pipe_limits",    "mem_hierarchy", "gen_state",
          "page_policies", "lock_graph",    "sched_policies", "sched_share",   "sync_sim",
          "thread_races",  "disk_sched",    "alloc_sim",      "translate_sim"})
        all.push_back({program, {"--help"}});
    all.push_back({"lru_list_sim", {examples("worked/4_big.in")}, "", true});
    all.push_back({"lru_stamp_sim", {"-"}, "3\n1 2 3 1 4 0\n", true});
    all.push_back({"lru_list_sim", {"-"}, "0\n"});
    all.push_back({"banker_sim", {}, e2e::read_file(examples("banker/session.txt"))});
    all.push_back({"banker_sim", {"--detect"}});
    all.push_back({"banker_sim", {"--bogus"}});
    all.push_back({"proc_tree", {}, "", true});
    all.push_back({"proc_chain", {}, "", true});
    all.push_back({"fork_count", {}, "", true, {"count"}});
    all.push_back({"pipe_relay", {}, "", true});
    all.push_back({"pipe_fanin", {}, "", true});
#ifdef STRIDE_TIMER_CHECKED // its 1.6 GB sweeps are run as users build it only
    all.push_back({"stride_timer", {}, "", true});
#endif
    all.push_back({"fork_tree", {"-A", "a+b,b+c,b-,a<b"}});
    all.push_back({"fork_tree", {"-s", "3", "-q"}});
    all.push_back({"fork_tree", {"-s", "5", "-t", "--final", "-P", "basic"}});
    all.push_back({"fork_tree", {"-A", "a+b,b+c,b-", "--reap", "-R"}});
    all.push_back({"fork_tree", {"-A", "a+b,c-"}});
    all.push_back({"fork_tree", {"--seed=x"}});
    all.push_back({"page_faults", {"--pages", "64"}, "", true});
    all.push_back({"page_faults", {"--size", "1M", "--pages", "4"}});
    all.push_back({"gen_refs", {"--locality", "2"}});
    all.push_back({"pipe_limits", {"--records", "20"}, "", true});
    all.push_back({"pipe_limits", {"ends", "--writers", "3"}});
    all.push_back({"pipe_limits", {"sideways"}});
    all.push_back({"mem_hierarchy", {"latency", "--max", "16K"}, "", true});
    all.push_back({"mem_hierarchy", {"mountain", "--max", "32K", "--max-stride", "2"}, "", true});
    all.push_back({"mem_hierarchy", {"latency", "--stride", "12"}});
    all.push_back({"mem_hierarchy", {"tlb", "--max", "8K"}, "", true});
    all.push_back({"gen_state", {"-p", "1", "--unsafe"}});
    all.push_back({"gen_state", {"--safe", "--unsafe"}});
    const std::string belady = "1,2,3,4,1,2,5,1,2,3,4,5";
    all.push_back({"page_policies", {"-a", belady, "-f", "3-4"}});
    all.push_back({"page_policies", {"-a", belady, "-f", "3", "-p", "clock", "-q"}});
    all.push_back({"page_policies", {"-a", belady, "-f", "3", "-p", "rand", "-t"}});
    all.push_back({"page_policies", {examples("worked/4_big.in"), "-p", "lru,fifo", "-t"}});
    all.push_back({"page_policies", {"-p", "lru,lru"}});
    all.push_back({"page_policies", {"-x"}});
    all.push_back({"lock_graph", {"-A", "a+1,b+2,a+2,b+1"}, "", true});
    all.push_back(
        {"lock_graph", {"-k", "ofd", "-A", "a+1,a+2,b+3,b+2,a+3,c*3", "--recover"}, "", true});
    all.push_back(
        {"lock_graph", {"-k", "flock", "-A", "b+2,b+1,a*1,a*2,a-1,c-", "--ordered"}, "", true});
    all.push_back({"lock_graph", {"-s", "4", "-q"}});
    all.push_back({"lock_graph", {"-A", "a+1,a-2"}});
    all.push_back({"lock_graph", {"--probe", "-k", "flock"}});
    const std::string some_jobs = "a:0:8:300,b:2:4:2/3,c:4:6";
    all.push_back({"sched_policies", {"-l", some_jobs}});
    all.push_back({"sched_policies", {"-l", some_jobs, "-p", "mlfq", "--boost", "7", "-t"}});
    all.push_back({"sched_policies", {"-l", some_jobs, "-p", "lottery", "-Q", "2", "-q"}});
    all.push_back({"sched_policies", {"-l", some_jobs, "-p", "stcf", "-t"}});
    all.push_back({"sched_policies", {"-l", "a:0:10,b:0"}});
    all.push_back({"sched_policies", {"-p", "rr", "--boost", "3"}});
    // (its shares' verdicts, agreeing or off by so much, differ from run to run: not here)
    all.push_back({"sched_share", {"switches", "--seconds", "0.1"}, "", true});
    all.push_back({"sched_share", {"sideways"}});
    all.push_back({"sync_sim", {"-s", "4", "-t"}});
    all.push_back(
        {"sync_sim", {"-P", "buffer", "--swap", "-n", "1", "--items", "2", "--rr", "9", "-t"}});
    all.push_back(
        {"sync_sim", {"-P", "buffer", "--no-mutex", "--producers", "2", "-s", "1", "-t"}});
    all.push_back({"sync_sim", {"-P", "readers", "--prefer", "writers", "-s", "2", "-q"}});
    all.push_back({"sync_sim", {"-P", "philosophers", "--strategy", "both", "-s", "3", "-t"}});
    all.push_back({"sync_sim", {"-P", "philosophers", "--runs", "200"}});
    all.push_back({"sync_sim", {"-P", "script", "--sems", "m=1", "--threads", "a:cs"}});
    all.push_back({"sync_sim", {"-i", "a,c"}});
    all.push_back({"thread_races", {"counter", "-T", "2", "-k", "1000"}, "", true});
    all.push_back({"thread_races", {"buffer", "--items", "100", "-v", "while,sem"}, "", true});
    all.push_back({"thread_races", {"tables"}});
    all.push_back(
        {"thread_races", {"philosophers", "--strategy", "both", "--meals", "10"}, "", true});
    all.push_back({"thread_races", {"contention", "-T", "2", "--seconds", "0.01"}, "", true});
    all.push_back({"disk_sched", {"-r", "55,58,39,18,90,160,150,38,184", "--start", "100"}});
    all.push_back({"disk_sched", {"-n", "9", "-s", "3", "-p", "c-scan", "-t"}});
    all.push_back({"disk_sched", {"-n", "9", "-s", "3", "-p", "sstf", "-q"}});
    all.push_back({"disk_sched", {"-r", "10,250"}});
    all.push_back(
        {"alloc_sim", {"-r", "A=130,B=60,C=100,-B,D=200,-C,-A,E=140,F=60", "--os", "40"}});
    all.push_back({"alloc_sim", {"-m", "256", "-p", "buddy", "-r", "A=20,B=70,-A,C=200", "-t"}});
    all.push_back({"alloc_sim", {"-n", "8", "-s", "3", "-p", "worst", "--compact", "-q"}});
    all.push_back({"alloc_sim", {"-r", "A=10,-B"}});
    all.push_back({"translate_sim",
                   {"--va-bits", "16", "--split", "4,4", "-s", "3", "-n", "6", "--tlb", "2",
                    "--tlb-ns", "20", "--mem-ns", "100", "-t"}});
    all.push_back({"translate_sim", {"--va-bits", "16", "--page-size", "1K", "-s", "1", "-q"}});
    all.push_back(
        {"translate_sim", {"--eat", "--hit", "98%", "--tlb-ns", "20", "--mem-ns", "100"}});
    all.push_back({"translate_sim", {"-a", "0x100000000"}});
    return all;
}

// The names a program's Chinese keeps: its experiments, the words of its CSV, the files
// and calls of the kernel it names, and what the case itself gave on its command line.
static std::set<std::string> names_of(const language_case &c) {
    static const std::map<std::string, std::set<std::string>> names = {
        {"page_faults",
         {"first_touch", "second_touch", "huge_pages", "child_reads", "child_writes",
          "after_dontneed", "file_first_read", "file_second_read", "tmpfs", "getrusage", "vmstat",
          "proc", "never"}},
        {"pipe_limits",
         {"capacity", "atomicity", "ends", "fpathconf", "read", "pipe", "max", "size", "proc",
          "sys", "fs", "shell"}},
        {"pipe_relay", {"pid1", "pid2", "pid3"}},
        {"mem_hierarchy",
         {"latency", "mountain", "random", "sequential", "s1", "s2", "L1d", "tlb", "cpuid", "smaps",
          "perf_event_open", "dTLB", "L1", "L2", "L3", "CPU"}},
        {"sched_policies", {"all", "pPRIORITY", "weighted"}},
        {"sched_share",
         {"nice", "classes", "wakeup", "switches", "us", "p99", "proc", "schedstat",
          "sched_rt_runtime_us"}},

        {"page_policies", {"Belady", "all", "frames", "trace"}},
        {"lock_graph", {"posix", "ofd", "flock", "inode", "proc", "locks", "TMPDIR", "tmp"}},
        {"sync_sim",
         {"counter", "buffer",    "readers",    "philosophers", "script",    "mutex",   "empty",
          "full",    "in",        "out",        "item",         "n",         "x",       "r",
          "buffer",  "readcount", "writecount", "rmutex",       "wmutex",    "readtry", "resource",
          "queue",   "state",     "HUNGRY",     "THINKING",     "test",      "think",   "eat",
          "begin",   "end",       "reading",    "writing",      "cs",        "work",    "naive",
          "ordered", "room",      "both",       "writers",      "fair",      "readers", "lock",
          "swap",    "no",        "mutex",      "fork0",        "fork1",     "fork2",   "fork3",
          "fork4",   "room",      "NAME",       "VALUE",        "STATEMENT", "if",      "s0",
          "s1",      "s2",        "s3",         "s4",           "prefer",    "m",       "P",
          "V",       "sync_sim",  "p0",         "p1",           "p2",        "p3",      "p4",
          "c0",      "c1",        "r0",         "r1",           "w0",        "a",       "b"}},
        {"disk_sched",
         {"FCFS",     "SSTF",     "SCAN",  "C",       "LOOK", "disk_sched", "up",     "down",
          "LIST",     "FILE",     "N",     "D",       "S",    "o",          "policy", "step",
          "cylinder", "distance", "total", "average", "r",    "plain",      "csv"}},
        {"translate_sim",
         {"translate_sim",
          "LIST",
          "FILE",
          "N",
          "SEED",
          "P",
          "S",
          "L",
          "B",
          "T",
          "M",
          "H",
          "VPN",
          "FRAME",
          "lru",
          "fifo",
          "random",
          "a",
          "ns",
          "TLB",
          "x",
          "address",
          "vpn",
          "offset",
          "tlb",
          "levels_read",
          "frame",
          "physical",
          "fault",
          "csv",
          "map",
          "plain",
          "split",
          "eat",
          "hit",
          "used",
          "mem",
          "bits",
          "va",
          "pa",
          "pte",
          "bytes",
          "size",
          "page",
          "levels",
          "count",
          "valid",
          "seed",
          "addresses",
          "trace",
          "quiz",
          "help",
          "version",
          "policy",
          "K",
          "G"}},
        {"alloc_sim",
         {"first", "next", "best", "worst", "buddy", "policy", "LIST", "FILE",      "NAME", "SIZE",
          "N",     "M",    "P",    "K",     "END",   "low",    "high", "alloc_sim", "r",    "plain",
          "csv",   "A",    "B",    "C",     "D",     "E",      "F",    "G",         "H"}},
        {"thread_races",
         {"counter",      "buffer",     "none",  "atomic",       "mutex", "spin",  "ticket",
          "local",        "while",      "if",    "one",          "cv",    "sem",   "fetch_add",
          "pthread",      "test",       "and",   "set",          "ns",    "p0",    "p1",
          "c0",           "c1",         "LIST",  "thread_races", "ms",    "MS",    "incr",
          "philosophers", "contention", "naive", "ordered",      "room",  "both",  "US",
          "NS",           "S",          "p2",    "p3",           "p4",    "futex", "wait",
          "ns",           "s"}},
        {"banker_sim",
         {"event",   "process", "vector",  "need", "finishes", "safe",      "unsafe", "request",
          "granted", "waits",   "rolled",  "back", "beyond",   "no",        "such",   "too",
          "large",   "holds",   "nothing", "can",  "finish",   "deadlocked"}},
    };
    std::set<std::string> allowed = c.allowed;
    if (names.count(c.program))
        allowed.insert(names.at(c.program).begin(), names.at(c.program).end());
    for (const std::string &arg : c.args) allowed.insert(arg);
    return allowed;
}

static std::string described(const language_case &c) {
    std::string text = c.program;
    for (const std::string &arg : c.args) text += " " + arg;
    return text;
}

// How a case is listed: its command.
void PrintTo(const language_case &c, std::ostream *out) {
    *out << described(c);
}

// One case each, named by its program and its place among the cases, run in parallel.
class EachProgram : public ::testing::TestWithParam<language_case> {};

TEST_P(EachProgram, SpeaksOneLanguageWithTheSameLayoutInBoth) {
    const language_case &c = GetParam();
    Result en = run(c.program, c.args, {"OS_EXPERIMENTS_LANG=en"}, c.input);
    Result zh = run(c.program, c.args, {"OS_EXPERIMENTS_LANG=zh"}, c.input);
    SCOPED_TRACE(described(c));
    EXPECT_EQ(en.status, zh.status);
    for (const std::string *text : {&en.out, &en.err}) EXPECT_FALSE(holds_chinese(*text)) << *text;
    // Output without a word (stride_timer's figures) is the same in both.
    if (std::regex_search(en.out + en.err, std::regex("[A-Za-z]{2,}"))) {
        EXPECT_TRUE(holds_chinese(zh.out + zh.err)) << zh.out << zh.err;
    }

    for (const std::string *text : {&zh.out, &zh.err}) {
        std::set<std::string> words = english_words(*text, names_of(c));
        EXPECT_TRUE(words.empty()) << *words.begin() << " in:\n" << *text;
    }
    // A line that starts with the program's name follows it with one kind of colon, as the
    // C library's and the system's tools do in either language: "NAME: ".
    for (const std::string *text : {&en.err, &zh.err, &en.out, &zh.out})
        for (const std::string &line : e2e::lines_of(*text))
            if (line.starts_with(std::string(c.program) + "：") ||
                (line.starts_with(std::string(c.program) + ":") &&
                 !line.starts_with(std::string(c.program) + ": ")))
                ADD_FAILURE() << "not \"" << c.program << ": \": " << line;
    for (auto [english, chinese] : {std::pair{&en.out, &zh.out}, {&en.err, &zh.err}}) {
        EXPECT_EQ(e2e::lines_of(*english).size(), e2e::lines_of(*chinese).size())
            << *english << "\n----\n"
            << *chinese;
        EXPECT_EQ(all_of(*english, "\033\\[[0-9;]*m"), all_of(*chinese, "\033\\[[0-9;]*m"));
        std::vector<std::string> en_numbers = all_of(*english, "[0-9]+"),
                                 zh_numbers = all_of(*chinese, "[0-9]+");
        if (c.numbers_vary)
            EXPECT_EQ(en_numbers.size(), zh_numbers.size());
        else
            EXPECT_EQ(en_numbers, zh_numbers) << *english << "\n----\n" << *chinese;
    }
}

INSTANTIATE_TEST_SUITE_P(Language, EachProgram, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<language_case> &info) {
                             return std::string(info.param.program) + "_" +
                                    std::to_string(info.index);
                         });

// Locales made for the test, in a folder of its own (LOCPATH): a machine may have only
// "C" and "C.UTF-8", as containers do.
class Locales : public ::testing::Test {
  protected:
    // Runs once, before the first test of the suite, and both tests share the result; hence the
    // static members.
    static void SetUpTestSuite() {
        folder = e2e::temp_dir() + "/locales";
        fs::create_directories(folder);
        for (const char *name : {"en_US", "zh_CN"}) {
            // The output path contains a slash, so localedef writes a folder there instead of
            // adding to the system's archive. The folder's name is the one that LANG must give,
            // looked up under LOCPATH.
            std::string command = "localedef -i " + std::string(name) + " -f UTF-8 " + folder +
                                  "/" + name + ".UTF-8 2>/dev/null";
            // After one failure the && skips the remaining localedef calls, and `made` stays false
            // for both tests.
            made = made && std::system(command.c_str()) == 0;
        }
    }
    static std::string folder;
    static bool made;
};
std::string Locales::folder;
// Starts as true because SetUpTestSuite only ever ands into it.
bool Locales::made = true;

TEST_F(Locales, TheNineKeepTheirLanguageWhateverTheLocale) {
    // Stops the test here: without these locales a program would fall back to "C", and the rows
    // for en_US and zh_CN would prove nothing.
    ASSERT_TRUE(made) << "localedef could not make the test's locales";
    const std::string path = "LOCPATH=" + folder;
    std::vector<language_case> nine = {
        {"lru_list_sim", {examples("worked/4_big.in")}},
        {"lru_stamp_sim", {"--help"}},
        {"banker_sim", {}, e2e::read_file(examples("banker/session.txt"))},
        {"banker_sim", {"--detect"}},
        {"page_policies", {"-a", "1,2,3,4,1,2,5,1,2,3,4,5", "-f", "3-4"}},
        {"page_policies", {"--bogus"}},
        {"proc_chain", {}},
        {"pipe_relay", {"--help"}},
        {"fork_count", {"-x"}},
    };
    // The setting that tells a row apart comes first, since env[0] names the row in a failure.
    // Rows that use a locale made above need `path` too; the "C" ones do not.
    const std::vector<std::vector<std::string>> locales = {
        {"LANG=C"},
        {"LANG=C.UTF-8"},
        {"LANG=en_US.UTF-8", path},
        {"LANG=zh_CN.UTF-8", path},
        {"LC_ALL=zh_CN.UTF-8", "LANGUAGE=zh_CN:en", path},
        {"LANG=C", "LANGUAGE=en"},
    };
    for (const language_case &c : nine) {
        // The yardstick is the same command with no locale settings, run once for each case. Only
        // sameness is checked here, not which language it is.
        Result written = run(c.program, c.args, {}, c.input);
        for (const auto &env : locales) {
            Result r = run(c.program, c.args, env, c.input);
            SCOPED_TRACE(described(c) + " under " + env[0]);
            // Masked because process IDs, as proc_chain prints them, differ between any two runs.
            EXPECT_EQ(masked(r.out), masked(written.out));
            EXPECT_EQ(masked(r.err), masked(written.err));
            EXPECT_EQ(r.status, written.status);
        }
    }
}

// The other tools follow the locale's language of messages, LANGUAGE first, even in the
// "C" locale; the variable chooses above it.
TEST_F(Locales, TheOtherToolsFollowTheLocaleUnlessTheVariableChooses) {
    ASSERT_TRUE(made) << "localedef could not make the test's locales";
    const std::string path = "LOCPATH=" + folder;
    // Each row sets one rule of precedence: LC_MESSAGES and LC_ALL win over LANG, LANGUAGE is a
    // list in which "fr" is passed over for the next language, and OS_EXPERIMENTS_LANG wins over
    // the locale both ways. gettext itself ignores LANGUAGE in the "C" locale, so those rows ask
    // more of the tools than the library gives. The empty row expects English, which holds only
    // while the caller's own locale doesn't reach the program.
    const struct {
        std::vector<std::string> env;
        bool chinese;
    } choices[] = {
        {{"LANG=zh_CN.UTF-8", path}, true},
        {{"LC_MESSAGES=zh_CN.UTF-8", "LANG=en_US.UTF-8", path}, true},
        {{"LANG=C", "LANGUAGE=zh_CN"}, true},
        {{"LANGUAGE=fr:zh_CN:en"}, true},
        {{"LANG=zh_CN.UTF-8", "LC_ALL=en_US.UTF-8", path}, false},
        {{"LANG=en_US.UTF-8", path}, false},
        {{"LANG=zh_CN.UTF-8", "OS_EXPERIMENTS_LANG=en", path}, false},
        {{"LANG=C", "OS_EXPERIMENTS_LANG=zh"}, true},
        {{}, false},
    };
    for (const auto &choice : choices) {
        Result r = run("fork_tree", {"-A", "a+b,b-"}, choice.env);
        // The last row has no settings, and env[0] on an empty vector would be undefined.
        SCOPED_TRACE(choice.env.empty() ? "no locale" : choice.env[0]);
        // An equality, so both mistakes fail: Chinese where English is due, and no Chinese where
        // it is due.
        EXPECT_EQ(holds_chinese(r.out), choice.chinese) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// A value of the variable that is no language is named once; the program goes on in the
// language it would have spoken.
TEST(Language, AnUnknownChoiceIsNamedAndTheProgramGoesOn) {
    Result tree = run("fork_tree", {"-A", "a+b"}, {"OS_EXPERIMENTS_LANG=fr"});
    // The whole of stderr is compared, so a warning printed twice, or any second message, fails.
    EXPECT_EQ(tree.err, "fork_tree: OS_EXPERIMENTS_LANG=fr is not a language of the kit (zh or "
                        "en): going on in English\n");
    EXPECT_NE(tree.out.find("Action 1: a forks b"), std::string::npos) << tree.out;
    // The value is itself an escape sequence that would turn a terminal red. The warning must show
    // it as the plain text \x1b[31m, and this program goes on in Chinese where fork_tree went on
    // in English.
    Result sim = run("lru_list_sim", {"-"}, {"OS_EXPERIMENTS_LANG=\033[31m"}, "1\n0\n");
    EXPECT_EQ(sim.err,
              "[warn]OS_EXPERIMENTS_LANG=\\x1b[31m 不是本套件的语言（zh 或 en），仍用中文\n");
    // Apart from the warning on stderr, the run must match one without the variable.
    EXPECT_EQ(masked(sim.out), masked(run("lru_list_sim", {"-"}, {}, "1\n0\n").out));

    EXPECT_TRUE(sim.exited && sim.status == 0);
}

// The variable's value in any case, with or without its region, names the same language.
TEST(Language, TheVariableTakesTheLanguagesCommonSpellings) {
    const struct {
        const char *value;
        bool chinese, known;
    } values[] = {
        {"zh", true, true},        {"ZH", true, true},
        {"zh_CN", true, true},     {"zh-cn", true, true},
        {"Zh_Cn", true, true},     {"en", false, true},
        {"EN_us", false, true},    {"en-GB", false, true},
        {"zh_TW", false, false},   {"zh_CN.UTF-8", false, false},
        {"english", false, false}, {"e", false, false},
    };
    for (const auto &v : values) {
        Result r = run("fork_tree", {"-A", "a+b"}, {std::string("OS_EXPERIMENTS_LANG=") + v.value});
        EXPECT_EQ(holds_chinese(r.out), v.chinese) << v.value << r.out;
        EXPECT_EQ(r.err.empty(), v.known) << v.value << r.err;
        EXPECT_TRUE(r.exited && r.status == 0) << v.value;
    }
}

// A catalog that is missing or damaged (cut short, its offsets or its hash table pointing
// outside it) is named in one line, and the program speaks the language it is written in:
// gettext would crash on it, or print what lies beyond it.
TEST(Language, AMissingOrDamagedCatalogIsNamedAndTheWrittenLanguageSpoken) {
    const std::string sound =
        e2e::read_file(fs::path(e2e::program_path("fork_tree")).parent_path().string() +
                       "/../share/locale/zh_CN/LC_MESSAGES/os-experiments.mo");
    ASSERT_GT(sound.size(), 1000u);
    auto with_word = [&](size_t at, uint32_t value) {
        std::string bytes = sound;
        memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    const struct {
        const char *what;
        std::string bytes;
        bool present;
    } catalogs[] = {
        {"missing", "", false},
        {"empty", "", true},
        {"the header only", sound.substr(0, 28), true},
        {"cut at 1000 bytes", sound.substr(0, 1000), true},
        {"cut by one byte", sound.substr(0, sound.size() - 1), true},
        {"its strings' table beyond its end", with_word(12, 0x7ffffff0), true},
        {"its hash table beyond its end", with_word(24, 0x7ffffff0), true},
        {"another revision", with_word(4, 0x00010000), true},
        {"not a catalog", std::string(sound.size(), 'x'), true},
    };
    for (const auto &c : catalogs) {
        const std::string kit = e2e::temp_dir();
        fs::create_directories(kit + "/bin");
        fs::create_directories(kit + "/share/locale/zh_CN/LC_MESSAGES");
        fs::copy_file(e2e::program_path("fork_tree"), kit + "/bin/fork_tree");
        const std::string catalog = kit + "/share/locale/zh_CN/LC_MESSAGES/os-experiments.mo";
        if (c.present) e2e::write_file(catalog, c.bytes);
        e2e::Options options;
        options.args = {"-A", "a+b"};
        options.env = {"OS_EXPERIMENTS_LANG=zh"};
        // Missing beside the program, it is looked for where the kit installs it.
        const std::string where =
            c.present ? kit + "/bin/../share/locale/zh_CN/LC_MESSAGES/os-experiments.mo"
                      : std::string(KIT_LOCALE_DIR "/zh_CN/LC_MESSAGES/os-experiments.mo");
        if (!c.present && fs::exists(where)) continue; // the kit is installed here
        Result r = e2e::run(kit + "/bin/fork_tree", options);
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(r.exited && r.status == 0) << r.err;
        EXPECT_FALSE(holds_chinese(r.out)) << r.out;
        EXPECT_NE(r.out.find("Action 1: a forks b"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "fork_tree: no sound catalog of the kit for Chinese (" + where +
                             "): going on in English\n");
    }
    // The sound catalog, in the same place, is spoken.
    const std::string kit = e2e::temp_dir();
    fs::create_directories(kit + "/bin");
    fs::create_directories(kit + "/share/locale/zh_CN/LC_MESSAGES");
    fs::copy_file(e2e::program_path("fork_tree"), kit + "/bin/fork_tree");
    e2e::write_file(kit + "/share/locale/zh_CN/LC_MESSAGES/os-experiments.mo", sound);
    e2e::Options options;
    options.args = {"-A", "a+b"};
    options.env = {"OS_EXPERIMENTS_LANG=zh"};
    Result r = e2e::run(kit + "/bin/fork_tree", options);
    EXPECT_TRUE(holds_chinese(r.out)) << r.out;
    EXPECT_EQ(r.err, "");
}

// A reason of the system is said in the program's language, in the C library's words,
// whether or not the system has the C library's Chinese catalog.
TEST(Language, TheSystemsReasonsAreSaidInTheProgramsLanguage) {
    const struct {
        const char *program;
        std::vector<std::string> args, env;
        const char *said;
    } cases[] = {
        {"page_policies", {"/nonexistent"}, {}, "/nonexistent: 没有那个文件或目录\n"},
        {"page_policies",
         {"/nonexistent"},
         {"OS_EXPERIMENTS_LANG=en"},
         ": No such file or directory\n"},
        {"banker_sim", {"/"}, {}, "是一个目录\n"},
        {"sched_policies", {"--plain", "/"}, {"OS_EXPERIMENTS_LANG=zh"}, "：是一个目录\n"},
        {"sched_policies", {"--plain", "/"}, {}, ": Is a directory\n"},
    };
    for (const auto &c : cases) {
        Result r = run(c.program, c.args, c.env);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.program << ": " << r.err;
    }
}

// Only the messages change: the specified "%.4f" and the CSVs stay as they are.
TEST(Language, NumbersAndCsvAreTheSameInEitherLanguage) {
    std::vector<std::string> args = {"-A", "a+b,b+c,b-", "--csv"};
    // Compared without masking: the CSV of this run must be equal byte for byte, headings
    // included.
    EXPECT_EQ(run("fork_tree", args, {"OS_EXPERIMENTS_LANG=zh"}).out,
              run("fork_tree", args, {}).out);
    Result zh = run("lru_list_sim", {examples("worked/4_big.in")}, {"OS_EXPERIMENTS_LANG=zh"});
    EXPECT_NE(zh.out.find("75.0000%"), std::string::npos) << zh.out;
}

// The catalogs are complete, and the template is the one the sources make: a message
// added without its translations fails here.
static Result command(const std::string &program, const std::vector<std::string> &args) {
    // Takes the program's path as it is, unlike run() above, for tools that are not part of the
    // kit.
    e2e::Options options;
    options.args = args;
    return e2e::run(program, options);
}

TEST(Language, EveryCatalogIsCompleteAndTheTemplateIsTheSourcesOwn) {
    const std::string po = std::string(SOURCE_DIR) + "/po/";
    for (const char *language : {"zh_CN", "en"}) {
        // The compiled catalog is thrown away; only the report is wanted. Both streams are joined
        // below because msgfmt writes its statistics to stderr.
        Result checked = command("/usr/bin/msgfmt", {"--check", "--statistics", "-o", "/dev/null",
                                                     po + language + ".po"});
        std::string report = checked.out + checked.err;
        // The space before "translated" matters: without it "1 untranslated message" would match
        // as well. Leaving off the plural s accepts a count of one.
        EXPECT_NE(report.find(" translated message"), std::string::npos) << report;
        // msgfmt leaves a count of zero out of its statistics, so a complete catalog reports only
        // "N translated messages." and the mere presence of "untranslated" or "fuzzy" means that
        // work is left.
        EXPECT_EQ(report.find("untranslated"), std::string::npos) << language << ": " << report;
        EXPECT_EQ(report.find("fuzzy"), std::string::npos) << language << ": " << report;
        EXPECT_EQ(report.find("error"), std::string::npos) << language << ": " << report;
    }
    // The template is made in a temporary folder, so the test never changes the tracked one.
    const std::string made = e2e::temp_dir() + "/os-experiments.pot";
    command("/bin/sh", {po + "template.sh", made});
    std::string tracked = e2e::read_file(po + "os-experiments.pot");
    // Without this, an empty tracked file would equal the empty result of a script that made
    // nothing.
    EXPECT_FALSE(tracked.empty());
    // Equal byte for byte, so template.sh must not write anything that changes from run to run,
    // such as the time of its making.
    EXPECT_EQ(e2e::read_file(made), tracked) << "po/update.sh makes the template again";
}

// The paging narration says each line in pieces of a fixed size, cut at its %d: a
// translation that cannot be cut so (a piece too long, a conversion other than the
// message's) is named on standard error and the line is said as written. Every catalog of
// the kit is said whole; one that breaks the rule is named at once.
struct catalogs_beside {
    std::string program; // a copy of the simulator, which finds the catalogs beside it
};

static catalogs_beside simulator_with_catalogs(const std::map<std::string, std::string> &po) {
    static int made = 0;
    const std::string top = e2e::temp_dir() + "/catalogs" + std::to_string(made++);
    fs::create_directories(top + "/bin");
    for (const auto &[language, text] : po) {
        const std::string folder = top + "/share/locale/" + language + "/LC_MESSAGES";
        fs::create_directories(folder);
        e2e::write_file(top + "/" + language + ".po", text);
        Result compiled = command(
            "/usr/bin/msgfmt", {"-o", folder + "/os-experiments.mo", top + "/" + language + ".po"});
        EXPECT_EQ(compiled.status, 0) << compiled.err;
    }
    fs::copy_file(e2e::program_path("lru_list_sim"), top + "/bin/lru_list_sim");
    return {top + "/bin/lru_list_sim"};
}

static Result narrated(const catalogs_beside &copy) {
    e2e::Options options;
    options.args = {examples("worked/4_big.in")};
    options.env = {"OS_EXPERIMENTS_LANG=en"};
    return e2e::run(copy.program, options);
}

TEST(Language, EveryCatalogOfTheKitFitsTheNarration) {
    const std::string po = std::string(SOURCE_DIR) + "/po/";
    std::map<std::string, std::string> catalogs;
    for (const auto &entry : fs::directory_iterator(po))
        if (entry.path().extension() == ".po")
            catalogs[entry.path().stem()] = e2e::read_file(entry.path());
    ASSERT_TRUE(catalogs.count("en") && catalogs.count("zh_CN"));
    Result r = narrated(simulator_with_catalogs(catalogs));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(holds_chinese(r.out)) << r.out;
}

TEST(Language, ATranslationTheNarrationCannotSayIsNamed) {
    const std::string header = "msgid \"\"\nmsgstr \"\"\n"
                               "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    const std::string hit = "[info]内存中有%d号页面，无须中断！";
    struct broken {
        std::string translation, why;
    } cases[] = {
        {"[info]page %d is in memory already, so nothing needs to be loaded and there is no "
         "interrupt at all!",
         "a piece past 64 bytes"},
        {"[info]page %2$d is in memory: no interrupt!", "a conversion the cut cannot read"},
        {"[info]page %d (%d) is in memory: no interrupt!", "one %d too many"},
    };
    for (const broken &b : cases) {
        SCOPED_TRACE(b.why);
        std::string catalog = header + "msgid \"" + hit + "\"\nmsgstr \"" + b.translation + "\"\n";
        Result r = narrated(simulator_with_catalogs({{"en", catalog}, {"zh_CN", header}}));
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.err.find("\"" + hit + "\""), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("\n"), r.err.size() - 1) << "named once:\n" << r.err;
        EXPECT_NE(r.out.find("内存中有1号页面，无须中断！"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("page 1"), std::string::npos);
    }
}

// Columns on a terminal, a wide character (Chinese, full-width signs) counted as two.
static int columns_of(const std::string &line) {
    int columns = 0;
    for (size_t k = 0; k < line.size();) {
        unsigned code = next_character(line, k);
        bool wide = (code >= 0x1100 && code <= 0x115f) || (code >= 0x2e80 && code <= 0xa4cf) ||
                    (code >= 0xac00 && code <= 0xd7a3) || (code >= 0xf900 && code <= 0xfaff) ||
                    (code >= 0xfe30 && code <= 0xfe4f) || (code >= 0xff00 && code <= 0xff60) ||
                    (code >= 0xffe0 && code <= 0xffe6);
        columns += wide ? 2 : 1;
    }
    return columns;
}

// The tools whose reports were widest keep to 80 columns, in either language: a note goes
// under its row, a rule takes two lines, the mountain comes in blocks of strides.
TEST(Language, TheWidestReportsFitEightyColumnsInEitherLanguage) {
    const std::vector<std::pair<const char *, std::vector<std::string>>> runs = {
        {"page_faults", {"--pages", "64"}},
        {"sched_share", {"nice", "--seconds", "0.1"}},
        {"sched_share", {"classes", "--seconds", "0.1"}},
        {"sched_share", {"wakeup", "--seconds", "0.1", "--period", "1"}},
        {"sched_share", {"switches", "--seconds", "0.1"}},
        {"mem_hierarchy", {"mountain", "--max", "32K"}},
        {"mem_hierarchy", {"tlb", "--max", "64K"}},
    };
    for (const auto &[program, args] : runs)
        for (const char *language : {"OS_EXPERIMENTS_LANG=en", "OS_EXPERIMENTS_LANG=zh"}) {
            Result r = run(program, args, {language});
            ASSERT_EQ(r.status, 0) << program << " " << r.err;
            for (const std::string &line : e2e::lines_of(r.out))
                EXPECT_LE(columns_of(line), 80) << program << ", " << language << ":\n" << line;
        }
}

// sched_share's tables line up in either language: every row ends where its heading does,
// measured in columns on a terminal (the nice table's verdict, after two blanks, apart).
// A row is a line that starts with a number (nice, wakeup) or ends with one (switches); the
// heading is the line before the first row, and the table ends at the first other line.
static bool number(const std::string &word) {
    return !word.empty() && word.find_first_not_of("0123456789.") == std::string::npos;
}

// A line's items as a table's cells: text separated by two blanks or more, each with the
// display columns it starts and ends at (a best value's mark, "*", is not counted).
struct cell {
    int start, end;
};
static std::vector<cell> cells_of(const std::string &line) {
    std::vector<cell> cells;
    for (size_t k = 0; k < line.size();) {
        if (line[k] == ' ') {
            k++;
            continue;
        }
        size_t end = k;
        while (end < line.size() &&
               !(line[end] == ' ' && (end + 1 == line.size() || line[end + 1] == ' ')))
            end++;
        std::string text = line.substr(k, end - k);
        while (text.ends_with("*")) text.pop_back();
        int start = columns_of(line.substr(0, k));
        cells.push_back({start, start + columns_of(text)});
        k = end;
    }
    return cells;
}

// The tables of an output: runs of lines of three cells or more, a note under a row
// (indented, one cell) kept inside its table, a blank or any other line ending it.
static std::vector<std::vector<std::pair<std::string, std::vector<cell>>>>
tables_of(const std::string &out) {
    std::vector<std::vector<std::pair<std::string, std::vector<cell>>>> tables;
    std::vector<std::pair<std::string, std::vector<cell>>> table;
    auto end_table = [&] {
        if (table.size() >= 2) tables.push_back(table);
        table.clear();
    };
    for (const std::string &line : e2e::lines_of(out)) {
        std::vector<cell> cells = cells_of(line);
        if (cells.size() >= 3)
            table.push_back({line, cells});
        else if (!(cells.size() == 1 && line.starts_with("  ") && !table.empty()))
            end_table();
    }
    end_table();
    return tables;
}

// Every table of every program, in either language: the items of each column start at
// one display column (text, left-aligned) or end at one (figures, right-aligned), the
// heading's and the rows' alike, a Chinese character counted as two columns.
TEST(Language, EveryTableLinesUpInEitherLanguage) {
    const std::vector<std::pair<const char *, std::vector<std::string>>> runs = {
        {"sched_policies", {"-l", "a:0:6,b:1:3,c:2:4"}},
        {"sched_policies", {"-l", "a:0:6,b:1:3,c:2:4", "-p", "rr", "-Q", "2", "-t"}},
        {"sched_policies", {"-l", "a:0:6,b:1:3,c:2:4", "-p", "fifo", "-q"}},
        {"sched_policies",
         {"-l", "a:0:8,b:2:4:2/3,c:4:6", "-p", "mlfq", "--queues", "2", "--quanta", "2,4", "-t"}},
        {"sched_policies", {"-l", "a:0:4,b:1:3,c:2:5,d:3:2,e:4:4", "-p", "hrrn", "-t"}},
        {"sched_share", {"nice", "--seconds", "0.1"}},
        {"sched_share", {"wakeup", "--seconds", "0.1", "--period", "1"}},
        {"sched_share", {"switches", "--seconds", "0.1"}},
        {"sched_share", {"classes", "--seconds", "0.1"}},
        {"pipe_limits", {"capacity"}},
        {"page_policies", {"-a", "1,2,3,4,1,2,5,1,2,3,4,5", "-f", "1-7"}},
        {"page_policies", {"-a", "1,2,3,4,1,2,5,1,2,3,4,5", "-f", "3", "-p", "clock", "-t"}},
        {"page_policies", {"-a", "1,2,3,4,1,2,5,1,2,3,4,5", "-f", "3", "-p", "lru", "-q"}},
        {"page_faults", {"--pages", "64"}},
        {"thread_races", {"counter", "-T", "2", "-k", "1000"}},
        {"disk_sched", {"-r", "55,58,39,18,90,160,150,38,184", "--start", "100"}},
        {"disk_sched", {"-n", "9", "-s", "3", "-p", "look", "-t"}},
        {"disk_sched", {"-n", "1000", "-c", "1000000000", "-s", "1"}},
        {"alloc_sim", {"-r", "A=130,B=60,C=100,-B,D=200,-C,-A,E=140,F=60", "--os", "40"}},
        {"alloc_sim", {"-n", "30", "-m", "1000000", "--compact", "-s", "2"}},
        {"translate_sim", {"--va-bits", "16", "--split", "4,4", "-s", "3", "-n", "2"}},
    };
    for (const auto &[program, args] : runs)
        for (const char *language : {"OS_EXPERIMENTS_LANG=en", "OS_EXPERIMENTS_LANG=zh"}) {
            Result r = run(program, args, {language});
            SCOPED_TRACE(std::string(program) + " " + args[0] + ", " + language);
            auto tables = tables_of(r.out);
            EXPECT_FALSE(tables.empty()) << r.out;
            for (const auto &table : tables) {
                const size_t columns = table[0].second.size();
                for (size_t c = 0; c < columns; c++) {
                    std::set<int> starts, ends;
                    for (const auto &[line, cells] : table)
                        if (cells.size() == columns) {
                            starts.insert(cells[c].start);
                            ends.insert(cells[c].end);
                        }
                    if (starts.size() > 1 && ends.size() > 1) {
                        std::string shown;
                        for (const auto &row : table) shown += row.first + "\n";
                        ADD_FAILURE() << "column " << c + 1 << " does not line up:\n" << shown;
                    }
                }
            }
        }
}

TEST(Language, SchedShareTablesLineUpInEitherLanguage) {
    for (const char *language : {"OS_EXPERIMENTS_LANG=en", "OS_EXPERIMENTS_LANG=zh"})
        for (const std::string experiment : {"nice", "wakeup", "switches"}) {
            std::vector<std::string> args = {experiment, "--seconds", "0.1"};
            if (experiment == "wakeup") args.insert(args.end(), {"--period", "1"});
            Result r = run("sched_share", args, {language});
            ASSERT_EQ(r.status, 0) << r.err;
            std::vector<std::string> rows;
            std::string heading, before;
            for (const std::string &line : e2e::lines_of(r.out)) {
                std::vector<std::string> words = all_of(line, "[^ ]+");
                bool is_row = !words.empty() &&
                              (experiment == "switches" ? number(words.back()) && words.size() == 3
                                                        : number(words.front()));
                if (!is_row && !rows.empty()) break; // the table's end
                if (is_row && rows.empty()) heading = before;
                if (is_row)
                    rows.push_back(experiment == "nice" ? line.substr(0, line.rfind("  ")) : line);
                before = line;
            }
            ASSERT_FALSE(rows.empty()) << r.out;
            for (const std::string &row : rows)
                EXPECT_EQ(columns_of(row), columns_of(heading))
                    << experiment << ", " << language << ":\n"
                    << heading << "\n"
                    << row;
        }
}
