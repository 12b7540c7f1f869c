// lock_graph's reader of the kernel's lock text, on saved copies of /proc/locks and of an
// fdinfo: lines as ranges (merged locks, to the end of the file), waiters and waiters
// behind waiters, other files' locks and lines that are not locks passed over, the device
// as /proc/locks names it, and the wait-for graph with its cycle.
#include "lock_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace deadlock;

// Saved from a run: a holds bytes 2 and 3 as one lock, b waits for byte 3, c waits behind
// b (the kernel writes it further in), c holds 5 and 6 shared; then a lock of another
// file, one of the same inode on another device, a lease, and a line cut short.
static const char posix_text[] = "1: POSIX  ADVISORY  WRITE 4101 fe:00:10953581 2 3\n"
                                 "1: -> POSIX  ADVISORY  WRITE 4102 fe:00:10953581 3 3\n"
                                 "1:  -> POSIX  ADVISORY  WRITE 4103 fe:00:10953581 3 3\n"
                                 "2: POSIX  ADVISORY  READ 4103 fe:00:10953581 5 6\n"
                                 "3: POSIX  ADVISORY  WRITE 999 fe:00:12 1 EOF\n"
                                 "4: FLOCK  ADVISORY  WRITE 777 00:1a:10953581 0 EOF\n"
                                 "5: LEASE  ACTIVE    READ 888 fe:00:10953581 0 EOF\n"
                                 "6: POSIX  ADVISORY  WRITE 4101 fe:00:1095\n";

static const lock_files posix_files = {posix_locks, 0xfe, 0, {10953581}};

TEST(LockView, EachLineIsReadAsTheRangeItCovers) {
    const struct {
        const char *line;
        bool read;
        int id, pid;
        bool waiter, write;
        long long start, end;
    } cases[] = {
        {"1: POSIX  ADVISORY  WRITE 4101 fe:00:10953581 2 3", true, 1, 4101, false, true, 2, 3},
        {"12: -> POSIX  ADVISORY  READ 4102 00:30:257 3 3", true, 12, 4102, true, false, 3, 3},
        {"1:  -> POSIX  ADVISORY  WRITE 4103 fe:00:10953581 3 3", true, 1, 4103, true, true, 3, 3},
        {"2: OFDLCK ADVISORY  WRITE -1 fe:00:10953581 20 EOF", true, 2, -1, false, true, 20, -1},
        {"\t3: FLOCK  ADVISORY  WRITE 77 fe:00:9 0 EOF", true, 3, 77, false, true, 0, -1},
        {"5: LEASE  ACTIVE    READ 888 fe:00:10953581 0 EOF", false, 0, 0, false, false, 0, 0},
        {"6: POSIX  ADVISORY  WRITE 4101 fe:00:1095", false, 0, 0, false, false, 0, 0},
        {"7: POSIX  ADVISORY  WRITE 4101 fe:00:1095 4 2", false, 0, 0, false, false, 0,
         0}, // ends before it starts
        {"7: POSIX  ADVISORY  WRITE 4101 fe:00:1095 4 5x", false, 0, 0, false, false, 0, 0},
        {"POSIX  ADVISORY  WRITE 4101 fe:00:1095 4 5", false, 0, 0, false, false, 0, 0},
        {"", false, 0, 0, false, false, 0, 0},
    };
    for (const auto &c : cases) {
        kernel_lock lock;
        ASSERT_EQ(parse_lock_line(c.line, lock), c.read) << c.line;
        if (!c.read) continue;
        EXPECT_EQ(lock.id, c.id) << c.line;
        EXPECT_EQ(lock.pid, c.pid) << c.line;
        EXPECT_EQ(lock.waiter, c.waiter) << c.line;
        EXPECT_EQ(lock.write, c.write) << c.line;
        EXPECT_EQ(lock.start, c.start) << c.line;
        EXPECT_EQ(lock.end, c.end) << c.line;
    }
}

TEST(LockView, OnlyTheLinesOfTheLockFilesAreKept) {
    std::vector<kernel_lock> locks = locks_on(posix_text, posix_files);
    ASSERT_EQ(locks.size(), 4u);
    EXPECT_EQ(locks[0].pid, 4101);
    EXPECT_EQ(locks[3].pid, 4103);
    EXPECT_FALSE(locks[3].write);

    // An fdinfo: its own lines, and the locks after "lock:".
    const char fdinfo[] = "pos:\t0\nflags:\t02100002\nmnt_id:\t32\nino:\t10953581\n"
                          "lock:\t1: OFDLCK ADVISORY  WRITE -1 fe:00:10953581 1 2\n"
                          "lock:\t2: OFDLCK ADVISORY  READ -1 fe:00:10953581 4 EOF\n";
    std::vector<kernel_lock> owned = locks_on(fdinfo, {ofd_locks, 0xfe, 0, {10953581}}, "lock:");
    ASSERT_EQ(owned.size(), 2u);
    EXPECT_EQ(owned[1].end, -1);
    EXPECT_TRUE(locks_on(fdinfo, {ofd_locks, 0xfe, 0, {10953581}}).empty());
}

// On btrfs fstat gives a subvolume's own device (00:32), where /proc/locks names the file
// system's (00:30): the device is read back from a lock of the program's own.
TEST(LockView, TheDeviceIsTheOneProcLocksNames) {
    const char text[] = "1: POSIX  ADVISORY  WRITE 500 00:30:257 5 5\n"
                        "2: POSIX  ADVISORY  WRITE 4000 00:30:300 0 0\n"
                        "3: POSIX  ADVISORY  WRITE 4000 00:30:257 0 0\n";
    unsigned major = 0, minor = 0;
    ASSERT_TRUE(device_of_own_lock(text, 4000, 257, major, minor));
    EXPECT_EQ(major, 0u);
    EXPECT_EQ(minor, 0x30u);
    EXPECT_FALSE(device_of_own_lock(text, 4001, 257, major, minor));
    EXPECT_FALSE(device_of_own_lock("", 4000, 257, major, minor));
    EXPECT_EQ(locks_on(text, {posix_locks, 0, 0x32, {257}}).size(), 0u);
    EXPECT_EQ(locks_on(text, {posix_locks, 0, 0x30, {257}}).size(), 2u);
}

TEST(LockView, ALockCoversTheResourcesOfItsBytesOrItsFile) {
    const lock_files flock_files = {flock_locks, 0xfe, 0, {70, 71, 72}};
    const struct {
        const char *line;
        const lock_files &files;
        int first, last;
    } cases[] = {
        {"1: POSIX  ADVISORY  WRITE 1 fe:00:10953581 2 3", posix_files, 2, 3},
        {"1: POSIX  ADVISORY  WRITE 1 fe:00:10953581 7 EOF", posix_files, 7, 100},
        {"1: POSIX  ADVISORY  WRITE 1 fe:00:10953581 0 EOF", posix_files, 1, 100},
        {"1: POSIX  ADVISORY  WRITE 1 fe:00:10953581 99 400", posix_files, 99, 100},
        {"1: POSIX  ADVISORY  WRITE 1 fe:00:10953581 0 0", posix_files, 1, 0}, // none
        {"1: POSIX  ADVISORY  WRITE 1 fe:00:12 2 3", posix_files, 1, 0},
        {"1: FLOCK  ADVISORY  WRITE 1 fe:00:72 0 EOF", flock_files, 3, 3},
        {"1: FLOCK  ADVISORY  WRITE 1 fe:00:73 0 EOF", flock_files, 1, 0},
    };
    for (const auto &c : cases) {
        kernel_lock lock;
        ASSERT_TRUE(parse_lock_line(c.line, lock)) << c.line;
        int first, last;
        resources_of(lock, c.files, 100, first, last);
        EXPECT_EQ(first, c.first) << c.line;
        EXPECT_EQ(last, c.last) << c.line;
    }
}

// The saved text's locks, each owned by the process of its pid (4101 is process 0).
static std::vector<owned_lock> owned_by_pid(const std::string &text, const lock_files &files) {
    std::vector<owned_lock> locks;
    for (const kernel_lock &lock : locks_on(text, files)) {
        owned_lock o = {lock, lock.pid >= 4101 && lock.pid <= 4104 ? lock.pid - 4101 : -1, 0, 0};
        resources_of(lock, files, 100, o.first, o.last);
        locks.push_back(o);
    }
    return locks;
}

TEST(LockView, AWaiterWaitsForTheHolderOfEveryByteOfAMergedLock) {
    // b (1) and c (2) wait for byte 3, which a (0) holds as the second byte of its lock.
    wait_for_graph g = graph_of(owned_by_pid(posix_text, posix_files), {{1, 3, true}, {2, 3, true}},
                                posix_locks, 4);
    EXPECT_EQ(g.listed, (std::vector<int>{1, 2}));
    ASSERT_EQ(g.edges.size(), 2u);
    EXPECT_EQ(g.edges[0].waiter, 1);
    EXPECT_EQ(g.edges[0].holder, 0);
    EXPECT_EQ(g.edges[0].resource, 3);
    EXPECT_EQ(g.edges[1].waiter, 2);
    EXPECT_EQ(g.edges[1].holder, 0);
    // The kernel's check follows each waiter to the lock at the root of its queue.
    EXPECT_EQ(g.blocker, (std::vector<int>{-1, 0, 0, -1}));
    EXPECT_TRUE(find_cycle(g, 4).empty());

    // A request the kernel does not list (answered, or not yet waiting) has no edge.
    wait_for_graph unlisted =
        graph_of(owned_by_pid(posix_text, posix_files), {{3, 3, true}}, posix_locks, 4);
    EXPECT_TRUE(unlisted.listed.empty());
    EXPECT_TRUE(unlisted.edges.empty());
}

TEST(LockView, AnOfdWaiterIsMatchedToTheEarliestAskerOfTheSameRequest) {
    const lock_files files = {ofd_locks, 0xfe, 0, {500}};
    // a (0) holds 1 to 2 and d (3) holds 4 to the end, shared; /proc/locks names neither
    // holders nor waiters. One waiter line asks for 2, one (shared) for 2, one for 5.
    std::vector<owned_lock> locks;
    auto add = [&](const char *line, int owner) {
        owned_lock o = {};
        ASSERT_TRUE(parse_lock_line(line, o.lock));
        o.owner = owner;
        resources_of(o.lock, files, 100, o.first, o.last);
        locks.push_back(o);
    };
    add("1: OFDLCK ADVISORY  WRITE -1 fe:00:500 1 2", 0);
    add("2: OFDLCK ADVISORY  READ -1 fe:00:500 4 EOF", 3);
    add("1: -> OFDLCK ADVISORY  WRITE -1 fe:00:500 2 2", -1);
    add("1: -> OFDLCK ADVISORY  READ -1 fe:00:500 2 2", -1);
    add("2: -> OFDLCK ADVISORY  WRITE -1 fe:00:500 5 5", -1);
    // c (2) and b (1) both ask for 2 exclusively, c first: the one line goes to c.
    wait_for_graph g =
        graph_of(locks, {{2, 2, true}, {1, 2, true}, {4, 2, false}, {0, 5, true}}, ofd_locks, 5);
    EXPECT_EQ(g.listed, (std::vector<int>{0, 2, 4}));
    ASSERT_EQ(g.edges.size(), 3u);
    EXPECT_EQ(g.edges[0].waiter, 0); // a waits for d's shared lock on 5
    EXPECT_EQ(g.edges[0].holder, 3);
    EXPECT_EQ(g.edges[1].waiter, 2);
    EXPECT_EQ(g.edges[1].holder, 0);
    EXPECT_EQ(g.edges[2].waiter, 4); // a shared request waits for an exclusive holder
    EXPECT_EQ(g.edges[2].holder, 0);
    EXPECT_EQ(g.blocker, std::vector<int>(5, -1)); // recorded for posix locks only
}

TEST(LockView, SharedHoldersBlockOnlyAnExclusiveRequestAndACycleIsFoundFromItsFirst) {
    const lock_files files = {flock_locks, 0xfe, 0, {70, 71}};
    const char text[] = "1: FLOCK  ADVISORY  READ 4101 fe:00:70 0 EOF\n"
                        "2: FLOCK  ADVISORY  READ 4102 fe:00:70 0 EOF\n"
                        "3: FLOCK  ADVISORY  WRITE 4103 fe:00:71 0 EOF\n"
                        "1: -> FLOCK  ADVISORY  WRITE 4103 fe:00:70 0 EOF\n"
                        "3: -> FLOCK  ADVISORY  WRITE 4102 fe:00:71 0 EOF\n";
    // c (2) asks for file 1 exclusively and waits for a and b; b (1) asks for file 2.
    wait_for_graph g =
        graph_of(owned_by_pid(text, files), {{2, 1, true}, {1, 2, true}}, flock_locks, 3);
    ASSERT_EQ(g.edges.size(), 3u);
    EXPECT_EQ(g.edges[0].waiter, 1);
    EXPECT_EQ(g.edges[0].holder, 2);
    EXPECT_EQ(g.edges[1].holder, 0);
    EXPECT_EQ(g.edges[2].holder, 1);
    EXPECT_EQ(find_cycle(g, 3), (std::vector<int>{1, 2}));
}

// The inputs the fuzzer kept for this reader, read again: whatever the text, no crash.
TEST(LockView, EveryKeptFuzzInputIsReadThrough) {
    namespace fs = std::filesystem;
    fs::path folder = fs::path(SOURCE_DIR) / "tests/fixtures/fuzz/lock_view";
    ASSERT_TRUE(fs::is_directory(folder));
    int read = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string text = bytes.str();
        kernel_lock first;
        if (parse_lock_line(text.substr(0, text.find('\n')).c_str(), first)) {
            lock_files files = {posix_locks, first.major, first.minor, {first.inode}};
            std::vector<owned_lock> locks = owned_by_pid(text, files);
            wait_for_graph g = graph_of(locks, {{0, 1, true}, {1, 2, false}}, posix_locks, 4);
            find_cycle(g, 4);
        }
        read++;
    }
    EXPECT_GT(read, 0);
}
