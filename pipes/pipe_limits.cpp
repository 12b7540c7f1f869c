// What a pipe guarantees, measured on the running kernel: how much it holds, which writes
// stay whole when several processes write at once, and how each end learns that the other
// is gone.
//   pipe_limits [capacity|atomicity|ends] [--writers N] [--records N] [--sizes LIST]
//               [--read-chunk N] [--csv]
#include "../common/errors.h"
#include "../common/options.h"
#include "../common/start.h"
#include "../common/sysctl.h"
#include "records.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Tries pipes out on the running kernel and prints what happened: it fills one until a write would
// block, lets several processes write into one while the parent checks the stream, and closes one
// end to see what the other is told. main reads the options into static variables and then calls
// the experiments, which share no pipe with one another. Child processes come from spawn, which
// lists them in `children`; an experiment must reap its own and set child_count back to zero
// before the next one spawns. Results hang on the order of closing, since one forgotten copy of an
// end hides end of file or EPIPE.
const char program[] = "pipe_limits";

// 1048576 bytes, the 1M of the usage text; it bounds both --sizes and --read-chunk, and so the
// buffers made from them.
const long long largest_size = 1 << 20;

// `writers` may not pass max_writers: it sizes `children`, and a writer's number is also the byte
// value its records are filled with.
static int writers = 4, records = 200;
static long long read_chunk = 1024;
// 4096 and 4097 are neighbours on purpose to the check against PIPE_BUF: where that is 4096, the
// first is within the guarantee and the second is one byte past it.
static std::vector<long long> sizes = {512, 4096, 4097, 8192, 65536};
static bool csv;

// ---- Children, and leaving none behind ----

static pid_t children[max_writers + 1];
// How many entries at the front of `children` are in use; end_children and atomic_run walk exactly
// these.
static volatile int child_count;

// All are killed before the first wait, so no child goes on running while another is waited for.
// SIGKILL also ends a child blocked in a read or write. With the count back at zero, a second call
// does nothing.
static void end_children() {
    for (int k = 0; k < child_count; k++) kill(children[k], SIGKILL);
    for (int k = 0; k < child_count; k++) waitpid(children[k], nullptr, 0);
    child_count = 0;
}

// Close-on-exec does not act at fork: a child still inherits both ends, which is why the bodies
// given to spawn begin by closing the ends they do not use.
static void make_pipe(int fd[2]) {
    if (pipe2(fd, O_CLOEXEC) != 0) fail("pipe");
}

// A child that runs `body` and ends with its status; the parent keeps it in `children`.
template <class Body> static pid_t spawn(Body body) {
    pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        interrupts_as_at_start();
        child_count = 0; // the parent's children are not this one's to end
        // _exit and not exit: the child has a copy of the parent's unflushed stdout buffer, and
        // exit would print it a second time.
        _exit(body());
    }
    // The pid is stored before the count is raised, so the count never covers an entry that is not
    // yet filled in.
    children[child_count] = pid;
    child_count = child_count + 1;
    return pid;
}

// Waits for the one child there is; its status as shells show it.
static int reap_child() {
    // Looks at entry 0 only, so it suits the cases of `ends`, which have one child at a time;
    // atomic_run does its own waiting.
    int status = wait_for(children[0]);
    child_count = 0;
    return status;
}

// For the parent's ends: a close that failed unnoticed could leave the experiment waiting for an
// end of file that does not come.
static void close_checked(int fd) {
    if (close(fd) != 0) fail("close");
}

// PIPE_BUF as the kernel reports it for a pipe, and the bytes a new pipe holds.
static void probe_new_pipe(long &pipe_buf, int &default_size) {
    int fd[2];
    make_pipe(fd);
    // Both figures are asked of a pipe nobody has resized, so default_size can stand in the
    // table's first row.
    pipe_buf = fpathconf(fd[1], _PC_PIPE_BUF);
    default_size = fcntl(fd[1], F_GETPIPE_SZ);
    if (pipe_buf < 0 || default_size < 0) fail("fpathconf or fcntl F_GETPIPE_SZ");
    close_checked(fd[0]);
    close_checked(fd[1]);
}

// ---- capacity ----

// Bytes a non-blocking write end takes before EAGAIN, in writes of `piece` bytes.
static long long bytes_held(int pipe_size, long long piece) {
    // The read end stays open until the filling is over; without a reader, the writes would fail
    // with EPIPE instead of reaching EAGAIN. A pipe_size of 0 leaves the default size.
    int fd[2];
    make_pipe(fd);
    if (pipe_size > 0 && fcntl(fd[1], F_SETPIPE_SZ, pipe_size) < 0) fail("fcntl F_SETPIPE_SZ");
    // Nobody reads this pipe, so a blocking write would hang once it is full.
    fcntl(fd[1], F_SETFL, O_NONBLOCK);
    std::vector<char> bytes((size_t)piece, 'x');
    long long held = 0;
    for (;;) {
        ssize_t written = write(fd[1], bytes.data(), (size_t)piece);
        // Counts what was accepted, not what was offered. If the pipe has room for 65536 bytes and
        // `piece` is 4096, sixteen writes succeed, the seventeenth gives EAGAIN, and 65536 is
        // returned.
        if (written > 0) {
            held += written;
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN) break;
        fail("write");
    }
    close_checked(fd[0]);
    close_checked(fd[1]);
    return held;
}

// Returns 0 for an unreadable or negative value, which capacity takes as "largest size unknown".
static long long pipe_max_size() {
    long long size;
    return read_sysctl("/proc/sys/fs/pipe-max-size", size) && size >= 0 ? size : 0;
}

static int capacity() {
    long pipe_buf;
    int default_size;
    probe_new_pipe(pipe_buf, default_size);
    // Each column as wide as its heading in the language spoken, counted in terminal columns.
    const int widths[] = {std::max(12, display_width(_("requested"))),
                          std::max(12, display_width(_("reported"))),
                          std::max(22, display_width(_("held (1-byte writes)"))),
                          std::max(24, display_width(_("held (PIPE_BUF writes)")))};
    // The CSV headings do not go through _(), so they stay the same whatever the language.
    if (csv) {
        printf("requested_bytes,reported_bytes,held_small_writes,held_pipe_buf_writes\n");
    } else {
        printf(_("capacity: PIPE_BUF is %ld bytes for a pipe (fpathconf), %d at compile time\n\n"),
               pipe_buf, PIPE_BUF);
        printf("%s %s %s %s\n", left_in(_("requested"), widths[0]).c_str(),
               right_in(_("reported"), widths[1]).c_str(),
               right_in(_("held (1-byte writes)"), widths[2]).c_str(),
               right_in(_("held (PIPE_BUF writes)"), widths[3]).c_str());
    }
    // The largest size an unprivileged process may ask for, when the system says it: a
    // file that cannot be read or holds no number (a container may hide it) gives none.
    long long largest = pipe_max_size();
    // 0 means the default size and makes no F_SETPIPE_SZ call. The largest must stay last, because
    // the loop knows it by k == 2.
    const long long requests[] = {0, sysconf(_SC_PAGESIZE), largest};
    for (int k = 0; k < 3; k++) {
        long long requested = requests[k];
        // In CSV the unknown size simply has no row, so the output stays free of prose.
        if (k == 2 && largest <= 0) {
            if (!csv)
                printf(_("%s unknown: /proc/sys/fs/pipe-max-size cannot be read or holds no "
                         "number\n"),
                       left_in(_("(largest)"), 12).c_str());
            continue;
        }
        int reported = default_size;
        if (requested > 0) {
            int fd[2];
            make_pipe(fd);
            // On success F_SETPIPE_SZ returns the size really set, which may be more than was
            // asked, since the kernel rounds up. That is why the table shows requested and
            // reported apart.
            reported = fcntl(fd[1], F_SETPIPE_SZ, (int)std::min<long long>(requested, INT_MAX));
            // Kept before the two closes, which could overwrite errno.
            int error = errno;
            close_checked(fd[0]);
            close_checked(fd[1]);
            if (reported < 0) { // refused (EPERM, EBUSY): a finding, not a failure
                if (csv)
                    printf("%lld,,,\n", requested);
                else
                    printf(_("%-12lld refused: %s (%s)\n"), requested,
                           error == EPERM   ? "EPERM"
                           : error == EBUSY ? "EBUSY"
                                            : _("error"),
                           reason(error));
                // No measuring after a refusal: bytes_held would make the same request and treat
                // its failure as an error.
                continue;
            }
        }
        // Each call fills a pipe of its own, so the one-byte writes take no room from the PIPE_BUF
        // writes.
        long long small = bytes_held((int)requested, 1),
                  whole = bytes_held((int)requested, pipe_buf);
        // Empty for the default size, so its CSV row begins with a comma; the text table shows
        // "(default)" instead.
        std::string label = requested > 0 ? std::to_string(requested) : "";
        if (csv)
            printf("%s,%d,%lld,%lld\n", label.c_str(), reported, small, whole);
        else
            printf("%s %s %s %s\n",
                   left_in(requested > 0 ? label.c_str() : _("(default)"), widths[0]).c_str(),
                   right_in(std::to_string(reported), widths[1]).c_str(),
                   right_in(std::to_string(small), widths[2]).c_str(),
                   right_in(std::to_string(whole), widths[3]).c_str());
    }
    return 0;
}

// ---- atomicity ----

// Each writer waits until every writer exists, then writes its records, one write each.
static int write_records(int write_end, int go, int writer, long long size) {
    // Nothing is ever sent on `go`. The read returns 0 once the last copy of its write end is
    // closed, and that releases all writers together.
    char ready;
    while (read(go, &ready, 1) < 0 && errno == EINTR) continue; // end of file: go
    // The writer's number is the value of every byte, which is how check_bytes tells whose byte it
    // has; 1 to 64 fits in a char.
    std::vector<char> record((size_t)size, (char)writer);
    for (int r = 0; r < records; r++) {
        for (long long done = 0; done < size;) {
            ssize_t written = write(write_end, record.data() + done, (size_t)(size - done));
            if (written < 0 && errno == EINTR) continue;
            // The 1 becomes the child's exit status, which atomic_run counts as a failed writer.
            if (written < 0) return 1;
            done += written; // only a signal could cut a blocking write short
        }
    }
    return 0;
}

// One row of the table: starts the writers, releases them together, checks the stream until end of
// file, then reaps them. Its pipes are new, so nothing carries over from one size to the next.
static void atomic_run(long long size, long pipe_buf) {
    int data[2], go[2];
    make_pipe(data);
    make_pipe(go);
    // Numbers start at 1 because check_bytes takes 0 for no writer. The body refers to `w`, but
    // runs on the copy of memory made by fork, so the parent's next w++ does not reach it.
    for (int w = 1; w <= writers; w++)
        spawn([&] {
            close(data[0]);
            // Needed in each child: a writer holding its own copy of this end would wait for an
            // end of file that it prevents itself.
            close(go[1]);
            return write_records(data[1], go[0], w, size);
        });
    // With the parent's write end closed, the reading loop below gets its end of file when the
    // last writer has ended.
    close_checked(data[1]);
    close_checked(go[0]);
    close_checked(go[1]); // every writer exists: they start together

    record_check check;
    start_check(check, size);
    std::vector<unsigned char> chunk((size_t)read_chunk);
    for (;;) {
        ssize_t count = read(data[0], chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) fail("read");
        if (count == 0) break;
        // Where the reads cut the stream makes no difference, as the check remembers the last
        // writer between calls. A 4096-byte record read in four chunks of 1024 with no other
        // writer's bytes between them still counts as whole.
        check_bytes(check, chunk.data(), (size_t)count);
    }
    close_checked(data[0]);
    int failed = 0;
    // Waiting comes after the reading: writers blocked on a full pipe would not end while the
    // parent waited for them.
    for (int k = 0; k < child_count; k++) failed += wait_for(children[k]) != 0;
    child_count = 0;
    if (failed) {
        // No call of the parent's has failed here, so errno is given a value by hand before fail
        // is called.
        errno = EIO;
        fail(_("a writer could not write its records"));
    }
    // Once all writers have succeeded, whole and torn add up to this: 4 * 200 = 800 with the
    // defaults.
    long long total = (long long)writers * records;
    if (csv) {
        printf("%lld,%lld,%lld,%lld\n", size, total, check.whole, check.torn);
        return;
    }
    printf("%8lld %9lld %9lld %9lld  %s\n", size, total, check.whole, check.torn,
           size <= pipe_buf ? _("within PIPE_BUF: atomic by the system's guarantee")
                            : _("above PIPE_BUF: the system promises nothing"));
    // Puts the row out as soon as its size is done, even when stdout is a file.
    fflush(stdout);
}

static int atomicity() {
    long pipe_buf;
    int default_size;
    probe_new_pipe(pipe_buf, default_size);
    if (csv) {
        printf("size,records,whole,torn\n");
    } else {
        printf(_("atomicity: %d writers, %d records each, one write per record; the reader takes "
                 "at most %lld bytes per read; PIPE_BUF is %ld\n\n"),
               writers, records, read_chunk, pipe_buf);
        printf("%s %s %s %s\n", right_in(_("size"), 8).c_str(), right_in(_("records"), 9).c_str(),
               right_in(_("whole"), 9).c_str(), right_in(_("torn"), 9).c_str());
    }
    for (long long size : sizes) atomic_run(size, pipe_buf);
    return 0;
}

// ---- ends ----

// Whether the read end sees end of file within `ms` milliseconds (1), or nothing (0).
static int end_of_file_within(int read_end, int ms) {
    // Asking for POLLIN is enough: poll also reports a hang-up, which it does unasked when the
    // last write end closes.
    pollfd ready = {read_end, POLLIN, 0};
    // An interrupted poll starts again with the full `ms`, so signals can make the wait longer.
    int count;
    while ((count = poll(&ready, 1, ms)) < 0 && errno == EINTR) continue;
    if (count < 0) fail("poll");
    if (count == 0) return 0;
    char byte;
    ssize_t got;
    while ((got = read(read_end, &byte, 1)) < 0 && errno == EINTR) continue;
    // Ready may mean data or end of file, and only a read of 0 bytes is the latter. A byte that
    // did arrive is consumed, and the answer is 0.
    return got == 0;
}

static void every_write_end_closed() {
    int fd[2];
    make_pipe(fd);
    spawn([&] {
        close(fd[0]);
        return write(fd[1], "last words\n", 11) == 11 ? 0 : 1;
    });
    // While the parent held this end, the loop below would block after the last byte instead of
    // reading 0.
    close_checked(fd[1]);
    char text[64];
    ssize_t got, total = 0;
    // Runs until read returns 0, so `total` is 11 when the child's whole line came through.
    while ((got = read(fd[0], text, sizeof text)) != 0)
        if (got > 0)
            total += got;
        else if (errno != EINTR)
            fail("read");
    reap_child();
    close_checked(fd[0]);
    printf(_("every write end closed:           the reader took the %zd bytes written, then read "
             "returned 0: end of file\n"),
           total);
}

// Shows that end of file depends on open descriptors and not on anyone writing. `hold` is only a
// leash: the holder blocks reading it until the parent closes the other end.
static void a_write_end_left_open() {
    int fd[2], hold[2];
    make_pipe(fd);
    make_pipe(hold);
    pid_t holder = spawn([&] { // writes nothing; keeps its write end until told to go
        close(fd[0]);
        // If it kept this copy, the holder would not see end of file on `hold` and would outlive
        // its release.
        close(hold[1]);
        char byte;
        while (read(hold[0], &byte, 1) < 0 && errno == EINTR) continue;
        return 0;
    });
    // Leaves the holder with the only write end of `fd`, so what the reader sees depends on that
    // process alone.
    close_checked(fd[1]);
    close_checked(hold[0]);
    const int wait_ms = 200;
    int seen = end_of_file_within(fd[0], wait_ms);
    close_checked(hold[1]); // the holder ends, and its write end with it
    // Ten seconds is only a ceiling; poll returns as soon as the holder's end is closed.
    int later = end_of_file_within(fd[0], 10000);
    reap_child();
    close_checked(fd[0]);
    printf(_("a write end left open:            %s within %d ms, while process %d (which writes "
             "nothing) holds a write end; %s once it ends\n"),
           seen ? _("end of file") : _("no end of file"), wait_ms, (int)holder,
           later ? _("end of file") : _("still no end of file"));
}

// The writer writes once the reader has closed its end; `ignore` sets SIGPIPE ignored.
static void read_end_closed(bool ignore) {
    // `fd` is the pipe under test, `go` holds the writer back until no read end is left, and
    // `report` brings the write's errno to the parent.
    int fd[2], go[2], report[2];
    make_pipe(fd);
    make_pipe(go);
    make_pipe(report);
    spawn([&] {
        close(fd[0]);
        close(go[1]);
        close(report[0]);
        signal(SIGPIPE, ignore ? SIG_IGN : SIG_DFL); // whatever this program was started with
        char byte;
        while (read(go[0], &byte, 1) < 0 && errno == EINTR) continue;
        // With the default action the signal ends the child inside this write, so nothing is
        // reported. With SIGPIPE ignored the write returns -1 and errno goes into the report.
        int error = write(fd[1], "x", 1) < 0 ? errno : 0;
        return write(report[1], &error, sizeof error) == (ssize_t)sizeof error ? 0 : 1;
    });
    close_checked(fd[0]);
    close_checked(fd[1]);
    // Lets the read of the report end with 0 bytes when the writer was killed before sending one.
    close_checked(report[1]);
    close_checked(go[0]);
    close_checked(go[1]); // every read end is closed: write
    int error = -1;
    ssize_t got;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) continue;
    close_checked(report[0]);
    // A child ended by a signal has status 128 plus its number: SIGPIPE is 13 on Linux, so 141
    // here is printed as signal 13.
    int status = reap_child();
    if (!ignore)
        printf(_("read end closed, SIGPIPE default: the writer was ended by signal %d%s, status %d "
                 "as shells show it\n"),
               status > 128 ? status - 128 : 0, status == 128 + SIGPIPE ? _(" (SIGPIPE)") : "",
               status);
    else if (got == (ssize_t)sizeof error && error != 0)
        printf(_("read end closed, SIGPIPE ignored: the write failed with %s (%s)\n"),
               error == EPIPE ? "EPIPE" : _("an error"), reason(error));
    else
        printf(_("read end closed, SIGPIPE ignored: the write did not fail (status %d)\n"), status);
}

// Waits until the count of bytes the writer has written (in memory it shares with the
// reader) stops growing for a while; returns the count.
static long long settled(volatile long long *written) {
    // -1 cannot equal a real count, so the first look never counts as quiet.
    long long before = -1, now = *written;
    for (int quiet = 0; quiet < 10; before = now, now = *written) {
        // Ten equal looks in a row are needed and a change starts the count again. With 10 ms a
        // look and the first one not counting, the least wait is about 110 ms.
        quiet = now == before ? quiet + 1 : 0;
        usleep(10000);
    }
    return now;
}

static void full_pipe() {
    // MAP_SHARED is what lets the parent see the child's count, as ordinary memory is separate
    // after fork. Anonymous memory starts as zero, so the count does too.
    void *shared =
        mmap(nullptr, sizeof(long long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) fail("mmap");
    // volatile makes every look in `settled` a fresh read of memory. Only the writer changes the
    // count, so adding to it needs no lock.
    volatile long long *written = (volatile long long *)shared;
    int fd[2];
    make_pipe(fd);
    const int piece = 4096;
    spawn([&] {
        close(fd[0]);
        char bytes[piece] = {};
        for (;;) { // blocking writes: each waits while the pipe is full
            ssize_t count = write(fd[1], bytes, piece);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return 0;
            *written = *written + count;
        }
    });
    close_checked(fd[1]);
    // The writer adds to the count after a write returns, so a write still blocked is not in it.
    long long before = settled(written);
    // 16384 bytes, four of the writer's pieces. If it stopped at 65536, there is then room for
    // four more writes, and it should settle at 81920.
    const long long taken = 4 * piece;
    std::vector<char> bytes((size_t)taken);
    // A read may give less than asked, so it is repeated until exactly `taken` bytes are out;
    // otherwise the printed figure would be wrong.
    for (long long done = 0; done < taken;) {
        ssize_t got = read(fd[0], bytes.data() + done, (size_t)(taken - done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) fail("read");
        done += got;
    }
    long long after = settled(written);
    close_checked(fd[0]); // the writer's next write fails, and it ends
    // The status is not looked at, since this writer is meant to end by a failed write or by
    // SIGPIPE.
    reap_child();
    munmap(shared, sizeof(long long));
    printf(_("a full pipe, blocking writes:     the writer stopped at %lld bytes and waited; once "
             "the reader took %lld, it went on to %lld\n"),
           before, taken, after);
}

static int ends() {
    printf(_("ends: how each end learns that the other is gone (each case in its own child)\n\n"));
    fflush(stdout);
    every_write_end_closed();
    a_write_end_left_open();
    read_end_closed(false);
    read_end_closed(true);
    full_pipe();
    return 0;
}

// ---- Options ----

static const char usage_text[] =
    N_("usage: pipe_limits [capacity|atomicity|ends] [OPTIONS]\n"
       "Measures what a pipe guarantees on this kernel; without an experiment named, all\n"
       "three.\n"
       "  capacity    PIPE_BUF, and the bytes a pipe holds by default, at one page and\n"
       "              at the largest size allowed\n"
       "  atomicity   several writers, one write per record, into one pipe: records\n"
       "              whole or torn\n"
       "  ends        end of file, a forgotten write end, SIGPIPE and EPIPE, a full pipe\n"
       "  --writers N      atomicity: writing processes, 2 to 64 (default 4)\n"
       "  --records N      atomicity: records per writer, 1 to 100000 (default 200)\n"
       "  --sizes LIST     atomicity: record sizes, 1 to 1M\n"
       "                   (default 512,4096,4097,8192,65536)\n"
       "  --read-chunk N   atomicity: most bytes per read, 1 to 1M (default 1024)\n"
       "  --csv            only CSV (capacity or atomicity only)\n"
       "  -h, --help       this help\n"
       "  --version        the kit's version\n"
       "The four atomicity options are refused with capacity or ends alone.\n");

static void parse_sizes(const char *list) {
    // The list replaces the defaults, and a second --sizes replaces the first.
    sizes.clear();
    for (const std::string &item : split_list(list)) {
        long long size;
        // The search for a duplicate runs only after the item has been read as a size, so `size`
        // is set by then. In 512,4096,512 the third item is refused.
        if (!option_size(item.c_str(), 1, largest_size, size) ||
            std::find(sizes.begin(), sizes.end(), size) != sizes.end())
            bad_value(program, "--sizes", list,
                      _("sizes from 1 to 1M, comma-separated, each once"));
        sizes.push_back(size);
    }
}

int main(int argc, char **argv) {
    start_program(program, english, true, end_children);
    // Values from 256 up cannot clash with a character such as 'h'. The order counts too: the four
    // atomicity options must stay together, with csv_option outside them.
    enum { writers_option = 256, records_option, sizes_option, chunk_option, csv_option };
    static const option options[] = {{"writers", required_argument, nullptr, writers_option},
                                     {"records", required_argument, nullptr, records_option},
                                     {"sizes", required_argument, nullptr, sizes_option},
                                     {"read-chunk", required_argument, nullptr, chunk_option},
                                     {"csv", no_argument, nullptr, csv_option},
                                     {"version", no_argument, nullptr, version_option},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    bool atomicity_options = false; // each of them does something in atomicity only
    opterr = 0;                     // its refusals name the program, not the path it was started by
    for (int c; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
        // A range test on the enum, so a new atomicity option belongs between writers_option and
        // chunk_option.
        atomicity_options = atomicity_options || (c >= writers_option && c <= chunk_option);
        switch (c) {
        case writers_option:
            writers = (int)number_option(program, "--writers", optarg, 2, max_writers);
            break;
        case records_option:
            records = (int)number_option(program, "--records", optarg, 1, 100000);
            break;
        case sizes_option:
            parse_sizes(optarg);
            break;
        case chunk_option:
            read_chunk = size_option(program, "--read-chunk", optarg, 1, largest_size);
            break;
        case csv_option:
            csv = true;
            break;
        default:
            common_option(c, program, argv, options, _(usage_text));
        }
    }
    // getopt_long has moved the operands behind the options, so the experiment may be named before
    // or after them. An empty name means all three.
    std::string experiment = optind < argc ? argv[optind++] : "";
    if (optind < argc) extra_argument(program, argv[optind]);
    if (experiment != "" && experiment != "capacity" && experiment != "atomicity" &&
        experiment != "ends") {
        usage_error(program, formatted(_("unknown experiment '%s' (capacity, atomicity or ends)"),
                                       shown(experiment).c_str()));
    }
    // With no experiment named these options are accepted, since atomicity is then among those
    // run.
    if (atomicity_options && (experiment == "capacity" || experiment == "ends"))
        usage_error(program, formatted(_("--writers, --records, --sizes and --read-chunk are for "
                                         "atomicity: %s would not use them"),
                                       experiment.c_str()));

    // `ends` prints only sentences, and a run of all three would mix tables with different
    // columns.
    if (csv && (experiment == "" || experiment == "ends"))
        usage_error(program, _("--csv needs one experiment: capacity or atomicity"));

    if (experiment == "capacity") return capacity();
    if (experiment == "atomicity") return atomicity();
    if (experiment == "ends") return ends();
    // The returned statuses can be dropped: capacity and atomicity return nothing but 0.
    capacity();
    printf("\n");
    atomicity();
    printf("\n");
    return ends();
}
