#include "run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace e2e {

static double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The test's own environment, but for the language: every program is started in the "C"
// locale without a choice of language, whatever the machine's, unless a test sets one.
static std::vector<std::string> merged_environment(const std::vector<std::string> &extra) {
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) env.push_back(*e);
    for (const char *name :
         {"OS_EXPERIMENTS_LANG=", "LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG="})
        std::erase_if(env, [&](const std::string &e) { return e.starts_with(name); });

    for (const std::string &entry : extra) {
        std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env, [&](const std::string &e) { return e.starts_with(name); });
        env.push_back(entry);
    }
    return env;
}

// Standard input of the program: the file named, or a pipe whose writing end the test
// keeps in `writer` (non-blocking). Returns the end the program gets.
static int program_input(const Options &options, int &writer) {
    if (!options.input_file.empty()) {
        int fd = open(options.input_file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) ADD_FAILURE() << "cannot open " << options.input_file;
        return fd;
    }
    int in_pipe[2] = {-1, -1};
    if (pipe2(in_pipe, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe: " << strerror(errno);
    writer = in_pipe[1];
    fcntl(writer, F_SETFL, O_NONBLOCK);
    return in_pipe[0];
}

// Standard output of the program, as `output` asks: the test reads a pipe or a pty's master
// through `reader`, or the file named in `file` once the program is done. Returns the
// descriptor the program gets, -1 for none.
static int program_output(Output output, int &reader, std::string &file) {
    if (output == Output::pipe) {
        int out_pipe[2] = {-1, -1};
        if (pipe2(out_pipe, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe: " << strerror(errno);
        reader = out_pipe[0];
        return out_pipe[1];
    }
    if (output == Output::file) {
        char name[] = "/tmp/e2e-out.XXXXXX";
        int fd = mkostemp(name, O_CLOEXEC);
        file = name;
        return fd;
    }
    if (output == Output::full) {
        int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (fd < 0) ADD_FAILURE() << "/dev/full: " << strerror(errno);
        return fd;
    }
    if (output == Output::closed) return -1;
    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        ADD_FAILURE() << "openpty: " << strerror(errno);
    // Keep the bytes as the program wrote them: no "\n" to "\r\n", no echo.
    termios mode;
    tcgetattr(slave, &mode);
    mode.c_oflag &= ~OPOST;
    mode.c_lflag &= ~ECHO;
    tcsetattr(slave, TCSANOW, &mode);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    reader = master;
    return slave;
}

// What execve takes: the strings' addresses, then a null pointer.
static std::vector<char *> pointers_to(std::vector<std::string> &strings) {
    std::vector<char *> pointers;
    for (std::string &s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// In the new child: its descriptors, folder and limits set, the program started.
[[noreturn]] static void start_program(char *const argv[], char *const envp[],
                                       const Options &options, int input, int output, int error) {
    signal(SIGPIPE, SIG_DFL);
    for (int s : options.ignored_signals) signal(s, SIG_IGN); // as nohup or trap '' would
    // A group of its own, so that the whole tree can be killed. On a terminal the program
    // does not become its session's leader with the pty as controlling terminal: a shell
    // is that leader, and the end of the program must not hang up the children it leaves
    // running.
    setpgid(0, 0);
    dup2(input, 0);
    if (output >= 0)
        dup2(output, 1);
    else
        close(1);
    dup2(error, 2);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.address_limit_kib > 0) {
        rlimit limit = {(rlim_t)options.address_limit_kib << 10,
                        (rlim_t)options.address_limit_kib << 10};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    execve(argv[0], argv, envp);
    dprintf(2, "exec %s: %s\n", argv[0], strerror(errno));
    _exit(127);
}

Session::Session(const std::string &program, const Options &options)
    : deadline_(now() + options.timeout) {
    int input = program_input(options, in_);
    int output = program_output(options.output, out_fd_, out_file_);
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe: " << strerror(errno);
    err_fd_ = err_pipe[0];
    std::vector<std::string> words = {program}, env = merged_environment(options.env);
    words.insert(words.end(), options.args.begin(), options.args.end());
    std::vector<char *> argv = pointers_to(words), envp = pointers_to(env);

    // A program that ends before reading all its input must fail its test, not kill the
    // test with SIGPIPE; the program itself starts with the default, as from a shell.
    signal(SIGPIPE, SIG_IGN);
    pid_ = fork();
    if (pid_ == 0) start_program(argv.data(), envp.data(), options, input, output, err_pipe[1]);
    if (pid_ < 0) ADD_FAILURE() << "fork: " << strerror(errno);
    setpgid(pid_, pid_);
    close(input);
    if (output >= 0) close(output);
    close(err_pipe[1]);
}

Session::~Session() {
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_fd_, err_fd_})
        if (fd >= 0) close(fd);
    if (!out_file_.empty()) unlink(out_file_.c_str());
}

void Session::pump(double seconds) {
    pollfd fds[2];
    int count = 0;
    for (int fd : {out_fd_, err_fd_})
        if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
    double wait = std::min(seconds, deadline_ - now());
    if (count == 0 || wait <= 0 || poll(fds, count, (int)(wait * 1000) + 1) <= 0) return;
    for (int i = 0; i < count; i++) {
        if (!fds[i].revents) continue;
        char buf[65536];
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        bool is_out = fds[i].fd == out_fd_;
        if (n > 0) {
            (is_out ? out_ : err_).append(buf, n);
        } else {
            // End of file; a pseudo-terminal says EIO once every slave is closed.
            close(fds[i].fd);
            (is_out ? out_fd_ : err_fd_) = -1;
        }
    }
}

bool Session::wait_until(bool (*done)(const std::string &, const std::string &),
                         const std::string &text, double seconds) {
    double until = now() + seconds;
    while (!done(out_, text)) {
        if (now() >= until || now() >= deadline_ || out_fd_ < 0) {
            ADD_FAILURE() << "waited in vain for \"" << text << "\"; the output is:\n" << out_;
            return false;
        }
        pump(until - now());
    }
    return true;
}

bool Session::expect_tail(const std::string &text, double seconds) {
    return wait_until([](const std::string &out, const std::string &t) { return out.ends_with(t); },
                      text, seconds);
}

bool Session::expect_text(const std::string &text, double seconds) {
    return wait_until(
        [](const std::string &out, const std::string &t) { return out.find(t) != out.npos; }, text,
        seconds);
}

void Session::send(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size() && in_ >= 0) {
        ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) {
            // The program is not reading; keep its output flowing so it cannot stall on us.
            if (now() >= deadline_) break;
            pollfd both[3] = {{in_, POLLOUT, 0}, {out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
            poll(both, 3, 50);
            pump(0);
        } else {
            break; // the program has closed its standard input
        }
    }
}

void Session::close_output() {
    if (out_fd_ >= 0) close(out_fd_);
    out_fd_ = -1;
}

Result Session::finish() {
    if (in_ >= 0) close(in_);
    in_ = -1;
    // The run is over once every process holding its output has ended.
    while ((out_fd_ >= 0 || err_fd_ >= 0) && now() < deadline_) pump(deadline_ - now());
    Result result;
    int status = 0;
    rusage usage = {};
    while (wait4(pid_, &status, WNOHANG, &usage) == 0) {
        if (now() >= deadline_) {
            kill(-pid_, SIGKILL);
            wait4(pid_, &status, 0, &usage);
            result.timed_out = true;
            break;
        }
        usleep(2000);
    }
    result.max_rss_kib = usage.ru_maxrss;
    if (out_fd_ >= 0 || err_fd_ >= 0) result.timed_out = true;
    kill(-pid_, SIGKILL); // nothing of the run may outlive it
    pid_ = -1;
    if (result.timed_out) {
        ADD_FAILURE() << "timed out; output so far:\n" << out_ << "\nstderr:\n" << err_;
    }
    if (!out_file_.empty()) out_ = read_file(out_file_);
    result.out = out_;
    result.err = err_;
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

Result run(const std::string &program, const Options &options) {
    Session session(program, options);
    session.send(options.input);
    return session.finish();
}

std::string program_path(const std::string &name) {
    return std::string(PROGRAM_DIR) + "/" + name;
}

std::vector<std::string> inject_faults(const std::string &rules) {
    const char *asan = getenv("ASAN_OPTIONS");
    std::string asan_options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    return {std::string("LD_PRELOAD=") + INJECT_LIB, "FAULTS=" + rules,
            "ASAN_OPTIONS=" + asan_options};
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

static std::vector<std::string> made_dirs;

bool wait_for_program(int pid, const std::string &name) {
    for (int tries = 0; tries < 5000; tries++) {
        if (read_file("/proc/" + std::to_string(pid) + "/comm") == name.substr(0, 15) + "\n")
            return true;
        usleep(1000);
    }
    ADD_FAILURE() << "process " << pid << " never ran " << name;
    return false;
}

bool all_gone(const std::map<std::string, int> &pids) {
    bool gone = true;
    for (const auto &[name, pid] : pids)
        if (kill(pid, 0) == 0 || errno != ESRCH) {
            ADD_FAILURE() << name << " (" << pid << ") is still there";
            gone = false;
        }
    return gone;
}

bool has_ended(int pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(')');
    return end == std::string::npos || stat.compare(end, 3, ") Z") == 0;
}

std::string temp_dir() {
    char name[] = "/tmp/e2e-dir.XXXXXX";
    if (!mkdtemp(name)) ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    if (made_dirs.empty())
        atexit([] {
            for (const std::string &dir : made_dirs) std::filesystem::remove_all(dir);
        });
    made_dirs.push_back(name);
    return name;
}

Result check_returned(const std::string &program, const std::vector<std::string> &lines,
                      const std::vector<std::string> &more, std::string cwd) {
    if (cwd.empty()) cwd = temp_dir();
    std::string text;
    for (const std::string &line : lines) text.append(line).append("\n");
    write_file(cwd + "/returned.txt", text);
    Options options;
    options.cwd = cwd;
    options.args = {"--check", "returned.txt"};
    options.args.insert(options.args.end(), more.begin(), more.end());
    return run(program_path(program), options);
}

} // namespace e2e
