// The project's one generator, splitmix64: the same numbers on every machine and library,
// unlike std:: distributions, so that a seed names the same script, string or cycle
// everywhere.
#pragma once

#include <cstdint>

inline uint64_t next_random(uint64_t &state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// A number below `bound`, each as likely as the others.
inline uint64_t random_below(uint64_t &state, uint64_t bound) {
    uint64_t limit = UINT64_MAX - UINT64_MAX % bound, r;
    while ((r = next_random(state)) >= limit) continue;
    return r % bound;
}

// A number in [0, 1), from the top 53 bits of a draw.
inline double random_fraction(uint64_t &state) {
    return (double)(next_random(state) >> 11) * 0x1p-53;
}
