// What the kernel holds of lock_graph's locks, read from the text of /proc/locks and of
// the holders' fdinfo: the locks on the lock files, the wait-for graph they make, its
// cycle. Plain functions of the text they are given; nothing here reads a file.
#pragma once

#include <string>
#include <vector>

namespace deadlock {

enum lock_kind { posix_locks, ofd_locks, flock_locks };

// One line as the kernel writes it: "1: POSIX  ADVISORY  WRITE 3699 fe:00:1095 2 3", a
// waiter "1: -> POSIX ...", in fdinfo after "lock:\t". A lock covers bytes start to end
// (end -1: to the end of the file); the kernel merges one owner's locks that touch.
struct kernel_lock {
    int id;      // the line's number: a waiter has its blocker's
    bool waiter; // "->": blocked on the lock of the same number
    bool write;  // WRITE, else READ
    int pid;     // -1 where the kernel names none (ofd)
    unsigned major, minor;
    unsigned long inode;
    long long start, end;
};

bool parse_lock_line(const char *line, kernel_lock &lock);

// The files the locks are taken on, as /proc/locks names them: resource R is byte R of
// the one file (posix, ofd), or the whole of file R (flock, the inodes in order).
struct lock_files {
    lock_kind kind;
    unsigned major, minor;
    std::vector<unsigned long> inodes;
};

// The lines of `text` that are locks on `files` (each after `prefix`, if given); the
// others, and lines the parser does not know, are passed over.
std::vector<kernel_lock> locks_on(const std::string &text, const lock_files &files,
                                  const char *prefix = "");

// The device of the lock that process `pid` holds on `inode` in `text`, as /proc/locks
// names it (fstat may name another on btrfs); false if it lists none.
bool device_of_own_lock(const std::string &text, int pid, unsigned long inode, unsigned &major,
                        unsigned &minor);

// The resources a lock covers, first to last; first > last if none of them.
void resources_of(const kernel_lock &lock, const lock_files &files, int highest, int &first,
                  int &last);

// A lock with its owner: the script's process (-1 if not one, or not named).
struct owned_lock {
    kernel_lock lock;
    int owner;
    int first, last; // the resources it covers
};

// A request that waits: its process, resource and kind, earliest asker first.
struct waiting_request {
    int process, resource;
    bool exclusive;
};

struct edge {
    int waiter, holder, resource;
};

struct wait_for_graph {
    std::vector<edge> edges;  // in the order of the waiters, then of the holders
    std::vector<int> listed;  // the waiting processes that the kernel lists as waiters
    std::vector<int> blocker; // per process: the owner of the lock it is queued on, or -1
};

// Who the kernel lists as waiting, and for whom. A posix or flock waiter line names its
// process; an ofd waiter line names none, and is matched to a waiting process by what it
// asks for, the earliest asker first. A waiter waits for every other holder of a lock
// that covers its resource and conflicts with its request.
wait_for_graph graph_of(const std::vector<owned_lock> &locks,
                        const std::vector<waiting_request> &requests, lock_kind kind,
                        int processes);

// A cycle of the graph, from the process of it created first; empty if there is none.
std::vector<int> find_cycle(const wait_for_graph &graph, int processes);

} // namespace deadlock
