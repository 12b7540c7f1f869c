// Writes a page reference string in the format of "4_big.in" to standard output:
// the block count, the references, then 0. The same options always give the same file.
//
// A drifting working set: each reference falls, with probability --locality, inside a
// window of --window pages that moves one page on every --drift references; otherwise it
// is uniform over all --pages pages. --locality 0 gives a uniform string, and --cycle
// gives the worst case for LRU, pages 1 to --pages over and over.
#include "../common/errors.h"
#include "../common/options.h"
#include "../common/random.h"
#include "../common/start.h"
#include "../paging/io.h"

#include <cstdint>
#include <cstdio>
#include <getopt.h>

const char program[] = "gen_refs";

static std::string usage_text() {
    return formatted(
        _("usage: gen_refs [--refs N] [--pages N] [--blocks N] [--window N] [--drift N]\n"
          "                [--locality P] [--seed N] [--cycle]\n"
          "  defaults: --refs %d --pages 4096 --blocks 64 --window 48 --drift 200\n"
          "            --locality 0.9 --seed 1\n"
          "  -h, --help   this help;  --version   the kit's version\n"),

        maxn - 1);
}

int main(int argc, char **argv) {
    start_program(program, english, true);
    long long refs = maxn - 1, pages = 4096, blocks = 64, window = 48, drift = 200;
    uint64_t seed = 1;
    double locality = 0.9;
    bool cycle = false;
    static const option options[] = {{"refs", required_argument, nullptr, 'r'},
                                     {"pages", required_argument, nullptr, 'p'},
                                     {"blocks", required_argument, nullptr, 'b'},
                                     {"window", required_argument, nullptr, 'w'},
                                     {"drift", required_argument, nullptr, 'd'},
                                     {"locality", required_argument, nullptr, 'l'},
                                     {"seed", required_argument, nullptr, 's'},
                                     {"cycle", no_argument, nullptr, 'c'},
                                     {"version", no_argument, nullptr, version_option},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    const long long most = 2147483647;
    opterr = 0; // its refusals name the program, not the path it was started by
    for (int c; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
        switch (c) {
        case 'r':
            refs = number_option(program, "--refs", optarg, 0, maxn - 1);
            break;
        case 'p':
            pages = number_option(program, "--pages", optarg, 1, most);
            break;
        case 'b':
            blocks = number_option(program, "--blocks", optarg, 1, most);
            break;
        case 'w':
            window = number_option(program, "--window", optarg, 1, most);
            break;
        case 'd':
            drift = number_option(program, "--drift", optarg, 1, most);
            break;
        case 's':
            if (!option_seed(optarg, seed))
                bad_value(program, "--seed", optarg, _(_("a number from 0 to 2^64 - 1")));
            break;
        case 'l':
            if (!option_fraction(optarg, locality))
                bad_value(program, "--locality", optarg, _(_("a number from 0 to 1")));
            break;
        case 'c':
            cycle = true;
            break;
        default:
            common_option(c, program, argv, options, usage_text().c_str());
        }
    }
    if (optind < argc) extra_argument(program, argv[optind]);
    if (window > pages) window = pages;
    uint64_t state = seed; // the file is the same on every platform

    printf("%lld\n", blocks);
    long long base = 0; // the window covers pages base+1 .. base+window, wrapping at pages
    for (long long i = 0; i < refs; i++) {
        long long page;
        if (cycle) {
            page = i % pages + 1;
        } else {
            if (i > 0 && i % drift == 0) base = (base + 1) % pages;
            bool inside = random_fraction(state) < locality;
            if (inside)
                page = (base + (long long)(next_random(state) % window)) % pages + 1;
            else
                page = (long long)(next_random(state) % pages) + 1;
        }
        printf("%lld%c", page, i % 16 == 15 ? '\n' : ' ');
    }
    printf("0\n");
    return 0;
}
