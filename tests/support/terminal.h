// Standard input on a pseudo-terminal, where a test presses Enter, as a user at a paused
// tool does.
#pragma once

#include <gtest/gtest.h>

#include <pty.h>
#include <string>
#include <unistd.h>

namespace e2e {

struct Terminal {
    int master = -1, slave = -1;
    std::string path; // what the program is given as its standard input
    Terminal() {
        EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        path = ttyname(slave);
    }
    ~Terminal() {
        close(master);
        close(slave);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;
    void press_enter() { EXPECT_EQ(write(master, "\n", 1), 1); }
};

} // namespace e2e
