// page_faults: each experiment's counts within the band its mechanism gives, on a small
// run; the CSV's shape; every refusal; a failed fork; the file removed on every path.
#include "run.h"
#include "text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

using e2e::Result;

static Result faults(const std::vector<std::string> &args, const std::string &faults_rules = "") {
    e2e::Options options;
    options.args = args;
    if (!faults_rules.empty()) options.env = e2e::inject_faults(faults_rules);
    options.timeout = 60;
    return e2e::run(e2e::program_path("page_faults"), options);
}

struct Row {
    long long pages = -1, minor = -1, major = -1; // -1: the row has no figure
    double ns_per_page = -1;
};

static std::map<std::string, Row> csv_rows(const std::string &out) {
    std::map<std::string, Row> rows;
    for (const e2e::Lines &fields :
         e2e::csv_rows(out, "experiment,pages,minor_faults,major_faults,ns_per_page")) {
        EXPECT_EQ(fields.size(), 5u) << fields[0];
        if (fields.size() != 5) continue;
        Row row;
        row.pages = std::stoll(fields[1]);
        if (!fields[2].empty()) {
            row.minor = std::stoll(fields[2]);
            row.major = std::stoll(fields[3]);
            row.ns_per_page = std::stod(fields[4]);
        }
        rows[fields[0]] = row;
    }
    return rows;
}

static bool huge_pages_allowed() {
    std::string setting = e2e::read_file("/sys/kernel/mm/transparent_hugepage/enabled");
    return setting.find("[always]") != std::string::npos ||
           setting.find("[madvise]") != std::string::npos;
}

TEST(PageFaults, EachCountFallsInTheBandOfItsMechanism) {
    const std::string dir = e2e::temp_dir();
    Result r = faults({"--size", "8M", "--dir", dir, "--csv"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::map<std::string, Row> rows = csv_rows(r.out);
    const long long pages = (8 << 20) / sysconf(_SC_PAGESIZE), slack = 64;
    ASSERT_EQ(rows.size(), 8u) << r.out;
    for (const auto &[name, row] : rows) {
        EXPECT_EQ(row.pages, pages) << name;
        if (row.minor >= 0) {
            EXPECT_GT(row.ns_per_page, 0) << name;
        }
    }
    auto all = [&](const char *name) { return rows[name].minor + rows[name].major; };
    // A new page faults once; one that is there already, or shared after fork, does not.
    EXPECT_GE(all("first_touch"), pages * 9 / 10);
    EXPECT_LE(all("first_touch"), pages + slack);
    EXPECT_LE(all("second_touch"), pages / 20);
    EXPECT_LE(all("child_reads"), pages / 20);
    EXPECT_GE(all("child_writes"), pages * 9 / 10); // copy on write
    EXPECT_GE(all("after_dontneed"), pages * 9 / 10);
    EXPECT_LE(all("after_dontneed"), pages + slack);
    // The kernel maps neighbouring pages of a file on one fault; the second time, the page
    // cache holds them all.
    EXPECT_LT(all("file_first_read"), pages);
    EXPECT_EQ(rows["file_second_read"].major, 0);
    if (huge_pages_allowed()) {
        EXPECT_LE(all("huge_pages"), pages + slack);
    } else {
        EXPECT_EQ(rows["huge_pages"].minor, -1) << "a figure where the system has no huge pages";
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "the file was left in " << dir;
}

TEST(PageFaults, TheTableSaysWhatEachRowShows) {
    const std::string dir = e2e::temp_dir();
    Result r = faults({"--pages", "64", "--dir", dir});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    for (const char *part :
         {"64 pages of", "first touch (write)", "shared with the parent",
          "copies private: the parent still reads its own values", "every byte reads 0",
          "the page cache holds it", "faults per page:", "a first touch costs"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    EXPECT_NE(r.out.find("huge pages, first touch"), std::string::npos);
    if (!huge_pages_allowed()) {
        EXPECT_NE(r.out.find("turned off"), std::string::npos) << r.out;
    } else {
        // At 8 MiB huge pages fit, and the kernel's own counters say what it did.
        Result huge = faults({"--size", "8M", "--dir", dir});
        // The note stands under its row, on two lines of its own.
        e2e::Lines lines = e2e::lines_of(huge.out);
        std::string note;
        for (size_t k = 0; k + 2 < lines.size(); k++)
            if (lines[k].starts_with("huge pages, first touch"))
                note = lines[k + 1] + "\n" + lines[k + 2];
        long long given, fallbacks, stalls;
        char rest[64] = "";
        EXPECT_EQ(sscanf(note.c_str(),
                         "    /proc/vmstat meanwhile: %lld huge pages given, %lld fallbacks to 4 "
                         "KiB pages,\n    %lld compaction %63s",
                         &given, &fallbacks, &stalls, rest),
                  4)
            << huge.out;
        EXPECT_STREQ(rest, "stalls") << huge.out;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    // A file system in memory has no disk to fault from.
    if (std::filesystem::is_directory("/dev/shm")) {
        Result shm = faults({"--pages", "64", "--dir", "/dev/shm"});
        ASSERT_TRUE(shm.exited && shm.status == 0) << shm.err;
        EXPECT_NE(shm.out.find("tmpfs: in memory, no major fault possible"), std::string::npos)
            << shm.out;
    }
}

TEST(PageFaults, EveryBadOptionOrValueIsNamed) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--size", "4Q"}, "'4Q' for --size"},
        {{"--size", "1K"}, "for --size"},
        {{"--size", "+8M"}, "'+8M' for --size"},
        {{"--size", "100000G"}, "'100000G' for --size"},
        {{"--size", "\x1b[31m"}, "'\\x1b[31m' for --size"},
        {{"--pages", "3"}, "'3' for --pages"},
        {{"--pages", " 8"}, "' 8' for --pages"},
        {{"--size", "8M", "--pages", "8"}, "--size and --pages cannot be used together"},
        {{"--colour"}, "'--colour'"},
        {{"--dir"}, "'--dir'"},
        {{"--dir", ""}, "invalid value '' for --dir (a folder)"},
        {{"extra"}, "unexpected argument 'extra'"},
    };
    for (const auto &[args, named] : cases) {
        Result r = faults(args);
        EXPECT_TRUE(r.exited && r.status == 2) << named << ": " << r.status;
        EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'page_faults --help'"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << named;
    }
    Result help = faults({"--help"});
    EXPECT_TRUE(help.exited && help.status == 0);
    EXPECT_TRUE(help.out.starts_with("usage: page_faults")) << help.out;
}

TEST(PageFaults, FailuresAreReportedWithTheReasonAndLeaveNothing) {
    // Found before any experiment: nothing is printed first.
    Result missing = faults({"--size", "1G", "--dir", "/nonexistent/\x1b[31m"});
    EXPECT_TRUE(missing.exited && missing.status == 1) << missing.status;
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "page_faults: cannot make a file in '/nonexistent/\\x1b[31m': No such file or "
              "directory\n");
    for (const char *rule : {"fork:0:1", "fork:0:2"}) {
        const std::string dir = e2e::temp_dir();
        Result r = faults({"--pages", "16", "--dir", dir}, rule);
        EXPECT_TRUE(r.exited && r.status == 1) << rule << ": " << r.status;
        EXPECT_EQ(r.err, "page_faults: fork: Resource temporarily unavailable\n") << rule;
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << rule;
    }
}

// The file's name is removed as soon as it is made: whatever ends the run (an interrupt,
// SIGKILL, a reader that leaves), nothing is left in the folder, and an interrupt ends the
// program as the signal would.
TEST(PageFaults, NothingIsLeftInTheFolderWhateverEndsTheRun) {
    for (const char *ending :
         {"kill -TERM $pid; wait $pid; echo $?", "kill -KILL $pid; wait $pid; echo $?"}) {
        const std::string dir = e2e::temp_dir(), out = e2e::temp_dir() + "/out";
        e2e::Options options;
        options.args = {"-c",
                        std::string("\"$0\" --size 1G --dir \"$1\" > \"$2\" & pid=$!\n"
                                    "until [ -s \"$2\" ] || ! kill -0 $pid 2>/dev/null; do\n"
                                    "  sleep 0.01\n"
                                    "done\n"
                                    "ls -A \"$1\"\n") +
                            ending,
                        e2e::program_path("page_faults"), dir, out};
        options.timeout = 120;
        Result r = e2e::run("/bin/sh", options);
        EXPECT_EQ(r.out, std::string(strstr(ending, "TERM") ? "143\n" : "137\n")) << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(dir));
    }
    const std::string dir = e2e::temp_dir();
    e2e::Options options;
    options.args = {"-c", "\"$0\" --size 64M --dir \"$1\" | head -n 3 > /dev/null; ls -A \"$1\"",
                    e2e::program_path("page_faults"), dir};
    options.timeout = 120;
    Result r = e2e::run("/bin/sh", options);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// Each mapping is released before the next is made: the program holds --size once, not
// twice, at its peak (the huge-page mapping made while the first was held, before).
TEST(PageFaults, AtItsPeakTheProgramHoldsTheSizeOnce) {
    const long long size_kib = 256 << 10;
    Result r = faults({"--size", "256M", "--dir", e2e::temp_dir(), "--csv"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    EXPECT_GT(r.max_rss_kib, size_kib);
    EXPECT_LT(r.max_rss_kib, size_kib * 3 / 2);
}

// Below a huge page no comparison is drawn, and the program's own faults (its first use
// of the code that counts) are not counted to the touch.
TEST(PageFaults, ASmallSizeDrawsNoConclusionThatDoesNotHold) {
    Result r = faults({"--size", "16K", "--dir", e2e::temp_dir()});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    EXPECT_NE(r.out.find("huge pages, first touch            4         -       -         -\n"
                         "    no huge page fits below 2 MiB\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("huge pages take"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("faults per page: first touch 1.000, second touch 0.000, child reads"),
              std::string::npos)
        << r.out;
}

// Under nohup (SIGHUP ignored at start) a hang-up does not end the run; neither does
// SIGINT ignored by a script's trap.
TEST(PageFaults, ASignalIgnoredAtStartStaysIgnored) {
    e2e::Options options;
    options.args = {"--size", "256M", "--dir", e2e::temp_dir(), "--csv"};
    options.ignored_signals = {SIGHUP, SIGINT};
    options.timeout = 120;
    e2e::Session session(e2e::program_path("page_faults"), options);
    // Sent again and again while it runs: some arrive after the start, where a handler
    // installed over the ignored signal would end the run.
    ASSERT_TRUE(e2e::wait_for_program(session.pid(), "page_faults"));
    for (int k = 0; k < 500 && !e2e::has_ended(session.pid()); k++) {
        kill(session.pid(), SIGHUP);
        kill(session.pid(), SIGINT);
        usleep(2000);
    }
    Result r = session.finish();
    EXPECT_TRUE(r.exited && r.status == 0) << r.status << " " << r.signal << r.err;
}
