// The levels of the memory hierarchy, measured: the time of one dependent load as the
// working set grows (a step at each cache size and at the reach of the translation
// buffer), and read throughput over working-set size and stride (the memory mountain).
//   mem_hierarchy latency [--min SIZE] [--max SIZE] [--stride BYTES]
//                         [--order random|sequential] [--csv]
//   mem_hierarchy mountain [--min SIZE] [--max SIZE] [--max-stride N] [--csv]
#include "../common/errors.h"
#include "../common/options.h"
#include "../common/start.h"

#include "chase.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <getopt.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

const int repetitions = 5;                // each figure is the median of these
const double shortest_run = 0.010;        // seconds: long enough to swamp the clock's resolution
const long long largest_size = 1LL << 40; // 1 TB: any size beyond is surely mistyped

static long long min_size, max_size, stride = 64, max_stride = 16;
static bool random_order = true, csv = false;
static volatile uint64_t sink; // where every measured loop leaves its result

static const char usage_text[] =
    N_("usage: mem_hierarchy latency [--min SIZE] [--max SIZE] [--stride BYTES]\n"
       "                             [--order random|sequential] [--csv]\n"
       "       mem_hierarchy mountain [--min SIZE] [--max SIZE] [--max-stride N]\n"
       "                             [--csv]\n"
       "latency: nanoseconds per dependent load, chasing pointers one every --stride\n"
       "  bytes (default 64) through working sets from --min (4K) to --max (256M),\n"
       "  doubling, with one more point between each doubling; --order random (default)\n"
       "  visits the slots in one random cycle, sequential in address order.\n"
       "mountain: read throughput (MB/s) summing 8-byte elements with strides 1 to\n"
       "  --max-stride (default 16) over working sets from --min (16K) to --max (128M),\n"
       "  doubling.\n"
       "--stride is a multiple of 8, at most half of --min (--min 8K for --stride 4096).\n"
       "SIZE takes a K, M or G suffix (powers of 1024). --csv prints only CSV.\n"
       "mem_hierarchy -h, --help: this help; mem_hierarchy --version: the kit's version.\n");

const char program[] = "mem_hierarchy";

static double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

// Runs `pass(count)` with a count that makes it last at least `shortest_run`, then
// `repetitions` times more; returns the median of seconds per unit of count.
template <class Pass> static double median_time(Pass pass, long long count) {
    for (;;) {
        double start = now();
        pass(count);
        if (now() - start >= shortest_run) break;
        count *= 2;
    }
    std::vector<double> per_unit;
    for (int r = 0; r < repetitions; r++) {
        double start = now();
        pass(count);
        per_unit.push_back((now() - start) / (double)count);
    }
    std::sort(per_unit.begin(), per_unit.end());
    return per_unit[repetitions / 2];
}

// One buffer for every working set, touched once before anything is timed, so that no
// figure includes the first-touch cost of mapping and zeroing its pages.
static char *buffer;

static void allocate(long long bytes) {
    void *memory =
        mmap(nullptr, (size_t)bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        fprintf(stderr, _("%s: cannot map %lld bytes: %s\n"), program, bytes, reason(errno));
        exit(1);
    }
    buffer = (char *)memory;
    memset(buffer, 1, (size_t)bytes);
}

// ---- What the system says about its caches ----

struct cache_level {
    std::string name; // "L1d", "L2", "L3"
    long long size;
};

static std::string first_line(const std::string &path) {
    FILE *file = fopen(path.c_str(), "re");
    if (!file) return "";
    char line[256] = "";
    if (!fgets(line, sizeof line, file)) line[0] = '\0';
    fclose(file);
    line[strcspn(line, "\n")] = '\0';
    return line;
}

// The data caches one core sees, from /sys (which gives the L3 of one core's complex,
// where sysconf may give the whole processor's), or from sysconf where /sys says nothing.
static std::vector<cache_level> data_caches() {
    std::vector<cache_level> levels;
    for (int index = 0; index < 8; index++) {
        std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        std::string level = first_line(dir + "level"), type = first_line(dir + "type"),
                    size = first_line(dir + "size");
        if (level.empty()) break;
        if (type == "Instruction" || size.empty()) continue;
        long long bytes = atoll(size.c_str());
        if (size.back() == 'K') bytes <<= 10;
        if (size.back() == 'M') bytes <<= 20;
        std::string name = level.insert(0, 1, 'L');
        if (type == "Data") name += 'd';
        levels.push_back({name, bytes});
    }
    if (levels.empty()) {
        const std::pair<const char *, int> asked[] = {{"L1d", _SC_LEVEL1_DCACHE_SIZE},
                                                      {"L2", _SC_LEVEL2_CACHE_SIZE},
                                                      {"L3", _SC_LEVEL3_CACHE_SIZE}};
        for (auto [name, key] : asked)
            if (long size = sysconf(key); size > 0) levels.push_back({name, size});
    }
    return levels;
}

static std::string processor_name() {
    FILE *file = fopen("/proc/cpuinfo", "re");
    char line[512];
    std::string name = _("unknown processor");
    while (file && fgets(line, sizeof line, file))
        if (const char *colon = strchr(line, ':'); strncmp(line, "model name", 10) == 0 && colon) {
            name = colon + 1 + strspn(colon + 1, " \t");
            name.erase(name.find_last_not_of(" \n") + 1);
            break;
        }
    if (file) fclose(file);
    return name;
}

static std::string size_text(long long bytes) {
    const char *units[] = {"", "K", "M", "G"};
    int unit = 0;
    while (unit < 3 && bytes % 1024 == 0 && bytes >= 1024) bytes /= 1024, unit++;
    return std::to_string(bytes) + units[unit];
}

static void print_header(const char *what, const std::vector<cache_level> &caches) {
    printf(_("%s\nprocessor: %s\ncaches:"), what, processor_name().c_str());
    for (const cache_level &level : caches)
        printf(" %s %s", level.name.c_str(), size_text(level.size).c_str());
    printf(_("; line %ld bytes, page %s\n\n"), sysconf(_SC_LEVEL1_DCACHE_LINESIZE),
           size_text(sysconf(_SC_PAGESIZE)).c_str());
}

// ---- The latency curve ----

static double chase_ns(long long size) {
    uint32_t slots = (uint32_t)(size / stride);
    std::vector<uint32_t> next = build_cycle(slots, random_order, 0x5eed + (uint64_t)size);
    for (uint32_t i = 0; i < slots; i++)
        *(char **)(buffer + (size_t)i * stride) = buffer + (size_t)next[i] * stride;
    char *p = buffer;
    // Each load's address is the value of the one before: no two can overlap.
    auto pass = [&](long long loads) {
        for (long long k = 0; k < loads; k += 8) {
            p = *(char **)p, p = *(char **)p, p = *(char **)p, p = *(char **)p;
            p = *(char **)p, p = *(char **)p, p = *(char **)p, p = *(char **)p;
        }
        sink = (uint64_t)(uintptr_t)p;
    };
    pass(slots); // once round the cycle before anything is timed
    return median_time(pass, 1 << 14) * 1e9;
}

static int latency() {
    if (max_size / stride > UINT32_MAX)
        bad_value(program, "--max", size_text(max_size).c_str(),
                  _("too many slots for this --stride"));
    std::vector<long long> sizes;
    for (long long size = min_size; size <= max_size; size *= 2) {
        sizes.push_back(size);
        long long between = size + size / 2;
        between -= between % stride;
        if (between > size && between <= max_size) sizes.push_back(between);
    }
    allocate(max_size);
    std::vector<cache_level> caches = data_caches();
    if (csv) {
        printf("size_bytes,ns_per_load\n");
    } else {
        std::string what =
            formatted(random_order ? _("latency: random order, one load every %lld bytes")
                                   : _("latency: sequential order, one load every %lld bytes"),
                      stride);
        print_header(what.c_str(), caches);
        printf("%s  %s  %s\n", right_in(_("size"), 10).c_str(), right_in(_("ns/load"), 9).c_str(),
               _("fits in"));
    }
    for (long long size : sizes) {
        double ns = chase_ns(size);
        if (csv) {
            printf("%lld,%.3f\n", size, ns);
            continue;
        }
        std::string level = _("memory");
        for (const cache_level &cache : caches)
            if (size <= cache.size) {
                level = cache.name;
                break;
            }
        printf("%10s  %9.2f  %s\n", size_text(size).c_str(), ns, level.c_str());
        fflush(stdout); // a long run shows each row as it is measured
    }
    return 0;
}

// ---- The memory mountain ----

static double read_mb_per_s(long long size, long long step) {
    const uint64_t *elements = (const uint64_t *)buffer;
    long long count = size / 8, reads = (count + step - 1) / step;
    // Four sums, so that the additions do not wait for each other, only for memory.
    auto pass = [&](long long passes) {
        uint64_t a = 0, b = 0, c = 0, d = 0;
        for (long long n = 0; n < passes; n++) {
            long long i = 0;
            for (; i + 3 * step < count; i += 4 * step)
                a += elements[i], b += elements[i + step], c += elements[i + 2 * step],
                    d += elements[i + 3 * step];
            for (; i < count; i += step) a += elements[i];
        }
        sink = a + b + c + d;
    };
    pass(1);
    double seconds_per_pass = median_time(pass, 1);
    return (double)reads * 8 / seconds_per_pass / 1e6;
}

// The strides of one block of the table: as many as fit 80 columns beside the sizes.
const long long strides_per_block = 8;

static int mountain() {
    allocate(max_size);
    std::vector<cache_level> caches = data_caches();
    if (csv)
        printf("size_bytes,stride,mb_per_s\n");
    else
        print_header(_("mountain: read throughput in MB/s, summing 8-byte elements"), caches);
    // The table in blocks of strides, each measured and shown row by row; CSV in one.
    const long long block = csv ? max_stride : strides_per_block;
    for (long long first = 1; first <= max_stride; first += block) {
        const long long last = std::min(max_stride, first + block - 1);
        if (!csv) {
            printf("%s%s", first > 1 ? "\n" : "", right_in(_("size"), 10).c_str());
            for (long long s = first; s <= last; s++) {
                char heading[24];
                snprintf(heading, sizeof heading, "s%lld", s);
                printf(" %7s", heading);
            }
            printf("\n");
        }
        for (long long size = min_size; size <= max_size; size *= 2) {
            if (!csv) printf("%10s", size_text(size).c_str());
            for (long long s = first; s <= last; s++) {
                double rate = read_mb_per_s(size, s);
                if (csv)
                    printf("%lld,%lld,%.1f\n", size, s, rate);
                else
                    printf(" %7.0f", rate);
            }
            if (!csv) printf("\n");
            fflush(stdout);
        }
    }
    return 0;
}

int main(int argc, char **argv) {
    start_program(program, english, true);
    if (argc >= 2 && (!strcmp(argv[1], "-h") || !strcmp(argv[1], "--help"))) {
        fputs(_(usage_text), stdout);
        return 0;
    }
    if (argc >= 2 && !strcmp(argv[1], "--version")) return print_version(program);
    std::string command = argc >= 2 ? argv[1] : "";
    if (command != "latency" && command != "mountain") {
        if (command.empty()) usage_error(program, _("missing command (latency or mountain)"));
        usage_error(program, formatted(_("unknown command '%s' (latency or mountain)"),
                                       shown(command).c_str()));
    }
    const bool is_latency = command == "latency";
    min_size = is_latency ? 4 << 10 : 16 << 10;
    max_size = is_latency ? 256 << 20 : 128 << 20;
    enum {
        min_option = 256,
        max_option,
        stride_option,
        order_option,
        max_stride_option,
        csv_option
    };
    static const option latency_options[] = {{"min", required_argument, nullptr, min_option},
                                             {"max", required_argument, nullptr, max_option},
                                             {"stride", required_argument, nullptr, stride_option},
                                             {"order", required_argument, nullptr, order_option},
                                             {"csv", no_argument, nullptr, csv_option},
                                             {"help", no_argument, nullptr, 'h'},
                                             {nullptr, 0, nullptr, 0}};
    static const option mountain_options[] = {
        {"min", required_argument, nullptr, min_option},
        {"max", required_argument, nullptr, max_option},
        {"max-stride", required_argument, nullptr, max_stride_option},
        {"csv", no_argument, nullptr, csv_option},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0}};
    optind = 2;
    opterr = 0; // its refusals name the program, not the path it was started by
    for (int c; (c = getopt_long(argc, argv, "h", is_latency ? latency_options : mountain_options,
                                 nullptr)) != -1;) {
        switch (c) {
        case min_option:
            min_size = size_option(program, "--min", optarg, 1024, largest_size);
            break;
        case max_option:
            max_size = size_option(program, "--max", optarg, 1024, largest_size);
            break;
        case stride_option:
            stride = size_option(program, "--stride", optarg, 8, 1 << 20);
            break;
        case max_stride_option:
            max_stride = number_option(program, "--max-stride", optarg, 1, 1024);
            break;
        case order_option:
            if (strcmp(optarg, "random") && strcmp(optarg, "sequential"))
                bad_value(program, "--order", optarg, _("random or sequential"));
            random_order = !strcmp(optarg, "random");
            break;
        case csv_option:
            csv = true;
            break;
        case 'h':
            fputs(_(usage_text), stdout);
            return 0;
        default:
            bad_option(program, argv, is_latency ? latency_options : mountain_options);
        }
    }
    if (optind < argc) extra_argument(program, argv[optind]);
    // The buffer is touched whole before timing: it must fit in memory with room to spare.
    long long memory = (long long)sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGESIZE);
    if (memory > 0 && max_size > memory / 2)
        bad_value(program, "--max", size_text(max_size).c_str(),
                  _("at most half of this machine's memory"));
    if (min_size > max_size)
        bad_value(program, "--min", size_text(min_size).c_str(), _("at most --max"));
    if (is_latency && (stride % 8 != 0 || min_size < 2 * stride))
        bad_value(program, "--stride", std::to_string(stride).c_str(),
                  _("a multiple of 8, at most half of --min"));
    return is_latency ? latency() : mountain();
}
