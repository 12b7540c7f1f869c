// What the tools that run scripts or children share: the refusal of an action and the
// checks of the options that fork_tree and lock_graph both take (and their readers,
// fork_script and lock_script); a list in words (those two, and sched_policies); the
// creation of a process that the clean-up must know of, and the end of every process
// (fork_tree, lock_graph and sched_share).
#pragma once

#include "errors.h"
#include "options.h"
#include "quote.h"

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Why the script is refused at action `number`: its number, its text as written (cut
// and escaped), the reason. The readers return it; main refuses with it (status 2).
inline std::string action_refusal(size_t number, const std::string &text, const std::string &why) {
    return formatted(_("action %zu '%s': %s"), number, shown_cut(text, 40).c_str(), why.c_str());
}

// "a", "a and b", "a, b and c".
inline std::string in_words(const std::vector<std::string> &words) {
    std::string text = words.empty() ? "" : words[0];
    for (size_t k = 1; k < words.size(); k++)
        text = formatted(k + 1 == words.size() ? _("%s and %s") : _("%s, %s"), text.c_str(),
                         words[k].c_str());
    return text;
}

// The options of a worksheet and of a paused run, checked alike in both tools.
inline void check_quiz_and_pause(const char *program, bool quiz, bool csv, bool pids, bool pause) {
    if (quiz && (csv || pids || pause))
        usage_error(program, _("--quiz runs nothing: no --csv, --pids or --pause with it"));
    if (pause && !isatty(STDIN_FILENO))
        usage_error(program, _("--pause waits for Enter: standard input must be a terminal"));
}

// A second --actions would silently replace the first.
inline void check_one_script(const char *program, const char *actions) {
    if (actions) usage_error(program, _("--actions is given twice: a run has one script"));
}

// Forks with SIGINT, SIGTERM and SIGHUP held back until `record(pid)` has noted the new
// process in the creator, so that the clean-up knows every child it has. The child gets
// the interrupts as they were at start. -1 with errno if the fork fails.
template <class Record> pid_t fork_recorded(Record record) {
    sigset_t interrupts, before;
    sigemptyset(&interrupts);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, s);
    sigprocmask(SIG_BLOCK, &interrupts, &before);
    pid_t pid = fork();
    int error = errno;
    if (pid == 0) interrupts_as_at_start();
    if (pid > 0) record(pid);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return pid;
}

// Closes the channel of each of the first `count` records and kills its process (a
// `pid` of 0: none, or one already reaped), then reaps every child. Safe in a signal
// handler; the reason of an earlier failure, still to be reported, is kept in errno.
template <class Record> void end_processes(Record *table, int count) {
    int error = errno;
    for (int k = 0; k < count; k++) {
        if (table[k].channel >= 0) close(table[k].channel);
        table[k].channel = -1;
        if (table[k].pid > 0) kill(table[k].pid, SIGKILL);
    }
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) continue;
    errno = error;
}
