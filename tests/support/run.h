// Running the built programs as a user would: real standard input, standard output to a
// pipe, a file or a pseudo-terminal, a timeout that kills the whole process tree.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace e2e {

// `full` is /dev/full, where every write fails with ENOSPC; `closed` leaves descriptor 1 closed.
enum class Output { pipe, file, terminal, full, closed };

struct Options {
    std::vector<std::string> args; // command-line arguments after the program's name
    std::string cwd;               // working directory; empty for the test's own
    std::string input;             // bytes written to standard input, which is then closed
    std::string input_file;        // if set, this file is standard input instead
    Output output = Output::pipe;  // where standard output goes
    std::vector<std::string> env;  // NAME=value entries added to (or replacing in) the environment
    double timeout = 20;           // seconds until the whole process group is killed
    long address_limit_kib = 0;    // if set, the program's address space limit (ulimit -v)
    std::vector<int> ignored_signals; // ignored when the program starts, as under nohup
};

struct Result {
    std::string out, err;
    bool exited = false; // ended normally; `status` holds the exit status
    int status = -1;
    int signal = 0;         // the signal that ended it, if it did not exit
    bool timed_out = false; // killed after the timeout (the test has been marked failed)
    long max_rss_kib = 0;   // the most memory the program held at once (not its children)
};

// Runs `program` to completion: until it and every process it created have ended.
Result run(const std::string &program, const Options &options = {});

// A program driven like an operator at a keyboard: standard input stays open, output is
// read as it arrives.
class Session {
  public:
    Session(const std::string &program, const Options &options = {});
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Waits until the output read so far ends with `text`. Returns false (and marks the
    // test failed) if that does not happen within `seconds` or the output ends first.
    bool expect_tail(const std::string &text, double seconds = 10);
    // Waits until `text` appears anywhere in the output; false (and a failure) as above.
    bool expect_text(const std::string &text, double seconds = 10);
    void send(const std::string &bytes);
    // Stops reading standard output, as a reader that has seen enough (head -1) does.
    void close_output();
    // Closes standard input and waits for the program and its children to end.
    Result finish();
    const std::string &output() const { return out_; }
    int pid() const { return pid_; }

  private:
    void pump(double seconds); // reads what is ready, waiting at most `seconds`
    bool wait_until(bool (*done)(const std::string &, const std::string &), const std::string &text,
                    double seconds);
    int pid_ = -1, in_ = -1, out_fd_ = -1, err_fd_ = -1;
    std::string out_, err_, out_file_;
    double deadline_;
};

std::string program_path(const std::string &name);
// Environment entries that preload the fault-injection library with the given rules.
std::vector<std::string> inject_faults(const std::string &rules);
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
// Waits (a few seconds at most) until the process `pid` runs the program `name`: it has
// left the test's fork for the program, with its signals as the test set them.
bool wait_for_program(int pid, const std::string &name);
// Whether no process with these IDs (by name) exists any more, zombies included; a
// failure names each that is still there.
bool all_gone(const std::map<std::string, int> &pids);
// Whether the process `pid` has ended (a zombie still to be reaped, or gone).
bool has_ended(int pid);
// A fresh empty directory, removed with its files when the test binary exits.
std::string temp_dir();
// A worksheet returned, `lines` written to returned.txt in `cwd` (a fresh folder where it is
// empty) and marked there: PROGRAM --check returned.txt MORE.
Result check_returned(const std::string &program, const std::vector<std::string> &lines,
                      const std::vector<std::string> &more = {}, std::string cwd = "");

} // namespace e2e
