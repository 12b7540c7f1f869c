// How a program ends when something fails: output that never reached standard output,
// memory that cannot be had, a failed call, an interrupt; and the wait for a named child.
// Header only, as every shared header here: each program compiles its own copy, so no two
// programs share any code when they run.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <new>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// ---- The system's reasons ----

// Whether the program speaks Chinese, set once by choose_language.
inline bool reasons_in_chinese = false;

// The reason for `error` in the language the program speaks. The reasons a class meets are
// said in the kit's own Chinese, the C library's words, so that a Chinese message gives its
// reason in Chinese where the system has no Chinese catalog of the C library (a container,
// a minimal install); any other comes from the C library, in Chinese where its catalog is.
inline const char *reason(int error) {
    static const struct {
        int error;
        const char *chinese;
    } kit_reasons[] = {
        {ENOENT, "没有那个文件或目录"}, {EACCES, "权限不够"},
        {EISDIR, "是一个目录"},         {ENOTDIR, "不是目录"},
        {EAGAIN, "资源暂时不可用"},     {ENOMEM, "无法分配内存"},
        {EMFILE, "打开的文件过多"},     {ENFILE, "系统中打开的文件过多"},
        {ENOSPC, "设备上没有空间"},     {EPERM, "不允许的操作"},
        {EROFS, "只读文件系统"},        {EPIPE, "断开的管道"},
        {EDEADLK, "已避免资源死锁"},    {EINVAL, "无效的参数"},
        {EIO, "输入/输出错误"},         {ENAMETOOLONG, "文件名过长"},
        {ELOOP, "符号连接的层数过多"},  {EBADF, "错误的文件描述符"},
    };
    if (reasons_in_chinese)
        for (const auto &known : kit_reasons)
            if (known.error == error) return known.chinese;
    return strerror(error);
}

// ---- Output that is lost ----

// What a program's lost-output line starts with; the reason follows it.
inline const char *lost_output_prefix = "write error: ";

inline void report_lost_output(int error) {
    fprintf(stderr, "%s%s\n", lost_output_prefix, reason(error));
}

// Output that never reached standard output is a failure, not a success: checked as every
// process ends, children included, however it leaves. The handler leaves with _exit, since
// calling exit from inside an exit handler is undefined and nothing is left to flush.
inline void check_stdout() {
    if (fflush(stdout) == 0 && !ferror(stdout)) return;
    report_lost_output(errno);
    _exit(1);
}

// A descriptor from 0 to 2 that is closed at start is opened on /dev/null, for reading
// where the stream is written and for writing where it is read: no file, pipe or socket
// that the program makes can then take its place, and a write to a closed standard output
// still fails (EBADF) instead of going into a file of the program's own.
inline void reserve_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int null = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (null >= 0 && null != fd) { // the lowest free descriptor: fd itself
            dup2(null, fd);
            close(null);
        }
    }
}

// Registered first thing in main, so that no way out of the program passes it by; out of
// line, so that every main makes one call here and no store of its own.
[[gnu::noinline]] inline void check_stdout_at_exit(const char *prefix) {
    static bool registered = false; // once, however often main runs (a fuzzing harness)
    reserve_standard_descriptors();
    lost_output_prefix = prefix;
    if (!registered) atexit(check_stdout);
    registered = true;
}

// ---- Memory that cannot be had ----

inline const char *out_of_memory_prefix = "";
inline void (*flush_before_out_of_memory)() = nullptr;

// Called by `new` when no memory is left: whatever was printed is written out, then the
// system's reason, status 1. It leaves with _exit, since a worker thread may be the one
// that asked, and the other threads still use what exit would destroy.
inline void out_of_memory() {
    if (flush_before_out_of_memory) flush_before_out_of_memory();
    fflush(stdout);
    fprintf(stderr, "%s%s\n", out_of_memory_prefix, reason(ENOMEM));
    _exit(1);
}

// "PROGRAM: ", the prefix of a program's own messages, kept for as long as it runs.
inline const char *program_prefix(const char *program) {
    static std::string prefix;
    prefix = std::string(program) + ": ";
    return prefix.c_str();
}

// Registered first thing in main, by every program that allocates; `flush_first` writes
// out output that a program buffers itself.
[[gnu::noinline]] inline void report_out_of_memory(const char *prefix,
                                                   void (*flush_first)() = nullptr) {
    out_of_memory_prefix = prefix;
    flush_before_out_of_memory = flush_first;
    std::set_new_handler(out_of_memory);
}

// ---- Failed calls and interrupts, in the tools that clean up after themselves ----

inline const char *failing_program = "";
inline void (*clean_up_before_leaving)() = nullptr;

// Every failure reads the same: the program, what failed, why; then status 1, once the
// program's clean-up has run.
[[noreturn]] inline void fail_with(const char *what, const char *why) {
    std::string reason = why; // the clean-up may change errno, and `why` may be its text
    if (clean_up_before_leaving) clean_up_before_leaving();
    fprintf(stderr, "%s: %s: %s\n", failing_program, what, reason.c_str());
    exit(1);
}

// A failed call: the system's reason.
[[noreturn]] inline void fail(const char *what) {
    fail_with(what, reason(errno));
}

// After the clean-up, the program ends as the signal would have ended it.
inline void end_as_signalled(int signal_number) {
    if (clean_up_before_leaving) clean_up_before_leaving();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// The interrupts whose clean-up is installed: those that were not ignored at start.
inline bool cleaning_up_on[NSIG];

// `clean_up` (which must be safe in a signal handler) runs before a failure is reported
// and when SIGINT, SIGTERM or SIGHUP arrives. A signal ignored when the program started
// (under nohup, or after trap '' in a script) stays ignored, as the shell's convention has it.
inline void clean_up_on_failure_and_signals(const char *program, void (*clean_up)()) {
    failing_program = program;
    clean_up_before_leaving = clean_up;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction at_start;
        if (sigaction(s, nullptr, &at_start) == 0 && at_start.sa_handler == SIG_IGN) continue;
        cleaning_up_on[s] = true;
        signal(s, end_as_signalled);
    }
}

// In a new child: the interrupts as they were when the program started.
inline void interrupts_as_at_start() {
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        if (cleaning_up_on[s]) signal(s, SIG_DFL);
}

// ---- Children ----

// The status `child` ended with: its exit status, 128 plus the signal number when a
// signal ended it (as shells report it), or -1 when the wait itself fails.
inline int wait_for(pid_t child) {
    int status;
    pid_t waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) continue;
    if (waited != child) return -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
