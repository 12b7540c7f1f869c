// The levels of the memory hierarchy, measured: the time of one dependent load as the
// working set grows (a step at each cache size and at the reach of the translation
// buffer), read throughput over working-set size and stride (the memory mountain), and
// the translation buffer's reach: a load per page, with small pages and with huge ones.
//   mem_hierarchy latency [--min SIZE] [--max SIZE] [--stride BYTES]
//                         [--order random|sequential] [--csv]
//   mem_hierarchy mountain [--min SIZE] [--max SIZE] [--max-stride N] [--csv]
//   mem_hierarchy tlb [--max SIZE] [--csv]
#include "../common/errors.h"
#include "../common/options.h"
#include "../common/start.h"

#include "chase.h"
#include "steps.h"

#include <algorithm>
#include <cerrno>
#include <cpuid.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <getopt.h>
#include <linux/perf_event.h>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

const int repetitions = 5;                // each figure is the median of these
const double shortest_run = 0.010;        // seconds: long enough to swamp the clock's resolution
const long long largest_size = 1LL << 40; // 1 TB: any size beyond is surely mistyped

// Sizes and stride are in bytes, but max_stride counts 8-byte elements. The defaults of min_size
// and max_size depend on the command, so main sets them before it reads the options.
static long long min_size, max_size, stride = 64, max_stride = 16;
static bool random_order = true, csv = false;
// Being volatile, it must really be written, so the compiler cannot drop a loop whose result ends
// here.
static volatile uint64_t sink; // where every measured loop leaves its result

static const char usage_text[] =
    N_("usage: mem_hierarchy latency [--min SIZE] [--max SIZE] [--stride BYTES]\n"
       "                             [--order random|sequential] [--csv]\n"
       "       mem_hierarchy mountain [--min SIZE] [--max SIZE] [--max-stride N]\n"
       "                             [--csv]\n"
       "       mem_hierarchy tlb [--max SIZE] [--csv]\n"
       "latency: nanoseconds per dependent load, chasing pointers one every --stride\n"
       "  bytes (default 64) through working sets from --min (4K) to --max (256M),\n"
       "  doubling, with one more point between each doubling; --order random (default)\n"
       "  visits the slots in one random cycle, sequential in address order.\n"
       "mountain: read throughput (MB/s) summing 8-byte elements with strides 1 to\n"
       "  --max-stride (default 16) over working sets from --min (16K) to --max (128M),\n"
       "  doubling.\n"
       "tlb: nanoseconds per load, one load per 4K page in a random order of pages (the\n"
       "  line within each page varied), over 1 page to --max (256M) of pages, on one\n"
       "  CPU, with 4K pages and again with huge pages where the kernel gives them; the\n"
       "  steps of the curve beside the TLBs' entries that the processor gives (cpuid).\n"
       "--stride is a multiple of 8, at most half of --min (--min 8K for --stride 4096).\n"
       "SIZE takes a K, M or G suffix (powers of 1024). --csv prints only CSV.\n"
       "mem_hierarchy -h, --help: this help; mem_hierarchy --version: the kit's version.\n");

const char program[] = "mem_hierarchy";

// Seconds on the monotonic clock, which setting the time of day does not move, so a difference of
// two readings is never negative.
static double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

// Runs `pass(count)` with a count that makes it last at least `shortest_run`, then
// `repetitions` times more; returns the median of seconds per unit of count.
template <class Pass> static double median_time(Pass pass, long long count) {
    // Finds the count by doubling: if one unit takes 3 ms, the tries last 3, 6 and 12 ms and the
    // count stays at 4. It must start above zero, since zero doubled would never end the loop.
    // These tries also warm the caches for the timed runs.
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
    // Of five sorted figures this is the third, so one or two runs slowed by other work do not
    // shift the result to theirs.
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

// The first line of a file without its newline, cut at 255 characters; empty if the file cannot be
// opened or has nothing in it. data_caches() takes an empty answer as "not there".
static std::string first_line(const std::string &path) {
    FILE *file = fopen(path.c_str(), "re");
    if (!file) return "";
    char line[256] = "";
    if (!fgets(line, sizeof line, file)) line[0] = '\0';
    fclose(file);
    // Without a newline strcspn gives the length of the text, so the line stays whole.
    line[strcspn(line, "\n")] = '\0';
    return line;
}

// The data caches one core sees, from /sys (which gives the L3 of one core's complex,
// where sysconf may give the whole processor's), or from sysconf where /sys says nothing.
static std::vector<cache_level> data_caches() {
    std::vector<cache_level> levels;
    // Stops at the first index that has no level. The entries keep the order in which they are
    // found, and latency() depends on it when it takes the first cache that is large enough.
    for (int index = 0; index < 8; index++) {
        std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        std::string level = first_line(dir + "level"), type = first_line(dir + "type"),
                    size = first_line(dir + "size");
        if (level.empty()) break;
        if (type == "Instruction" || size.empty()) continue;
        // atoll stops at the suffix, which is applied next: "32K" gives 32, then 32 << 10 = 32768.
        // size is not empty here, so back() is valid.
        long long bytes = atoll(size.c_str());
        if (size.back() == 'K') bytes <<= 10;
        if (size.back() == 'M') bytes <<= 20;
        // Level "1" of type "Data" becomes "L1d"; level "2" of a cache shared by code and data
        // becomes "L2".
        std::string name = level.insert(0, 1, 'L');
        if (type == "Data") name += 'd';
        levels.push_back({name, bytes});
    }
    if (levels.empty()) {
        const std::pair<const char *, int> asked[] = {{"L1d", _SC_LEVEL1_DCACHE_SIZE},
                                                      {"L2", _SC_LEVEL2_CACHE_SIZE},
                                                      {"L3", _SC_LEVEL3_CACHE_SIZE}};
        // A level that sysconf does not know gives 0 or -1 and is left out, so the list can still
        // end up empty.
        for (auto [name, key] : asked)
            if (long size = sysconf(key); size > 0) levels.push_back({name, size});
    }
    return levels;
}

static std::string processor_name() {
    FILE *file = fopen("/proc/cpuinfo", "re");
    char line[512];
    // Stays as the answer when the file cannot be opened or has no "model name" line, which not
    // every architecture writes.
    std::string name = _("unknown processor");
    while (file && fgets(line, sizeof line, file))
        if (const char *colon = strchr(line, ':'); strncmp(line, "model name", 10) == 0 && colon) {
            name = colon + 1 + strspn(colon + 1, " \t");
            // If the value is all blanks, find_last_not_of returns npos; npos + 1 is 0, and the
            // whole name is erased.
            name.erase(name.find_last_not_of(" \n") + 1);
            break;
        }
    if (file) fclose(file);
    return name;
}

// Uses a larger unit only where it divides exactly, so no digit is lost: 6144 is "6K", 1536 stays
// "1536", and one and a half megabytes is "1536K".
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
    // latency() has checked that the largest count fits 32 bits, and main that there are at least
    // two slots. 4096 bytes at stride 64 make 64 slots.
    uint32_t slots = (uint32_t)(size / stride);
    // The seed includes the size, so each working set has its own order, and the same one in every
    // run.
    std::vector<uint32_t> next = build_cycle(slots, random_order, 0x5eed + (uint64_t)size);
    // The cycle is stored in the buffer itself, as an address at the start of each slot, so that
    // the timed loop touches nothing but the working set. The index is widened before it is
    // multiplied: slot 67108864 at stride 64 lies 4 GB in, past 32 bits.
    for (uint32_t i = 0; i < slots; i++)
        *(char **)(buffer + (size_t)i * stride) = buffer + (size_t)next[i] * stride;
    // Kept outside the pass and captured by reference, so each pass goes on where the last one
    // stopped. Starting again at slot 0 would let a short pass over a large set meet only slots
    // that are already cached.
    char *p = buffer;
    // Each load's address is the value of the one before: no two can overlap.
    auto pass = [&](long long loads) {
        // Eight loads a turn spread the cost of the loop itself. The count is rounded up to a
        // multiple of 8; the timed counts, 16384 and its doublings, are multiples already, so the
        // division by count stays exact.
        for (long long k = 0; k < loads; k += 8) {
            p = *(char **)p, p = *(char **)p, p = *(char **)p, p = *(char **)p;
            p = *(char **)p, p = *(char **)p, p = *(char **)p, p = *(char **)p;
        }
        sink = (uint64_t)(uintptr_t)p;
    };
    pass(slots); // once round the cycle before anything is timed
    // At 1 ns a load, 16384 loads take about 16 microseconds, and median_time() doubles the count
    // ten times to pass 10 ms. The factor turns seconds into nanoseconds.
    return median_time(pass, 1 << 14) * 1e9;
}

static int latency() {
    // Slot numbers are 32-bit, and the cast in chase_ns() would cut a larger count. At stride 64 a
    // --max of 256G is the first power of two refused: it makes 2^32 slots, one more than the
    // limit.
    if (max_size / stride > UINT32_MAX)
        bad_value(program, "--max", size_text(max_size).c_str(),
                  _("too many slots for this --stride"));
    std::vector<long long> sizes;
    // From 4096 the points are 4096, 6144, 8192, 12288 and so on. A point between is cut to whole
    // strides: at stride 1000, 6144 becomes 6000. max_size is measured only if a point falls on
    // it: with --max 10K the last is 8192.
    for (long long size = min_size; size <= max_size; size *= 2) {
        sizes.push_back(size);
        long long between = size + size / 2;
        between -= between % stride;
        if (between > size && between <= max_size) sizes.push_back(between);
    }
    // Done before any output, so a failed mapping leaves no half-printed table.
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
        // A label from the sizes alone, not from the measured time: 48K with an L1d of 32K and an
        // L2 of 512K is marked "L2". What fits no listed cache keeps "memory".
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
    // The reads are rounded up because element 0 is always read: 2048 elements at stride 3 take
    // 683 reads, at indexes 0 to 2046.
    long long count = size / 8, reads = (count + step - 1) / step;
    // Four sums, so that the additions do not wait for each other, only for memory.
    auto pass = [&](long long passes) {
        // Unsigned, so that the sums may wrap without undefined behaviour; their value is of no
        // interest.
        uint64_t a = 0, b = 0, c = 0, d = 0;
        for (long long n = 0; n < passes; n++) {
            long long i = 0;
            // The condition tests the farthest of the four elements, so none lies past the end.
            // For 2048 elements at stride 3 this makes 170 rounds, 680 reads, and leaves 3 for the
            // loop below.
            for (; i + 3 * step < count; i += 4 * step)
                a += elements[i], b += elements[i + step], c += elements[i + 2 * step],
                    d += elements[i + 3 * step];
            for (; i < count; i += step) a += elements[i];
        }
        sink = a + b + c + d;
    };
    // An untimed pass first, to bring into the caches what they can hold.
    pass(1);
    double seconds_per_pass = median_time(pass, 1);
    // Only the bytes summed count, not the whole cache lines fetched for them, so the rate can
    // fall as the stride grows. MB here is 10^6 bytes, while the sizes are powers of 1024.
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

// ---- The translation buffer's reach ----

// What the processor says of its data TLBs: entries for pages of a size, at a level.
struct tlb_figure {
    int level;         // 1 or 2
    long long page;    // bytes
    long long entries; // 0: none
};

// AMD's leaves 0x80000005 (the first level), 0x80000006 (the second) and 0x80000019 (1G
// pages); Intel's leaf 0x18 (its deterministic parameters), else the descriptors of 0x2.
static std::vector<tlb_figure> cpuid_tlbs() {
    std::vector<tlb_figure> found;
    unsigned a, b, c, d, top = __get_cpuid_max(0, nullptr);
    char vendor[13] = "";
    __cpuid(0, a, b, c, d);
    memcpy(vendor, &b, 4), memcpy(vendor + 4, &d, 4), memcpy(vendor + 8, &c, 4);
    const unsigned extended = __get_cpuid_max(0x80000000, nullptr);
    if (!strcmp(vendor, "AuthenticAMD") || !strcmp(vendor, "HygonGenuine")) {
        if (extended >= 0x80000005) {
            __cpuid(0x80000005, a, b, c, d);
            found.push_back({1, 4096, (b >> 16) & 0xff});
            found.push_back({1, 2 << 20, (a >> 16) & 0xff});
        }
        if (extended >= 0x80000006) {
            __cpuid(0x80000006, a, b, c, d);
            found.push_back({2, 4096, (b >> 16) & 0xfff});
            found.push_back({2, 2 << 20, (a >> 16) & 0xfff});
        }
        if (extended >= 0x80000019) {
            __cpuid(0x80000019, a, b, c, d);
            found.push_back({1, 1 << 30, (a >> 16) & 0xfff});
            found.push_back({2, 1 << 30, (b >> 16) & 0xfff});
        }
    } else if (!strcmp(vendor, "GenuineIntel") && top >= 0x18) {
        __cpuid_count(0x18, 0, a, b, c, d);
        for (unsigned sub = 0, last = a; sub <= last; sub++) {
            __cpuid_count(0x18, sub, a, b, c, d);
            const unsigned type = d & 0x1f, level = (d >> 5) & 7;
            if (type != 1 && type != 3 && type != 4) continue; // data, unified, loads
            const long long entries = (long long)(b >> 16) * c;
            const long long sizes[] = {4096, 2 << 20, 4 << 20, 1 << 30};
            for (int k = 0; k < 4; k++)
                if (b & (1u << k)) found.push_back({(int)level, sizes[k], entries});
        }
    } else if (!strcmp(vendor, "GenuineIntel") && top >= 2) {
        // The descriptors of data and second-level TLBs that processors without 0x18 give.
        static const struct {
            unsigned char descriptor;
            int level;
            long long page, entries;
        } known[] = {{0x03, 1, 4096, 64},     {0x3b, 1, 4096, 64},   {0x5b, 1, 4096, 64},
                     {0x5c, 1, 4096, 128},    {0x5d, 1, 4096, 256},  {0xb3, 1, 4096, 128},
                     {0xb4, 1, 4096, 256},    {0xba, 1, 4096, 64},   {0x5a, 1, 2 << 20, 32},
                     {0x63, 1, 2 << 20, 32},  {0xc0, 1, 4096, 8},    {0xca, 2, 4096, 512},
                     {0xc1, 2, 4096, 1024},   {0xc3, 2, 4096, 1536}, {0xc4, 1, 2 << 20, 32},
                     {0xc3, 2, 2 << 20, 1536}};
        __cpuid(2, a, b, c, d);
        for (unsigned reg : {a, b, c, d}) {
            if (reg & 0x80000000u) continue; // this register holds no descriptors
            for (int k = reg == a ? 1 : 0; k < 4; k++)
                for (const auto &entry : known)
                    if (((reg >> (8 * k)) & 0xff) == entry.descriptor)
                        found.push_back({entry.level, entry.page, entry.entries});
        }
    }
    found.erase(std::remove_if(found.begin(), found.end(),
                               [](const tlb_figure &f) { return f.entries == 0; }),
                found.end());
    return found;
}

// A buffer of `bytes` on a 2 MiB boundary, with 4 KiB pages or, where the kernel gives
// them, huge ones, every page touched; `huge_share` is the part of it that smaps says the
// kernel backs with huge pages.
static char *map_pages(long long bytes, bool huge, double &huge_share) {
    const size_t align = 2 << 20;
    char *memory = (char *)mmap(nullptr, (size_t)bytes + align, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        fprintf(stderr, _("%s: cannot map %lld bytes: %s\n"), program, bytes, reason(errno));
        exit(1);
    }
    char *base = (char *)(((uintptr_t)memory + align - 1) & ~(uintptr_t)(align - 1));
    madvise(base, (size_t)bytes, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    memset(base, 1, (size_t)bytes);
    huge_share = 0;
    FILE *smaps = fopen("/proc/self/smaps", "re");
    char line[512];
    bool inside = false;
    while (smaps && fgets(line, sizeof line, smaps)) {
        unsigned long long from, to;
        long long kib;
        if (sscanf(line, "%llx-%llx ", &from, &to) == 2 && strchr(line, ' ') > strchr(line, '-'))
            inside = from <= (uintptr_t)base && (uintptr_t)base < to;
        else if (inside && sscanf(line, "AnonHugePages: %lld kB", &kib) == 1)
            huge_share = std::min(1.0, (double)kib * 1024 / (double)bytes);
    }
    if (smaps) fclose(smaps);
    return base;
}

// Nanoseconds per load, one load per 4 KiB page of `pages`, in one random cycle of the
// pages; the load's line within its page moves from page to page, so that the lines fall
// in every set of the caches and the caches hold them as long as they can.
static double page_walk_ns(char *base, long long pages, int perf, double &misses_per_load) {
    std::vector<uint32_t> next = build_cycle((uint32_t)pages, true, 0x71b + (uint64_t)pages);
    auto slot = [&](uint32_t page) {
        return base + (size_t)page * 4096 + (size_t)(page * 17 % 64) * 64;
    };
    for (uint32_t i = 0; i < (uint32_t)pages; i++) *(char **)slot(i) = slot(next[i]);
    char *p = slot(0);
    auto pass = [&](long long loads) {
        for (long long k = 0; k < loads; k += 4)
            p = *(char **)p, p = *(char **)p, p = *(char **)p, p = *(char **)p;
        sink = (uint64_t)(uintptr_t)p;
    };
    pass(pages + 4);
    misses_per_load = -1;
    if (perf >= 0) {
        const long long loads = std::max(pages, 1LL << 16);
        uint64_t before = 0, after = 0;
        if (read(perf, &before, sizeof before) == sizeof before) {
            pass(loads);
            if (read(perf, &after, sizeof after) == sizeof after)
                misses_per_load = (double)(after - before) / (double)loads;
        }
    }
    return median_time(pass, 1 << 12) * 1e9;
}

// A counter of the data TLB's misses on reads, where the kernel lets one be opened.
static int open_dtlb_counter(std::string &why_not) {
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HW_CACHE;
    attr.config = PERF_COUNT_HW_CACHE_DTLB | (PERF_COUNT_HW_CACHE_OP_READ << 8) |
                  (PERF_COUNT_HW_CACHE_RESULT_MISS << 16);
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    int fd = (int)syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
    if (fd < 0) why_not = reason(errno);
    return fd;
}

static std::string tlb_name(const tlb_figure &f) {
    return formatted(_("the L%d dTLB's %lld entries for %s pages"), f.level, f.entries,
                     size_text(f.page).c_str());
}

// What a step at `pages` pages of 4 KiB is taken for: a TLB of 4K pages whose entries are
// within a factor of two of them, else a cache whose size is within a factor of two of
// the lines the walk touches (one a page).
static std::string step_cause(long long pages, long long page_size,
                              const std::vector<tlb_figure> &tlbs,
                              const std::vector<cache_level> &caches) {
    // With huge pages, the figures of 4K pages too: a virtual machine's host that backs its
    // memory with 4K pages makes the TLB hold a huge page of the guest as 4K pieces.
    for (const tlb_figure &f : tlbs) {
        const long long reach = f.entries * f.page / 4096; // in pages of 4 KiB
        if ((f.page == page_size || f.page == 4096) && reach <= 2 * pages && pages <= 2 * reach)
            return tlb_name(f);
    }
    const long long lines = pages * 64;
    for (const cache_level &cache : caches)
        if (cache.size <= 2 * lines && lines <= 2 * cache.size)
            return formatted(_("a cache's: %s (%s), a line of each page"), cache.name.c_str(),
                             size_text(cache.size).c_str());
    return _("near no TLB or cache figure");
}

static int tlb() {
    std::string pinned = _("not pinned to one CPU");
    if (int cpu = sched_getcpu(); cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0)
            pinned = formatted(_("pinned to CPU %d"), cpu);
    }
    std::vector<long long> counts;
    for (long long pages = 1; pages * 4096 <= max_size; pages *= 2) {
        counts.push_back(pages);
        if (pages >= 2 && (pages + pages / 2) * 4096 <= max_size)
            counts.push_back(pages + pages / 2);
    }
    std::vector<tlb_figure> tlbs = cpuid_tlbs();
    std::vector<cache_level> caches = data_caches();
    std::string why_no_counter;
    int perf = open_dtlb_counter(why_no_counter);
    std::vector<double> small(counts.size()), huge(counts.size()), misses(counts.size());
    double huge_share = 0, unused = 0, ignored;
    char *base = map_pages(max_size, false, unused);
    if (!csv) {
        print_header(_("tlb: one load per 4K page, in a random order of pages, the line in each "
                       "varied"),
                     caches);
        printf("%s\n", pinned.c_str());
        printf("%s", tlbs.empty() ? _("data TLBs (cpuid): not known\n")
                                  : _("data TLBs (cpuid), entries by page size:\n"));
        for (int level = 1; level <= 2; level++) {
            std::string known;
            for (const tlb_figure &f : tlbs)
                if (f.level == level)
                    known.append(known.empty() ? "" : ", ")
                        .append(size_text(f.page))
                        .append(" ")
                        .append(std::to_string(f.entries));
            if (!known.empty()) printf("  L%d: %s\n", level, known.c_str());
        }
        if (perf >= 0)
            printf(_("performance counters: the dTLB's read misses per load counted beside\n"));
        else
            printf(_("performance counters: none here (perf_event_open: %s)\n"),
                   why_no_counter.c_str());
        fflush(stdout);
    }
    for (size_t k = 0; k < counts.size(); k++)
        small[k] = page_walk_ns(base, counts[k], perf, misses[k]);
    munmap(base, (size_t)max_size);
    base = map_pages(max_size, true, huge_share);
    for (size_t k = 0; k < counts.size(); k++) huge[k] = page_walk_ns(base, counts[k], -1, ignored);
    const long long huge_page = huge_share >= 0.9 ? 2 << 20 : 4096;
    if (csv) {
        printf("pages,bytes,page_size,ns_per_load\n");
        for (size_t k = 0; k < counts.size(); k++)
            printf("%lld,%lld,4096,%.3f\n", counts[k], counts[k] * 4096, small[k]);
        for (size_t k = 0; k < counts.size(); k++)
            printf("%lld,%lld,%lld,%.3f\n", counts[k], counts[k] * 4096, huge_page, huge[k]);
        return 0;
    }
    printf(_("huge pages: the kernel gave 2M pages for %.0f%% of the buffer (smaps)\n"),
           huge_share * 100);
    if (huge_share < 0.9) printf(_("  so that the second curve is of 4K pages too\n"));
    printf("\n");
    printf("%s  %s  %s  %s  %s%s\n", right_in(_("pages"), 8).c_str(),
           right_in(_("bytes"), 6).c_str(), right_in(_("ns/load 4K"), 11).c_str(),
           right_in(_("ns/load huge"), 12).c_str(), right_in(_("ratio"), 6).c_str(),
           perf >= 0 ? formatted("  %s", _("misses/load")).c_str() : "");
    for (size_t k = 0; k < counts.size(); k++) {
        printf("%8lld  %6s  %11.2f  %12.2f  %6.2f", counts[k], size_text(counts[k] * 4096).c_str(),
               small[k], huge[k], small[k] / huge[k]);
        if (perf >= 0) printf("  %11.3f", misses[k]);
        printf("\n");
    }
    for (int run = 0; run < 2; run++) {
        const std::vector<double> &ns = run == 0 ? small : huge;
        const long long page_size = run == 0 ? 4096 : huge_page;
        printf(run == 0 ? _("\nsteps with 4K pages:\n") : _("steps with huge pages:\n"));
        std::vector<size_t> steps = find_steps(ns);
        if (steps.empty()) printf(_("  none\n"));
        for (size_t at : steps)
            printf(_("  up after %lld pages (%s): %s\n"), counts[at - 1],
                   size_text(counts[at - 1] * 4096).c_str(),
                   step_cause(counts[at - 1], page_size, tlbs, caches).c_str());
    }
    // Huge pages beyond the second level's reach: twice as fast, somewhere, or why not.
    long long second = 0;
    for (const tlb_figure &f : tlbs)
        if (f.page == 4096) second = std::max(second, f.entries);
    const long long from = second ? 2 * second : 4096; // in pages
    size_t best = counts.size();
    for (size_t k = 0; k < counts.size(); k++)
        if (counts[k] >= from &&
            (best == counts.size() || small[k] / huge[k] > small[best] / huge[best]))
            best = k;
    if (best == counts.size()) {
        printf(_("huge pages: no point from %s on: give a larger --max\n"),
               size_text(from * 4096).c_str());
        return 0;
    }
    printf(_("huge pages, from %s on: at best %.1f times as fast as 4K pages (at %s)\n"),
           size_text(from * 4096).c_str(), small[best] / huge[best],
           size_text(counts[best] * 4096).c_str());
    if (small[best] / huge[best] < 2)
        printf("%s", huge_page == 4096
                         ? _("  not twice: the kernel gave no huge pages\n")
                         : _("  not twice: a virtual machine's host may back its memory with 4K "
                             "pages\n"));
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
    if (command != "latency" && command != "mountain" && command != "tlb") {
        if (command.empty()) usage_error(program, _("missing command (latency, mountain or tlb)"));
        usage_error(program, formatted(_("unknown command '%s' (latency, mountain or tlb)"),
                                       shown(command).c_str()));
    }
    const bool is_latency = command == "latency", is_tlb = command == "tlb";
    min_size = is_latency ? 4 << 10 : is_tlb ? 4 << 10 : 16 << 10;
    max_size = is_latency || is_tlb ? 256 << 20 : 128 << 20;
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
    static const option tlb_options[] = {{"max", required_argument, nullptr, max_option},
                                         {"csv", no_argument, nullptr, csv_option},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    const option *options = is_latency ? latency_options : is_tlb ? tlb_options : mountain_options;
    optind = 2;
    opterr = 0; // its refusals name the program, not the path it was started by
    for (int c; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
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
            bad_option(program, argv, options);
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
    if (is_tlb && (max_size < 8192 || max_size / 4096 > UINT32_MAX))
        bad_value(program, "--max", size_text(max_size).c_str(), _("from 8K, two pages"));
    return is_latency ? latency() : is_tlb ? tlb() : mountain();
}
