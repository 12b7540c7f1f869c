// The reader of /proc/locks and fdinfo text, and the wait-for graph built from what it
// reads: the input is the text, its first lock's file the lock file, and every waiter a
// request of the process its number names.
#include "../../../banker/lock_view.h"

#include <cstdint>
#include <string>

using namespace deadlock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int processes = 8;
    std::string text((const char *)data, size);
    for (lock_kind kind : {posix_locks, ofd_locks, flock_locks}) {
        lock_files files = {kind, 0, 0, {}};
        kernel_lock first;
        size_t end = text.find('\n');
        if (!parse_lock_line(text.substr(0, end).c_str(), first)) return 0;
        files.major = first.major;
        files.minor = first.minor;
        files.inodes = {first.inode, first.inode + 1};
        std::vector<owned_lock> locks;
        std::vector<waiting_request> requests;
        for (const char *prefix : {"", "lock:\t"})
            for (const kernel_lock &lock : locks_on(text, files, prefix)) {
                owned_lock owned = {lock, lock.pid >= 0 ? lock.pid % processes : -1, 0, 0};
                resources_of(lock, files, 100, owned.first, owned.last);
                locks.push_back(owned);
                if (lock.waiter && owned.first <= owned.last && requests.size() < processes)
                    requests.push_back({(int)requests.size(), owned.first, lock.write});
            }
        wait_for_graph graph = graph_of(locks, requests, kind, processes);
        find_cycle(graph, processes);
        unsigned major, minor;
        device_of_own_lock(text, first.pid, first.inode, major, minor);
    }
    return 0;
}
