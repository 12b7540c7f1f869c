// Many writers, one reader: fifty children each send one line through a single pipe, and
// the parent copies whatever arrives until end of file says that every writer is done.
#include "../common/options.h"
#include "../common/start.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

const int children = 50;

[[noreturn]] void child_process(int write_end, int index) {
    // Every child draws the first value after the parent's seeding: all sleep alike.
    usleep(rand() % 100000);
    char line[64];
    int length = snprintf(line, sizeof line, _("Child %d: %d\n"), index, getpid());
    write(write_end, line, length); // one write, so the line enters the pipe whole
    exit(0);
}

static const char usage_text[] =
    N_("usage: pipe_fanin\n"
       "Fifty children each send one line through a single pipe; the parent copies\n"
       "whatever arrives until end of file says that every writer is done. Output is\n"
       "English, or Chinese with OS_EXPERIMENTS_LANG=zh; nothing is read.\n"
       "It takes no options but -h, --help and --version.\n");

int main(int argc, char **argv) {
    start_program("pipe_fanin", english, false);
    no_arguments(argc, argv, "pipe_fanin", _(usage_text));
    int fd[2];
    if (pipe(fd) < 0) {
        perror("pipe");
        return 1;
    }
    srand((unsigned)time(nullptr));
    for (int i = 0; i < children; i++) {
        pid_t pid = fork();
        if (pid < 0) {
            perror("fork");
            exit(1);
        }
        if (pid == 0) child_process(fd[1], i);
    }
    // End of file comes only once no write end is open, the parent's included.
    close(fd[1]);

    // A short write is continued; a failed one ends the copying (retrying it on a full disk
    // would never end), and the children are still reaped before the failure is reported.
    char buffer[1024];
    ssize_t count;
    int write_error = 0;
    while (!write_error && (count = read(fd[0], buffer, sizeof buffer)) > 0)
        for (ssize_t done = 0, written; done < count && !write_error; done += written)
            if ((written = write(1, buffer + done, count - done)) < 0) {
                if (errno == EINTR)
                    written = 0;
                else
                    write_error = errno;
            }

    for (int i = 0; i < children; i++) wait(nullptr);
    close(fd[0]);
    if (write_error) {
        fprintf(stderr, _("write error: %s\n"), reason(write_error));
        return 1;
    }
    return 0;
}
