// Writes a page reference string in the format of "4_big.in" to standard output:
// the block count, the references, then 0. The same options always give the same file.
//
// A drifting working set: each reference falls, with probability --locality, inside a
// window of --window pages that moves one page on every --drift references; otherwise it
// is uniform over all --pages pages. --locality 0 gives a uniform string, and --cycle
// gives the worst case for LRU, pages 1 to --pages over and over.
#include "../common/common.h"
#include "../paging/io.h"

#include <cstdint>
#include <cstdio>
#include <getopt.h>

static void print_usage(FILE *to) {
    fprintf(to,
            "usage: gen_refs [--refs N] [--pages N] [--blocks N] [--window N] [--drift N]\n"
            "                [--locality P] [--seed N] [--cycle]\n"
            "  defaults: --refs %d --pages 4096 --blocks 64 --window 48 --drift 200\n"
            "            --locality 0.9 --seed 1\n",
            maxn - 1);
}

static long long number_of(const char *option, const char *text, long long low, long long high) {
    long long value;
    if (!option_number(text, low, high, value)) {
        char range[64];
        snprintf(range, sizeof range, "an integer from %lld to %lld", low, high);
        bad_value("gen_refs", option, text, range);
    }
    return value;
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
    check_stdout_at_exit("write error: ");
    long long refs = maxn - 1, pages = 4096, blocks = 64, window = 48, drift = 200, seed = 1;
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
            refs = number_of("--refs", optarg, 0, maxn - 1);
            break;
        case 'p':
            pages = number_of("--pages", optarg, 1, most);
            break;
        case 'b':
            blocks = number_of("--blocks", optarg, 1, most);
            break;
        case 'w':
            window = number_of("--window", optarg, 1, most);
            break;
        case 'd':
            drift = number_of("--drift", optarg, 1, most);
            break;
        case 's':
            seed = number_of("--seed", optarg, 0, INT64_MAX);
            break;
        case 'l':
            if (!option_fraction(optarg, locality))
                bad_value("gen_refs", "--locality", optarg, "a number from 0 to 1");
            break;
        case 'c':
            cycle = true;
            break;
        case 'h':
            print_usage(stdout);
            return 0;
        default: // getopt_long has named the option
            fputs("Try 'gen_refs --help' for more information.\n", stderr);
            return 2;
        }
    }
    if (optind < argc) {
        fprintf(stderr, "gen_refs: unexpected argument '%s'\n", shown(argv[optind]).c_str());
        print_usage(stderr);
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
