// A created process gets its own copy of its creator's variables: parent and two children
// each add 1 to their own `count`, and all three print 1.
#include "../common/errors.h"
#include "../common/language.h"
#include "../common/options.h"
#include "../common/start.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

static const char usage_text[] =
    N_("usage: fork_count\n"
       "A created process gets its own copy of its creator's variables: the parent and\n"
       "two children each add 1 to their own count, and all three print 1. Output is\n"
       "English, or Chinese with OS_EXPERIMENTS_LANG=zh; nothing is read.\n"
       "It takes no options but -h, --help and --version.\n");

int main(int argc, char **argv) {
    start_program("fork_count", english, false);
    no_arguments(argc, argv, "fork_count", _(usage_text));
    int count = 0;
    pid_t child1 = fork();
    if (child1 < 0) {
        printf(_("创建进程1失败"));
        exit(0);
    }
    if (child1 == 0) {
        printf(_("[info-child1]Child1  process: "));
        printf("PID=%d  PPID=%d \n", getpid(), getppid());
        count++;
        printf("[info-child1]count=%d\n", count);
        sleep(2); // so that the parent's lines visibly wait for this child
        exit(0);
    }

    pid_t child2 = fork();
    if (child2 < 0) {
        printf(_("创建进程2失败"));
        exit(0);
    }
    if (child2 == 0) {
        printf(_("[info-child2]Child2  process: "));
        printf("PID=%d  PPID=%d \n", getpid(), getppid());
        count++;
        printf("[info-child2]count=%d\n", count);
        exit(0);
    }

    wait(nullptr);
    wait(nullptr);
    printf(_("[info-fa]Parent process: "));
    printf("PID=%d  PPID=%d \n", getpid(), getppid());
    count++;
    printf("[info-fa]count=%d\n", count);
    return 0;
}
