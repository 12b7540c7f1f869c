// Process creation builds a tree: A creates B and then C, B creates D. Every process says
// who it is and who its parent is; every parent waits for its named child and reports the
// status that child ended with.
#include "../common/errors.h"
#include "../common/language.h"
#include "../common/options.h"
#include "../common/start.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

static const char usage_text[] =
    N_("usage: proc_tree\n"
       "Process creation builds a tree: A creates B and then C, B creates D. Every\n"
       "process prints its own and its parent's process ID; every parent waits for its\n"
       "named child and reports the status it ended with. Output is English,\n"
       "or Chinese with OS_EXPERIMENTS_LANG=zh; nothing is read.\n"
       "It takes no options but -h, --help and --version.\n");

int main(int argc, char **argv) {
    start_program("proc_tree", english, false);
    no_arguments(argc, argv, "proc_tree", _(usage_text));
    // Nothing is flushed before a fork: when stdout is a file, a child writes out again
    // whatever its creator still had pending.
    pid_t pid_b = fork();
    if (pid_b < 0) {
        fputs(_("Fork B Failed"), stderr);
        exit(1);
    }
    if (pid_b == 0) {
        printf(_("[info-B] Process B! PID=%d PPID=%d\n"), getpid(), getppid());
        pid_t pid_d = fork();
        if (pid_d < 0) {
            fputs(_("Fork D Failed"), stderr);
            exit(1);
        }
        if (pid_d == 0) {
            printf(_("[info-D] Process D! PID=%d PPID=%d\n"), getpid(), getppid());
            exit(0);
        }
        printf(_("[info-B] Waiting for D PID=%d... \n"), pid_d);
        int code = wait_for(pid_d);
        printf(_("[info-B] D exited with code:%d~,D PID=%d... \n"), code, pid_d);
        exit(0);
    }

    pid_t pid_c = fork();
    if (pid_c < 0) {
        fputs(_("Fork Failed"), stderr);
        exit(1);
    }
    if (pid_c == 0) {
        printf(_("[info-C] Process C! PID=%d PPID=%d\n"), getpid(), getppid());
        exit(0);
    }

    printf(_("[info-A] Process A! PID=%d PPID=%d\n"), getpid(), getppid());
    printf(_("[info-A] Waiting for B PID=%d... \n"), pid_b);
    int code = wait_for(pid_b);
    printf(_("[info-A] B exited with code:%d~,B PID=%d... \n"), code, pid_b);
    printf(_("[info-A] Waiting for C PID=%d... \n"), pid_c);
    code = wait_for(pid_c);
    printf(_("[info-A] C exited with code:%d~,C PID=%d... \n"), code, pid_c);
    return 0;
}
