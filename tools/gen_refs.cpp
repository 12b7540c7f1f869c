// Writes a page reference string in the format of "4_big.in" to standard output:
// the block count, the references, then 0. The same options always give the same file.
//
// A drifting working set: each reference falls, with probability --locality, inside a
// window of --window pages that moves one page on every --drift references; otherwise it
// is uniform over all --pages pages. --locality 0 gives a uniform string, and --cycle
// gives the worst case for LRU, pages 1 to --pages over and over.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <unistd.h>

static const char usage_text[] =
    "usage: gen_refs [--refs N] [--pages N] [--blocks N] [--window N] [--drift N]\n"
    "                [--locality P] [--seed N] [--cycle]\n"
    "  defaults: --refs 114513 --pages 4096 --blocks 64 --window 48 --drift 200\n"
    "            --locality 0.9 --seed 1\n";

[[noreturn]] static void bad_value(const char *option, const char *value, const char *range) {
    fprintf(stderr, "gen_refs: invalid value '%s' for --%s (%s)\n", value, option, range);
    fputs("Try 'gen_refs --help' for more information.\n", stderr);
    exit(2);
}

static long long option_number(const char *option, const char *text, long long low,
                               long long high) {
    char *end;
    errno = 0;
    long long value = strtoll(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || value < low || value > high) {
        char range[64];
        snprintf(range, sizeof range, "an integer from %lld to %lld", low, high);
        bad_value(option, text, range);
    }
    return value;
}

// Output that never reached standard output is a failure, not a success.
static void check_stdout() {
    if (fflush(stdout) == 0 && !ferror(stdout)) return;
    fprintf(stderr, "write error: %s\n", strerror(errno));
    _exit(1);
}

// splitmix64: fixed arithmetic, so the file is the same on every platform.
static uint64_t state;
static uint64_t next_random() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

int main(int argc, char **argv) {
    atexit(check_stdout);
    long long refs = 114513, pages = 4096, blocks = 64, window = 48, drift = 200, seed = 1;
    double locality = 0.9;
    bool cycle = false;
    static const option options[] = {
        {"refs", required_argument, nullptr, 'r'},   {"pages", required_argument, nullptr, 'p'},
        {"blocks", required_argument, nullptr, 'b'}, {"window", required_argument, nullptr, 'w'},
        {"drift", required_argument, nullptr, 'd'},  {"locality", required_argument, nullptr, 'l'},
        {"seed", required_argument, nullptr, 's'},   {"cycle", no_argument, nullptr, 'c'},
        {"help", no_argument, nullptr, 'h'},         {nullptr, 0, nullptr, 0}};
    const long long most = 2147483647;
    for (int c; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
        switch (c) {
        case 'r':
            refs = option_number("refs", optarg, 0, 114513);
            break;
        case 'p':
            pages = option_number("pages", optarg, 1, most);
            break;
        case 'b':
            blocks = option_number("blocks", optarg, 1, most);
            break;
        case 'w':
            window = option_number("window", optarg, 1, most);
            break;
        case 'd':
            drift = option_number("drift", optarg, 1, most);
            break;
        case 's':
            seed = option_number("seed", optarg, 0, INT64_MAX);
            break;
        case 'l': {
            char *end;
            locality = strtod(optarg, &end);
            if (*optarg == '\0' || *end != '\0' || !(locality >= 0 && locality <= 1))
                bad_value("locality", optarg, "a number from 0 to 1");
            break;
        }
        case 'c':
            cycle = true;
            break;
        case 'h':
            fputs(usage_text, stdout);
            return 0;
        default: // getopt_long has named the option
            fputs(usage_text, stderr);
            return 2;
        }
    }
    if (optind < argc) {
        fprintf(stderr, "gen_refs: unexpected argument '%s'\n%s", argv[optind], usage_text);
        return 2;
    }
    if (window > pages) window = pages;
    state = (uint64_t)seed;

    printf("%lld\n", blocks);
    long long base = 0; // the window covers pages base+1 .. base+window, wrapping at pages
    for (long long i = 0; i < refs; i++) {
        long long page;
        if (cycle) {
            page = i % pages + 1;
        } else {
            if (i > 0 && i % drift == 0) base = (base + 1) % pages;
            bool inside = (double)(next_random() >> 11) / 9007199254740992.0 < locality;
            if (inside)
                page = (base + (long long)(next_random() % window)) % pages + 1;
            else
                page = (long long)(next_random() % pages) + 1;
        }
        printf("%lld%c", page, i % 16 == 15 ? '\n' : ' ');
    }
    printf("0\n");
    return 0;
}
