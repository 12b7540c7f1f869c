// The pointer chase of mem_hierarchy: the order in which the slots of a buffer are visited.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// splitmix64: the same cycle for the same seed on every machine.
inline uint64_t chase_random(uint64_t &state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// The successor of every slot: one cycle through all `slots`, either in address order or,
// with `random`, in an order no prefetcher can guess (Sattolo's shuffle, which makes a
// single cycle where the plain Fisher-Yates shuffle would make several).
inline std::vector<uint32_t> build_cycle(uint32_t slots, bool random, uint64_t seed) {
    std::vector<uint32_t> next(slots);
    for (uint32_t i = 0; i < slots; i++) next[i] = (i + 1) % slots;
    if (!random) return next;
    for (uint32_t i = 0; i < slots; i++) next[i] = i;
    for (uint32_t i = slots; i-- > 1;) {
        // j uniform in [0, i): never i itself, which is what keeps the cycle whole.
        uint32_t j = (uint32_t)(((unsigned __int128)chase_random(seed) * i) >> 64);
        std::swap(next[i], next[j]);
    }
    return next;
}
