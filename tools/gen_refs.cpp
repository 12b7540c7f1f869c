// Writes a page reference string in the format of "4_big.in" to standard output:
// the block count, the references, then 0. The same options always give the same file.
//
// A drifting working set: each reference falls, with probability --locality, inside a
// window of --window pages that moves one page on every --drift references; otherwise it
// is uniform over all --pages pages. --locality 0 gives a uniform string, and --cycle
// gives the worst case for LRU, pages 1 to --pages over and over.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static void usage() {
    fputs("usage: gen_refs [--refs N] [--pages N] [--blocks N] [--window N] [--drift N]\n"
          "                [--locality P] [--seed N] [--cycle]\n"
          "  defaults: --refs 114513 --pages 4096 --blocks 64 --window 48 --drift 200\n"
          "            --locality 0.9 --seed 1\n",
          stderr);
    exit(2);
}

static long long option_number(const char *text, long long low, long long high) {
    char *end;
    long long value = strtoll(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < low || value > high) usage();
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
    long long refs = 114513, pages = 4096, blocks = 64, window = 48, drift = 200, seed = 1;
    double locality = 0.9;
    bool cycle = false;
    for (int i = 1; i < argc; i++) {
        const char *name = argv[i];
        if (strcmp(name, "--cycle") == 0) {
            cycle = true;
            continue;
        }
        if (i + 1 == argc) usage();
        const char *value = argv[++i];
        if (strcmp(name, "--refs") == 0)
            refs = option_number(value, 0, 114513);
        else if (strcmp(name, "--pages") == 0)
            pages = option_number(value, 1, 2147483647);
        else if (strcmp(name, "--blocks") == 0)
            blocks = option_number(value, 1, 2147483647);
        else if (strcmp(name, "--window") == 0)
            window = option_number(value, 1, 2147483647);
        else if (strcmp(name, "--drift") == 0)
            drift = option_number(value, 1, 2147483647);
        else if (strcmp(name, "--seed") == 0)
            seed = option_number(value, 0, INT64_MAX);
        else if (strcmp(name, "--locality") == 0) {
            char *end;
            locality = strtod(value, &end);
            if (*end != '\0' || !(locality >= 0 && locality <= 1)) usage();
        } else
            usage();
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
