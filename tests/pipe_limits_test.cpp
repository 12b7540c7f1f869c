// pipe_limits: the reader's record check on crafted streams, then the program as users run
// it: atomicity within PIPE_BUF, capacity as the kernel reports it, every outcome of the
// ends, every refusal, a failed fork and an interrupt, and no process left behind.
#include "../pipes/records.h"
#include "run.h"
#include "text.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

using e2e::Result;

// The bytes of writer k are k; "1x4" is four bytes of writer 1, "|" a new read.
static record_check checked(long long size, const std::string &stream) {
    record_check check;
    start_check(check, size);
    // Bytes gather here until a "|" hands them over in one call, so a stream without "|" reaches
    // the checker as a single read.
    std::string chunk;
    std::istringstream parts(stream);
    for (std::string part; parts >> part;) {
        if (part == "|") {
            check_bytes(check, (const unsigned char *)chunk.data(), chunk.size());
            chunk.clear();
            continue;
        }
        // For "1x4" the 'x' is at index 1: the text before it gives writer 1, the text after it
        // the count 4. What is appended is the byte value 1, not the digit '1'.
        int writer = std::stoi(part.substr(0, part.find('x')));
        chunk.append(std::stoul(part.substr(part.find('x') + 1)), (char)writer);
    }
    // The last read has no "|" after it, so it is handed over here; without this call its bytes
    // would never be counted.
    check_bytes(check, (const unsigned char *)chunk.data(), chunk.size());
    return check;
}

// Records are told apart by counting each writer's own bytes. With size 4, "1x2 2x4 1x6" gives
// writer 1 eight bytes, hence two records: the first has writer 2 inside it and is torn, the
// second is whole. Writer 2's record is whole too, which makes 2 whole and 1 torn.
TEST(RecordCheck, CountsARecordTornOnlyWhenAnotherWriterCameBetweenItsBytes) {
    const struct {
        const char *what;
        long long size;
        const char *stream;
        long long whole, torn;
    } cases[] = {
        {"whole records, interleaved", 4, "1x4 2x4 1x4 2x4", 4, 0},
        {"two records of one writer in one run", 4, "1x8 2x4", 3, 0},
        {"split by another writer", 4, "1x2 2x4 1x2", 1, 1},
        {"split after its first byte", 4, "1x1 2x4 1x3", 1, 1},
        {"split before its last byte", 4, "1x3 2x4 1x1", 1, 1},
        {"a split write counts once, the next record is whole", 4, "1x2 2x4 1x6", 2, 1},
        {"both records torn by each other", 4, "1x2 2x2 1x2 2x2", 0, 2},
        {"a read boundary is no tear", 4, "1x2 | 1x2 2x4", 2, 0},
        {"a run across reads and records", 4, "1x3 | 1x5 | 2x4", 3, 0},
        {"a record split three ways", 6, "1x2 2x6 1x2 3x6 1x2", 2, 1},
        {"a short final read leaves a record unfinished", 4, "1x4 2x4 | 1x2", 2, 0},
    };
    for (const auto &c : cases) {
        // A fresh check for each case, so no half-finished record carries over from the case
        // before.
        record_check check = checked(c.size, c.stream);
        EXPECT_EQ(check.whole, c.whole) << c.what;
        EXPECT_EQ(check.torn, c.torn) << c.what;
        EXPECT_EQ(check.foreign, 0) << c.what;
    }
    EXPECT_EQ(checked(4, "0x3 1x4").foreign, 3); // a byte of no writer is counted apart
}

// Runs pipe_limits with these arguments. The environment is replaced only when a fault rule is
// given, so an empty string means a run without injected failures.
static Result limits(const std::vector<std::string> &args, const std::string &faults = "") {
    e2e::Options options;
    options.args = args;
    if (!faults.empty()) options.env = e2e::inject_faults(faults);
    options.timeout = 60;
    return e2e::run(e2e::program_path("pipe_limits"), options);
}

TEST(PipeLimits, RecordsWithinPipeBufAreNeverTornAndEveryRecordIsCounted) {
    Result r = limits({"atomicity", "--csv"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    auto rows = e2e::csv_rows(r.out, "size,records,whole,torn");
    ASSERT_EQ(rows.size(), 5u) << r.out;
    // The sizes lie on both sides of the limit: with a PIPE_BUF of 4096, as on Linux, 4096 is the
    // last size that must stay whole and 4097 the first that may be torn.
    const long long sizes[] = {512, 4096, 4097, 8192, 65536};
    for (size_t k = 0; k < rows.size(); k++) {
        ASSERT_EQ(rows[k].size(), 4u);
        EXPECT_EQ(std::stoll(rows[k][0]), sizes[k]);
        EXPECT_EQ(std::stoll(rows[k][1]), 4 * 200);
        // Whole and torn must add up to the 800 records of 4 writers with 200 each, so a lost or
        // unfinished record shows at any size.
        EXPECT_EQ(std::stoll(rows[k][2]) + std::stoll(rows[k][3]), 4 * 200) << rows[k][0];
        // Above PIPE_BUF the kernel may split a write but need not, so a torn count of 0 is
        // accepted there; only the smaller sizes have a fixed answer.
        if (sizes[k] <= PIPE_BUF) {
            EXPECT_EQ(rows[k][3], "0") << "torn within PIPE_BUF";
        }
    }
    // Other writers, sizes and chunks: the counts still add up, and within PIPE_BUF whole.
    Result small = limits({"atomicity", "--writers", "7", "--records", "300", "--sizes",
                           "1,100,4K,5000", "--read-chunk", "1", "--csv"});
    // Reading one byte at a time puts a read boundary between all neighbouring bytes of a record,
    // which must not count as a tear. The total is now 7 * 300 = 2100 for each size.
    ASSERT_TRUE(small.exited && small.status == 0) << small.err;
    for (const auto &row : e2e::csv_rows(small.out, "size,records,whole,torn")) {
        EXPECT_EQ(std::stoll(row[2]) + std::stoll(row[3]), 7 * 300) << row[0];
        if (std::stoll(row[0]) <= PIPE_BUF) {
            EXPECT_EQ(row[3], "0") << row[0];
        }
    }
}

TEST(PipeLimits, CapacityIsWhatTheKernelReports) {
    int fd[2];
    ASSERT_EQ(pipe(fd), 0);
    // The expected default comes from a pipe made here, not from a constant, because Linux can
    // give a user who already holds many pipe pages a smaller one. The descriptor must still be
    // open for the query.
    int reported = fcntl(fd[1], F_GETPIPE_SZ);
    close(fd[0]);
    close(fd[1]);
    Result r = limits({"capacity", "--csv"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    auto rows = e2e::csv_rows(
        r.out, "requested_bytes,reported_bytes,held_small_writes,held_pipe_buf_writes");
    ASSERT_EQ(rows.size(), 3u) << r.out;
    EXPECT_EQ(rows[0][0], ""); // the default size, asked for nothing
    EXPECT_EQ(std::stoll(rows[0][1]), reported);
    EXPECT_EQ(std::stoll(rows[0][3]), reported);
    // The second row asks for one page, and the page size is looked up because it differs between
    // machines.
    EXPECT_EQ(std::stoll(rows[1][0]), sysconf(_SC_PAGESIZE));
    // A row may leave its reported size empty; it is passed over, as stoll throws on an empty
    // string.
    for (const auto &row : rows)
        if (!row[1].empty()) {
            EXPECT_EQ(row[3], row[1]) << row[0]; // PIPE_BUF writes fill it exactly
            // Small writes are held to a lower bound only: with 65536 bytes reported, at least
            // 32768 must have fitted.
            EXPECT_GE(std::stoll(row[2]), std::stoll(row[1]) / 2) << row[0];
        }
    ASSERT_EQ(pipe(fd), 0);
    // The limit of an open pipe can be asked only through a descriptor, hence the second pipe. The
    // program's first line must show this value beside the compile-time one, even where the two
    // are equal.
    long pipe_buf = fpathconf(fd[1], _PC_PIPE_BUF);
    close(fd[0]);
    close(fd[1]);
    Result text = limits({"capacity"});
    EXPECT_TRUE(text.out.starts_with("capacity: PIPE_BUF is " + std::to_string(pipe_buf) +
                                     " bytes for a pipe (fpathconf), " + std::to_string(PIPE_BUF) +
                                     " at compile time\n"))
        << text.out;
}

// Each phrase is looked for by itself, so the process ID between two of them may be anything. The
// numbers belong together: 128 + 13 is status 141, and 65536 + 16384 is 81920, the room freed by
// the reader being filled again.
TEST(PipeLimits, EachEndLearnsThatTheOtherIsGoneInItsOwnWay) {
    Result r = limits({"ends"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    for (const char *outcome :
         {"the reader took the 11 bytes written, then read returned 0: end of file",
          "no end of file within 200 ms, while process",
          "holds a write end; end of file once it ends",
          "the writer was ended by signal 13 (SIGPIPE), status 141 as shells show it",
          "the write failed with EPIPE (Broken pipe)",
          "the writer stopped at 65536 bytes and waited; once the reader took 16384, it went on "
          "to 81920"})
        EXPECT_NE(r.out.find(outcome), std::string::npos) << outcome << "\n" << r.out;
    // Started with SIGPIPE ignored, the writer still gets it at its default action.
    e2e::Options options;
    // With -c, the argument after the script becomes $0, here the program's path. An ignored
    // signal stays ignored across exec, so the program starts with SIGPIPE ignored.
    options.args = {"-c", "trap '' PIPE; exec \"$0\" ends", e2e::program_path("pipe_limits")};
    Result ignored = e2e::run("/bin/sh", options);
    // Were the signal still ignored in the writer, its write would fail with EPIPE and no signal
    // would end it, so status 141 could not appear.
    EXPECT_NE(ignored.out.find("status 141 as shells show it"), std::string::npos) << ignored.out;
}

TEST(PipeLimits, EveryBadOptionOrValueIsNamed) {
    // Each case pairs the arguments with the text the message must contain. Some values lie right
    // beside accepted ones: 100001 records is refused, while the interrupt test below runs with
    // 100000. The escape byte must come back as the four characters \x1b, so that it cannot act on
    // the terminal.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"speed"}, "unknown experiment 'speed'"},
        {{"\x1b[31m"}, "unknown experiment '\\x1b[31m'"},
        {{"ends", "extra"}, "unexpected argument 'extra'"},
        {{"--csv"}, "--csv needs one experiment"},
        {{"ends", "--csv"}, "--csv needs one experiment"},
        {{"atomicity", "--writers", "1"}, "'1' for --writers"},
        {{"atomicity", "--writers", "65"}, "'65' for --writers"},
        {{"atomicity", "--writers", "+4"}, "'+4' for --writers"},
        {{"atomicity", "--records", "0"}, "'0' for --records"},
        {{"atomicity", "--records", "100001"}, "'100001' for --records"},
        {{"atomicity", "--read-chunk", "0"}, "'0' for --read-chunk"},
        {{"atomicity", "--read-chunk", "2M"}, "'2M' for --read-chunk"},
        {{"atomicity", "--sizes", "512,,4096"}, "'512,,4096' for --sizes"},
        {{"atomicity", "--sizes", "512,4096,512"}, "'512,4096,512' for --sizes"},
        {{"atomicity", "--sizes", "0"}, "'0' for --sizes"},
        {{"atomicity", "--sizes", "2M"}, "'2M' for --sizes"},
        {{"atomicity", "--sizes", "1x"}, "'1x' for --sizes"},
        {{"--colour"}, "'--colour'"},
    };
    for (const auto &[args, named] : cases) {
        Result r = limits(args);
        EXPECT_TRUE(r.exited && r.status == 2) << named << ": " << r.status;
        EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'pipe_limits --help'"), std::string::npos) << r.err;
        // Nothing may reach standard output on a refusal, or a caller who redirects it would take
        // the message for results.
        EXPECT_EQ(r.out, "") << named;
    }
    // Help that was asked for is no error: it goes to standard output with status 0.
    Result help = limits({"--help"});
    EXPECT_TRUE(help.exited && help.status == 0);
    EXPECT_TRUE(help.out.starts_with("usage: pipe_limits")) << help.out;
}

// A failed creation is reported with the reason, after the children there are are ended;
// the run's end waits for every process, so none is left behind.
TEST(PipeLimits, AFailedForkEndsTheRunWithStatus1AndNoChildLeft) {
    // The last number of a rule says which call fails. "fork:0:1" fails before any child exists;
    // "fork:0:3" fails with two already created, which the parent must then end.
    for (const auto &[args, rule] :
         std::initializer_list<std::pair<std::vector<std::string>, const char *>>{
             {{"atomicity"}, "fork:0:1"}, {{"atomicity"}, "fork:0:3"}, {{"ends"}, "fork:0:2"}}) {
        Result r = limits(args, rule);
        EXPECT_TRUE(r.exited && r.status == 1) << rule << ": " << r.status;
        // The whole of standard error is compared, so a child that adds a complaint of its own
        // fails the test.
        EXPECT_EQ(r.err, "pipe_limits: fork: Resource temporarily unavailable\n") << rule;
        EXPECT_FALSE(r.timed_out);
    }
}

// Four writers with 100000 records of 65536 bytes make over 26 billion one-byte reads, so the run
// is still busy when the signal comes after half a second. The shell reports a death by SIGTERM as
// 128 + 15 = 143. The program's own output goes to /dev/null, which leaves that number alone in
// the result.
TEST(PipeLimits, AnInterruptEndsTheChildrenAndThenTheProgramAsTheSignalWould) {
    e2e::Options options;
    options.args = {"-c",
                    "\"$0\" atomicity --records 100000 --sizes 65536 --read-chunk 1 > /dev/null &"
                    " pid=$!; sleep 0.5; kill -TERM $pid; wait $pid; echo $?",
                    e2e::program_path("pipe_limits")};
    options.timeout = 60;
    Result r = e2e::run("/bin/sh", options);
    EXPECT_EQ(r.out, "143\n") << r.err;
    EXPECT_FALSE(r.timed_out);
}

// Where /proc/sys/fs/pipe-max-size cannot be read (a bind mount of /dev/null over it, as
// in a container), the largest size is said to be unknown, not the default row again.
TEST(PipeLimits, AnUnknownLargestSizeIsSaidToBeUnknown) {
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
    e2e::Options options;
    // The bind mount is made in a mount namespace of its own, so the rest of the system keeps its
    // real file. The && keeps the program from running when the mount fails.
    options.args = {"-m", "sh", "-c",
                    "mount --bind /dev/null /proc/sys/fs/pipe-max-size && exec \"$0\" capacity",
                    e2e::program_path("pipe_limits")};
    Result r = e2e::run("/usr/bin/unshare", options);
    // A failure with no output is taken to mean that the namespace or the mount was refused, and
    // skips the test; a failure after some output goes on to the assertion below.
    if (r.exited && r.status != 0 && r.out.empty()) GTEST_SKIP() << "no mount namespace: " << r.err;
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    e2e::Lines lines = e2e::lines_of(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines.back(),
              "(largest)    unknown: /proc/sys/fs/pipe-max-size cannot be read or holds no number");
    EXPECT_TRUE(lines[3].starts_with("(default)")) << r.out;
}

// Under nohup, a hang-up does not end the run, nor an interrupt ignored by a trap; the
// writers it creates keep the signals ignored too.
TEST(PipeLimits, ASignalIgnoredAtStartStaysIgnored) {
    e2e::Options options;
    options.args = {"atomicity", "--records", "2000", "--sizes", "4097,65536"};
    // Ignored signals are inherited through fork and exec, which is how both the program and its
    // writers come to have them.
    options.ignored_signals = {SIGHUP, SIGINT};
    options.timeout = 120;
    e2e::Session session(e2e::program_path("pipe_limits"), options);
    ASSERT_TRUE(e2e::wait_for_program(session.pid(), "pipe_limits"));
    // Up to 500 rounds with 2 ms between them send signals for about a second, over the creation
    // of writers as well as their work, and stop early once the program has ended.
    for (int k = 0; k < 500 && !e2e::has_ended(session.pid()); k++) {
        kill(-session.pid(), SIGHUP); // the whole group: the writers too
        kill(-session.pid(), SIGINT);
        usleep(2000);
    }
    Result r = session.finish();
    EXPECT_TRUE(r.exited && r.status == 0) << r.status << " " << r.signal << r.err;
}
