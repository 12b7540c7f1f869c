// Process creation across three generations: A creates B, B creates C. Every process says
// who it is and who its parent is; each parent waits for its child and reports the status
// that child ended with.
#include "../common/errors.h"
#include "../common/language.h"
#include "../common/options.h"
#include "../common/start.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

static const char usage_text[] =
    N_("usage: proc_chain\n"
       "Process creation across three generations: A creates B, B creates C. Every\n"
       "process prints its own and its parent's process ID; each parent waits for its\n"
       "child and reports the status it ended with. Output is English, or Chinese with\n"
       "OS_EXPERIMENTS_LANG=zh; nothing is read.\n"
       "It takes no options but -h, --help and --version.\n");

int main(int argc, char **argv) {
    start_program("proc_chain", english, false);
    no_arguments(argc, argv, "proc_chain", _(usage_text));
    pid_t pid_b = fork();
    if (pid_b < 0) {
        fputs(_("Fork B Failed"), stderr);
        exit(1);
    }
    if (pid_b == 0) {
        printf(_("[info-B] Process B! PID=%d PPID=%d\n"), getpid(), getppid());
        // B's line is still pending here when stdout is a file, so C writes it out again.
        pid_t pid_c = fork();
        if (pid_c < 0) {
            fputs(_("Fork C Failed"), stderr);
            exit(1);
        }
        if (pid_c == 0) {
            printf(_("[info-C] Process C! PID=%d PPID=%d\n"), getpid(), getppid());
            exit(0);
        }
        printf(_("[info-B] Waiting for C PID=%d... \n"), pid_c);
        int code = wait_for(pid_c);
        printf(_("[info-B] C exited with code:%d~,C PID=%d... \n"), code, pid_c);
        exit(0);
    }

    printf(_("[info-A] Process A! PID=%d PPID=%d\n"), getpid(), getppid());
    printf(_("[info-A] Waiting for B PID=%d... \n"), pid_b);
    int code = wait_for(pid_b);
    printf(_("[info-A] B exited with code:%d~,B PID=%d... \n"), code, pid_b);
    return 0;
}
