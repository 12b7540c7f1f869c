// What the tools that run real processes share for a user who watches them from another
// terminal (--pause): the wait for Enter between steps, and a word on the names that ps
// will show cut.
#pragma once

#include "quote.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// Waits for Enter after step `done` of `total`, everything printed so far on the screen
// first. False at end of input: the run then goes on without pausing.
inline bool wait_for_enter(size_t done, size_t total) {
    fflush(stdout);
    if (done == total)
        fprintf(stderr, "[Enter: end the run, and every process with it]");
    else
        fprintf(stderr, "[Enter: action %zu of %zu]", done + 1, total);
    char c;
    ssize_t got;
    while ((got = read(STDIN_FILENO, &c, 1)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0 && c == '\n') return true;
    fprintf(stderr, "\n");
    return false;
}

// The kernel keeps 15 bytes of a command name, "PROGRAM:" and what is left of the name:
// the names longer than that are said on standard error. The run is right whatever the
// names; only what ps shows is cut, and two names may then look alike.
inline void warn_of_cut_names(const char *program, const std::vector<std::string> &names) {
    const size_t kept = 15 - strlen(program) - 1;
    std::string cut;
    for (const std::string &name : names)
        if (name.size() > kept) cut += (cut.empty() ? "" : ", ") + shown_cut(name, 40);
    if (!cut.empty())
        fprintf(stderr, "%s: ps shows only the first %zu letters of a name longer than that: %s\n",
                program, kept, cut.c_str());
}
