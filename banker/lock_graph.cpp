// Real deadlocks among processes that hold file locks. Every request of a script is made
// by the process it names; after every step the wait-for graph is drawn as the kernel
// holds it in /proc/locks. The kernel refuses a request that would close a cycle of
// process-associated record locks (EDEADLK), but only up to a fixed length of chain, and
// checks open-file-description locks and flock locks not at all: there the program finds
// the cycle, and with --recover ends one process of it.
//   lock_graph [-A LIST | -s N -p N -r N -n N] [-k posix|ofd|flock] [--recover]
//              [--ordered] [-q] [--final] [--pause] [--pids] [--csv] [--dir DIR]
//   lock_graph --probe [-k posix|ofd|flock] [--dir DIR]
#include "lock_script.h"
#include "lock_view.h"

#include "../common/errors.h"
#include "../common/options.h"
#include "../common/pause.h"
#include "../common/quote.h"
#include "../common/script.h"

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
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

const int longest_probe = 40;     // the longest cycle --probe closes
const double settle_seconds = 10; // a request neither granted nor listed as waiting by then fails
const int longest_wait_ms = 64;   // between two reads of the kernel's view

const char program[] = "lock_graph";

static const char *const kind_names[] = {"posix", "ofd", "flock"};
static lock_kind kind = posix_locks;

// The options.
static bool recover, ordered, quiz, final_only, pause_each, show_pids, csv;

static lock_script script;

// ---- The lock files ----

// posix and ofd: one file, resource R its byte R. flock: one file per resource. Each name
// is removed as soon as the file is made: the processes reach the files by descriptor, and
// nothing is left whatever ends the run.
static int lock_fds[max_resources]; // the program's descriptors, one per file
static lock_files files;            // as /proc/locks names them
static std::string lock_dir;

static std::string read_text(const char *path, bool must) {
    std::string text;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (must) fail(formatted(_("cannot read %s"), path).c_str());
        return text;
    }
    char block[65536];
    ssize_t got;
    while ((got = read(fd, block, sizeof block)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0) text.append(block, (size_t)got);
    int error = errno;
    close(fd);
    errno = error;
    if (got < 0 && must) fail(formatted(_("cannot read %s"), path).c_str());
    return text;
}

static std::string proc_locks() {
    return read_text("/proc/locks", true);
}

// /proc/locks names a file by the device of its file system, which fstat does not always
// give (on btrfs it names each subvolume's own): the program takes a lock of its own on
// the first file and reads its device back.
static void learn_device() {
    struct flock own = {};
    own.l_type = F_WRLCK;
    own.l_whence = SEEK_SET;
    own.l_len = 1;
    if (fcntl(lock_fds[0], F_SETLK, &own) != 0) fail("fcntl F_SETLK");
    std::string text = proc_locks();
    own.l_type = F_UNLCK;
    fcntl(lock_fds[0], F_SETLK, &own);
    if (!device_of_own_lock(text, (int)getpid(), files.inodes[0], files.major, files.minor))
        fail_with("/proc/locks", _("it does not list the program's own lock, so the kernel's "
                                   "locks cannot be read"));
}

static void make_lock_files(int resources) {
    files = {kind, 0, 0, {}};
    int count = kind == flock_locks ? resources : 1;
    for (int f = 0; f < count; f++) {
        std::string path = lock_dir + "/lock_graph.XXXXXX";
        int fd = mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0)
            fail(formatted(_("cannot make a lock file in '%s'"), shown(lock_dir).c_str()).c_str());
        unlink(path.c_str());
        struct stat about;
        if (fstat(fd, &about) != 0) fail("fstat");
        lock_fds[f] = fd;
        files.inodes.push_back(about.st_ino);
    }
    learn_device();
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

enum { not_created, running, waiting, exited, ended_by_recovery };
struct process_record {
    pid_t pid = 0;    // 0 before it is created and once it has ended
    int channel = -1; // the program's end of its channel
    int life = not_created;
    size_t wanted = 0;  // a waiting process's request: its action's index
    int asked_when = 0; // when it made that request, counted over the run
    bool held[max_resources + 1] = {};
    bool refused[max_resources + 1] = {}; // its last request of R was refused
    std::vector<size_t> deferred;         // its actions held up while it waits
};
static process_record processes[max_processes];
static volatile sig_atomic_t created; // the records in use: the clean-up's
static int requests_made;

static void end_every_process() {
    end_processes(processes, created);
    for (int p = 0; p < created; p++) processes[p].pid = 0;
    created = 0;
}

static const std::string &name_of(int p) {
    return script.names[p];
}

// Creates process `p` with its own open file descriptions of the lock files (an ofd or
// flock lock belongs to the description, so none may be shared with another process).
static void create_process(int p) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) fail("socketpair");
    pid_t parent = getpid();
    pid_t pid = fork_recorded([&](pid_t child) {
        processes[p].pid = child;
        processes[p].channel = pair[0];
        created = std::max((int)created, p + 1);
    });
    if (pid == 0) {
        // A process blocked in a lock call must not outlive the run, even a run ended by
        // SIGKILL; and if the program is gone already, there is nothing to wait for.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        for (int k = 0; k < created; k++)
            if (processes[k].channel >= 0) close(processes[k].channel);
        close(pair[0]);
        std::string command = std::string(program) + ":" + name_of(p);
        prctl(PR_SET_NAME, command.c_str());
        for (size_t f = 0; f < files.inodes.size() && kind != posix_locks; f++) {
            std::string self = "/proc/self/fd/" + std::to_string(lock_fds[f]);
            int own = open(self.c_str(), O_RDWR | O_CLOEXEC);
            if (own < 0 || dup3(own, lock_fds[f], O_CLOEXEC) < 0) _exit(1);
            close(own);
        }
        carry_out_orders(pair[1]);
    }
    int error = errno;
    close(pair[1]);
    if (pid < 0) {
        close(pair[0]);
        errno = error;
        fail(formatted(_("fork (process %s)"), name_of(p).c_str()).c_str());
    }
    processes[p].life = running;
}

static void send_order(int p, int order, int r) {
    message m = {order, r, 0};
    if (send(processes[p].channel, &m, sizeof m, MSG_NOSIGNAL) != (ssize_t)sizeof m) {
        errno = EPIPE;
        fail(formatted(_("process %s no longer takes orders"), name_of(p).c_str()).c_str());
    }
}

// The answer of process `p` if one comes within `ms` milliseconds: true with `value`. A
// process that ends instead is a failure, reported with how it ended.
static bool answer_of(int p, int ms, int &value) {
    pollfd ready = {processes[p].channel, POLLIN, 0};
    int count;
    while ((count = poll(&ready, 1, ms)) < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    message m;
    ssize_t got;
    while ((got = recv(processes[p].channel, &m, sizeof m, 0)) < 0 && errno == EINTR) continue;
    if (got != (ssize_t)sizeof m) {
        int status = wait_for(processes[p].pid);
        processes[p].pid = 0;
        std::string how = status < 0     ? _("it could not be waited for")
                          : status > 128 ? formatted(_("ended by signal %d"), status - 128)
                                         : formatted(_("exit status %d"), status);
        fail_with(formatted(_("process %s ended without answering"), name_of(p).c_str()).c_str(),
                  how.c_str());
    }
    value = m.value;
    return true;
}

// Waits at most `ms` milliseconds for an answer of any waiting process.
static void wait_for_an_answer(int ms) {
    std::vector<pollfd> channels;
    for (int p = 0; p < created; p++)
        if (processes[p].life == waiting) channels.push_back({processes[p].channel, POLLIN, 0});
    while (poll(channels.data(), channels.size(), ms) < 0 && errno == EINTR) continue;
}

// ---- What the kernel holds: /proc/locks, and for ofd locks the holders' fdinfo ----

static std::vector<waiting_request> waiting_requests() {
    std::vector<int> askers;
    for (int p = 0; p < (int)script.names.size(); p++)
        if (processes[p].life == waiting) askers.push_back(p);
    std::sort(askers.begin(), askers.end(),
              [](int x, int y) { return processes[x].asked_when < processes[y].asked_when; });
    std::vector<waiting_request> requests;
    for (int p : askers) {
        const action &request = script.actions[processes[p].wanted];
        requests.push_back({p, request.resource, request.kind == take_exclusive});
    }
    return requests;
}

static owned_lock owned(const kernel_lock &lock, int owner) {
    owned_lock o = {lock, owner, 0, 0};
    resources_of(lock, files, max_resources, o.first, o.last);
    return o;
}

// The graph as the kernel holds it now. Only while a process waits can it have a waiter,
// and only then is the kernel's view read.
static wait_for_graph read_kernel_graph() {
    std::vector<waiting_request> requests = waiting_requests();
    int count = (int)script.names.size();
    if (requests.empty()) return graph_of({}, {}, kind, count);
    std::vector<owned_lock> locks;
    for (const kernel_lock &lock : locks_on(proc_locks(), files)) {
        // An ofd lock belongs to an open file description, and /proc/locks names no process
        // for it: the holders are read from each process's own descriptors instead.
        if (kind == ofd_locks && !lock.waiter) continue;
        int owner = -1;
        for (int p = 0; p < created && lock.pid > 0; p++)
            if (processes[p].pid == lock.pid) owner = p;
        locks.push_back(owned(lock, owner));
    }
    for (int p = 0; p < created && kind == ofd_locks; p++) {
        if (processes[p].pid <= 0) continue;
        std::string path =
            "/proc/" + std::to_string(processes[p].pid) + "/fdinfo/" + std::to_string(lock_fds[0]);
        for (kernel_lock lock : locks_on(read_text(path.c_str(), false), files, "lock:")) {
            lock.waiter = false;
            locks.push_back(owned(lock, p));
        }
    }
    return graph_of(locks, requests, kind, count);
}

// The kernel's view is read again only when it can have changed since it was last read:
// a lock released or given up, an answer to a waiting process, a new request, or a lock
// granted on a resource that a process waits for. Reading /proc/locks costs the kernel
// time in the number of every lock on the machine, so a run beside a program that holds
// thousands of locks reads it as few times as it can.
static wait_for_graph last_view;
static bool view_stale = true;

static const wait_for_graph &read_graph(bool fresh) {
    if (fresh || view_stale) last_view = read_kernel_graph();
    view_stale = false;
    return last_view;
}

static bool is_listed(const wait_for_graph &g, int p) {
    return std::find(g.listed.begin(), g.listed.end(), p) != g.listed.end();
}

static std::string label(int p) {
    pid_t pid = processes[p].pid;
    return show_pids && pid > 0 ? name_of(p) + " [" + std::to_string(pid) + "]" : name_of(p);
}

// Why the kernel let the cycle stand: `asker` made the request that closed it. For posix
// locks the kernel follows, from the asker, the one blocker it records for each waiter;
// the chain either leaves through a process that waits for nothing, or comes back to the
// asker only past the kernel's limit.
static std::string why_not_detected(const wait_for_graph &g, int asker) {
    if (kind != posix_locks)
        return formatted(_("the kernel did not detect it (%s locks are never checked)"),
                         kind_names[kind]);
    std::vector<bool> seen(script.names.size(), false);
    int steps = 0;
    for (int p = asker;; p = g.blocker[p]) {
        int recorded = g.blocker[p];
        if (recorded < 0 || processes[recorded].life != waiting)
            return formatted(_("the kernel did not detect it (it follows one recorded blocker "
                               "per waiter: %s is recorded as blocked by %s, which waits for "
                               "nothing)"),
                             name_of(p).c_str(),
                             recorded < 0 ? _("a process outside the script")
                                          : name_of(recorded).c_str());
        steps++;
        if (recorded == asker || seen[recorded]) break;
        seen[recorded] = true;
    }
    return formatted(_("the kernel did not detect it (a cycle of %d is beyond the kernel's check "
                       "here)"),
                     steps);
}

// ---- Carrying out the script ----

static bool quiet;  // --probe: the run's lines are not shown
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
    printf("%zu,%s,%s,%s,%s,%s", step, step ? script.actions[step - 1].text.c_str() : "",
           name_of(p).c_str(), resource ? std::to_string(resource).c_str() : "", outcome,
           waits_for.c_str());
    if (show_pids) printf(",%d", (int)processes[p].pid);
    printf("\n");
}

static double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static std::string request_text(const action &request) {
    return formatted(request.kind == take_shared ? _("%d shared") : "%d", request.resource);
}

static std::string names_of(const std::vector<int> &list, const char *between) {
    std::string text;
    for (size_t k = 0; k < list.size(); k++) text += (k ? between : "") + name_of(list[k]);
    return text;
}

// What a request's answer means: the process holds the lock, or the kernel refused it.
// `indent`: the answer came to a process that waited, or to an action that waited with it.
static void take_answered(int p, int value, bool after_waiting, bool indent) {
    process_record &process = processes[p];
    const action &request = script.actions[process.wanted];
    int r = request.resource;
    process.life = running;
    if (value == 0) {
        process.held[r] = true;
        process.refused[r] = false;
        std::vector<int> others; // still waiting for the same resource
        for (int q = 0; q < created; q++)
            if (processes[q].life == waiting && script.actions[processes[q].wanted].resource == r)
                others.push_back(q);
        // A lock granted at once may be one more that they wait for; one granted after a
        // wait was given before the view was last read.
        if (!after_waiting && !others.empty()) view_stale = true;
        if (after_waiting) {
            // Where others still wait for it, which of them gets it is the kernel's choice.
            std::string choice = others.empty()
                                     ? ""
                                     : formatted(_(": the kernel chose it over %s, still waiting"),
                                                 names_of(others, _(", ")).c_str());
            say(_("  %s gets %s (asked at action %zu)%s\n"), label(p).c_str(),
                request_text(request).c_str(), process.wanted + 1, choice.c_str());
        }
        csv_row(p, r, "holds");
        return;
    }
    if (value != -EDEADLK) {
        errno = -value;
        fail(formatted(_("process %s: lock call"), name_of(p).c_str()).c_str());
    }
    process.refused[r] = true;
    say(_("%sthe kernel refused %s's request: %s\n"), indent ? "  " : "", label(p).c_str(),
        strerror(EDEADLK));
    csv_row(p, r, "refused");
}

// Takes every answer that comes until the kernel's view is whole: each waiting process
// is listed by the kernel as waiting. The view is read again only after a wait that
// grows while nothing changes, or as soon as an answer comes. Returns the graph, and in
// `answered` the processes that got an answer, in the order they asked.
static wait_for_graph settle(std::vector<int> &answered) {
    struct answer {
        int process, value;
    };
    std::vector<answer> answers;
    double give_up = now() + settle_seconds;
    int wait_ms = 0;
    wait_for_graph g;
    for (bool whole_before = true;; whole_before = false) {
        // Every answer that has come is taken first: a process the kernel has given its
        // lock must not still count as waiting when the view is read.
        bool took = false;
        for (int p = 0; p < created; p++) {
            int value = 0;
            if (processes[p].life != waiting || !answer_of(p, 0, value)) continue;
            processes[p].life = running;
            answers.push_back({p, value});
            took = true;
        }
        if (took) give_up = now() + settle_seconds;
        g = read_graph(took || !whole_before);
        bool whole = true;
        for (int p = 0; p < created; p++)
            if (processes[p].life == waiting && !is_listed(g, p)) whole = false;
        if (whole) break;
        // One is between its wake-up and its answer, or its next wait.
        if (now() > give_up) {
            errno = ETIMEDOUT;
            fail(_("a waiting process is neither granted its lock nor listed as waiting"));
        }
        wait_ms = took ? 0 : std::min(std::max(1, 2 * wait_ms), longest_wait_ms);
        wait_for_an_answer(wait_ms);
    }
    std::sort(answers.begin(), answers.end(), [](const answer &x, const answer &y) {
        return processes[x.process].asked_when < processes[y.process].asked_when;
    });
    answered.clear();
    for (const answer &a : answers) {
        take_answered(a.process, a.value, true, true);
        answered.push_back(a.process);
    }
    return g;
}

// A request: answered at once (held, or refused by the kernel), or listed as waiting.
static void carry_out_take(int p, size_t index, bool deferred_now) {
    const action &act = script.actions[index];
    process_record &process = processes[p];
    send_order(p, act.kind == take_exclusive ? order_take_exclusive : order_take_shared,
               act.resource);
    process.wanted = index;
    process.asked_when = ++requests_made;
    process.life = waiting;
    double give_up = now() + settle_seconds;
    for (int wait_ms = 1;; wait_ms = std::min(2 * wait_ms, longest_wait_ms)) {
        int value = 0;
        if (answer_of(p, wait_ms, value)) {
            say(value == 0 ? _(": holds\n") : _(": refused\n"));
            take_answered(p, value, false, deferred_now);
            return;
        }
        if (is_listed(read_graph(true), p)) {
            say(_(": waits\n")); // its CSV row is the graph's, with whom it waits for
            return;
        }
        if (now() > give_up) {
            errno = ETIMEDOUT;
            fail(formatted(_("process %s: its request is neither answered nor listed as waiting"),
                           name_of(p).c_str())
                     .c_str());
        }
    }
}

static void carry_out_release(int p, int r) {
    process_record &process = processes[p];
    if (!process.held[r]) {
        say(_(": nothing to release (%s)\n"),
            process.refused[r] ? _("the kernel refused its request") : _("it holds no lock on it"));
        return;
    }
    send_order(p, order_release, r);
    view_stale = true;
    int value = 0;
    if (!answer_of(p, (int)(settle_seconds * 1000), value)) {
        errno = ETIMEDOUT;
        fail(formatted(_("process %s: release"), name_of(p).c_str()).c_str());
    }
    if (value != 0) {
        errno = -value;
        fail(formatted(_("process %s: release"), name_of(p).c_str()).c_str());
    }
    process.held[r] = false;
    say(_(": released\n"));
    csv_row(p, r, "released");
}

static void carry_out_exit(int p) {
    process_record &process = processes[p];
    send_order(p, order_exit, 0);
    view_stale = true;
    if (wait_for(process.pid) != 0) {
        errno = ECHILD;
        fail(formatted(_("process %s: exit"), name_of(p).c_str()).c_str());
    }
    close(process.channel);
    process.channel = -1;
    process.pid = 0;
    process.life = exited;
    for (bool &h : process.held) h = false;
    say(_(": exited, releasing everything it held\n"));
    csv_row(p, 0, "exited");
}

// Carries out the action `index` of the script, or holds it back while its process
// waits; `deferred_now`: it waited with its process, and runs now.
static void carry_out(size_t index, bool deferred_now) {
    const action &act = script.actions[index];
    int p = act.process;
    process_record &process = processes[p];
    const char *indent = deferred_now ? _("  then ") : "";
    if (process.life == ended_by_recovery) {
        say(_("%s%s: skipped, %s was ended\n"), indent, action_text(script, act).c_str(),
            name_of(p).c_str());
        csv_row(p, act.resource, "skipped");
        return;
    }
    if (process.life == waiting) {
        process.deferred.push_back(index);
        say(_("%s: deferred, %s is waiting and its later actions wait with it\n"),
            action_text(script, act).c_str(), name_of(p).c_str());
        return;
    }
    if (deferred_now) say(_("  then action %zu, "), index + 1);
    say("%s", action_text(script, act).c_str());
    if (process.life == not_created) create_process(p);
    if (act.kind == take_exclusive || act.kind == take_shared)
        carry_out_take(p, index, deferred_now);
    else if (act.kind == release_action)
        carry_out_release(p, act.resource);
    else
        carry_out_exit(p);
}

// After an action (or a recovery): as the kernel answers waiting processes, the actions
// that waited with each are carried out, those of a process answered by one of them
// before the rest of its own, until the kernel's view is whole and nothing is left that
// can run. Returns the graph.
static wait_for_graph settle_and_go_on() {
    std::vector<int> running_deferred; // innermost last
    for (;;) {
        std::vector<int> answered;
        wait_for_graph g = settle(answered);
        running_deferred.insert(running_deferred.end(), answered.rbegin(), answered.rend());
        while (!running_deferred.empty()) {
            const process_record &p = processes[running_deferred.back()];
            if (p.life == running && !p.deferred.empty()) break;
            running_deferred.pop_back(); // done, or waiting again with the rest
        }
        if (running_deferred.empty()) return g;
        std::vector<size_t> &later = processes[running_deferred.back()].deferred;
        size_t next = later.front();
        later.erase(later.begin());
        carry_out(next, true);
    }
}

// ---- What is shown after each step ----

// The process of a cycle that made its request last: the one whose request closed it.
static int last_asker(const std::vector<int> &cycle) {
    return *std::max_element(cycle.begin(), cycle.end(), [](int x, int y) {
        return processes[x].asked_when < processes[y].asked_when;
    });
}

// The graph's lines, and its cycle if one stands. Returns the cycle.
static std::vector<int> show_graph(const wait_for_graph &g) {
    if (g.edges.empty()) say(_("no process waits\n"));
    for (const edge &e : g.edges)
        say(_("%s waits for %s (resource %d)\n"), label(e.waiter).c_str(), label(e.holder).c_str(),
            e.resource);
    for (int p : g.listed) {
        std::vector<int> holders;
        for (const edge &e : g.edges)
            if (e.waiter == p) holders.push_back(e.holder);
        csv_row(p, script.actions[processes[p].wanted].resource, "waits", names_of(holders, " "));
    }
    std::vector<int> cycle = find_cycle(g, (int)script.names.size());
    if (cycle.empty()) {
        say(_("no deadlock\n"));
        return cycle;
    }
    int asker = last_asker(cycle);
    say(_("deadlock: %s → %s\n"), names_of(cycle, " → ").c_str(), name_of(cycle[0]).c_str());
    say("%s\n", why_not_detected(g, asker).c_str());
    csv_row(asker, script.actions[processes[asker].wanted].resource, "deadlock",
            names_of(cycle, " "));
    return cycle;
}

// Recovery: the process of the cycle that asked last is ended, and its locks with it.
static void end_victim(const std::vector<int> &cycle) {
    int victim = last_asker(cycle);
    process_record &process = processes[victim];
    say(_("recovery: %s is ended (it asked last), and its locks are released\n"),
        label(victim).c_str());
    csv_row(victim, script.actions[process.wanted].resource, "ended");
    kill(process.pid, SIGKILL);
    wait_for(process.pid);
    view_stale = true;
    close(process.channel);
    process.channel = -1;
    process.pid = 0;
    process.life = ended_by_recovery;
    process.deferred.clear();
    for (bool &h : process.held) h = false;
}

static void print_script() {
    std::string list;
    for (size_t k = 0; k < script.actions.size(); k++)
        list += (k ? "," : "") + script.actions[k].text;
    printf(_("Script: %s\n"), list.c_str());
}

static void print_locks_used() {
    if (kind == flock_locks) {
        std::string inodes;
        for (size_t f = 0; f < files.inodes.size(); f++)
            inodes += (f ? ", " : "") + std::to_string(files.inodes[f]);
        printf(_("Locks: flock, one file per resource (device %02x:%02x, inodes %s)\n"),
               files.major, files.minor, inodes.c_str());
    } else {
        printf(_("Locks: %s record locks on one file (device %02x:%02x, inode %lu), resource R "
                 "its byte R\n"),
               kind == posix_locks ? _("posix (process-associated)")
                                   : _("ofd (open file description)"),
               files.major, files.minor, files.inodes[0]);
    }
}

static int highest_resource() {
    int highest = 1;
    for (const action &act : script.actions) highest = std::max(highest, act.resource);
    return highest;
}

// With --pause, the user looks at what stands before the run ends a process.
static void pause_before(const std::string &next) {
    if (pause_each) pause_each = wait_for_enter_to(next);
}

static int run_script() {
    warn_of_cut_names(program, script.names);
    make_lock_files(highest_resource());
    if (csv) {
        printf("step,action,process,resource,outcome,waits_for%s\n", show_pids ? ",pid" : "");
    } else {
        print_script();
        print_locks_used();
        printf("\n");
    }
    size_t last = script.actions.size();
    for (step = 1; step <= last; step++) {
        quiet = csv && final_only && step < last; // CSV: the last step's rows only
        say(_("Action %zu: "), step);
        carry_out(step - 1, false);
        wait_for_graph g = settle_and_go_on();
        bool shown_now = !final_only || step == last;
        bool was_quiet = quiet;
        quiet = quiet || !shown_now;
        std::vector<int> cycle = show_graph(g);
        quiet = was_quiet;
        if (!cycle.empty() && !recover) {
            // The lines of a final-only run were held back: the deadlock is its last step.
            quiet = false;
            if (!shown_now) show_graph(g);
            say(_("the run stops here, and every process is ended\n"));
            pause_before(_("end the run, and every process with it"));
            end_every_process();
            return 0;
        }
        while (!cycle.empty()) {
            pause_before(formatted(_("end %s, and go on"), name_of(last_asker(cycle)).c_str()));
            end_victim(cycle);
            cycle = show_graph(settle_and_go_on());
        }
        if (shown_now && step < last) say("\n");
        fflush(stdout);
        if (pause_each) pause_each = wait_for_enter(step, last);
    }
    say(_("\nend of the script: every process is ended\n"));
    end_every_process();
    return 0;
}

// ---- The worksheet ----

static int print_quiz() {
    print_script();
    printf(_("Locks: %s\n\n"), kind_names[kind]);
    const char *blanks = _("Who waits for whom: ____________________________________\n"
                           "Deadlock (and who finds it): ___________________________\n");
    size_t last = script.actions.size();
    for (size_t k = 0; k < last; k++) {
        printf(_("Action %zu: %s: ________\n"), k + 1,
               action_text(script, script.actions[k]).c_str());
        if (!final_only) printf("%s%s", blanks, k + 1 < last ? "\n" : "");
    }
    if (final_only) printf(_("\nAfter the last action\n%s"), blanks);
    return 0;
}

// ---- The kernel's limit, measured ----

// Closes one cycle of `n` processes: each takes its own resource, each but the last then
// asks for the next one's, and the last asks for the first's. True if the kernel refused.
static bool cycle_refused(int n) {
    script = lock_script();
    for (int p = 0; p < n; p++) {
        script.names.push_back(name_for(p));
        processes[p] = process_record();
    }
    for (int p = 0; p < n; p++) script.actions.push_back({take_exclusive, p, p + 1, ""});
    for (int p = 0; p < n; p++) script.actions.push_back({take_exclusive, p, (p + 1) % n + 1, ""});
    for (size_t k = 0; k < script.actions.size(); k++) {
        carry_out(k, false);
        settle_and_go_on();
    }
    bool was_refused = processes[n - 1].refused[1];
    end_every_process();
    return was_refused;
}

static int probe() {
    make_lock_files(longest_probe);
    printf(_("Cycles of %s locks, each process holding one resource and asking for the next "
             "one's:\n"),
           kind_names[kind]);
    quiet = true;
    int n = 2;
    for (; n <= longest_probe; n++) {
        bool was_refused = cycle_refused(n);
        printf(_("cycle of %d: %s\n"), n,
               was_refused ? _("refused (Resource deadlock avoided)")
                           : _("not refused: it stands"));
        fflush(stdout);
        if (!was_refused) break;
    }
    if (n == 2)
        printf(_("the kernel refuses no cycle of %s locks: a cycle of 2 is not refused\n"),
               kind_names[kind]);
    else if (n > longest_probe)
        printf(_("the kernel refuses every cycle up to %d processes\n"), longest_probe);
    else
        printf(_("the kernel refuses cycles of up to %d processes; a cycle of %d is not refused\n"),
               n - 1, n);
    return 0;
}

// ---- Options ----

static const char usage_text[] =
    N_("usage: lock_graph [OPTIONS]\n"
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
       "      --pause          wait for Enter after each step, and at a deadlock before\n"
       "                       its processes are ended (standard input a terminal), so\n"
       "                       that /proc/locks and ps show the same graph; ps shows\n"
       "                       names of 4 letters at most (the kernel keeps 15 bytes)\n"
       "      --pids           each process shown with its process ID\n"
       "      --csv            only CSV: step,action,process,resource,outcome,waits_for\n"
       "      --dir DIR        where the lock files are made (default $TMPDIR, else\n"
       "                       /tmp); their names are removed as soon as they are made\n"
       "  -h, --help           this help\n"
       "      --version        the kit's version\n"
       "At most 100 processes and 1000 actions. Status 0 when the script ran, or\n"
       "stopped at a deadlock; 1 when a call failed; 2 for a bad option or script.\n");

int main(int argc, char **argv) {
    choose_language(program_prefix(program), english, true);
    check_stdout_at_exit(_("write error: "));
    report_out_of_memory(program_prefix(program));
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
    opterr = 0; // its refusals name the program, not the path it was started by
    for (int c; (c = getopt_long(argc, argv, "A:s:p:r:n:k:qh", options, nullptr)) != -1;) {
        switch (c) {
        case 'A':
            check_one_script(program, actions);
            actions = optarg;
            break;
        case 's':
            if (!option_seed(optarg, seed))
                bad_value(program, "--seed", optarg, _("a number from 0 to 2^64 - 1"));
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
            if (k == 3) bad_value(program, "--kind", optarg, _("posix, ofd or flock"));
            kind = (lock_kind)k;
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
            if (!*optarg) bad_value(program, "--dir", optarg, _("a folder"));
            lock_dir = optarg;
            break;
        case 'V':
            return print_version(program);
        case 'h':
            fputs(_(usage_text), stdout);
            return 0;
        default:
            bad_option(program, argv, options);
        }
    }
    if (optind < argc) extra_argument(program, argv[optind]);
    if (actions && random_options)
        usage_error(program, _("--actions is a script of its own: no --seed, --processes, "
                               "--resources or --count"));

    if (probing && (actions || random_options || recover || ordered || quiz || final_only ||
                    pause_each || show_pids || csv))
        usage_error(program, _("--probe runs its own cycles: only --kind and --dir go with it"));
    check_quiz_and_pause(program, quiz, csv, show_pids, pause_each);
    if (probing) return probe();

    std::string refusal = read_script(
        actions ? split_list(actions) : random_script(seed, processes, resources, count), script);
    if (!refusal.empty()) usage_error(program, refusal);
    // Beside CSV, which holds nothing but the data, the notes go to standard error.
    if (ordered) order_requests(script, csv ? stderr : stdout);
    return quiz ? print_quiz() : run_script();
}
