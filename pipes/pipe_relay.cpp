// Three children send one fixed-size record each through a single anonymous pipe to their
// parent. A pipe write of up to 512 bytes is atomic, so the 60-byte records never mix.
#include "../common/errors.h"
#include "../common/language.h"
#include "../common/options.h"
#include "../common/start.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

// The body of child k: announce, send one whole record, linger a second, end.
[[noreturn]] static void send_record(int write_end, int k) {
    printf(_("The Child process %d is sending message!\n"), k);
    // The record goes to another process whole; its filler must not carry stale memory.
    char outpipe[60] = {};
    snprintf(outpipe, sizeof outpipe, _("This is the child %d process's message!\n"), k);
    write(write_end, outpipe, sizeof outpipe);
    sleep(1);
    exit(0);
}

// A failed creation is retried: at once for the first few tries, since a shortage that
// passes usually passes at once, then after a short pause each, so as not to spin. A
// shortage that lasts is reported (-1) after a few seconds.
const int immediate_tries = 5;
const int pause_us = 10000;
const double give_up_after_s = 5;

static double seconds_now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

static pid_t fork_retrying() {
    double start = seconds_now();
    for (int tries = 1;; tries++) {
        pid_t pid = fork();
        if (pid != -1) return pid;
        if (tries <= immediate_tries) continue;
        if (seconds_now() - start > give_up_after_s) return -1;
        int error = errno;
        usleep(pause_us);
        errno = error;
    }
}

// Creation has failed for good: said with the reason, once the children there are have
// ended, since they hold the process slots that were missing.
[[noreturn]] static void give_up() {
    perror("fork");
    while (wait(nullptr) > 0) continue;
    exit(1);
}

static const char usage_text[] =
    N_("usage: pipe_relay\n"
       "Three children send one fixed-size record each through a single anonymous pipe;\n"
       "the parent reads and prints what arrives. Output is English, or Chinese with\n"
       "OS_EXPERIMENTS_LANG=zh; nothing is read.\n"
       "It takes no options but -h, --help and --version.\n");

int main(int argc, char **argv) {
    start_program("pipe_relay", english, false);
    no_arguments(argc, argv, "pipe_relay", _(usage_text));
    int fd[2];
    char inpipe[60] = {};
    if (pipe(fd) < 0) {
        perror("pipe");
        return 1;
    }

    // Nothing is flushed before a creation: when stdout is a file, each child writes out
    // again the creation lines still pending in its parent.
    pid_t pid1, pid2, pid3;
    if ((pid1 = fork_retrying()) == -1) give_up();
    printf("pid1=%d\n", pid1);
    if (pid1 == 0) send_record(fd[1], 1);
    if ((pid2 = fork_retrying()) == -1) give_up();
    printf("pid2=%d\n", pid2);
    if (pid2 == 0) send_record(fd[1], 2);
    if ((pid3 = fork_retrying()) == -1) give_up();
    printf("pid3=%d\n", pid3);
    if (pid3 == 0) send_record(fd[1], 3);

    // A child writes before it ends, so after each wait a whole record is waiting.
    wait(nullptr);
    read(fd[0], inpipe, sizeof inpipe);
    printf("\n%s", inpipe);
    wait(nullptr);
    read(fd[0], inpipe, sizeof inpipe);
    printf("%s\n", inpipe);
    wait(nullptr);
    read(fd[0], inpipe, sizeof inpipe);
    printf("%s\n", inpipe);

    printf(_("====4th read:\n"));
    // The children have ended; once the parent closes its own write end too, the empty
    // pipe reports end of file instead of blocking forever.
    close(fd[1]);
    int count = (int)read(fd[0], inpipe, sizeof inpipe);
    printf(_("Fourth read: %d bytes read\n"), count);
    return 0;
}
