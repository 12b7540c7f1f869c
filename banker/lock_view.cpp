// The kernel's view of lock_graph's locks, from the text it writes.
#include "lock_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace deadlock {

// Reads one line in the form of /proc/locks, such as "1: POSIX ADVISORY WRITE 1234 08:01:5678 0
// EOF". On false `lock` may be partly filled, so the callers drop it.
bool parse_lock_line(const char *line, kernel_lock &lock) {
    char kind_word[16], type[16], end[24];
    int used = 0;
    // sscanf does not count %n in its result and returns 1 even if the colon is missing; `used`
    // still being 0 shows that case.
    if (sscanf(line, " %d: %n", &lock.id, &used) != 1 || used == 0) return false;
    line += used;
    // A waiter blocked behind another waiter is written further in: " -> ".
    lock.waiter = strncmp(line, "->", 2) == 0;
    if (lock.waiter) line += 2;
    // The widths leave room for the final '\0' in each buffer. The skipped word (%*s) is not
    // counted, which makes 8 fields. Device numbers are read as hexadecimal, the inode as decimal.
    if (sscanf(line, " %15s %*s %15s %d %x:%x:%lu %lld %23s", kind_word, type, &lock.pid,
               &lock.major, &lock.minor, &lock.inode, &lock.start, end) != 8)
        return false;
    // Leases, delegations and the like are not the locks of this program.
    bool lock_word = strcmp(kind_word, "POSIX") == 0 || strcmp(kind_word, "OFDLCK") == 0 ||
                     strcmp(kind_word, "FLOCK") == 0;
    if (!lock_word || (strcmp(type, "WRITE") != 0 && strcmp(type, "READ") != 0)) return false;
    lock.write = strcmp(type, "WRITE") == 0;
    if (strcmp(end, "EOF") == 0) {
        // -1 stands for a lock that runs to the end of the file; resources_of tests for it.
        lock.end = -1;
    } else {
        char *after;
        lock.end = strtoll(end, &after, 10);
        if (*after != '\0' || lock.end < lock.start) return false;
    }
    return true;
}

// An inode number is unique only within its device, so the device has to match as well.
static bool on_files(const kernel_lock &lock, const lock_files &files) {
    return lock.major == files.major && lock.minor == files.minor &&
           std::find(files.inodes.begin(), files.inodes.end(), lock.inode) != files.inodes.end();
}

// Calls `take` with each line of `text` that starts with `prefix`, the prefix cut off.
template <class Take>
static void each_line(const std::string &text, const char *prefix, Take take) {
    size_t length = strlen(prefix);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // A last line without a newline is still taken, and `at` then passes the end of the text
        // and stops the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.compare(0, length, prefix) == 0) take(line.c_str() + length);
        at = end + 1;
    }
}

// Holders and waiters both come back, in the order of the text, told apart by `waiter`.
std::vector<kernel_lock> locks_on(const std::string &text, const lock_files &files,
                                  const char *prefix) {
    std::vector<kernel_lock> locks;
    each_line(text, prefix, [&](const char *line) {
        kernel_lock lock;
        if (parse_lock_line(line, lock) && on_files(lock, files)) locks.push_back(lock);
    });
    return locks;
}

// Gives the device numbers as the lock text writes them, the form on_files compares. `major` and
// `minor` are left alone when nothing matches.
bool device_of_own_lock(const std::string &text, int pid, unsigned long inode, unsigned &major,
                        unsigned &minor) {
    bool found = false;
    each_line(text, "", [&](const char *line) {
        kernel_lock lock;
        // each_line cannot be stopped early, so once a lock is found the remaining lines are
        // passed over.
        if (found || !parse_lock_line(line, lock) || lock.waiter || lock.pid != pid ||
            lock.inode != inode)
            return;
        major = lock.major;
        minor = lock.minor;
        found = true;
    });
    return found;
}

void resources_of(const kernel_lock &lock, const lock_files &files, int highest, int &first,
                  int &last) {
    // First above last is the empty range, which `covers` finds no resource in. It stands if the
    // lock is on none of the files looked at below.
    first = 1;
    last = 0;
    if (files.kind == flock_locks) {
        // With flock locks each resource has a file of its own: the inode at index f is resource f
        // + 1.
        for (size_t f = 0; f < files.inodes.size(); f++)
            if (files.inodes[f] == lock.inode) first = last = (int)f + 1;
        return;
    }
    if (files.inodes.empty() || lock.inode != files.inodes[0]) return;
    // Otherwise byte n of the first file is resource n. With `highest` 5, a lock from 0 to EOF
    // gives 1 to 5, and one from 7 to EOF gives 7 to 5, which is empty.
    first = (int)std::max(lock.start, 1LL);
    last = lock.end < 0 || lock.end > highest ? highest : (int)lock.end;
}

static bool covers(const owned_lock &held, int resource) {
    return held.first <= resource && resource <= held.last;
}

wait_for_graph graph_of(const std::vector<owned_lock> &locks,
                        const std::vector<waiting_request> &requests, lock_kind kind,
                        int processes) {
    wait_for_graph g;
    // -1 means no known blocker; only posix locks fill it in.
    g.blocker.assign(processes, -1);
    // Each waiting line answers for one request at most, so two processes waiting alike need two
    // lines.
    std::vector<bool> matched(locks.size(), false);
    std::vector<const waiting_request *> listed;
    for (const waiting_request &request : requests) {
        for (size_t k = 0; k < locks.size(); k++) {
            const owned_lock &line = locks[k];
            // The kernel names no owning process for OFD locks, so there a line is matched by
            // resource and mode alone.
            bool same = line.lock.waiter && !matched[k] && covers(line, request.resource) &&
                        line.lock.write == request.exclusive &&
                        (kind == ofd_locks || line.owner == request.process);
            if (!same) continue;
            matched[k] = true;
            listed.push_back(&request);
            // The lock it is queued on, as the kernel's check of posix locks follows it.
            for (const owned_lock &held : locks)
                if (!held.lock.waiter && held.lock.id == line.lock.id && kind == posix_locks)
                    g.blocker[request.process] = held.owner;
            break;
        }
    }
    // Puts the edges in order of process, whatever order the requests came in.
    std::sort(listed.begin(), listed.end(), [](const waiting_request *x, const waiting_request *y) {
        return x->process < y->process;
    });
    for (const waiting_request *request : listed) {
        int p = request->process;
        g.listed.push_back(p);
        std::vector<int> holders;
        // A shared request waits only for a writer, an exclusive one for any holder. Locks with an
        // unknown owner are left out, and so is the process's own, as when it upgrades a shared
        // lock.
        for (const owned_lock &held : locks)
            if (!held.lock.waiter && covers(held, request->resource) && held.owner >= 0 &&
                held.owner != p && (request->exclusive || held.lock.write))
                holders.push_back(held.owner);
        std::sort(holders.begin(), holders.end());
        // A process with several lines over the resource gives one edge; unique needs the sort
        // before it.
        holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
        for (int h : holders) g.edges.push_back({p, h, request->resource});
    }
    return g;
}

// Returns the first cycle met, each process waiting for the next and the last for the first, or an
// empty list. Every process number in the edges must be below `processes`, as it is used as an
// index.
std::vector<int> find_cycle(const wait_for_graph &g, int processes) {
    std::vector<std::vector<int>> next(processes);
    for (const edge &e : g.edges) next[e.waiter].push_back(e.holder);
    // 0 is not visited, 1 is on the current path, 2 is finished with no cycle reachable from it.
    std::vector<int> colour(processes, 0), path;
    std::vector<int> cycle;
    // Depth first, in the order of creation: a process met again on the path closes a cycle.
    auto visit = [&](auto &&self, int p) -> bool {
        colour[p] = 1;
        path.push_back(p);
        for (int q : next[p]) {
            if (colour[q] == 1) {
                // Drops the part of the path that only leads to the cycle: with 0->2, 2->1 and
                // 1->2 the path is 0, 2, 1, and the cycle is 2, 1.
                cycle.assign(std::find(path.begin(), path.end(), q), path.end());
                return true;
            }
            if (colour[q] == 0 && self(self, q)) return true;
        }
        colour[p] = 2;
        path.pop_back();
        return false;
    };
    for (int p = 0; p < processes && cycle.empty(); p++)
        if (colour[p] == 0) visit(visit, p);
    if (!cycle.empty())
        std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
    return cycle;
}

} // namespace deadlock
