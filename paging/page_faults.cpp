// The kernel's own paging, counted: each experiment touches memory in one way and reports
// the page faults that the kernel counted for exactly that touch (getrusage: minor and
// major faults) and the time per page. Demand paging, huge pages, copy on write, pages
// given back, and a file read through the page cache.
//   page_faults [--size SIZE | --pages N] [--dir DIR] [--csv]
#include "../common/errors.h"
#include "../common/options.h"
#include "../common/start.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <getopt.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

const char program[] = "page_faults";

const long long huge_page = 2LL << 20;
const long tmpfs_magic = 0x01021994;

static long page_size;
static long long pages;
static bool csv;
static std::string dir = ".";

// What an error or an interrupt must undo: the child of the two experiments after fork.
// Plain data, so that a signal handler may use it. The file of the two file experiments
// needs nothing: its name is removed as soon as it is made.
static volatile pid_t child = 0;
static int file_fd = -1;

static void clean_up() {
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        child = 0;
    }
}

// ---- Counting ----

struct tally {
    long long minor, major;
    double ns_per_page;
};

static double now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

static rusage usage_now() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage;
}

// The faults and the time of `touch` alone: nothing is printed or allocated inside it.
template <class Touch> static tally counted(Touch touch) {
    rusage before = usage_now();
    double start = now_ns();
    touch();
    double end = now_ns();
    rusage after = usage_now();
    return {after.ru_minflt - before.ru_minflt, after.ru_majflt - before.ru_majflt,
            (end - start) / (double)pages};
}

// One access per page; the reads go through a volatile pointer so that none is left out.
// Under AddressSanitizer the accesses are left unchecked, so that the faults counted are
// the touch's own and not those of the checker's shadow memory.
[[gnu::no_sanitize_address]] static void write_pages(char *memory, char value) {
    volatile char *bytes = memory;
    for (long long p = 0; p < pages; p++) bytes[p * page_size] = value;
}

static volatile uint64_t sink;
[[gnu::no_sanitize_address]] static void read_pages(const char *memory) {
    const volatile char *bytes = memory;
    uint64_t sum = 0;
    for (long long p = 0; p < pages; p++) sum += (unsigned char)bytes[p * page_size];
    sink = sum;
}

static char *map_anonymous(long long bytes) {
    void *memory =
        mmap(nullptr, (size_t)bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) fail("mmap");
    return (char *)memory;
}

// ---- Output ----

enum experiment {
    first_touch,
    second_touch,
    huge_pages,
    child_reads,
    child_writes,
    after_dontneed,
    file_first_read,
    file_second_read,
    experiment_count
};

struct row {
    const char *name;        // in the CSV
    const char *description; // in the table
    const char *short_name;  // in the lines that read it
    tally result = {};
    bool measured = false;
    std::string note = ""; // said instead of a figure, or beside it
};

static row rows[experiment_count] = {
    {"first_touch", N_("first touch (write)"), N_("first touch")},
    {"second_touch", N_("second touch (write)"), N_("second touch")},
    {"huge_pages", N_("huge pages, first touch"), N_("huge pages")},
    {"child_reads", N_("after fork: child reads"), N_("child reads")},
    {"child_writes", N_("after fork: child writes"), N_("child writes")},
    {"after_dontneed", N_("after MADV_DONTNEED: read"), N_("after MADV_DONTNEED")},
    {"file_first_read", N_("file, not cached: read"), N_("file not cached")},
    {"file_second_read", N_("file, cached: read"), N_("file cached")},
};

static void print_row(experiment e) {
    const row &r = rows[e];
    if (csv) {
        if (r.measured)
            printf("%s,%lld,%lld,%lld,%.1f\n", r.name, pages, r.result.minor, r.result.major,
                   r.result.ns_per_page);
        else
            printf("%s,%lld,,,\n", r.name, pages);
        return;
    }
    std::string description = left_in(_(r.description), 26);
    if (r.measured)
        printf("%s %9lld %9lld %7lld %9.1f", description.c_str(), pages, r.result.minor,
               r.result.major, r.result.ns_per_page);
    else
        printf("%s %9lld %9s %7s %9s", description.c_str(), pages, "-", "-", "-");
    printf("\n");
    // The note under its row, indented, so that a row and its note each fit 80 columns.
    if (!r.note.empty()) printf("    %s\n", r.note.c_str());
    fflush(stdout); // a long run shows each row as it is measured
}

static void record(experiment e, tally c, const std::string &note = "") {
    rows[e].result = c;
    rows[e].measured = true;
    rows[e].note = note;
    print_row(e);
}

static long long faults_of(experiment e) {
    return rows[e].result.minor + rows[e].result.major;
}

// ---- The experiments ----

// Where transparent huge pages may be had for a mapping that asks: "always" or "madvise"
// chosen in /sys. Empty if they may, otherwise what the system says.
static std::string huge_pages_refused() {
    FILE *file = fopen("/sys/kernel/mm/transparent_hugepage/enabled", "re");
    if (!file) return _("no transparent huge pages on this system");
    char line[128] = "";
    if (!fgets(line, sizeof line, file)) line[0] = '\0';
    fclose(file);
    if (strstr(line, "[always]") || strstr(line, "[madvise]")) return "";
    return _("transparent huge pages are turned off here (never)");
}

// What the kernel says it did for huge pages, system-wide, in /proc/vmstat: the huge pages
// it gave at a fault, the faults that fell back to small pages for want of one, and the
// times a fault had to wait for memory to be compacted first.
struct thp_counts {
    long long given = 0, fallen_back = 0, compaction_stalls = 0;
    bool known = false;
};

static thp_counts read_thp_counts() {
    thp_counts counts;
    FILE *file = fopen("/proc/vmstat", "re");
    if (!file) return counts;
    char name[64];
    long long value;
    int found = 0;
    while (fscanf(file, "%63s %lld", name, &value) == 2) {
        if (strcmp(name, "thp_fault_alloc") == 0) counts.given = value, found++;
        if (strcmp(name, "thp_fault_fallback") == 0) counts.fallen_back = value, found++;
        if (strcmp(name, "compact_stall") == 0) counts.compaction_stalls = value, found++;
    }
    fclose(file);
    counts.known = found == 3;
    return counts;
}

// Measured before the other mappings exist and shown in its row's place later, so that
// no two mappings of --size are held at once.
static void touch_huge_pages() {
    long long bytes = pages * page_size;
    std::string refused = huge_pages_refused();
    if (refused.empty() && bytes < huge_page) refused = _("no huge page fits below 2 MiB");
    if (!refused.empty()) {
        rows[huge_pages].note = refused;
        return;
    }
    char *mapping = map_anonymous(bytes + huge_page);
    char *aligned = (char *)(((uintptr_t)mapping + huge_page - 1) & ~(uintptr_t)(huge_page - 1));
    if (madvise(aligned, (size_t)bytes, MADV_HUGEPAGE) != 0) fail("madvise");
    thp_counts before = read_thp_counts();
    rows[huge_pages].result = counted([&] { write_pages(aligned, 1); });
    thp_counts after = read_thp_counts();
    rows[huge_pages].measured = true;
    if (before.known && after.known) {
        rows[huge_pages].note =
            formatted(_("/proc/vmstat meanwhile: %lld huge pages given, %lld fallbacks to "
                        "4 KiB pages,\n    %lld compaction stalls"),
                      after.given - before.given, after.fallen_back - before.fallen_back,
                      after.compaction_stalls - before.compaction_stalls);
    }
    munmap(mapping, (size_t)(bytes + huge_page));
}

// The child touches the pages and sends what it counted through a pipe.
static tally in_child(char *memory, bool writes) {
    int fd[2];
    if (pipe(fd) != 0) fail("pipe");
    pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        close(fd[0]);
        counted([] {}); // the child's first count pays for its own stack pages, not the touch
        tally c = counted([&] { writes ? write_pages(memory, 2) : read_pages(memory); });
        _exit(write(fd[1], &c, sizeof c) == (ssize_t)sizeof c ? 0 : 1);
    }
    child = pid;
    close(fd[1]);
    tally c;
    ssize_t got;
    while ((got = read(fd[0], &c, sizeof c)) < 0 && errno == EINTR) continue;
    close(fd[0]);
    int status = wait_for(pid);
    child = 0;
    if (got != (ssize_t)sizeof c || status != 0) {
        errno = ECHILD;
        fail(_("the child's count did not arrive"));
    }
    return c;
}

static bool all_pages_hold(const char *memory, char value) {
    for (long long p = 0; p < pages; p++)
        if (memory[p * page_size] != value) return false;
    return true;
}

static bool all_zero(const char *memory, long long bytes) {
    for (long long i = 0; i < bytes; i++)
        if (memory[i] != 0) return false;
    return true;
}

static void anonymous_experiments() {
    long long bytes = pages * page_size;
    touch_huge_pages();
    char *memory = map_anonymous(bytes);
    if (madvise(memory, (size_t)bytes, MADV_NOHUGEPAGE) != 0) fail("madvise");
    record(first_touch, counted([&] { write_pages(memory, 1); }));
    record(second_touch, counted([&] { write_pages(memory, 1); }));
    print_row(huge_pages);

    record(child_reads, in_child(memory, false), _("shared with the parent"));
    tally writes = in_child(memory, true);
    if (!all_pages_hold(memory, 1)) {
        fprintf(stderr, _("%s: the child's writes reached the parent's pages\n"), program);
        exit(1);
    }
    record(child_writes, writes, _("copies private: the parent still reads its own values"));

    if (madvise(memory, (size_t)bytes, MADV_DONTNEED) != 0) fail("madvise");
    tally given_back = counted([&] { read_pages(memory); });
    if (!all_zero(memory, bytes)) {
        fprintf(stderr, _("%s: pages given back did not read as zeros\n"), program);
        exit(1);
    }
    record(after_dontneed, given_back, _("every byte reads 0"));
    munmap(memory, (size_t)bytes);
}

// The file is made, and its name removed, before any experiment: a folder where no file
// can be made is found at once, and nothing is left there whatever ends the run.
static void make_file() {
    std::string path = dir + "/page_faults.XXXXXX";
    file_fd = mkostemp(path.data(), O_CLOEXEC);
    if (file_fd < 0) {
        fprintf(stderr, _("%s: cannot make a file in '%s': %s\n"), program, shown(dir).c_str(),
                reason(errno));
        exit(1);
    }
    unlink(path.c_str());
}

static void file_experiments() {
    std::string block((size_t)page_size * 256, 'x');
    int fd = file_fd;
    long long bytes = pages * page_size;
    for (long long done = 0; done < bytes;) {
        size_t piece = (size_t)std::min<long long>((long long)block.size(), bytes - done);
        ssize_t written = write(fd, block.data(), piece);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) fail("write");
        done += written;
    }
    if (fsync(fd) != 0) fail("fsync");
    struct statfs where;
    bool in_memory = fstatfs(fd, &where) == 0 && where.f_type == tmpfs_magic;
    int advice = posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    if (advice != 0) errno = advice, fail("posix_fadvise");

    for (experiment e : {file_first_read, file_second_read}) {
        void *mapping = mmap(nullptr, (size_t)bytes, PROT_READ, MAP_SHARED, fd, 0);
        if (mapping == MAP_FAILED) fail("mmap");
        tally c = counted([&] { read_pages((const char *)mapping); });
        munmap(mapping, (size_t)bytes);
        std::string note = e == file_second_read ? _("the page cache holds it")
                           : in_memory           ? _("tmpfs: in memory, no major fault possible")
                           : c.major > 0         ? _("read from the disk, with read-ahead")
                                                 : _("no major fault: the file was still cached");
        record(e, c, note);
    }
    close(fd);
}

// A few lines that read the table.
static void print_reading() {
    printf(_("\nfaults per page: "));
    int said = 0; // three to a line, so that the lines fit 80 columns
    for (int e = 0; e < experiment_count; e++)
        if (rows[e].measured)
            printf("%s%s %.3f",
                   !said      ? ""
                   : said % 3 ? _(", ")
                              : _(",\n  "),
                   _(rows[e].short_name), (double)faults_of((experiment)e) / (double)pages),
                said++;
    printf("\n");
    const tally &first = rows[first_touch].result, &second = rows[second_touch].result;
    if (second.ns_per_page > 0)
        printf(_("a first touch costs %.0f times a second (%.1f ns against %.1f ns a page):\n"
                 "  the first finds, zeroes and maps a page; the second finds it mapped\n"),
               first.ns_per_page / second.ns_per_page, first.ns_per_page, second.ns_per_page);
    long long huge_faults = faults_of(huge_pages);
    if (rows[huge_pages].measured && huge_faults > 0)
        printf(_("huge pages take %.0f times fewer faults than 4 KiB pages (%lld against %lld),\n"
                 "  one fault mapping 2 MiB at once; %.1f ns against %.1f ns a page\n"),
               (double)faults_of(first_touch) / (double)huge_faults, huge_faults,
               faults_of(first_touch), rows[huge_pages].result.ns_per_page, first.ns_per_page);
}

static const char usage_text[] =
    N_("usage: page_faults [--size SIZE | --pages N] [--dir DIR] [--csv]\n"
       "Touches memory in each of eight ways and reports the page faults that the kernel\n"
       "counted for that touch alone (minor and major), and the time per page:\n"
       "  first touch, second touch, huge pages, a child's reads and writes after fork,\n"
       "  reads after MADV_DONTNEED, and a file read before and after it is cached.\n"
       "  --size SIZE   memory per experiment (default 100M; K, M or G; whole pages,\n"
       "                at least 4 pages, at most a quarter of this machine's memory)\n"
       "  --pages N     the same in pages\n"
       "  --dir DIR     where the file is made (default .); its name is removed at once\n"
       "  --csv         only CSV: experiment,pages,minor_faults,major_faults,ns_per_page\n"
       "  -h, --help    this help\n"
       "  --version     the kit's version\n");

// The size of the experiments, in bytes, from --size or --pages; --dir and --csv into their
// settings.
static long long read_options(int argc, char **argv) {
    long long memory = (long long)sysconf(_SC_PHYS_PAGES) * page_size;
    long long most = std::max(4LL * page_size, memory / 4);
    long long size = 100LL << 20;
    bool size_given = false, pages_given = false;
    enum { size_key = 256, pages_key, dir_key, csv_key };
    static const option options[] = {{"size", required_argument, nullptr, size_key},
                                     {"pages", required_argument, nullptr, pages_key},
                                     {"dir", required_argument, nullptr, dir_key},
                                     {"csv", no_argument, nullptr, csv_key},
                                     {"version", no_argument, nullptr, version_option},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    opterr = 0; // its refusals name the program, not the path it was started by
    for (int c; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
        switch (c) {
        case size_key:
            size = size_option(program, "--size", optarg, 4 * page_size, most);
            size_given = true;
            break;
        case pages_key:
            size = number_option(program, "--pages", optarg, 4, most / page_size) * page_size;
            pages_given = true;
            break;
        case dir_key:
            if (!*optarg) bad_value(program, "--dir", optarg, _("a folder"));
            dir = optarg;
            break;
        case csv_key:
            csv = true;
            break;
        default:
            common_option(c, program, argv, options, _(usage_text));
        }
    }
    if (optind < argc) extra_argument(program, argv[optind]);
    if (size_given && pages_given)
        usage_error(program, _("--size and --pages cannot be used together"));
    return size;
}

int main(int argc, char **argv) {
    start_program(program, english, true, clean_up);
    page_size = sysconf(_SC_PAGESIZE);
    long long size = read_options(argc, argv);
    pages = (size + page_size - 1) / page_size; // whole pages
    make_file();
    counted([] {}); // the first count pays for the program's own first use of its code

    if (csv) {
        printf("experiment,pages,minor_faults,major_faults,ns_per_page\n");
    } else {
        printf(_("page faults counted by the kernel (getrusage), %lld pages of %ld bytes each\n\n"),
               pages, page_size);
        printf("%s %s %s %s %s\n", left_in(_("experiment"), 26).c_str(),
               right_in(_("pages"), 9).c_str(), right_in(_("minor"), 9).c_str(),
               right_in(_("major"), 7).c_str(), right_in(_("ns/page"), 9).c_str());
    }
    anonymous_experiments();
    file_experiments();
    if (!csv) print_reading();
    return 0;
}
