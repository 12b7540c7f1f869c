// The kernel's scheduler measured with real processes on one CPU: the shares that nice
// values and scheduling classes give CPU-bound children (/proc/PID/schedstat), how late a
// waking process runs beside them, and voluntary against involuntary switches.
//   sched_share [nice|classes|wakeup|switches] [OPTIONS]
#include "../common/errors.h"
#include "../common/language.h"
#include "../common/options.h"
#include "../common/quote.h"
#include "../common/script.h"
#include "../common/start.h"
#include "../common/sysctl.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <getopt.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

const char program[] = "sched_share";

// The kernel's weight of each nice value, -20 to 19 (sched_prio_to_weight in
// kernel/sched/core.c), and of SCHED_IDLE (WEIGHT_IDLEPRIO).
const int nice_weights[40] = {88761, 71755, 56483, 46273, 36291, 29154, 23254, 18705, 14949, 11916,
                              9548,  7620,  6100,  4904,  3906,  3121,  2501,  1991,  1586,  1277,
                              1024,  820,   655,   526,   423,   335,   272,   215,   172,   137,
                              110,   87,    70,    56,    45,    36,    29,    23,    18,    15};
const int idle_weight = 3;
// A measured share agrees with the rule's within this part of it, or within the floor for
// the shares too small for the kernel's time slices to measure finer.
const double agreeing_part = 0.20, agreeing_floor = 0.005;
// This caps the --nice list; classes and wakeup start at most five children and switches three, so
// children[] holds any round with places to spare.
const int max_children = 16;

// ---- The children, and their end on every path ----

struct child_record {
    // A pid of 0 marks a record with no child behind it, which is what start_child leaves once it
    // has waited for a refused one.
    pid_t pid = 0;
    int channel = -1; // the child's answer: 0 once it is set up, or why it is not
};
// Records fill from index 0 in starting order, and the experiments find their children by that
// index until end_children resets the count.
static child_record children[max_children + 2];
static int child_count = 0;
// main sets this once, to the lowest CPU the process may use. Children get the value through fork
// and pin themselves to it, which is what makes them compete.
static int the_cpu = 0;
static int go_pipe[2] = {-1, -1}; // closed by the parent: every child starts at once

// main also hands this over as the cleanup for failures and signals, so it takes no arguments and
// works on the file's statics alone. Since the count drops to 0, a later call from new_round or
// main covers no stale records.
static void end_children() {
    end_processes(children, child_count);
    child_count = 0;
}

// What a child is: its class and nice value, and what it does once every child is ready.
enum child_body { computes, sleeps, wakes };
// Left at its defaults, a setup describes a CPU-bound SCHED_OTHER child at nice 0, which is how
// the hogs and the computers are started.
struct child_setup {
    int policy = SCHED_OTHER;
    int nice = 0;
    child_body body = computes;
    long long period_us = 10000; // sleeps, wakes
    int result_fd = -1;          // wakes: where its lateness goes
};

// Each access to a volatile is a side effect, so the compiler must keep the counting loop that
// burns the CPU.
static volatile unsigned long long spin_sink;

[[noreturn]] static void child_main(const child_setup &setup, int answer) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(the_cpu, &one);
    int error = 0;
    if (sched_setaffinity(0, sizeof one, &one) != 0) error = errno;
    sched_param priority = {};
    if (setup.policy == SCHED_FIFO || setup.policy == SCHED_RR) priority.sched_priority = 1;
    if (!error && sched_setscheduler(0, setup.policy, &priority) != 0) error = errno;
    // Every child's nice is set, 0 too: a child keeps its parent's otherwise (under nice -n 10,
    // a child asked for 0 would run at 10).
    if (!error && setpriority(PRIO_PROCESS, 0, setup.nice) != 0) error = errno;
    (void)!write(answer, &error, sizeof error);
    close(answer);
    if (error) _exit(1);
    char go;
    close(go_pipe[1]);
    (void)!read(go_pipe[0], &go, 1); // returns 0 once the parent closes its end

    if (setup.body == computes)
        for (;;) spin_sink = spin_sink + 1;
    if (setup.body == sleeps) {
        // The whole period goes into the nanoseconds, and nanosleep refuses 1000000000 or more
        // there, so it must stay under a second; the switches experiment uses 1000 us, which is
        // 1000000 ns.
        timespec nap = {0, (long)(setup.period_us * 1000)};
        for (;;) nanosleep(&nap, nullptr);
    }
    // wakes: how late each wake-up runs, in microseconds, until the parent ends it
    timespec next;
    // Each deadline is computed from the one before, not from the time of waking, so lateness does
    // not shift the later deadlines. clock_nanosleep returns its error instead of setting errno,
    // and an interrupted absolute sleep can simply be repeated with the same deadline.
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        // A period may be a full 1000 ms, so the sum can reach just under two seconds of
        // nanoseconds and has to be carried into tv_sec.
        next.tv_nsec += (long)(setup.period_us * 1000);
        while (next.tv_nsec >= 1000000000) next.tv_nsec -= 1000000000, next.tv_sec++;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) continue;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond difference may be negative and is made good by the seconds: a deadline of
        // 5 s 999900000 ns met at 6 s 150000 ns gives 1000000 - 999750 = 250 us.
        long long late =
            (now.tv_sec - next.tv_sec) * 1000000LL + (now.tv_nsec - next.tv_nsec) / 1000;
        // The pipe does not block, so a full one makes the write fail and ends the child instead
        // of stalling it and distorting its wake-ups.
        if (write(setup.result_fd, &late, sizeof late) != (ssize_t)sizeof late) _exit(0);
    }
}

// A child started as `setup` says; 0, or why it could not be set up (the child is gone).
static int start_child(const child_setup &setup) {
    int answer[2];
    if (pipe2(answer, O_CLOEXEC) != 0) fail("pipe");
    // The callback stores the pid and the read end of the answer pipe, so the new child is the
    // last record, at child_count - 1.
    pid_t pid = fork_recorded([&](pid_t created) {
        children[child_count].pid = created;
        children[child_count].channel = answer[0];
        child_count++;
    });
    if (pid < 0) fail("fork");
    if (pid == 0) {
        close(answer[0]);
        child_main(setup, answer[1]);
    }
    // With the parent's write end closed, the read below returns 0 if the child dies before
    // answering; otherwise it would block for ever.
    close(answer[1]);
    // A missing or short answer counts as EPIPE, so a child that died during its setup is not
    // taken for a ready one.
    int error = EPIPE;
    if (read(answer[0], &error, sizeof error) != (ssize_t)sizeof error) error = EPIPE;
    if (error) {
        // A refused child exits by itself and is reaped here. Its pid is then cleared, because the
        // kernel may give that number to another process, but the record stays so that the indexes
        // of the others hold.
        waitpid(pid, nullptr, 0);
        children[child_count - 1].pid = 0;
    }
    return error;
}

// ---- What the kernel counted ----

struct sched_counts {
    // These are totals since the process began: nanoseconds on the CPU, nanoseconds waiting in the
    // run queue, and the number of times it was given the CPU. Callers subtract two readings to
    // get a window.
    long long run_ns = 0, wait_ns = 0, slices = 0;
};

// The process must still exist when this is called, so the experiments take their last reading
// before end_children. An unreadable file ends the program, since no share can be computed without
// it.
static sched_counts schedstat_of(pid_t pid) {
    sched_counts counts;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/schedstat", (int)pid);
    FILE *file = fopen(path, "re");
    if (!file ||
        fscanf(file, "%lld %lld %lld", &counts.run_ns, &counts.wait_ns, &counts.slices) != 3)
        fail_with(path, _("cannot be read: the kernel keeps no scheduler statistics here"));
    fclose(file);
    return counts;
}

// Finds the line that starts with `name` followed directly by a colon. Matching from the start of
// the line keeps "voluntary_ctxt_switches" from also matching the "nonvoluntary_ctxt_switches"
// line. The result is -1 if no line matches.
static long long status_field(pid_t pid, const char *name) {
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *file = fopen(path, "re");
    if (!file) fail(path);
    long long value = -1;
    size_t length = strlen(name);
    while (fgets(line, sizeof line, file))
        if (strncmp(line, name, length) == 0 && line[length] == ':')
            value = atoll(line + length + 1);
    fclose(file);
    return value;
}

// Every child has closed its own copy by the time it reads, so this close removes the last write
// end and releases them all together. The -1 stops new_round from closing a descriptor number that
// may have been reused.
static void start_all() {
    close(go_pipe[1]);
    go_pipe[1] = -1;
}

// Splits the time into whole seconds and nanoseconds, so 0.05 becomes 0 s and about 50000000 ns.
// After a signal the remainder is written back into `span`, and the loop sleeps only that.
static void sleep_seconds(double seconds) {
    timespec span = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    while (nanosleep(&span, &span) != 0 && errno == EINTR) continue;
}

// Must come before the first start_child of a round: it ends the previous children and makes a
// fresh go pipe, since the old one has already been closed to start them.
static void new_round() {
    end_children();
    for (int fd : go_pipe)
        if (fd >= 0) close(fd);
    if (pipe2(go_pipe, O_CLOEXEC) != 0) fail("pipe");
}

// ---- The experiments ----

static double seconds = 2;
static long long period_us = 2000;   // 250 wake-ups in each case's quarter of 2 s
const long long fewest_wakeups = 20; // in a case's window: fewer give no median worth a name
static bool csv = false, realtime = false;
static std::vector<int> nice_values = {0, 0, 5};

// A column of a table: its heading, the least width of its cells, and its side. Each is
// as wide as its heading in the language spoken, counted in columns on a terminal, so
// that headings and rows line up in either language.
struct column {
    const char *heading;
    int least;
    bool left = false;
};

static std::vector<int> widths_of(const std::vector<column> &columns) {
    std::vector<int> widths;
    for (const column &c : columns)
        widths.push_back(std::max(c.least, display_width(_(c.heading))));
    return widths;
}

static std::string row_of(const std::vector<column> &columns, const std::vector<int> &widths,
                          const std::vector<std::string> &cells, const char *between) {
    std::string row;
    for (size_t k = 0; k < cells.size(); k++) {
        row += k ? between : "";
        row += columns[k].left ? left_in(cells[k], widths[k]) : right_in(cells[k], widths[k]);
    }
    return row;
}

static std::vector<std::string> headings_of(const std::vector<column> &columns) {
    std::vector<std::string> headings;
    for (const column &c : columns) headings.push_back(_(c.heading));
    return headings;
}

struct share_row {
    std::string policy;
    int nice;
    int weight;      // 0: not weighed (a real-time class)
    int refused = 0; // why it could not run
    int child = -1;  // its index among the children
    sched_counts before = {}, after = {};
    long long window_ns = 0; // from its first reading to its last
    double predicted = -1;   // a real-time child's share, where the weights give none
};

static long long monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// `weighed`: the part of the CPU that the weighed children share by their weights, what the
// real-time children leave them.
static void print_shares(std::vector<share_row> &rows, const char *what, double weighed = 1) {
    long long total_run = 0, total_weight = 0;
    for (share_row &r : rows)
        if (!r.refused) {
            total_run += r.after.run_ns - r.before.run_ns;
            total_weight += r.weight;
        }
    const std::vector<column> columns = {
        {N_("child"), 5, true}, {N_("policy"), 11, true}, {N_("nice"), 4},    {N_("expected"), 8},
        {N_("measured"), 8},    {N_("run ms"), 7},        {N_("wait ms"), 7}, {N_("slices"), 6}};
    const std::vector<int> widths = widths_of(columns);
    if (csv)
        printf("child,policy,nice,expected_share,measured_share,run_ms,wait_ms,slices\n");
    else {
        printf("%s\n", what);
        printf("%s\n\n",
               _("the shares are of the children's total: other load on the CPU changes the\n"
                 "total, not how the children divide it"));
        printf("%s\n", row_of(columns, widths, headings_of(columns), " ").c_str());
    }
    for (size_t k = 0; k < rows.size(); k++) {
        share_row &r = rows[k];
        double expected = r.predicted >= 0 ? r.predicted
                          : total_weight && r.weight
                              ? weighed * (double)r.weight / (double)total_weight
                              : 0;
        if (r.refused) {
            fprintf(stderr, "%s: %s\n", program,
                    formatted(_("child %zu (%s, nice %d) could not run: %s"), k + 1,
                              r.policy.c_str(), r.nice, reason(r.refused))
                        .c_str());
            if (csv)
                printf("%zu,%s,%d,,,,,\n", k + 1, r.policy.c_str(), r.nice);
            else
                printf("%s  %s\n",
                       row_of(columns, widths,
                              {std::to_string(k + 1), r.policy, std::to_string(r.nice)}, " ")
                           .c_str(),
                       formatted(_("not permitted here: %s"), reason(r.refused)).c_str());
            continue;
        }
        long long run = r.after.run_ns - r.before.run_ns;
        double measured = total_run ? (double)run / (double)total_run : 0;
        // The kernel adds a wait to schedstat only as it ends: a child still waiting when it
        // is read would show less than it waited. A CPU-bound child is runnable throughout,
        // so what it did not run of the window it waited.
        double wait_ms = (double)std::max(0LL, r.window_ns - run) / 1e6;
        long long slices = r.after.slices - r.before.slices;
        if (csv) {
            printf("%zu,%s,%d,%.4f,%.4f,%.1f,%.1f,%lld\n", k + 1, r.policy.c_str(), r.nice,
                   expected, measured, (double)run / 1e6, wait_ms, slices);
            continue;
        }
        const double band = std::max(agreeing_part * expected, agreeing_floor);
        std::string verdict = !r.weight && r.predicted < 0 ? ""
                              : run == 0                   ? std::string(_("never ran"))
                              : std::fabs(measured - expected) <= band
                                  ? std::string(_("agrees"))
                                  : formatted(_("off by %+.4f"), measured - expected);
        std::vector<std::string> cells = {
            std::to_string(k + 1),       r.policy,
            std::to_string(r.nice),      formatted("%.4f", expected),
            formatted("%.4f", measured), formatted("%.1f", (double)run / 1e6),
            formatted("%.1f", wait_ms),  std::to_string(slices)};
        printf("%s  %s\n", row_of(columns, widths, cells, " ").c_str(), verdict.c_str());
    }
    if (!csv)
        printf("%s\n",
               formatted(
                   _("the kernel's rule: a share of weight / total weight (1024 at nice 0, about\n"
                     "1.25 times per step, 3 for SCHED_IDLE); a measured share agrees within\n"
                     "%.0f%% of it (within %.3f where that is more)"),
                   agreeing_part * 100, agreeing_floor)
                   .c_str());
}

static void run_shares(std::vector<share_row> &rows) {
    new_round();
    for (share_row &r : rows) {
        child_setup setup;
        setup.nice = r.nice;
        setup.policy = r.policy == "SCHED_BATCH"  ? SCHED_BATCH
                       : r.policy == "SCHED_IDLE" ? SCHED_IDLE
                       : r.policy == "SCHED_FIFO" ? SCHED_FIFO
                       : r.policy == "SCHED_RR"   ? SCHED_RR
                                                  : SCHED_OTHER;
        r.refused = start_child(setup);
        r.child = child_count - 1;
    }
    start_all();
    sleep_seconds(0.05); // every child running before the window opens
    for (share_row &r : rows)
        if (!r.refused)
            r.before = schedstat_of(children[r.child].pid), r.window_ns = -monotonic_ns();
    sleep_seconds(seconds);
    for (share_row &r : rows)
        if (!r.refused)
            r.after = schedstat_of(children[r.child].pid), r.window_ns += monotonic_ns();
    end_children();
}

static int nice_experiment() {
    std::vector<share_row> rows;
    // The table begins at nice -20, so nice 0 is at index 20 and nice 5 at index 25, weight 335.
    for (int nice : nice_values) rows.push_back({"SCHED_OTHER", nice, nice_weights[nice + 20]});
    run_shares(rows);
    print_shares(rows, formatted(_("nice: %zu CPU-bound children on CPU %d for %.1f s"),
                                 rows.size(), the_cpu, seconds)
                           .c_str());
    return 0;
}

// The kernel's throttle of real-time tasks: of every sched_rt_period_us, they may run
// sched_rt_runtime_us (-1: all of it). Returns their most share of a CPU, and says it.
static double real_time_share() {
    long long period, runtime;
    if (!read_sysctl("/proc/sys/kernel/sched_rt_period_us", period) ||
        !read_sysctl("/proc/sys/kernel/sched_rt_runtime_us", runtime) || period <= 0 ||
        runtime < -1)
        return 1; // unknown: as if unthrottled
    return runtime < 0 || runtime >= period ? 1 : (double)runtime / (double)period;
}

static int classes_experiment() {
    std::vector<share_row> rows = {{"SCHED_OTHER", 0, nice_weights[20]},
                                   {"SCHED_BATCH", 0, nice_weights[20]},
                                   {"SCHED_IDLE", 0, idle_weight}};
    // A SCHED_FIFO child runs before every other class, up to the kernel's throttle; the
    // SCHED_RR child of the same priority waits behind it, since FIFO never yields.
    const double real_time = realtime ? real_time_share() : 0;
    if (realtime) {
        rows.push_back({"SCHED_FIFO", 0, 0});
        rows.back().predicted = real_time;
        rows.push_back({"SCHED_RR", 0, 0});
        rows.back().predicted = 0;
    }
    run_shares(rows);
    print_shares(rows,
                 formatted(_("classes: a CPU-bound child in each class on CPU %d for %.1f s"),
                           the_cpu, seconds)
                     .c_str(),
                 1 - real_time);
    if (realtime && !csv)
        printf(_("a real-time child runs before every other class, and SCHED_RR waits behind\n"
                 "SCHED_FIFO of its priority, which never yields; the kernel lets real-time\n"
                 "tasks take %.0f%% of each sched_rt_period_us here (sched_rt_runtime_us), the\n"
                 "others the rest\n"),
               real_time * 100);
    return 0;
}

// The value below which `fraction` of `values` lie, or "-" where there are too few values
// for it to be one (a 99th percentile needs a hundred, else it is the largest).
static std::string percentile(std::vector<long long> &values, double fraction) {
    if (values.empty() || (double)values.size() * (1 - fraction) < 1) return "-";
    std::sort(values.begin(), values.end());
    size_t at = (size_t)std::ceil(fraction * (double)values.size());
    return std::to_string(values[std::min(values.size(), std::max<size_t>(at, 1)) - 1]);
}

static int wakeup_experiment() {
    const std::vector<column> columns = {
        {N_("hogs"), 4},   {N_("nice"), 4},   {N_("wakeups"), 7}, {N_("median us"), 9},
        {N_("p99 us"), 8}, {N_("max us"), 8}, {N_("wait ms"), 8}};
    const std::vector<int> widths = widths_of(columns);
    if (csv)
        printf("hogs,nice,wakeups,median_us,p99_us,max_us,wait_ms\n");
    else {
        printf("%s\n", formatted(_("wakeup: a child wakes every %lld us on CPU %d beside CPU-bound "
                                   "children,\nfor %.3g s each"),
                                 period_us, the_cpu, seconds / 4)
                           .c_str());
        printf("%s\n", row_of(columns, widths, headings_of(columns), "  ").c_str());
    }
    for (int nice : {0, 10})
        for (int hogs : {0, 1, 2, 4}) {
            new_round();
            int results[2];
            if (pipe2(results, O_CLOEXEC | O_NONBLOCK) != 0) fail("pipe");
            for (int h = 0; h < hogs; h++)
                if (int error = start_child({})) fail_with(_("a CPU-bound child"), reason(error));
            child_setup waker;
            waker.body = wakes;
            waker.nice = nice;
            waker.period_us = period_us;
            waker.result_fd = results[1];
            if (int error = start_child(waker)) fail_with(_("the waking child"), reason(error));
            close(results[1]);
            pid_t waking = children[child_count - 1].pid;
            start_all();
            sched_counts before = schedstat_of(waking);
            std::vector<long long> late;
            timespec start, now;
            clock_gettime(CLOCK_MONOTONIC, &start);
            do {
                sleep_seconds(0.02);
                for (long long value;
                     read(results[0], &value, sizeof value) == (ssize_t)sizeof value;)
                    late.push_back(value);
                clock_gettime(CLOCK_MONOTONIC, &now);
            } while ((double)(now.tv_sec - start.tv_sec) +
                         (double)(now.tv_nsec - start.tv_nsec) / 1e9 <
                     seconds / 4);
            sched_counts after = schedstat_of(waking);
            end_children();
            close(results[0]);
            size_t wakeups = late.size();
            std::string median = percentile(late, 0.5), p99 = percentile(late, 0.99),
                        most = late.empty() ? "-" : std::to_string(late.back());
            double wait_ms = (double)(after.wait_ns - before.wait_ns) / 1e6;
            if (csv)
                printf("%d,%d,%zu,%s,%s,%s,%.1f\n", hogs, nice, wakeups,
                       median == "-" ? "" : median.c_str(), p99 == "-" ? "" : p99.c_str(),
                       most == "-" ? "" : most.c_str(), wait_ms);
            else
                printf("%s\n",
                       row_of(columns, widths,
                              {std::to_string(hogs), std::to_string(nice), std::to_string(wakeups),
                               median, p99, most, formatted("%.1f", wait_ms)},
                              "  ")
                           .c_str());
            fflush(stdout);
        }
    if (!csv)
        printf("%s\n", _("the kernel's rule: a waking task runs soon, ahead of the tasks that "
                         "have run\nlonger, but later the more tasks share its CPU, and later at "
                         "a higher nice value"));
    return 0;
}

static int switches_experiment() {
    new_round();
    child_setup sleeper;
    sleeper.body = sleeps;
    sleeper.period_us = 1000;
    for (const child_setup &setup : {sleeper, child_setup{}, child_setup{}})
        if (int error = start_child(setup)) fail_with(_("a child"), reason(error));
    start_all();
    sleep_seconds(0.05);
    const char *names[] = {N_("sleeper"), N_("computer")};
    const std::vector<column> columns = {
        {N_("process"), 9, true}, {N_("voluntary"), 10}, {N_("involuntary"), 11}};
    std::vector<int> widths = widths_of(columns);
    for (const char *name : names) widths[0] = std::max(widths[0], display_width(_(name)));
    long long before[2][2], after[2][2];
    for (int k = 0; k < 2; k++) {
        before[k][0] = status_field(children[k].pid, "voluntary_ctxt_switches");
        before[k][1] = status_field(children[k].pid, "nonvoluntary_ctxt_switches");
    }
    sleep_seconds(seconds);
    for (int k = 0; k < 2; k++) {
        after[k][0] = status_field(children[k].pid, "voluntary_ctxt_switches");
        after[k][1] = status_field(children[k].pid, "nonvoluntary_ctxt_switches");
    }
    end_children();
    if (csv)
        printf("process,voluntary,involuntary\n");
    else {
        printf("%s\n", formatted(_("switches: a child that sleeps 1 ms at a time and one that "
                                   "computes, on CPU %d\nbeside a CPU-bound child, for %.1f s"),
                                 the_cpu, seconds)
                           .c_str());
        printf("%s\n", row_of(columns, widths, headings_of(columns), "  ").c_str());
    }
    for (int k = 0; k < 2; k++) {
        long long voluntary = after[k][0] - before[k][0], involuntary = after[k][1] - before[k][1];
        if (csv)
            printf("%s,%lld,%lld\n", names[k], voluntary, involuntary);
        else
            printf("%s\n",
                   row_of(columns, widths,
                          {_(names[k]), std::to_string(voluntary), std::to_string(involuntary)},
                          "  ")
                       .c_str());
    }
    if (!csv)
        printf("%s\n", _("the kernel's rule: a process that sleeps gives up the CPU itself "
                         "(voluntary);\none that computes is taken off it when its share is used "
                         "(involuntary)"));
    return 0;
}

// ---- Options ----

static const char usage_text[] =
    N_("usage: sched_share [nice|classes|wakeup|switches] [OPTIONS]\n"
       "Measures the kernel's scheduler with real processes on one CPU; without an\n"
       "experiment named, all four.\n"
       "  nice       CPU-bound children at -n's nice values: the shares their weights\n"
       "             give them, and the shares they got (/proc/PID/schedstat)\n"
       "  classes    one child in each of SCHED_OTHER, SCHED_BATCH and SCHED_IDLE\n"
       "  wakeup     how late a child that wakes every --period runs, beside 0 to 4\n"
       "             CPU-bound children, at nice 0 and 10\n"
       "  switches   voluntary and involuntary switches of a sleeper and a computer\n"
       "  -n, --nice LIST     nice values, comma-separated, -20 to 19 (default 0,0,5)\n"
       "      --seconds S     how long each measure lasts, 0.1 to 60 (default 2)\n"
       "      --period MS     wakeup: its period, 1 to 1000 ms (default 2)\n"
       "      --realtime      classes: SCHED_FIFO and SCHED_RR children too, if allowed\n"
       "      --csv           only CSV (one experiment)\n"
       "  -h, --help          this help\n"
       "      --version       the kit's version\n");

static int read_options(int argc, char **argv) {
    enum { seconds_option = 256, period_option, realtime_option, csv_option };
    static const option options[] = {{"nice", required_argument, nullptr, 'n'},
                                     {"seconds", required_argument, nullptr, seconds_option},
                                     {"period", required_argument, nullptr, period_option},
                                     {"realtime", no_argument, nullptr, realtime_option},
                                     {"csv", no_argument, nullptr, csv_option},
                                     {"version", no_argument, nullptr, version_option},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    bool nice_given = false, period_given = false;
    opterr = 0; // its refusals name the program, not the path it was started by
    for (int c; (c = getopt_long(argc, argv, "n:h", options, nullptr)) != -1;) {
        switch (c) {
        case 'n': {
            nice_given = true;
            nice_values.clear();
            for (const std::string &item : split_list(optarg)) {
                long long value;
                bool negative = !item.empty() && item[0] == '-';
                if (!option_number(item.c_str() + negative, 0, 20, value) ||
                    value > 20 - !negative || (!negative && value > 19))
                    bad_value(program, "--nice", optarg,
                              _("nice values from -20 to 19, comma-separated"));
                nice_values.push_back(negative ? -(int)value : (int)value);
            }
            if (nice_values.size() > (size_t)max_children)
                bad_value(program, "--nice", optarg, _("at most 16 values"));
            break;
        }
        case seconds_option:
            if (!option_seconds(optarg, 0.1, 60, seconds))
                bad_value(program, "--seconds", optarg, _("a number of seconds from 0.1 to 60"));
            break;
        case period_option:
            period_us = 1000 * number_option(program, "--period", optarg, 1, 1000);
            period_given = true;
            break;
        case realtime_option:
            realtime = true;
            break;
        case csv_option:
            csv = true;
            break;
        default:
            common_option(c, program, argv, options, _(usage_text));
        }
    }
    std::string experiment = optind < argc ? argv[optind++] : "";
    if (optind < argc) extra_argument(program, argv[optind]);
    const char *known[] = {"nice", "classes", "wakeup", "switches"};
    int which = -1;
    for (int k = 0; k < 4; k++)
        if (experiment == known[k]) which = k;
    if (!experiment.empty() && which < 0)
        usage_error(program,
                    formatted(_("unknown experiment '%s' (nice, classes, wakeup or switches)"),
                              shown(experiment).c_str()));
    if (csv && which < 0) usage_error(program, _("--csv needs one experiment named"));
    // An option of one experiment, with another named, would do nothing: refused alike.
    if (realtime && which >= 0 && which != 1) usage_error(program, _("--realtime is for classes"));
    if (nice_given && which >= 0 && which != 0) usage_error(program, _("--nice is for nice"));
    if (period_given && which >= 0 && which != 2) usage_error(program, _("--period is for wakeup"));
    long long wakeups = (long long)(seconds / 4 * 1e6) / period_us;
    if ((which < 0 || which == 2) && wakeups < fewest_wakeups)
        usage_error(program, formatted(_("--period %lld ms leaves %lld wake-ups in each case's "
                                         "window of %.3g s: at least %lld are needed (a shorter "
                                         "--period, or a longer --seconds)"),
                                       period_us / 1000, wakeups, seconds / 4, fewest_wakeups));
    return which;
}

int main(int argc, char **argv) {
    start_program(program, english, true, end_children);
    int which = read_options(argc, argv);
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) fail("sched_getaffinity");
    while (the_cpu < CPU_SETSIZE && !CPU_ISSET(the_cpu, &allowed)) the_cpu++;
    // A real-time child never gives its CPU up: on the one CPU the program may use it would
    // starve the program itself, which must read the counters.
    if (realtime && CPU_COUNT(&allowed) < 2)
        fail_with("--realtime", _("the program may use one CPU only, which its real-time "
                                  "children would take from it: give it two at least"));
    int (*const experiments[])() = {nice_experiment, classes_experiment, wakeup_experiment,
                                    switches_experiment};
    for (int k = 0; k < 4; k++) {
        if (which >= 0 && k != which) continue;
        if (which < 0 && k > 0) printf("\n");
        experiments[k]();
        fflush(stdout);
    }
    end_children();
    return 0;
}
