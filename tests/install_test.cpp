// The kit as a teacher installs it: cmake --install into a temporary DESTDIR and the Debian
// package, with every program, its manual page and the documents, and nothing of the
// tests; every page renders without a warning and names the options of its program's
// --help, no more and no fewer.
#include "run.h"
#include "text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;
using e2e::Result;

static const std::vector<std::string> programs = {
    "lru_list_sim",  "lru_stamp_sim", "page_policies",  "page_faults",  "banker_sim",
    "lock_graph",    "gen_state",     "proc_tree",      "proc_chain",   "fork_count",
    "fork_tree",     "pipe_relay",    "pipe_fanin",     "pipe_limits",  "stride_timer",
    "mem_hierarchy", "gen_refs",      "sched_policies", "sched_share",  "sync_sim",
    "thread_races",  "disk_sched",    "alloc_sim",      "translate_sim"};

static Result run_in(const std::string &program, const std::vector<std::string> &args,
                     const std::string &cwd = "", const std::string &input_file = "") {
    e2e::Options options;
    options.args = args;
    options.cwd = cwd;
    options.input_file = input_file;
    options.timeout = 120;
    return e2e::run(program, options);
}

// Every file under `root`, as paths relative to it.
static std::set<std::string> files_under(const std::string &root) {
    std::set<std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
    return files;
}

static std::string installed_into(const std::string &destdir) {
    e2e::Options options;
    options.args = {"--install", BUILD_DIR, "--prefix", "/usr"};
    options.env = {"DESTDIR=" + destdir};
    options.timeout = 120;
    Result r = e2e::run(CMAKE_COMMAND, options);
    EXPECT_TRUE(r.exited && r.status == 0) << r.err;
    return destdir + "/usr";
}

// The programs there run as they do in the build: the tools' help, a short run of each of
// the nine from the examples installed beside them.
static void expect_programs_run(const std::string &usr) {
    const std::string bin = usr + "/bin/", examples = usr + "/share/doc/os-experiments/examples";
    for (const std::string &p : programs) {
        Result version = run_in(bin + p, {"--version"});
        EXPECT_TRUE(version.exited && version.status == 0) << p;
        EXPECT_TRUE(version.out.starts_with(p + " (os-experiments) ")) << version.out;
    }
    Result worked = run_in(bin + "lru_list_sim", {}, examples + "/worked");
    EXPECT_NE(worked.out.find("作业：8 个，中断 6 次"), std::string::npos) << worked.err;
    Result stamp = run_in(bin + "lru_stamp_sim", {examples + "/belady/4_big.in"});
    EXPECT_NE(stamp.out.find("作业：12 个"), std::string::npos) << stamp.err;
    // The installed catalogs, found beside the installed programs.
    e2e::Options english;
    english.args = {examples + "/worked/4_big.in"};
    english.env = {"OS_EXPERIMENTS_LANG=en"};
    Result translated = e2e::run(bin + "lru_list_sim", english);
    EXPECT_NE(translated.out.find("references: 8, page faults (interrupts): 6"), std::string::npos)
        << translated.err;
    Result banker = run_in(bin + "banker_sim", {}, "", examples + "/banker/session.txt");
    EXPECT_NE(banker.out.find("系统初始状态安全"), std::string::npos) << banker.err;
    for (const char *p : {"proc_tree", "proc_chain", "fork_count", "pipe_relay", "pipe_fanin"}) {
        Result r = run_in(bin + p, {});
        EXPECT_TRUE(r.exited && r.status == 0) << p << ": " << r.err;
        EXPECT_FALSE(r.out.empty()) << p;
    }
#ifdef STRIDE_TIMER_CHECKED
    Result sweeps = run_in(bin + "stride_timer", {});
    EXPECT_TRUE(sweeps.exited && sweeps.status == 0) << sweeps.err;
#endif
}

// The message catalogs of the two languages.
static const std::set<std::string> catalogs = {"share/locale/zh_CN/LC_MESSAGES/os-experiments.mo",
                                               "share/locale/en/LC_MESSAGES/os-experiments.mo"};

TEST(Install, EveryProgramWithItsPageAndTheDocumentsAndNothingOfTheTests) {
    const std::string usr = installed_into(e2e::temp_dir());
    std::set<std::string> files = files_under(usr);
    for (const std::string &p : programs) {
        EXPECT_TRUE(files.count("bin/" + p)) << p;
        EXPECT_TRUE(files.count("share/man/man1/" + p + ".1.gz"))
            << p; // compressed, as Debian has them
        EXPECT_TRUE(files.count("share/man/zh_CN/man1/" + p + ".1.gz")) << p;
    }
    for (const char *doc : {"README.md", "README.zh_CN.md", "docs/exercises/zh_CN/deadlock-key.md",
                            "LICENSE", "copyright", "changelog.gz", "examples/worked/4_big.in",
                            "examples/banker/textbook.txt", "examples/banker/detection.txt",
                            "docs/exercises/deadlock.md", "docs/exercises/deadlock-key.md",
                            "docs/deadlock.md", "docs/policies.svg", "docs/zh_CN/deadlock.md"})
        EXPECT_TRUE(files.count(std::string("share/doc/os-experiments/") + doc)) << doc;
    for (const std::string &file : files) {
        // The documents may speak of the tests (docs/testing.md); nothing else may be theirs.
        bool document = file.ends_with(".md") || file.ends_with(".svg");
        for (const char *part : {"test", "bench", "fuzz", "gtest"})
            EXPECT_TRUE(document || file.find(part) == std::string::npos) << file;
        EXPECT_FALSE(file.ends_with(".o")) << file;
        EXPECT_TRUE(file.starts_with("bin/") || file.starts_with("share/man/man1/") ||
                    file.starts_with("share/man/zh_CN/man1/") ||
                    file.starts_with("share/doc/os-experiments/") || catalogs.count(file))
            << file;
    }
    for (const std::string &catalog : catalogs) EXPECT_TRUE(files.count(catalog)) << catalog;
    EXPECT_EQ(files.size(),
              programs.size() * 3 + files_under(usr + "/share/doc").size() + catalogs.size());
    expect_programs_run(usr);
}

// Every relative link of every Markdown file under `root` ("[text](target)", a picture's
// too) names a file that is there: the README, the guides and the handouts link to one
// another and to pictures, installed as in the source.
static void expect_links_work(const std::string &root) {
    int links = 0;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".md") continue;
        std::string text = e2e::read_file(entry.path().string());
        for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
            size_t end = text.find(')', at);
            std::string target = text.substr(at + 2, end - at - 2);
            if (target.find("://") != std::string::npos || target.starts_with("#")) continue;
            target = target.substr(0, target.find('#'));
            EXPECT_TRUE(fs::exists(entry.path().parent_path() / target))
                << entry.path() << " links " << target;
            links++;
        }
    }
    EXPECT_GT(links, 10) << root;
}

// The installed demo finds the installed programs on the PATH; where a program cannot be
// found it says so once and stops, instead of failing under every heading.
TEST(Install, TheInstalledDemoStopsAtAProgramItCannotFind) {
    const std::string usr = installed_into(e2e::temp_dir());
    e2e::Options options;
    options.args = {usr + "/share/doc/os-experiments/examples/demo.sh"};
    options.env = {"PATH=/usr/bin:/bin"};
    options.timeout = 60;
    Result lost = e2e::run("/bin/bash", options);
    EXPECT_TRUE(lost.exited && lost.status == 1) << lost.status;
    EXPECT_TRUE(lost.err.starts_with("demo.sh: the programs are neither built beside the "
                                     "examples nor on the PATH"))
        << lost.err;
    EXPECT_EQ(lost.out, "");
    fs::remove(usr + "/bin/page_faults");
    options.args.push_back(usr + "/bin");
    Result missing = e2e::run("/bin/bash", options);
    EXPECT_TRUE(missing.exited && missing.status == 1);
    EXPECT_TRUE(missing.err.starts_with("demo.sh: no page_faults in " + usr + "/bin"))
        << missing.err;
    EXPECT_EQ(missing.out, "");
}

TEST(Install, EveryLinkOfTheDocumentsWorksInstalledAndInTheSource) {
    expect_links_work(installed_into(e2e::temp_dir()) + "/share/doc/os-experiments");
    expect_links_work(SOURCE_DIR "/docs");
}

// The long options a text names: "--csv", "--max-stride"...
static std::set<std::string> long_options(const std::string &text) {
    std::set<std::string> found;
    for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
        size_t end = at + 2;
        while (end < text.size() && (islower((unsigned char)text[end]) || text[end] == '-')) end++;
        while (end > at + 2 && text[end - 1] == '-') end--;
        if (end > at + 3 && islower((unsigned char)text[at + 2]))
            found.insert(text.substr(at, end - at));
    }
    return found;
}

// The page's source with its roff dashes made plain.
static std::string plain_dashes(std::string text) {
    for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
    return text;
}

// A page renders as man shows it, without a warning, with every section (`env`: a UTF-8
// locale for the Chinese ones), and its source's options section names the long options
// of the program's --help in that language.
static void expect_page_renders(const std::string &program, const std::string &page,
                                const std::string &source_page, const std::vector<std::string> &env,
                                const std::vector<std::string> &sections,
                                const std::string &options_heading) {
    e2e::Options options;
    options.args = {"--warnings", "-l", page};
    options.env = env;
    Result rendered = e2e::run("/usr/bin/man", options);
    EXPECT_TRUE(rendered.exited && rendered.status == 0) << page;
    EXPECT_EQ(rendered.err, "") << page;
    for (const std::string &section : sections)
        EXPECT_NE(rendered.out.find("\n" + section + "\n"), std::string::npos)
            << page << " has no " << section;
    // The options section of the source, its roff dashes made plain.
    std::string source = plain_dashes(e2e::read_file(source_page));
    size_t from = source.find(".SH " + options_heading), to = source.find(".SH", from + 1);
    ASSERT_NE(from, std::string::npos) << page;
    e2e::Options help;
    help.args = {"--help"};
    help.env = env;
    Result usage = e2e::run(std::string(PROGRAM_DIR "/") + program, help);
    EXPECT_EQ(long_options(source.substr(from, to - from)), long_options(usage.out)) << page;
}

TEST(Install, EveryPageRendersWithoutAWarningAndNamesTheOptionsOfItsHelp) {
    for (const std::string &p : programs) {
        const std::string english = SOURCE_DIR "/man/" + p + ".1";
        expect_page_renders(
            p, english, english, {},
            {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES", "SEE ALSO"},
            "OPTIONS");

        // The Chinese page as it is installed, its line breaks put in.
        expect_page_renders(p, BUILD_DIR "/compressed/zh_CN/" + p + ".1.gz",
                            SOURCE_DIR "/man/zh_CN/" + p + ".1",
                            {"LANG=C.UTF-8", "OS_EXPERIMENTS_LANG=zh"},
                            {"名称", "概述", "描述", "选项", "退出状态", "示例", "参见"}, "选项");
    }
}

TEST(Install, TheDebianPackageHoldsWhatTheInstallDoesAndItsProgramsRun) {
    if (!fs::exists("/usr/bin/dpkg-deb") || !fs::exists("/usr/bin/dpkg-shlibdeps"))
        GTEST_SKIP() << "no dpkg-deb or dpkg-shlibdeps (Debian's dpkg-dev) here";
    const std::string out = e2e::temp_dir();
    Result made =
        run_in(CPACK_COMMAND, {"-G", "DEB", "-B", out, "--config", BUILD_DIR "/CPackConfig.cmake"});
    ASSERT_TRUE(made.exited && made.status == 0) << made.out << made.err;
    std::string deb;
    for (const auto &entry : fs::directory_iterator(out))
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    std::string deb_name = fs::path(deb).filename().string();
    EXPECT_TRUE(deb_name.starts_with("os-experiments_") && deb_name.ends_with("_amd64.deb")) << deb;
    Result fields = run_in("/usr/bin/dpkg-deb", {"--field", deb, "Package", "Version", "Depends"});
    EXPECT_TRUE(fields.out.starts_with("Package: os-experiments\nVersion: ")) << fields.out;
    size_t depends = fields.out.find("\nDepends: ");
    ASSERT_NE(depends, std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("libc6", depends), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("libstdc++6", depends), std::string::npos) << fields.out;
    Result version = run_in(PROGRAM_DIR "/fork_tree", {"--version"});
    EXPECT_NE(fields.out.find("Version: " + version.out.substr(version.out.rfind(' ') + 1)),
              std::string::npos);

    // The same files as the install, each in the same place.
    std::set<std::string> listed;
    Result contents = run_in("/usr/bin/dpkg-deb", {"--contents", deb});
    for (const std::string &line : e2e::lines_of(contents.out)) {
        if (line[0] == 'd') continue; // folders
        std::string path = line.substr(line.find("./usr/") + 6);
        listed.insert(path);
    }
    EXPECT_EQ(listed, files_under(installed_into(e2e::temp_dir())));

    // Debian's own checks of a package, where they are installed: no error, no warning.
    if (fs::exists("/usr/bin/lintian")) {
        Result checked = run_in("/usr/bin/lintian", {"--fail-on", "error,warning", deb});
        EXPECT_TRUE(checked.exited && checked.status == 0) << checked.out << checked.err;
        EXPECT_EQ(checked.out.find("\nE: "), std::string::npos) << checked.out;
        EXPECT_EQ(checked.out.find("\nW: "), std::string::npos) << checked.out;
    }

    const std::string root = e2e::temp_dir();
    Result extracted = run_in("/usr/bin/dpkg-deb", {"-x", deb, root});
    ASSERT_TRUE(extracted.exited && extracted.status == 0) << extracted.err;
    expect_programs_run(root + "/usr");
}
