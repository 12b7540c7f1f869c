// What the tools that run real processes share for a user who watches them from another
// terminal (--pause): the wait for Enter between steps, and a word on the names that ps
// will show cut.
#pragma once

#include "language.h"
#include "quote.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// Waits for Enter, everything printed so far on the screen first and `next` (what Enter
// does) on standard error. False at end of input: the run then goes on without pausing.
inline bool wait_for_enter_to(const std::string &next) {
    fflush(stdout);
    fprintf(stderr, _("[Enter: %s]"), next.c_str());
    char c;
    ssize_t got;
    while ((got = read(STDIN_FILENO, &c, 1)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0 && c == '\n') return true;
    fprintf(stderr, "\n");
    return false;
}

// After step `done` of `total`.
inline bool wait_for_enter(size_t done, size_t total) {
    if (done == total) return wait_for_enter_to(_("end the run, and every process with it"));
    return wait_for_enter_to(formatted(_("action %zu of %zu"), done + 1, total));
}

// The kernel keeps 15 bytes of a command name, "PROGRAM:" and what is left of the name:
// the names longer than that are said on standard error. The run is right whatever the
// names; only what ps shows is cut, and two names may then look alike.
inline void warn_of_cut_names(const char *program, const std::vector<std::string> &names) {
    const size_t used = strlen(program) + 1;
    const size_t kept = used < 15 ? 15 - used : 0;
    std::string cut;
    for (const std::string &name : names)
        if (name.size() > kept) cut += (cut.empty() ? "" : ", ") + shown_cut(name, 40);
    if (!cut.empty())
        fprintf(stderr,
                _("%s: ps shows only the first %zu letters of a name longer than that: %s\n"),
                program, kept, cut.c_str());
}
