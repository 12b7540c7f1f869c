// The in-process form of a fuzzing target (libFuzzer's LLVMFuzzerTestOneInput): the
// program's own source is compiled into the harness with its main renamed, and its exits
// become a thrown value that the harness catches, so that one process runs input after
// input. Every header the programs use is included first, so that the renaming of exit
// reaches only the programs' own code.
#pragma once

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <getopt.h>
#include <initializer_list>
#include <list>
#include <map>
#include <mutex>
#include <new>
#include <poll.h>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

struct program_exit {
    int status;
};

[[noreturn]] inline void leave_input(int status) {
    throw program_exit{status};
}

#define exit leave_input

// The input as a file that the programs open by name: a memory file, rewritten for every
// input, reached through /proc/self/fd.
inline std::string input_as_file(const uint8_t *data, size_t size) {
    static int fd = memfd_create("fuzz-input", 0);
    ftruncate(fd, 0);
    pwrite(fd, data, size, 0);
    return "/proc/self/fd/" + std::to_string(fd);
}

// The input's text up to its first NUL byte, as a shell would pass it in an argument.
inline std::string input_as_argument(const uint8_t *data, size_t size) {
    std::string text((const char *)data, size);
    return text.substr(0, text.find('\0'));
}

// Runs a program's main on `args`; returns its status, however it ended.
template <class Main> int run_main(Main program_main, std::vector<std::string> args) {
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    optind = 0; // getopt_long starts afresh
    try {
        return program_main((int)args.size(), argv.data());
    } catch (const program_exit &e) {
        return e.status;
    }
}

// What the programs print goes nowhere, and costs no call of the system: standard output
// is a stream that drops what it is given (the paging programs, which write descriptor 1
// themselves, write to /dev/null). libFuzzer keeps its own copy of standard error.
inline ssize_t drop_output(void *, const char *, size_t size) {
    return (ssize_t)size;
}

inline void quiet_standard_output() {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    cookie_io_functions_t dropping = {nullptr, drop_output, nullptr, nullptr};
    stdout = fopencookie(nullptr, "w", dropping);
    setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
}
