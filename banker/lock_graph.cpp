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
#include "../common/start.h"
#include "../common/worksheet.h"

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

using namespace deadlock;

namespace {

const int longest_probe = 40;     // the longest cycle --probe closes
const double settle_seconds = 10; // a request neither granted nor listed as waiting by then fails
const int longest_wait_ms = 64;   // between two reads of the kernel's view

const char program[] = "lock_graph";

const char *const kind_names[] = {"posix", "ofd", "flock"};

// The command line, read.
struct graph_options {
    lock_kind kind = posix_locks;
    const char *actions = nullptr; // -A, or a random script from the four below
    bool random_options = false;
    uint64_t seed = 0;
    int processes = 3, resources = 3, count = 10;
    bool recover = false, ordered = false, quiz = false, final_only = false, pause_each = false;
    bool show_pids = false, csv = false, probing = false;
    std::string lock_dir;
    worksheet_options sheet; // -q's first line, and --check
};

// A worksheet's answers to one action, as the run finds them; "-" where the run stopped
// at a deadlock before it.
struct step_answers {
    std::string outcome = "-", waits = "-", deadlock = "-";
};

// What one run holds besides its processes: the options, the script, the lock files, the
// kernel's view as last read, and where the run stands.
struct lock_run {
    const graph_options &o;
    lock_script script{};
    int lock_fds[max_resources] = {}; // the program's descriptors, one per file
    lock_files files{};               // as /proc/locks names them
    int requests_made = 0;
    // The kernel's view is read again only when it can have changed since it was last
    // read: a lock released or given up, an answer to a waiting process, a new request, or
    // a lock granted on a resource that a process waits for. Reading /proc/locks costs the
    // kernel time in the number of every lock on the machine, so a run beside a program
    // that holds thousands of locks reads it as few times as it can.
    wait_for_graph last_view{};
    bool view_stale = true;
    bool quiet = false;   // --probe, and CSV with --final before the last step: nothing shown
    size_t step = 0;      // the script's action being carried out, from 1
    bool pausing = false; // --pause, until standard input ends
    // A worksheet's key: each action's answers, recorded instead of shown.
    std::vector<step_answers> *answers = nullptr;
    std::string refused_now{}; // the process whose request the kernel refused in this step
};

// ---- The lock files ----

// posix and ofd: one file, resource R its byte R. flock: one file per resource. Each name
// is removed as soon as the file is made: the processes reach the files by descriptor, and
// nothing is left whatever ends the run.

std::string read_text(const char *path, bool must) {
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

std::string proc_locks() {
    return read_text("/proc/locks", true);
}

// /proc/locks names a file by the device of its file system, which fstat does not always
// give (on btrfs it names each subvolume's own): the program takes a lock of its own on
// the first file and reads its device back.
void learn_device(lock_run &run) {
    struct flock own = {};
    own.l_type = F_WRLCK;
    own.l_whence = SEEK_SET;
    own.l_len = 1;
    if (fcntl(run.lock_fds[0], F_SETLK, &own) != 0) fail("fcntl F_SETLK");
    std::string text = proc_locks();
    own.l_type = F_UNLCK;
    fcntl(run.lock_fds[0], F_SETLK, &own);
    if (!device_of_own_lock(text, (int)getpid(), run.files.inodes[0], run.files.major,
                            run.files.minor))
        fail_with("/proc/locks", _("it does not list the program's own lock, so the kernel's "
                                   "locks cannot be read"));
}

void make_lock_files(lock_run &run, int resources) {
    run.files = {run.o.kind, 0, 0, {}};
    int count = run.o.kind == flock_locks ? resources : 1;
    for (int f = 0; f < count; f++) {
        std::string path = run.o.lock_dir + "/lock_graph.XXXXXX";
        int fd = mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0)
            fail(formatted(_("cannot make a lock file in '%s'"), shown(run.o.lock_dir).c_str())
                     .c_str());
        unlink(path.c_str());
        struct stat about;
        if (fstat(fd, &about) != 0) fail("fstat");
        run.lock_fds[f] = fd;
        run.files.inodes.push_back(about.st_ino);
    }
    learn_device(run);
}

// The file and the byte that resource `r` is locked on.
int file_of(const lock_run &run, int r) {
    return run.o.kind == flock_locks ? r - 1 : 0;
}

// ---- The processes (each runs only the orders it is sent) ----

enum { order_take_exclusive, order_take_shared, order_release, order_exit };
struct message {
    int kind, resource;
    int value; // an answer: 0, or minus the errno of the call
};

// A request, a release or a lock call of any kind, in the process that makes it.
int lock_call(const lock_run &run, int order, int r) {
    int fd = run.lock_fds[file_of(run, r)];
    if (run.o.kind == flock_locks) {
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
    int command = run.o.kind == ofd_locks ? F_OFD_SETLKW : F_SETLKW;
    int result;
    while ((result = fcntl(fd, command, &range)) != 0 && errno == EINTR) continue;
    return result == 0 ? 0 : -errno;
}

[[noreturn]] void carry_out_orders(const lock_run &run, int channel) {
    for (;;) {
        message order;
        ssize_t got;
        while ((got = recv(channel, &order, sizeof order, 0)) < 0 && errno == EINTR) continue;
        if (got != (ssize_t)sizeof order || order.kind == order_exit) _exit(0);
        order.value = lock_call(run, order.kind, order.resource);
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
// The only state at file scope: the clean-up on a signal reaches every process by them.
process_record processes[max_processes];
volatile sig_atomic_t created; // the records in use

void end_every_process() {
    end_processes(processes, created);
    for (int p = 0; p < created; p++) processes[p].pid = 0;
    created = 0;
}

const std::string &name_of(const lock_run &run, int p) {
    return run.script.names[p];
}

// Creates process `p` with its own open file descriptions of the lock files (an ofd or
// flock lock belongs to the description, so none may be shared with another process).
void create_process(lock_run &run, int p) {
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
        std::string command = std::string(program) + ":" + name_of(run, p);
        prctl(PR_SET_NAME, command.c_str());
        for (size_t f = 0; f < run.files.inodes.size() && run.o.kind != posix_locks; f++) {
            std::string self = "/proc/self/fd/" + std::to_string(run.lock_fds[f]);
            int own = open(self.c_str(), O_RDWR | O_CLOEXEC);
            if (own < 0 || dup3(own, run.lock_fds[f], O_CLOEXEC) < 0) _exit(1);
            close(own);
        }
        carry_out_orders(run, pair[1]);
    }
    int error = errno;
    close(pair[1]);
    if (pid < 0) {
        close(pair[0]);
        errno = error;
        fail(formatted(_("fork (process %s)"), name_of(run, p).c_str()).c_str());
    }
    processes[p].life = running;
}

void send_order(lock_run &run, int p, int order, int r) {
    message m = {order, r, 0};
    if (send(processes[p].channel, &m, sizeof m, MSG_NOSIGNAL) != (ssize_t)sizeof m) {
        errno = EPIPE;
        fail(formatted(_("process %s no longer takes orders"), name_of(run, p).c_str()).c_str());
    }
}

// The answer of process `p` if one comes within `ms` milliseconds: true with `value`. A
// process that ends instead is a failure, reported with how it ended.
bool answer_of(lock_run &run, int p, int ms, int &value) {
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
        fail_with(
            formatted(_("process %s ended without answering"), name_of(run, p).c_str()).c_str(),
            how.c_str());
    }
    value = m.value;
    return true;
}

// Waits at most `ms` milliseconds for an answer of any waiting process.
void wait_for_an_answer(int ms) {
    std::vector<pollfd> channels;
    for (int p = 0; p < created; p++)
        if (processes[p].life == waiting) channels.push_back({processes[p].channel, POLLIN, 0});
    while (poll(channels.data(), channels.size(), ms) < 0 && errno == EINTR) continue;
}

// ---- What the kernel holds: /proc/locks, and for ofd locks the holders' fdinfo ----

std::vector<waiting_request> waiting_requests(const lock_run &run) {
    std::vector<int> askers;
    for (int p = 0; p < (int)run.script.names.size(); p++)
        if (processes[p].life == waiting) askers.push_back(p);
    std::sort(askers.begin(), askers.end(),
              [](int x, int y) { return processes[x].asked_when < processes[y].asked_when; });
    std::vector<waiting_request> requests;
    for (int p : askers) {
        const action &request = run.script.actions[processes[p].wanted];
        requests.push_back({p, request.resource, request.kind == take_exclusive});
    }
    return requests;
}

owned_lock owned(const lock_run &run, const kernel_lock &lock, int owner) {
    owned_lock o = {lock, owner, 0, 0};
    resources_of(lock, run.files, max_resources, o.first, o.last);
    return o;
}

// The graph as the kernel holds it now. Only while a process waits can it have a waiter,
// and only then is the kernel's view read.
wait_for_graph read_kernel_graph(lock_run &run) {
    std::vector<waiting_request> requests = waiting_requests(run);
    int count = (int)run.script.names.size();
    if (requests.empty()) return graph_of({}, {}, run.o.kind, count);
    std::vector<owned_lock> locks;
    for (const kernel_lock &lock : locks_on(proc_locks(), run.files)) {
        // An ofd lock belongs to an open file description, and /proc/locks names no process
        // for it: the holders are read from each process's own descriptors instead.
        if (run.o.kind == ofd_locks && !lock.waiter) continue;
        int owner = -1;
        for (int p = 0; p < created && lock.pid > 0; p++)
            if (processes[p].pid == lock.pid) owner = p;
        locks.push_back(owned(run, lock, owner));
    }
    for (int p = 0; p < created && run.o.kind == ofd_locks; p++) {
        if (processes[p].pid <= 0) continue;
        std::string path = "/proc/" + std::to_string(processes[p].pid) + "/fdinfo/" +
                           std::to_string(run.lock_fds[0]);
        for (kernel_lock lock : locks_on(read_text(path.c_str(), false), run.files, "lock:")) {
            lock.waiter = false;
            locks.push_back(owned(run, lock, p));
        }
    }
    return graph_of(locks, requests, run.o.kind, count);
}

const wait_for_graph &read_graph(lock_run &run, bool fresh) {
    if (fresh || run.view_stale) run.last_view = read_kernel_graph(run);
    run.view_stale = false;
    return run.last_view;
}

bool is_listed(const wait_for_graph &g, int p) {
    return std::find(g.listed.begin(), g.listed.end(), p) != g.listed.end();
}

std::string label(const lock_run &run, int p) {
    pid_t pid = processes[p].pid;
    return run.o.show_pids && pid > 0 ? name_of(run, p) + " [" + std::to_string(pid) + "]"
                                      : name_of(run, p);
}

// Why the kernel let the cycle stand: `asker` made the request that closed it. For posix
// locks the kernel follows, from the asker, the one blocker it records for each waiter;
// the chain either leaves through a process that waits for nothing, or comes back to the
// asker only past the kernel's limit.
std::string why_not_detected(const lock_run &run, const wait_for_graph &g, int asker) {
    if (run.o.kind != posix_locks)
        return formatted(_("the kernel did not detect it (%s locks are never checked)"),
                         kind_names[run.o.kind]);
    std::vector<bool> seen(run.script.names.size(), false);
    int steps = 0;
    for (int p = asker;; p = g.blocker[p]) {
        int recorded = g.blocker[p];
        if (recorded < 0 || processes[recorded].life != waiting)
            return formatted(_("the kernel did not detect it (it follows one recorded blocker "
                               "per waiter: %s is recorded as blocked by %s, which waits for "
                               "nothing)"),
                             name_of(run, p).c_str(),
                             recorded < 0 ? _("a process outside the script")
                                          : name_of(run, recorded).c_str());
        steps++;
        if (recorded == asker || seen[recorded]) break;
        seen[recorded] = true;
    }
    return formatted(_("the kernel did not detect it (a cycle of %d is beyond the kernel's check "
                       "here)"),
                     steps);
}

// ---- Carrying out the script ----

[[gnu::format(printf, 2, 3)]] void say(const lock_run &run, const char *format, ...) {
    if (run.quiet || run.o.csv || run.answers) return;
    va_list values;
    va_start(values, format);
    vprintf(format, values);
    va_end(values);
}

void csv_row(const lock_run &run, int p, int resource, const char *outcome,
             const std::string &waits_for = "") {
    if (run.quiet || !run.o.csv) return;
    printf("%zu,%s,%s,%s,%s,%s", run.step,
           run.step ? run.script.actions[run.step - 1].text.c_str() : "", name_of(run, p).c_str(),
           resource ? std::to_string(resource).c_str() : "", outcome, waits_for.c_str());
    if (run.o.show_pids) printf(",%d", (int)processes[p].pid);
    printf("\n");
}

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

std::string request_text(const action &request) {
    return formatted(request.kind == take_shared ? _("%d shared") : "%d", request.resource);
}

std::string names_of(const lock_run &run, const std::vector<int> &list, const char *between) {
    std::string text;
    for (size_t k = 0; k < list.size(); k++) text += (k ? between : "") + name_of(run, list[k]);
    return text;
}

// What a request's answer means: the process holds the lock, or the kernel refused it.
// `indent`: the answer came to a process that waited, or to an action that waited with it.
void take_answered(lock_run &run, int p, int value, bool after_waiting, bool indent) {
    process_record &process = processes[p];
    const action &request = run.script.actions[process.wanted];
    int r = request.resource;
    process.life = running;
    if (value == 0) {
        process.held[r] = true;
        process.refused[r] = false;
        std::vector<int> others; // still waiting for the same resource
        for (int q = 0; q < created; q++)
            if (processes[q].life == waiting &&
                run.script.actions[processes[q].wanted].resource == r)
                others.push_back(q);
        // A lock granted at once may be one more that they wait for; one granted after a
        // wait was given before the view was last read.
        if (!after_waiting && !others.empty()) run.view_stale = true;
        if (after_waiting) {
            // Where others still wait for it, which of them gets it is the kernel's choice.
            std::string choice = others.empty()
                                     ? ""
                                     : formatted(_(": the kernel chose it over %s, still waiting"),
                                                 names_of(run, others, _(", ")).c_str());
            say(run, _("  %s gets %s (asked at action %zu)%s\n"), label(run, p).c_str(),
                request_text(request).c_str(), process.wanted + 1, choice.c_str());
        }
        csv_row(run, p, r, "holds");
        return;
    }
    if (value != -EDEADLK) {
        errno = -value;
        fail(formatted(_("process %s: lock call"), name_of(run, p).c_str()).c_str());
    }
    process.refused[r] = true;
    run.refused_now = name_of(run, p);
    say(run, _("%sthe kernel refused %s's request: %s\n"), indent ? "  " : "",
        label(run, p).c_str(), reason(EDEADLK));
    csv_row(run, p, r, "refused");
}

// Takes every answer that comes until the kernel's view is whole: each waiting process
// is listed by the kernel as waiting. The view is read again only after a wait that
// grows while nothing changes, or as soon as an answer comes. Returns the graph, and in
// `answered` the processes that got an answer, in the order they asked.
wait_for_graph settle(lock_run &run, std::vector<int> &answered) {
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
            if (processes[p].life != waiting || !answer_of(run, p, 0, value)) continue;
            processes[p].life = running;
            answers.push_back({p, value});
            took = true;
        }
        if (took) give_up = now() + settle_seconds;
        g = read_graph(run, took || !whole_before);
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
        take_answered(run, a.process, a.value, true, true);
        answered.push_back(a.process);
    }
    return g;
}

// A request: answered at once (held, or refused by the kernel), or listed as waiting.
void carry_out_take(lock_run &run, int p, size_t index, bool deferred_now) {
    const action &act = run.script.actions[index];
    process_record &process = processes[p];
    send_order(run, p, act.kind == take_exclusive ? order_take_exclusive : order_take_shared,
               act.resource);
    process.wanted = index;
    process.asked_when = ++run.requests_made;
    process.life = waiting;
    double give_up = now() + settle_seconds;
    for (int wait_ms = 1;; wait_ms = std::min(2 * wait_ms, longest_wait_ms)) {
        int value = 0;
        if (answer_of(run, p, wait_ms, value)) {
            say(run, value == 0 ? _(": holds\n") : _(": refused\n"));
            take_answered(run, p, value, false, deferred_now);
            return;
        }
        if (is_listed(read_graph(run, true), p)) {
            say(run, _(": waits\n")); // its CSV row is the graph's, with whom it waits for
            return;
        }
        if (now() > give_up) {
            errno = ETIMEDOUT;
            fail(formatted(_("process %s: its request is neither answered nor listed as waiting"),
                           name_of(run, p).c_str())
                     .c_str());
        }
    }
}

void carry_out_release(lock_run &run, int p, int r) {
    process_record &process = processes[p];
    if (!process.held[r]) {
        say(run, _(": nothing to release (%s)\n"),
            process.refused[r] ? _("the kernel refused its request") : _("it holds no lock on it"));
        return;
    }
    send_order(run, p, order_release, r);
    run.view_stale = true;
    int value = 0;
    if (!answer_of(run, p, (int)(settle_seconds * 1000), value)) {
        errno = ETIMEDOUT;
        fail(formatted(_("process %s: release"), name_of(run, p).c_str()).c_str());
    }
    if (value != 0) {
        errno = -value;
        fail(formatted(_("process %s: release"), name_of(run, p).c_str()).c_str());
    }
    process.held[r] = false;
    say(run, _(": released\n"));
    csv_row(run, p, r, "released");
}

void carry_out_exit(lock_run &run, int p) {
    process_record &process = processes[p];
    send_order(run, p, order_exit, 0);
    run.view_stale = true;
    if (wait_for(process.pid) != 0) {
        errno = ECHILD;
        fail(formatted(_("process %s: exit"), name_of(run, p).c_str()).c_str());
    }
    close(process.channel);
    process.channel = -1;
    process.pid = 0;
    process.life = exited;
    for (bool &h : process.held) h = false;
    say(run, _(": exited, releasing everything it held\n"));
    csv_row(run, p, 0, "exited");
}

// Carries out the action `index` of the run.script, or holds it back while its process
// waits; `deferred_now`: it waited with its process, and runs now.
void carry_out(lock_run &run, size_t index, bool deferred_now) {
    const action &act = run.script.actions[index];
    int p = act.process;
    process_record &process = processes[p];
    const char *indent = deferred_now ? _("  then ") : "";
    // The action's own outcome, in a word, for a worksheet's key.
    auto answer = [&](const char *word) {
        if (run.answers && !deferred_now) (*run.answers)[index].outcome = word;
    };
    if (process.life == ended_by_recovery) {
        say(run, _("%s%s: skipped, %s was ended\n"), indent, action_text(run.script, act).c_str(),
            name_of(run, p).c_str());
        csv_row(run, p, act.resource, "skipped");
        answer(_("skipped"));
        return;
    }
    if (process.life == waiting) {
        process.deferred.push_back(index);
        say(run, _("%s: deferred, %s is waiting and its later actions wait with it\n"),
            action_text(run.script, act).c_str(), name_of(run, p).c_str());
        answer(_("deferred"));
        return;
    }
    if (deferred_now) say(run, _("  then action %zu, "), index + 1);
    say(run, "%s", action_text(run.script, act).c_str());
    if (process.life == not_created) create_process(run, p);
    if (act.kind == take_exclusive || act.kind == take_shared) {
        carry_out_take(run, p, index, deferred_now);
        answer(process.life == waiting      ? _("waits")
               : process.held[act.resource] ? _("holds")
                                            : _("refused"));
    } else if (act.kind == release_action) {
        answer(process.held[act.resource] ? _("released") : _("nothing to release"));
        carry_out_release(run, p, act.resource);
    } else {
        carry_out_exit(run, p);
        answer(_("exited"));
    }
}

// After an action (or a recovery): as the kernel answers waiting processes, the actions
// that waited with each are carried out, those of a process answered by one of them
// before the rest of its own, until the kernel's view is whole and nothing is left that
// can run. Returns the graph.
wait_for_graph settle_and_go_on(lock_run &run) {
    std::vector<int> running_deferred; // innermost last
    for (;;) {
        std::vector<int> answered;
        wait_for_graph g = settle(run, answered);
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
        carry_out(run, next, true);
    }
}

// ---- What is shown after each step ----

// The process of a cycle that made its request last: the one whose request closed it.
int last_asker(const std::vector<int> &cycle) {
    return *std::max_element(cycle.begin(), cycle.end(), [](int x, int y) {
        return processes[x].asked_when < processes[y].asked_when;
    });
}

// The cycle of the graph that stands, or none.
std::vector<int> cycle_of(const lock_run &run, const wait_for_graph &g) {
    return find_cycle(g, (int)run.script.names.size());
}

// The graph's lines, and its cycle if one stands.
void show_graph(const lock_run &run, const wait_for_graph &g, const std::vector<int> &cycle) {
    if (g.edges.empty()) say(run, _("no process waits\n"));
    for (const edge &e : g.edges)
        say(run, _("%s waits for %s (resource %d)\n"), label(run, e.waiter).c_str(),
            label(run, e.holder).c_str(), e.resource);
    for (int p : g.listed) {
        std::vector<int> holders;
        for (const edge &e : g.edges)
            if (e.waiter == p) holders.push_back(e.holder);
        csv_row(run, p, run.script.actions[processes[p].wanted].resource, "waits",
                names_of(run, holders, " "));
    }
    if (cycle.empty()) {
        say(run, _("no deadlock\n"));
        return;
    }
    int asker = last_asker(cycle);
    say(run, _("deadlock: %s → %s\n"), names_of(run, cycle, " → ").c_str(),
        name_of(run, cycle[0]).c_str());
    say(run, "%s\n", why_not_detected(run, g, asker).c_str());
    csv_row(run, asker, run.script.actions[processes[asker].wanted].resource, "deadlock",
            names_of(run, cycle, " "));
}

// A worksheet's answers after a step: who waits for whom, and the deadlock and who found it
// (the kernel, refusing a request; or this program, reading the graph).
void record_graph(lock_run &run, const wait_for_graph &g, const std::vector<int> &cycle) {
    if (!run.answers) return;
    step_answers &a = (*run.answers)[run.step - 1];
    a.waits.clear();
    for (const edge &e : g.edges)
        a.waits +=
            formatted(a.waits.empty() ? "%s" : _("; %s"),
                      formatted(_("%s waits for %s (resource %d)"), name_of(run, e.waiter).c_str(),
                                name_of(run, e.holder).c_str(), e.resource)
                          .c_str());
    if (g.edges.empty()) a.waits = _("no process waits");
    std::string found =
        cycle.empty() ? ""
                      : formatted(_("%s → %s, found here"), names_of(run, cycle, " → ").c_str(),
                                  name_of(run, cycle[0]).c_str());
    if (a.deadlock == "-" || a.deadlock == _("no deadlock"))
        a.deadlock = !found.empty() ? found
                     : run.refused_now.empty()
                         ? _("no deadlock")
                         : formatted(_("the kernel refused %s"), run.refused_now.c_str());
    else if (!found.empty())
        a.deadlock = formatted(_("%s; %s"), a.deadlock.c_str(), found.c_str());
}

// Recovery: the process of the cycle that asked last is ended, and its locks with it.
void end_victim(lock_run &run, const std::vector<int> &cycle) {
    int victim = last_asker(cycle);
    process_record &process = processes[victim];
    say(run, _("recovery: %s is ended (it asked last), and its locks are released\n"),
        label(run, victim).c_str());
    csv_row(run, victim, run.script.actions[process.wanted].resource, "ended");
    kill(process.pid, SIGKILL);
    wait_for(process.pid);
    run.view_stale = true;
    close(process.channel);
    process.channel = -1;
    process.pid = 0;
    process.life = ended_by_recovery;
    process.deferred.clear();
    for (bool &h : process.held) h = false;
}

void print_script(const lock_run &run) {
    std::string list;
    for (size_t k = 0; k < run.script.actions.size(); k++)
        list += (k ? "," : "") + run.script.actions[k].text;
    printf(_("Script: %s\n"), list.c_str());
}

void print_locks_used(const lock_run &run) {
    if (run.o.kind == flock_locks) {
        std::string inodes;
        for (size_t f = 0; f < run.files.inodes.size(); f++)
            inodes += (f ? ", " : "") + std::to_string(run.files.inodes[f]);
        printf(_("Locks: flock, one file per resource (device %02x:%02x, inodes %s)\n"),
               run.files.major, run.files.minor, inodes.c_str());
    } else {
        printf(_("Locks: %s record locks on one file (device %02x:%02x, inode %lu), resource R "
                 "its byte R\n"),
               run.o.kind == posix_locks ? _("posix (process-associated)")
                                         : _("ofd (open file description)"),
               run.files.major, run.files.minor, run.files.inodes[0]);
    }
}

int highest_resource(const lock_run &run) {
    int highest = 1;
    for (const action &act : run.script.actions) highest = std::max(highest, act.resource);
    return highest;
}

// With --pause, the user looks at what stands before the run ends a process.
void pause_before(lock_run &run, const std::string &next) {
    if (run.pausing) run.pausing = wait_for_enter_to(next);
}

int run_script(lock_run &run) {
    warn_of_cut_names(program, run.script.names);
    make_lock_files(run, highest_resource(run));
    if (run.o.csv) {
        printf("step,action,process,resource,outcome,waits_for%s\n", run.o.show_pids ? ",pid" : "");
    } else if (!run.answers) {
        print_script(run);
        print_locks_used(run);
        printf("\n");
    }
    size_t last = run.script.actions.size();
    for (run.step = 1; run.step <= last; run.step++) {
        // CSV with --final: the last step's rows only.
        run.quiet = run.o.csv && run.o.final_only && run.step < last;
        say(run, _("Action %zu: "), run.step);
        run.refused_now.clear();
        carry_out(run, run.step - 1, false);
        wait_for_graph g = settle_and_go_on(run);
        std::vector<int> cycle = cycle_of(run, g);
        record_graph(run, g, cycle);
        bool shown_now = !run.o.final_only || run.step == last;
        if (shown_now) show_graph(run, g, cycle);
        if (!cycle.empty() && !run.o.recover) {
            // The lines of a final-only run were held back: the deadlock is its last step.
            run.quiet = false;
            if (!shown_now) show_graph(run, g, cycle);
            say(run, _("the run stops here, and every process is ended\n"));
            pause_before(run, _("end the run, and every process with it"));
            end_every_process();
            return 0;
        }
        while (!cycle.empty()) {
            pause_before(
                run, formatted(_("end %s, and go on"), name_of(run, last_asker(cycle)).c_str()));
            end_victim(run, cycle);
            g = settle_and_go_on(run);
            cycle = cycle_of(run, g);
            show_graph(run, g, cycle);
            record_graph(run, g, cycle);
        }
        if (shown_now && run.step < last) say(run, "\n");
        fflush(stdout);
        if (run.pausing) run.pausing = wait_for_enter(run.step, last);
    }
    say(run, _("\nend of the script: every process is ended\n"));
    end_every_process();
    return 0;
}

// ---- The worksheet ----

// The worksheet: the script, and after each action (or with --final, after the last) its
// blanks; with `answers`, the same lines with the answers in.
int print_quiz(const lock_run &run, const std::vector<step_answers> *answers = nullptr) {
    printf("%s\n", command_comment(program, run.o.sheet.args).c_str());
    print_script(run);
    printf(_("Locks: %s\n\n"), kind_names[run.o.kind]);
    const size_t last = run.script.actions.size();
    size_t ran = last; // with --final, the answers of the last step that ran
    while (answers && ran > 1 && (*answers)[ran - 1].waits == "-") ran--;
    auto print_blanks = [&](size_t k) {
        const step_answers *a = answers ? &(*answers)[k] : nullptr;
        printf(_("Who waits for whom: %s\n"),
               a ? a->waits.c_str() : "____________________________________");
        printf(_("Deadlock (and who finds it): %s\n"),
               a ? a->deadlock.c_str() : "___________________________");
    };
    for (size_t k = 0; k < last; k++) {
        printf(_("Action %zu: %s: %s\n"), k + 1,
               action_text(run.script, run.script.actions[k]).c_str(),
               answers ? (*answers)[k].outcome.c_str() : "________");
        if (run.o.final_only) continue;
        print_blanks(k);
        if (k + 1 < last) printf("\n");
    }
    if (run.o.final_only) {
        printf(_("\nAfter the last action\n"));
        print_blanks(ran - 1);
    }
    return 0;
}

// The worksheet with its answers in, from a run of the script that shows nothing.
int print_filled(lock_run &run) {
    std::vector<step_answers> answers(run.script.actions.size());
    run.answers = &answers;
    int status = run_script(run);
    run.answers = nullptr;
    return status ? status : print_quiz(run, &answers);
}

// ---- The kernel's limit, measured ----

// Closes one cycle of `n` processes: each takes its own resource, each but the last then
// asks for the next one's, and the last asks for the first's. True if the kernel refused.
bool cycle_refused(lock_run &run, int n) {
    run.script = lock_script();
    for (int p = 0; p < n; p++) {
        run.script.names.push_back(name_for(p));
        processes[p] = process_record();
    }
    for (int p = 0; p < n; p++) run.script.actions.push_back({take_exclusive, p, p + 1, ""});
    for (int p = 0; p < n; p++)
        run.script.actions.push_back({take_exclusive, p, (p + 1) % n + 1, ""});
    for (size_t k = 0; k < run.script.actions.size(); k++) {
        carry_out(run, k, false);
        settle_and_go_on(run);
    }
    bool was_refused = processes[n - 1].refused[1];
    end_every_process();
    return was_refused;
}

int probe(lock_run &run) {
    make_lock_files(run, longest_probe);
    printf(_("Cycles of %s locks, each process holding one resource and asking for the next "
             "one's:\n"),
           kind_names[run.o.kind]);
    run.quiet = true;
    int n = 2;
    for (; n <= longest_probe; n++) {
        bool was_refused = cycle_refused(run, n);
        printf(_("cycle of %d: %s\n"), n,
               was_refused ? _("refused (Resource deadlock avoided)")
                           : _("not refused: it stands"));
        fflush(stdout);
        if (!was_refused) break;
    }
    if (n == 2)
        printf(_("the kernel refuses no cycle of %s locks: a cycle of 2 is not refused\n"),
               kind_names[run.o.kind]);
    else if (n > longest_probe)
        printf(_("the kernel refuses every cycle up to %d processes\n"), longest_probe);
    else
        printf(_("the kernel refuses cycles of up to %d processes; a cycle of %d is not refused\n"),
               n - 1, n);
    return 0;
}

// ---- Options ----

const char usage_text[] =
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
       "  -q, --quiz           a worksheet: the script with blanks (nothing runs), the\n"
       "                       first line the command that made it\n"
       "      --student ID     a problem of the student's own: the seed drawn from ID\n"
       "                       and the class's secret\n"
       "      --class SECRET   that secret (default: OS_EXPERIMENTS_CLASS)\n"
       "      --check FILE     mark FILE, a worksheet filled in, against its key (the\n"
       "                       script run); the options from its first line where none\n"
       "                       are given\n"
       "      --no-key         with --check, not what was right where a blank is wrong\n"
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

// Refuses what goes together with nothing, or with the wrong thing.
void check_options(const graph_options &o, int argc, char **argv) {
    if (optind < argc) extra_argument(program, argv[optind]);
    if (o.actions && o.random_options)
        usage_error(program, _("--actions is a script of its own: no --seed, --processes, "
                               "--resources or --count"));
    if (o.probing && (o.actions || o.random_options || o.recover || o.ordered || o.quiz ||
                      o.final_only || o.pause_each || o.show_pids || o.csv))
        usage_error(program, _("--probe runs its own cycles: only --kind and --dir go with it"));
    check_quiz_and_pause(program, o.quiz, o.csv, o.show_pids, o.pause_each);
}

graph_options read_options(int argc, char **argv) {
    enum {
        recover_option = 256,
        ordered_option,
        probe_option,
        final_option,
        pause_option,
        pids_option,
        csv_option,
        dir_option,
    };
    static const option options[] = {{"actions", required_argument, nullptr, 'A'},
                                     {"seed", required_argument, nullptr, 's'},
                                     {"student", required_argument, nullptr, student_option},
                                     {"class", required_argument, nullptr, class_option},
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
                                     {"check", required_argument, nullptr, check_option},
                                     {"no-key", no_argument, nullptr, no_key_option},
                                     {"version", no_argument, nullptr, version_option},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    graph_options o;
    bool seed_given = false;
    const char *tmpdir = getenv("TMPDIR");
    o.lock_dir = tmpdir && *tmpdir ? tmpdir : "/tmp";
    opterr = 0; // its refusals name the program, not the path it was started by
    for (int c; (c = getopt_long(argc, argv, "A:s:p:r:n:k:qh", options, nullptr)) != -1;) {
        switch (c) {
        case 'A':
            check_one_script(program, o.actions);
            o.actions = optarg;
            break;
        case 's':
            seed_given = true;
            if (!option_seed(optarg, o.seed))
                bad_value(program, "--seed", optarg, _("a number from 0 to 2^64 - 1"));
            o.random_options = true;
            break;
        case 'p':
            o.processes = (int)number_option(program, "--processes", optarg, 1, max_processes);
            o.random_options = true;
            break;
        case 'r':
            o.resources = (int)number_option(program, "--resources", optarg, 1, max_resources);
            o.random_options = true;
            break;
        case 'n':
            o.count = (int)number_option(program, "--count", optarg, 1, max_actions);
            o.random_options = true;
            break;
        case 'k': {
            int k = 0;
            while (k < 3 && strcmp(optarg, kind_names[k]) != 0) k++;
            if (k == 3) bad_value(program, "--kind", optarg, _("posix, ofd or flock"));
            o.kind = (lock_kind)k;
            break;
        }
        case recover_option:
            o.recover = true;
            break;
        case ordered_option:
            o.ordered = true;
            break;
        case probe_option:
            o.probing = true;
            break;
        case 'q':
            o.quiz = true;
            break;
        case final_option:
            o.final_only = true;
            break;
        case pause_option:
            o.pause_each = true;
            break;
        case pids_option:
            o.show_pids = true;
            break;
        case csv_option:
            o.csv = true;
            break;
        case dir_option:
            if (!*optarg) bad_value(program, "--dir", optarg, _("a folder"));
            o.lock_dir = optarg;
            break;
        default:
            if (take_sheet_option(c, o.sheet)) break;
            common_option(c, program, argv, options, _(usage_text));
        }
    }
    if (std::string why = settle_sheet(program, o.sheet, argc, argv, seed_given, o.seed);
        !why.empty())
        usage_error(program, why);
    if (o.sheet.check) return o; // its options are checked when the worksheet is known
    o.random_options = o.random_options || o.sheet.student; // a problem drawn
    check_options(o, argc, argv);
    return o;
}

// The run the options ask for; returns its status.
int lock_graph(const graph_options &o) {
    lock_run run{.o = o};
    run.pausing = o.pause_each;
    if (o.probing) return probe(run);
    std::string refusal =
        read_script(o.actions ? split_list(o.actions)
                              : random_script(o.seed, o.processes, o.resources, o.count),
                    run.script);
    if (!refusal.empty()) usage_error(program, refusal);
    // Beside CSV, which holds nothing but the data, the notes go to standard error.
    if (o.ordered) order_requests(run.script, o.kind != flock_locks, o.csv ? stderr : stdout);
    return o.quiz ? print_quiz(run) : o.sheet.filled ? print_filled(run) : run_script(run);
}

// Where a line of the key lists who waits for whom, the student may list the same in any
// order: the key takes the student's order where the set is the same.
void take_any_order(const std::vector<std::string> &quiz, const std::vector<std::string> &returned,
                    std::vector<std::string> &key) {
    auto parts_of = [](const std::string &list) {
        std::vector<std::string> parts;
        for (size_t at = 0; at <= list.size();) {
            size_t end = std::min(list.find(';', at), list.size());
            parts.push_back(marking::normal_form(list.substr(at, end - at)));
            at = end + 1;
        }
        std::sort(parts.begin(), parts.end());
        return parts;
    };
    for (size_t k = 0; k < quiz.size() && k < key.size() && k < returned.size(); k++) {
        std::vector<std::string> expected, written;
        bool apart;
        if (!marking::answers_of(quiz[k], key[k], expected, apart) || expected.size() != 1 ||
            expected[0].find(';') == std::string::npos ||
            !marking::answers_of(quiz[k], returned[k], written, apart) || written.size() != 1)
            continue;
        if (parts_of(expected[0]) == parts_of(written[0]))
            key[k] = marking::filled_in(quiz[k], written);
    }
}

// Marks the worksheet given.sheet.check, filled in by a student, against the key that a
// run of its script makes now.
int check(const graph_options &given) {
    auto make = [](int argc, char **argv, const std::vector<std::string> &returned,
                   std::vector<std::string> &quiz, std::vector<std::string> &key) {
        graph_options o = read_options(argc, argv);
        if (o.sheet.check || o.csv)
            return report_usage_error(program,
                                      _("the worksheet's options: a worksheet is made with -q"));
        int status = 0;
        quiz = printed_lines([&] { status = lock_graph(o); });
        if (status) return status;
        o.quiz = false;
        o.sheet.filled = true;
        key = printed_lines([&] { status = lock_graph(o); });
        if (status) return status;
        take_any_order(quiz, returned, key);
        return -1;
    };
    return check_worksheet(program, given.sheet.check, given.sheet.args, given.sheet.no_key,
                           given.csv, make);
}

} // namespace

int main(int argc, char **argv) {
    start_program(program, english, true, end_every_process);
    graph_options o = read_options(argc, argv);
    return o.sheet.check ? check(o) : lock_graph(o);
}
