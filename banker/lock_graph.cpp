// Real deadlocks among processes that hold file locks. Every request of a script is made
// by the process it names; after every step the wait-for graph is drawn as the kernel
// holds it in /proc/locks. The kernel refuses a request that would close a cycle of
// process-associated record locks (EDEADLK), but only up to a fixed length of chain, and
// checks open-file-description locks and flock locks not at all: there the program finds
// the cycle, and with --recover ends one process of it.
//   lock_graph [-A LIST | -s N -p N -r N -n N] [-k posix|ofd|flock] [--recover]
//              [--ordered] [-q] [--final] [--pause] [--pids] [--csv] [--dir DIR]
//   lock_graph --probe [-k posix|ofd|flock] [--dir DIR]
#include "../common/errors.h"
#include "../common/options.h"
#include "../common/pause.h"
#include "../common/quote.h"
#include "../common/random.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

const int max_processes = 100;
const int max_actions = 1000;
const int max_resources = 100;
const int longest_probe = 40;     // the longest cycle --probe closes
const double settle_seconds = 10; // a request neither granted nor listed as waiting by then fails

const char program[] = "lock_graph";

enum lock_kind { posix_locks, ofd_locks, flock_locks };
static const char *const kind_names[] = {"posix", "ofd", "flock"};
static int kind = posix_locks;

// The options.
static bool recover, ordered, quiz, final_only, pause_each, show_pids, csv;

// ---- The script (read and checked before anything runs) ----

enum { take_exclusive, take_shared, release_action, exit_action };
struct action {
    int kind;
    int process, resource; // resource 0 for an exit
    std::string text;      // as written: "a+1", "b*2", "a-1", "c-"
};

static std::vector<std::string> names; // in the order of first use
static std::unordered_map<std::string, int> index_of;
static std::vector<action> script;

[[noreturn]] static void refuse_action(size_t number, const std::string &text,
                                       const std::string &why) {
    usage_error(program,
                "action " + std::to_string(number) + " '" + shown_cut(text, 40) + "': " + why);
}

static std::string action_text(const action &act) {
    const std::string &who = names[act.process];
    std::string r = std::to_string(act.resource);
    if (act.kind == take_exclusive) return who + " takes " + r + " exclusively";
    if (act.kind == take_shared) return who + " takes " + r + " shared";
    if (act.kind == release_action) return who + " releases " + r;
    return who + " exits";
}

// Reads and checks the whole script: every action's form, no release of a resource never
// asked for, nothing after an exit, at most 100 processes and 1000 actions.
static void read_script(const std::vector<std::string> &items) {
    std::vector<std::vector<bool>> asked;
    std::vector<bool> exited;
    for (size_t k = 0; k < items.size(); k++) {
        size_t number = k + 1;
        if (number > max_actions)
            usage_error(program, "more than " + std::to_string(max_actions) + " actions");
        const std::string &text = items[k];
        size_t letters = 0;
        while (letters < text.size() && text[letters] >= 'a' && text[letters] <= 'z') letters++;
        char op = letters < text.size() ? text[letters] : '\0';
        std::string digits = letters < text.size() ? text.substr(letters + 1) : "";
        long long resource = 0;
        bool is_exit = op == '-' && digits.empty();
        bool well_formed = letters > 0 && (op == '+' || op == '*' || op == '-') &&
                           (is_exit || option_number(digits.c_str(), 1, max_resources, resource));
        if (!well_formed)
            refuse_action(number, text,
                          "not of the form P+R, P*R, P-R or P- (P of letters a to z, R from 1 "
                          "to " +
                              std::to_string(max_resources) + ")");
        std::string who = text.substr(0, letters);
        if (!index_of.count(who)) {
            if (names.size() == max_processes)
                refuse_action(number, text,
                              "more than " + std::to_string(max_processes) + " processes");
            index_of[who] = (int)names.size();
            names.push_back(who);
            asked.emplace_back(max_resources + 1, false);
            exited.push_back(false);
        }
        int p = index_of[who];
        if (exited[p]) refuse_action(number, text, shown_cut(who, 40) + " has exited");
        action act = {op == '+'   ? take_exclusive
                      : op == '*' ? take_shared
                      : is_exit   ? exit_action
                                  : release_action,
                      p, (int)resource, text};
        if (act.kind == release_action && !asked[p][resource])
            refuse_action(number, text, shown_cut(who, 40) + " never asked for " + digits);
        if (act.kind == take_exclusive || act.kind == take_shared) asked[p][resource] = true;
        if (act.kind == exit_action) exited[p] = true;
        script.push_back(act);
    }
}

// a, b, ... z, then aa, ab, ...: the number in bijective base 26, written in letters.
static std::string name_for(int number) {
    std::string name;
    for (number++; number > 0; number = (number - 1) / 26)
        name.insert(name.begin(), (char)('a' + (number - 1) % 26));
    return name;
}

// `count` actions of `processes` processes on `resources` resources, each valid at its
// point: mostly exclusive requests of resources a process does not hold yet, so that the
// processes come to wait for each other; releases of what it asked for, and rare exits.
static std::vector<std::string> random_script(uint64_t seed, int processes, int resources,
                                              int count) {
    uint64_t state = seed;
    std::vector<std::vector<int>> holding(processes); // asked for and not released since
    std::vector<bool> exited(processes, false), asked(processes, false);
    std::vector<std::string> items;
    for (int k = 0; k < count; k++) {
        std::vector<int> able;
        for (int p = 0; p < processes; p++)
            if (!exited[p]) able.push_back(p);
        if (able.empty()) break; // every process has exited
        int p = able[random_below(state, able.size())];
        std::string who = name_for(p);
        int draw = (int)random_below(state, 20);
        std::vector<int> free;
        for (int r = 1; r <= resources; r++)
            if (std::find(holding[p].begin(), holding[p].end(), r) == holding[p].end())
                free.push_back(r);
        if (draw < 1 && asked[p]) {
            items.push_back(who + "-");
            exited[p] = true;
        } else if ((draw < 5 || free.empty()) && !holding[p].empty()) {
            size_t pick = random_below(state, holding[p].size());
            items.push_back(who + "-" + std::to_string(holding[p][pick]));
            holding[p].erase(holding[p].begin() + (long)pick);
        } else {
            int r = free.empty() ? 1 + (int)random_below(state, (uint64_t)resources)
                                 : free[random_below(state, free.size())];
            items.push_back(who + (draw < 7 ? "*" : "+") + std::to_string(r));
            if (std::find(holding[p].begin(), holding[p].end(), r) == holding[p].end())
                holding[p].push_back(r);
            asked[p] = true;
        }
    }
    return items;
}

// Prevention by ordering: each process's requests with no release or exit of its own
// between them are made in increasing order of resource, in the places the script gives
// them. Says what was reordered, and where a process asks for a lower resource while it
// still holds a higher one, which no order of its requests can mend.
static void order_requests(FILE *notes) {
    bool said = false;
    std::vector<std::vector<size_t>> actions_of(names.size()); // each process's own, in order
    for (size_t k = 0; k < script.size(); k++) actions_of[script[k].process].push_back(k);
    for (int p = 0; p < (int)names.size(); p++) {
        std::vector<int> held;
        std::vector<size_t> run; // where this run of the process's requests stands
        auto close_run = [&] {
            if (run.empty()) return;
            std::vector<action> sorted;
            for (size_t k : run) sorted.push_back(script[k]);
            std::stable_sort(sorted.begin(), sorted.end(), [](const action &x, const action &y) {
                return x.resource < y.resource;
            });
            std::string before, after;
            for (size_t j = 0; j < run.size(); j++) {
                before += (j ? "," : "") + script[run[j]].text;
                after += (j ? "," : "") + sorted[j].text;
                script[run[j]] = sorted[j];
            }
            if (before != after) {
                fprintf(notes, "ordered: %s's requests %s (actions %zu to %zu) are made as %s\n",
                        names[p].c_str(), before.c_str(), run.front() + 1, run.back() + 1,
                        after.c_str());
                said = true;
            }
            int highest = held.empty() ? 0 : *std::max_element(held.begin(), held.end());
            if (highest > sorted.front().resource) {
                fprintf(notes,
                        "ordered: %s still holds %d when it asks for %d (action %zu): no order "
                        "of its requests keeps the rule\n",
                        names[p].c_str(), highest, sorted.front().resource, run.front() + 1);
                said = true;
            }
            for (const action &a : sorted) held.push_back(a.resource);
            run.clear();
        };
        for (size_t k : actions_of[p]) {
            const action &act = script[k];
            if (act.kind == take_exclusive || act.kind == take_shared) {
                run.push_back(k);
                continue;
            }
            close_run();
            held.erase(std::remove(held.begin(), held.end(), act.resource), held.end());
        }
        close_run();
    }
    if (!said) fprintf(notes, "ordered: every process already asks in increasing order\n");
    fprintf(notes, "\n");
}

// ---- The lock files ----

// posix and ofd: one file, resource R its byte R. flock: one file per resource. Each name
// is removed as soon as the file is made: the processes reach the files by descriptor, and
// nothing is left whatever ends the run. /proc/locks names a file by device and inode.
static int lock_fds[max_resources + 1]; // the program's descriptors; 0 unused for flock
static dev_t lock_device;
static ino_t lock_inodes[max_resources + 1];
static int lock_files; // how many
static std::string lock_dir;

static void make_lock_files(int resources) {
    lock_files = kind == flock_locks ? resources : 1;
    for (int f = 0; f < lock_files; f++) {
        std::string path = lock_dir + "/lock_graph.XXXXXX";
        int fd = mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) fail(("cannot make a lock file in '" + shown(lock_dir) + "'").c_str());
        unlink(path.c_str());
        struct stat about;
        if (fstat(fd, &about) != 0) fail("fstat");
        lock_fds[f] = fd;
        lock_device = about.st_dev;
        lock_inodes[f] = about.st_ino;
    }
}

// The file and the byte that resource `r` is locked on.
static int file_of(int r) {
    return kind == flock_locks ? r - 1 : 0;
}

// ---- The processes (each runs only the orders it is sent) ----

enum { order_take_exclusive, order_take_shared, order_release, order_exit };
struct message {
    int kind, resource;
    int value; // an answer: 0, or minus the errno of the call
};

// A request, a release or a lock call of any kind, in the process that makes it.
static int lock_call(int order, int r) {
    int fd = lock_fds[file_of(r)];
    if (kind == flock_locks) {
        int operation = order == order_take_exclusive ? LOCK_EX
                        : order == order_take_shared  ? LOCK_SH
                                                      : LOCK_UN;
        int result;
        while ((result = flock(fd, operation)) != 0 && errno == EINTR) continue;
        return result == 0 ? 0 : -errno;
    }
    struct flock range = {};
    range.l_type = order == order_take_exclusive ? F_WRLCK
                   : order == order_take_shared  ? F_RDLCK
                                                 : F_UNLCK;
    range.l_whence = SEEK_SET;
    range.l_start = r;
    range.l_len = 1;
    int command = kind == ofd_locks ? F_OFD_SETLKW : F_SETLKW;
    int result;
    while ((result = fcntl(fd, command, &range)) != 0 && errno == EINTR) continue;
    return result == 0 ? 0 : -errno;
}

[[noreturn]] static void carry_out_orders(int channel) {
    for (;;) {
        message order;
        ssize_t got;
        while ((got = recv(channel, &order, sizeof order, 0)) < 0 && errno == EINTR) continue;
        if (got != (ssize_t)sizeof order || order.kind == order_exit) _exit(0);
        order.value = lock_call(order.kind, order.resource);
        if (send(channel, &order, sizeof order, MSG_NOSIGNAL) != (ssize_t)sizeof order) _exit(1);
    }
}

// ---- What the program holds of every process, and its clean-up ----

static pid_t pids[max_processes];
static int channels[max_processes]; // the program's end of each process's channel, or -1
static volatile sig_atomic_t created;

static void end_every_process() {
    int error = errno; // the reason of an earlier failure, still to be reported
    for (int p = 0; p < created; p++) {
        if (pids[p] > 0) kill(pids[p], SIGKILL);
        if (channels[p] >= 0) close(channels[p]);
        channels[p] = -1;
    }
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) continue;
    for (int p = 0; p < created; p++) pids[p] = 0;
    created = 0;
    errno = error;
}

// Creates process `p` with its own open file descriptions of the lock files (an ofd or
// flock lock belongs to the description, so none may be shared with another process).
static void create_process(int p) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) fail("socketpair");
    sigset_t interrupts, before;
    sigemptyset(&interrupts);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, s);
    sigprocmask(SIG_BLOCK, &interrupts, &before); // the clean-up must know every child
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        interrupts_as_at_start();
        sigprocmask(SIG_SETMASK, &before, nullptr);
        // A process blocked in a lock call must not outlive the run, even a run ended by
        // SIGKILL; and if the program is gone already, there is nothing to wait for.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        for (int k = 0; k < created; k++)
            if (channels[k] >= 0) close(channels[k]);
        close(pair[0]);
        std::string command = std::string(program) + ":" + names[p];
        prctl(PR_SET_NAME, command.c_str());
        for (int f = 0; f < lock_files && kind != posix_locks; f++) {
            std::string self = "/proc/self/fd/" + std::to_string(lock_fds[f]);
            int own = open(self.c_str(), O_RDWR | O_CLOEXEC);
            if (own < 0 || dup3(own, lock_fds[f], O_CLOEXEC) < 0) _exit(1);
            close(own);
        }
        carry_out_orders(pair[1]);
    }
    int error = errno;
    if (pid > 0) {
        pids[p] = pid;
        channels[p] = pair[0];
        created = std::max((int)created, p + 1);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(pair[1]);
    if (pid < 0) {
        close(pair[0]);
        errno = error;
        fail(("fork (process " + names[p] + ")").c_str());
    }
}

static void send_order(int p, int order, int r) {
    message m = {order, r, 0};
    if (send(channels[p], &m, sizeof m, MSG_NOSIGNAL) != (ssize_t)sizeof m) {
        errno = EPIPE;
        fail(("process " + names[p] + " no longer takes orders").c_str());
    }
}

// The answer of process `p` if one has come (within `ms` milliseconds): true with `value`.
static bool answer_of(int p, int ms, int &value) {
    pollfd ready = {channels[p], POLLIN, 0};
    int count;
    while ((count = poll(&ready, 1, ms)) < 0 && errno == EINTR) continue;
    if (count == 0) return false;
    message m;
    ssize_t got;
    while ((got = recv(channels[p], &m, sizeof m, 0)) < 0 && errno == EINTR) continue;
    if (got != (ssize_t)sizeof m) {
        errno = ECHILD;
        fail(("process " + names[p] + " ended without answering").c_str());
    }
    value = m.value;
    return true;
}

// ---- What the kernel holds: /proc/locks, and for ofd locks the holders' fdinfo ----

struct kernel_lock {
    int id;       // the line's number: a waiter has its blocker's
    bool waiter;  // "->": blocked on the lock of the same number
    bool write;   // WRITE, else READ
    int owner;    // the process, -1 if not one of ours or not named (ofd)
    int resource; // 0 if not on our files
};

// One line of /proc/locks (or of an fdinfo's "lock:" line, its prefix cut off).
static bool parse_lock_line(const char *line, kernel_lock &lock) {
    char kind_word[16], type[16];
    int pid, used;
    unsigned major_number, minor_number;
    unsigned long inode;
    long long start;
    if (sscanf(line, " %d: %n", &lock.id, &used) != 1) return false;
    line += used;
    lock.waiter = strncmp(line, "->", 2) == 0;
    if (lock.waiter) line += 2;
    if (sscanf(line, " %15s %*s %15s %d %x:%x:%lu %lld", kind_word, type, &pid, &major_number,
               &minor_number, &inode, &start) != 7)
        return false;
    lock.write = strcmp(type, "WRITE") == 0;
    lock.owner = -1;
    for (int p = 0; p < created && pid > 0; p++)
        if (pids[p] == pid) lock.owner = p;
    lock.resource = 0;
    if (makedev(major_number, minor_number) != lock_device) return true;
    for (int f = 0; f < lock_files; f++)
        if (lock_inodes[f] == inode)
            lock.resource = kind == flock_locks
                                ? f + 1
                                : (start >= 1 && start <= max_resources ? (int)start : 0);
    return true;
}

static std::vector<kernel_lock> read_lock_lines(const char *path, const char *prefix) {
    std::vector<kernel_lock> locks;
    FILE *file = fopen(path, "re");
    if (!file) return locks;
    char line[512];
    while (fgets(line, sizeof line, file)) {
        const char *at = line;
        if (*prefix) {
            if (strncmp(line, prefix, strlen(prefix)) != 0) continue;
            at += strlen(prefix);
        }
        kernel_lock lock;
        if (parse_lock_line(at, lock) && lock.resource > 0) locks.push_back(lock);
    }
    fclose(file);
    return locks;
}

// Every lock on the lock files, held or waited for, with its owner where the kernel says.
static std::vector<kernel_lock> read_locks() {
    std::vector<kernel_lock> locks = read_lock_lines("/proc/locks", "");
    if (kind != ofd_locks) return locks;
    // An ofd lock belongs to an open file description, and /proc/locks names no process
    // for it: the holders are read from each process's own descriptors instead.
    std::vector<kernel_lock> with_owners;
    for (const kernel_lock &lock : locks)
        if (lock.waiter) with_owners.push_back(lock);
    for (int p = 0; p < created; p++) {
        if (pids[p] <= 0) continue;
        std::string path =
            "/proc/" + std::to_string(pids[p]) + "/fdinfo/" + std::to_string(lock_fds[0]);
        for (kernel_lock lock : read_lock_lines(path.c_str(), "lock:")) {
            lock.owner = p;
            lock.waiter = false;
            with_owners.push_back(lock);
        }
    }
    return with_owners;
}

// ---- The run's own record of each process ----

enum { not_created, running, waiting, exited, ended_by_recovery };
static int life[max_processes];
static int wanted[max_processes];     // a waiting process's request: its action's index
static int asked_when[max_processes]; // when it made that request, counted over the run
static bool refused[max_processes][max_resources + 1]; // its last request of R was refused
static std::vector<size_t> deferred[max_processes];    // its actions held up while it waits
static int requests_made;

static std::string label(int p) {
    return show_pids && pids[p] > 0 ? names[p] + " [" + std::to_string(pids[p]) + "]" : names[p];
}

// ---- The wait-for graph, read from the kernel ----

struct edge {
    int waiter, holder, resource;
};

struct graph {
    std::vector<kernel_lock> locks;
    std::vector<edge> edges;  // in the order of the waiters, then of the holders
    std::vector<int> listed;  // the waiting processes that the kernel lists as waiters
    std::vector<int> blocker; // per process: the owner of the lock it is recorded under, or -1
};

// Who the kernel lists as waiting. For posix and flock locks each waiter line names its
// process; an ofd waiter line names none, and is matched to a waiting process by what
// it asks for (the resource and the kind of lock), the earliest asker first.
static graph read_graph() {
    graph g;
    g.locks = read_locks();
    g.blocker.assign(names.size(), -1);
    std::vector<bool> matched(g.locks.size(), false);
    std::vector<int> askers;
    for (int p = 0; p < (int)names.size(); p++)
        if (life[p] == waiting) askers.push_back(p);
    std::sort(askers.begin(), askers.end(),
              [](int x, int y) { return asked_when[x] < asked_when[y]; });
    for (int p : askers) {
        const action &request = script[wanted[p]];
        for (size_t k = 0; k < g.locks.size(); k++) {
            const kernel_lock &lock = g.locks[k];
            bool same = lock.waiter && !matched[k] && lock.resource == request.resource &&
                        lock.write == (request.kind == take_exclusive) &&
                        (kind == ofd_locks || lock.owner == p);
            if (!same) continue;
            matched[k] = true;
            g.listed.push_back(p);
            for (const kernel_lock &held : g.locks)
                if (!held.waiter && held.id == lock.id && kind == posix_locks)
                    g.blocker[p] = held.owner;
            break;
        }
    }
    // A waiter waits for every other holder of a lock that conflicts with its request:
    // every holder for an exclusive request, the exclusive ones for a shared request.
    std::sort(g.listed.begin(), g.listed.end());
    for (int p : g.listed) {
        const action &request = script[wanted[p]];
        std::vector<int> holders;
        for (const kernel_lock &held : g.locks)
            if (!held.waiter && held.resource == request.resource && held.owner >= 0 &&
                held.owner != p && (request.kind == take_exclusive || held.write))
                holders.push_back(held.owner);
        std::sort(holders.begin(), holders.end());
        holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
        for (int h : holders) g.edges.push_back({p, h, request.resource});
    }
    return g;
}

static bool is_listed(const graph &g, int p) {
    return std::find(g.listed.begin(), g.listed.end(), p) != g.listed.end();
}

// A cycle of the graph, from the process of it created first; empty if there is none.
static std::vector<int> find_cycle(const graph &g) {
    int count = (int)names.size();
    std::vector<std::vector<int>> next(count);
    for (const edge &e : g.edges) next[e.waiter].push_back(e.holder);
    std::vector<int> colour(count, 0), path;
    std::vector<int> cycle;
    // Depth first, in the order of creation: a process met again on the path closes a cycle.
    auto visit = [&](auto &&self, int p) -> bool {
        colour[p] = 1;
        path.push_back(p);
        for (int q : next[p]) {
            if (colour[q] == 1) {
                cycle.assign(std::find(path.begin(), path.end(), q), path.end());
                return true;
            }
            if (colour[q] == 0 && self(self, q)) return true;
        }
        colour[p] = 2;
        path.pop_back();
        return false;
    };
    for (int p = 0; p < count && cycle.empty(); p++)
        if (colour[p] == 0) visit(visit, p);
    if (!cycle.empty())
        std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
    return cycle;
}

// Why the kernel let the cycle stand: `asker` made the request that closed it. For posix
// locks the kernel follows, from the asker, the one blocker it records for each waiter;
// the chain either leaves through a process that waits for nothing, or comes back to the
// asker only past the kernel's limit.
static std::string why_not_detected(const graph &g, int asker) {
    if (kind != posix_locks)
        return std::string("the kernel did not detect it (") + kind_names[kind] +
               " locks are never checked)";
    std::vector<bool> seen(names.size(), false);
    int steps = 0;
    for (int p = asker;; p = g.blocker[p]) {
        int recorded = g.blocker[p];
        if (recorded < 0 || life[recorded] != waiting)
            return "the kernel did not detect it (it follows one recorded blocker per waiter: " +
                   names[p] + " is recorded as blocked by " +
                   (recorded < 0 ? "a process outside the script" : names[recorded]) +
                   ", which waits for nothing)";
        steps++;
        if (recorded == asker || seen[recorded]) break;
        seen[recorded] = true;
    }
    return "the kernel did not detect it (a cycle of " + std::to_string(steps) +
           " is beyond the kernel's check here)";
}

// ---- Carrying out the script ----

static bool quiet; // --probe: the run's lines are not shown
static bool held[max_processes][max_resources + 1];
static size_t step; // the script's action being carried out, from 1

[[gnu::format(printf, 1, 2)]] static void say(const char *format, ...) {
    if (quiet || csv) return;
    va_list values;
    va_start(values, format);
    vprintf(format, values);
    va_end(values);
}

static void csv_row(int p, int resource, const char *outcome, const std::string &waits_for = "") {
    if (quiet || !csv) return;
    printf("%zu,%s,%s,%s,%s,%s", step, step ? script[step - 1].text.c_str() : "", names[p].c_str(),
           resource ? std::to_string(resource).c_str() : "", outcome, waits_for.c_str());
    if (show_pids) printf(",%d", (int)pids[p]);
    printf("\n");
}

static double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void nap() {
    timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
}

static std::string request_text(const action &request) {
    return std::to_string(request.resource) + (request.kind == take_shared ? " shared" : "");
}

// What a request's answer means: the process holds the lock, or the kernel refused it.
static void take_answered(int p, int value, bool after_waiting) {
    const action &request = script[wanted[p]];
    int r = request.resource;
    life[p] = running;
    if (value == 0) {
        held[p][r] = true;
        refused[p][r] = false;
        if (after_waiting)
            say("  %s gets %s (asked at action %d)\n", label(p).c_str(),
                request_text(request).c_str(), wanted[p] + 1);
        csv_row(p, r, "holds");
        return;
    }
    if (value != -EDEADLK) {
        errno = -value;
        fail(("process " + names[p] + ": lock call").c_str());
    }
    refused[p][r] = true;
    say("%sthe kernel refused %s's request: %s\n", after_waiting ? "  " : "", label(p).c_str(),
        strerror(EDEADLK));
    csv_row(p, r, "refused");
}

static void carry_out(size_t index, bool deferred_now);

// After a release or an exit: each waiting process either gets its lock (and carries out
// what waited with it) or is listed by the kernel as waiting again. Returns the graph once
// every waiting process is listed.
static graph settle() {
    double give_up = now() + settle_seconds;
    std::vector<int> granted; // answered since the kernel's view was last whole
    for (;;) {
        // Every answer that has come is taken first: a process the kernel has given its
        // lock must not still count as waiting when the next request is made.
        for (int p = 0; p < (int)names.size(); p++) {
            int value;
            if (life[p] != waiting || !answer_of(p, 0, value)) continue;
            bool had_lock = value == 0;
            take_answered(p, value, true);
            if (had_lock || !deferred[p].empty()) granted.push_back(p);
            give_up = now() + settle_seconds;
        }
        graph g = read_graph();
        bool all_listed = true;
        for (int p = 0; p < (int)names.size(); p++)
            if (life[p] == waiting && !is_listed(g, p)) all_listed = false;
        if (!all_listed) { // one is between its wake-up and its answer, or its next wait
            if (now() > give_up) {
                errno = ETIMEDOUT;
                fail("a waiting process is neither granted its lock nor listed as waiting");
            }
            nap();
            continue;
        }
        if (granted.empty()) return g;
        // Once the view is whole, what waited with each answered process is carried out.
        std::vector<int> now_running;
        now_running.swap(granted);
        for (int p : now_running) {
            std::vector<size_t> later;
            later.swap(deferred[p]);
            for (size_t k = 0; k < later.size(); k++) {
                if (life[p] == waiting) { // it waits again: the rest wait with it
                    deferred[p].insert(deferred[p].end(), later.begin() + k, later.end());
                    break;
                }
                carry_out(later[k], true);
            }
        }
    }
}

// A request: answered at once (held, or refused by the kernel), or listed as waiting.
static void carry_out_take(int p, size_t index) {
    const action &act = script[index];
    send_order(p, act.kind == take_exclusive ? order_take_exclusive : order_take_shared,
               act.resource);
    wanted[p] = (int)index;
    asked_when[p] = ++requests_made;
    life[p] = waiting;
    double give_up = now() + settle_seconds;
    for (;;) {
        int value;
        if (answer_of(p, 1, value)) {
            say(value == 0 ? ": holds\n" : ": refused\n");
            take_answered(p, value, false);
            settle();
            return;
        }
        if (is_listed(read_graph(), p)) {
            say(": waits\n"); // its CSV row is the graph's, with whom it waits for
            settle();         // a flock conversion gives up the shared lock before it waits
            return;
        }
        if (now() > give_up) {
            errno = ETIMEDOUT;
            fail(("process " + names[p] +
                  ": its request is neither answered nor listed as "
                  "waiting")
                     .c_str());
        }
    }
}

// Carries out the action `index` of the script; `deferred_now`: it waited with its process.
static void carry_out(size_t index, bool deferred_now) {
    const action &act = script[index];
    int p = act.process;
    const char *indent = deferred_now ? "  then " : "";
    if (life[p] == ended_by_recovery) {
        say("%s%s: skipped, %s was ended\n", indent, action_text(act).c_str(), names[p].c_str());
        return;
    }
    if (life[p] == waiting) {
        deferred[p].push_back(index);
        say("%s: deferred, %s is waiting and its later actions wait with it\n",
            action_text(act).c_str(), names[p].c_str());
        return;
    }
    if (deferred_now) say("  then action %zu, ", index + 1);
    say("%s", action_text(act).c_str());
    if (life[p] == not_created) {
        create_process(p);
        life[p] = running;
    }
    if (act.kind == take_exclusive || act.kind == take_shared) {
        carry_out_take(p, index);
        return;
    }
    if (act.kind == release_action) {
        int r = act.resource;
        if (!held[p][r]) {
            say(": nothing to release (%s)\n",
                refused[p][r] ? "the kernel refused its request" : "it holds no lock on it");
            return;
        }
        send_order(p, order_release, r);
        int value;
        if (!answer_of(p, (int)(settle_seconds * 1000), value) || value != 0) {
            errno = value ? -value : ETIMEDOUT;
            fail(("process " + names[p] + ": release").c_str());
        }
        held[p][r] = false;
        say(": released\n");
        csv_row(p, r, "released");
    } else {
        send_order(p, order_exit, 0);
        if (wait_for(pids[p]) != 0) {
            errno = ECHILD;
            fail(("process " + names[p] + ": exit").c_str());
        }
        close(channels[p]);
        channels[p] = -1;
        life[p] = exited;
        for (bool &h : held[p]) h = false;
        say(": exited, releasing everything it held\n");
        csv_row(p, 0, "exited");
        pids[p] = 0;
    }
    settle();
}

// ---- What is shown after each step ----

static std::string names_of(const std::vector<int> &processes, const char *between) {
    std::string text;
    for (size_t k = 0; k < processes.size(); k++) text += (k ? between : "") + names[processes[k]];
    return text;
}

// The process of a cycle that made its request last: the one whose request closed it.
static int last_asker(const std::vector<int> &cycle) {
    return *std::max_element(cycle.begin(), cycle.end(),
                             [](int x, int y) { return asked_when[x] < asked_when[y]; });
}

// The graph's lines, and its cycle if one stands. Returns the cycle.
static std::vector<int> show_graph(const graph &g) {
    if (g.edges.empty()) say("no process waits\n");
    for (const edge &e : g.edges)
        say("%s waits for %s (resource %d)\n", label(e.waiter).c_str(), label(e.holder).c_str(),
            e.resource);
    for (int p : g.listed) {
        std::vector<int> holders;
        for (const edge &e : g.edges)
            if (e.waiter == p) holders.push_back(e.holder);
        csv_row(p, script[wanted[p]].resource, "waits", names_of(holders, " "));
    }
    std::vector<int> cycle = find_cycle(g);
    if (cycle.empty()) {
        say("no deadlock\n");
        return cycle;
    }
    std::string round;
    for (int p : cycle) round += names[p] + " → ";
    say("deadlock: %s%s\n", round.c_str(), names[cycle[0]].c_str());
    say("%s\n", why_not_detected(g, last_asker(cycle)).c_str());
    return cycle;
}

// Recovery: the process of the cycle that asked last is ended, and its locks with it.
static void end_victim(const std::vector<int> &cycle) {
    int victim = last_asker(cycle);
    say("recovery: %s is ended (it asked last), and its locks are released\n",
        label(victim).c_str());
    csv_row(victim, script[wanted[victim]].resource, "ended");
    kill(pids[victim], SIGKILL);
    wait_for(pids[victim]);
    close(channels[victim]);
    channels[victim] = -1;
    pids[victim] = 0;
    life[victim] = ended_by_recovery;
    deferred[victim].clear();
    for (bool &h : held[victim]) h = false;
}

static void print_script() {
    std::string list;
    for (size_t k = 0; k < script.size(); k++) list += (k ? "," : "") + script[k].text;
    printf("Script: %s\n", list.c_str());
}

static void print_locks_used() {
    if (kind == flock_locks) {
        std::string inodes;
        for (int f = 0; f < lock_files; f++)
            inodes += (f ? ", " : "") + std::to_string(lock_inodes[f]);
        printf("Locks: flock, one file per resource (device %02x:%02x, inodes %s)\n",
               major(lock_device), minor(lock_device), inodes.c_str());
    } else {
        printf("Locks: %s record locks on one file (device %02x:%02x, inode %lu), resource R "
               "its byte R\n",
               kind == posix_locks ? "posix (process-associated)" : "ofd (open file description)",
               major(lock_device), minor(lock_device), (unsigned long)lock_inodes[0]);
    }
}

static int highest_resource() {
    int highest = 1;
    for (const action &act : script) highest = std::max(highest, act.resource);
    return highest;
}

static int run_script() {
    warn_of_cut_names(program, names);
    for (int p = 0; p < max_processes; p++) channels[p] = -1;
    make_lock_files(highest_resource());
    if (csv) {
        printf("step,action,process,resource,outcome,waits_for%s\n", show_pids ? ",pid" : "");
    } else {
        print_script();
        print_locks_used();
        printf("\n");
    }
    for (step = 1; step <= script.size(); step++) {
        quiet = csv && final_only && step < script.size(); // CSV: the last step's rows only
        say("Action %zu: ", step);
        carry_out(step - 1, false);
        bool shown_now = !final_only || step == script.size();
        bool was_quiet = quiet;
        quiet = quiet || !shown_now;
        std::vector<int> cycle = show_graph(settle());
        quiet = was_quiet;
        if (!cycle.empty()) {
            if (!recover) {
                // The lines of a final-only run were held back: the deadlock is its last step.
                quiet = false;
                if (!shown_now) show_graph(settle());
                say("the run stops here, and every process is ended\n");
                end_every_process();
                return 0;
            }
            while (!cycle.empty()) {
                end_victim(cycle);
                cycle = show_graph(settle());
            }
        }
        if (shown_now && step < script.size()) say("\n");
        fflush(stdout);
        if (pause_each) pause_each = wait_for_enter(step, script.size());
    }
    say("\nend of the script: every process is ended\n");
    end_every_process();
    return 0;
}

// ---- The worksheet ----

static int print_quiz() {
    print_script();
    printf("Locks: %s\n\n", kind_names[kind]);
    const char *blanks = "Who waits for whom: ____________________________________\n"
                         "Deadlock (and who finds it): ___________________________\n";
    for (size_t k = 0; k < script.size(); k++) {
        printf("Action %zu: %s: ________\n", k + 1, action_text(script[k]).c_str());
        if (!final_only) printf("%s%s", blanks, k + 1 < script.size() ? "\n" : "");
    }
    if (final_only) printf("\nAfter the last action\n%s", blanks);
    return 0;
}

// ---- The kernel's limit, measured ----

// Closes one cycle of `n` processes: each takes its own resource, each but the last then
// asks for the next one's, and the last asks for the first's. True if the kernel refused.
static bool cycle_refused(int n) {
    names.clear();
    index_of.clear();
    script.clear();
    for (int p = 0; p < n; p++) {
        names.push_back(name_for(p));
        index_of[names.back()] = p;
        life[p] = not_created;
        deferred[p].clear();
        for (int r = 0; r <= max_resources; r++) held[p][r] = refused[p][r] = false;
    }
    for (int p = 0; p < n; p++) script.push_back({take_exclusive, p, p + 1, ""});
    for (int p = 0; p < n; p++) script.push_back({take_exclusive, p, (p + 1) % n + 1, ""});
    for (size_t k = 0; k < script.size(); k++) carry_out(k, false);
    bool was_refused = refused[n - 1][1];
    end_every_process();
    return was_refused;
}

static int probe() {
    for (int p = 0; p < max_processes; p++) channels[p] = -1;
    make_lock_files(longest_probe);
    printf("Cycles of %s locks, each process holding one resource and asking for the next "
           "one's:\n",
           kind_names[kind]);
    quiet = true;
    int n = 2;
    for (; n <= longest_probe; n++) {
        bool was_refused = cycle_refused(n);
        printf("cycle of %d: %s\n", n,
               was_refused ? "refused (Resource deadlock avoided)" : "not refused: it stands");
        fflush(stdout);
        if (!was_refused) break;
    }
    if (n == 2)
        printf("the kernel refuses no cycle of %s locks: a cycle of 2 is not refused\n",
               kind_names[kind]);
    else if (n > longest_probe)
        printf("the kernel refuses every cycle up to %d processes\n", longest_probe);
    else
        printf("the kernel refuses cycles of up to %d processes; a cycle of %d is not refused\n",
               n - 1, n);
    return 0;
}

// ---- Options ----

static const char usage_text[] =
    "usage: lock_graph [OPTIONS]\n"
    "Runs a script of lock requests with real processes and draws the wait-for graph\n"
    "after each step as the kernel holds it (/proc/locks): deadlocks the kernel\n"
    "refuses, and the ones it lets stand, found here.\n"
    "  -A, --actions LIST   the script, comma-separated: P+R (P takes resource R\n"
    "                       exclusively), P*R (shared), P-R (P releases R), P- (P\n"
    "                       exits); P is lower-case letters, R a number from 1 to\n"
    "                       100\n"
    "  -s, --seed N         without -A, a random script from seed N (default 0)\n"
    "  -p, --processes N    its processes, 1 to 100 (default 3)\n"
    "  -r, --resources N    its resources, 1 to 100 (default 3)\n"
    "  -n, --count N        its actions, 1 to 1000 (default 10)\n"
    "  -k, --kind KIND      posix (process-associated record locks, the default),\n"
    "                       ofd (open-file-description record locks) or flock (whole\n"
    "                       files)\n"
    "      --recover        end the process of a standing cycle that asked last, and\n"
    "                       go on (default: report the deadlock, end every process,\n"
    "                       stop)\n"
    "      --ordered        make each process's requests in increasing order of\n"
    "                       resource\n"
    "      --probe          the longest cycle the kernel refuses, measured (up to\n"
    "                       40)\n"
    "  -q, --quiz           a worksheet: the script with blanks (nothing runs)\n"
    "      --final          only the last step (the question with -q, else the\n"
    "                       answer)\n"
    "      --pause          wait for Enter after each step (standard input a\n"
    "                       terminal), so that /proc/locks and ps show the same\n"
    "                       graph; ps shows names of 4 letters at most (the kernel\n"
    "                       keeps 15 bytes)\n"
    "      --pids           each process shown with its process ID\n"
    "      --csv            only CSV: step,action,process,resource,outcome,waits_for\n"
    "      --dir DIR        where the lock files are made (default $TMPDIR, else\n"
    "                       /tmp); their names are removed as soon as they are made\n"
    "  -h, --help           this help\n"
    "      --version        the kit's version\n"
    "At most 100 processes and 1000 actions. Status 0 when the script ran, or\n"
    "stopped at a deadlock; 1 when a call failed; 2 for a bad option or script.\n";

int main(int argc, char **argv) {
    check_stdout_at_exit("write error: ");
    report_out_of_memory("lock_graph: ");
    clean_up_on_failure_and_signals(program, end_every_process);
    enum {
        recover_option = 256,
        ordered_option,
        probe_option,
        final_option,
        pause_option,
        pids_option,
        csv_option,
        dir_option
    };
    static const option options[] = {{"actions", required_argument, nullptr, 'A'},
                                     {"seed", required_argument, nullptr, 's'},
                                     {"processes", required_argument, nullptr, 'p'},
                                     {"resources", required_argument, nullptr, 'r'},
                                     {"count", required_argument, nullptr, 'n'},
                                     {"kind", required_argument, nullptr, 'k'},
                                     {"recover", no_argument, nullptr, recover_option},
                                     {"ordered", no_argument, nullptr, ordered_option},
                                     {"probe", no_argument, nullptr, probe_option},
                                     {"quiz", no_argument, nullptr, 'q'},
                                     {"final", no_argument, nullptr, final_option},
                                     {"pause", no_argument, nullptr, pause_option},
                                     {"pids", no_argument, nullptr, pids_option},
                                     {"csv", no_argument, nullptr, csv_option},
                                     {"dir", required_argument, nullptr, dir_option},
                                     {"version", no_argument, nullptr, 'V'},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    const char *actions = nullptr;
    bool random_options = false, probing = false;
    uint64_t seed = 0;
    int processes = 3, resources = 3, count = 10;
    const char *tmpdir = getenv("TMPDIR");
    lock_dir = tmpdir && *tmpdir ? tmpdir : "/tmp";
    for (int c; (c = getopt_long(argc, argv, "A:s:p:r:n:k:qh", options, nullptr)) != -1;) {
        switch (c) {
        case 'A':
            actions = optarg;
            break;
        case 's':
            if (!option_seed(optarg, seed))
                bad_value(program, "--seed", optarg, "a number from 0 to 2^64 - 1");
            random_options = true;
            break;
        case 'p':
            processes = (int)number_option(program, "--processes", optarg, 1, max_processes);
            random_options = true;
            break;
        case 'r':
            resources = (int)number_option(program, "--resources", optarg, 1, max_resources);
            random_options = true;
            break;
        case 'n':
            count = (int)number_option(program, "--count", optarg, 1, max_actions);
            random_options = true;
            break;
        case 'k': {
            int k = 0;
            while (k < 3 && strcmp(optarg, kind_names[k]) != 0) k++;
            if (k == 3) bad_value(program, "--kind", optarg, "posix, ofd or flock");
            kind = k;
            break;
        }
        case recover_option:
            recover = true;
            break;
        case ordered_option:
            ordered = true;
            break;
        case probe_option:
            probing = true;
            break;
        case 'q':
            quiz = true;
            break;
        case final_option:
            final_only = true;
            break;
        case pause_option:
            pause_each = true;
            break;
        case pids_option:
            show_pids = true;
            break;
        case csv_option:
            csv = true;
            break;
        case dir_option:
            if (!*optarg) bad_value(program, "--dir", optarg, "a folder");
            lock_dir = optarg;
            break;
        case 'V':
            print_version(program);
        case 'h':
            fputs(usage_text, stdout);
            return 0;
        default: // getopt_long has named the option
            unknown_option(program);
        }
    }
    if (optind < argc) extra_argument(program, argv[optind]);
    if (actions && random_options)
        usage_error(program, "--actions is a script of its own: no --seed, --processes, "
                             "--resources or --count");
    if (probing && (actions || random_options || recover || ordered || quiz || final_only ||
                    pause_each || show_pids || csv))
        usage_error(program, "--probe runs its own cycles: only --kind and --dir go with it");
    if (quiz && (csv || show_pids || pause_each))
        usage_error(program, "--quiz runs nothing: no --csv, --pids or --pause with it");
    if (pause_each && !isatty(STDIN_FILENO))
        usage_error(program, "--pause waits for Enter: standard input must be a terminal");
    if (probing) return probe();

    read_script(actions ? split_list(actions) : random_script(seed, processes, resources, count));
    // Beside CSV, which holds nothing but the data, the notes go to standard error.
    if (ordered) order_requests(csv ? stderr : stdout);
    return quiz ? print_quiz() : run_script();
}
