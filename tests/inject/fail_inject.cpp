// Preloaded into a program under test to make chosen fork() or pipe() calls fail with
// EAGAIN, the way they fail when the system runs out of processes or descriptors, and to
// give chosen processes a standard output on which every write fails.
//
// FAULTS holds rules separated by blanks, each CALL:GENERATION:FIRST[-LAST]:
//   fork:0:2     the second fork() of the program started fails
//   fork:1:1     the first fork() of every child of it fails
//   fork:0:1-3   the first three fork() calls of the program started fail
//   pipe:0:1     its first pipe() fails
//   signal:2:9   every process of generation 2 is ended by signal 9 as soon as it exists
//   full:2:1     every process of generation 2 has its descriptor 1 on /dev/full (writes
//                fail with ENOSPC) as soon as it exists
//   locks:0:2    the second open() of /proc/locks by the program opens an empty file, as
//                if something were mounted over it
//   nolocks:0:1  its first open() of /proc/locks fails with ENOENT, as where /proc is absent
//   thread:0:2   its second pthread_create() fails with EAGAIN, as under ulimit -u
// A process's generation is 0 for the program started, 1 for its children, and so on;
// calls are counted per process from 1, so a rule means the same whatever the scheduler
// does. Calls not named by a rule, and every call when FAULTS is unset, go through.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

enum { call_fork, call_pipe, call_open_locks, call_thread, call_kinds };

int generation;
int calls_made[call_kinds];

// Whether a rule CALL:GENERATION:FIRST[-LAST] names this process and `number`.
bool rule_matches(const char *call, int number) {
    const char *rules = getenv("FAULTS");
    if (!rules) return false;
    char name[8];
    int gen, first, last, used;
    for (const char *p = rules; sscanf(p, " %7[a-z]:%d:%d%n", name, &gen, &first, &used) == 3;) {
        p += used;
        last = first;
        if (sscanf(p, "-%d%n", &last, &used) == 1) p += used;
        if (strcmp(name, call) == 0 && gen == generation && first <= number && number <= last)
            return true;
    }
    return false;
}

bool should_fail(int kind) {
    static const char *names[call_kinds] = {"fork", "pipe", "locks", "thread"};
    return rule_matches(names[kind], ++calls_made[kind]);
}

} // namespace

extern "C" pid_t fork() {
    static auto real_fork = (pid_t(*)())dlsym(RTLD_NEXT, "fork");
    if (should_fail(call_fork)) {
        errno = EAGAIN;
        return -1;
    }
    pid_t pid = real_fork();
    if (pid == 0) {
        generation++;
        memset(calls_made, 0, sizeof calls_made);
        for (int signal_number = 1; signal_number < 32; signal_number++)
            if (rule_matches("signal", signal_number)) raise(signal_number);
        if (rule_matches("full", 1)) {
            int full = open("/dev/full", O_WRONLY);
            dup2(full, 1);
            close(full);
        }
    }
    return pid;
}

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                              void *(*start)(void *), void *argument) {
    static auto real_create = (int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *),
                                       void *))dlsym(RTLD_NEXT, "pthread_create");
    if (should_fail(call_thread)) return EAGAIN;
    return real_create(thread, attributes, start, argument);
}

extern "C" int pipe(int fds[2]) {
    static auto real_pipe = (int (*)(int *))dlsym(RTLD_NEXT, "pipe");
    if (should_fail(call_pipe)) {
        errno = EAGAIN;
        return -1;
    }
    return real_pipe(fds);
}

extern "C" int open(const char *path, int flags, ...) {
    static auto real_open = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list rest;
        va_start(rest, flags);
        mode = (mode_t)va_arg(rest, int);
        va_end(rest);
    }
    if (strcmp(path, "/proc/locks") == 0) {
        int number = ++calls_made[call_open_locks];
        if (rule_matches("nolocks", number)) {
            errno = ENOENT;
            return -1;
        }
        if (rule_matches("locks", number)) return real_open("/dev/null", flags, mode);
    }
    return real_open(path, flags, mode);
}
