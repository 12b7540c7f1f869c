// The pointer chase of mem_hierarchy: the order in which the slots of a buffer are visited.
#pragma once

#include "../common/random.h"

#include <cstdint>
#include <utility>
#include <vector>

// The successor of every slot: one cycle through all `slots`, either in address order or,
// with `random`, in an order no prefetcher can guess (the same for the same seed on every
// machine) (Sattolo's shuffle, which makes a
// single cycle where the plain Fisher-Yates shuffle would make several).
inline std::vector<uint32_t> build_cycle(uint32_t slots, bool random, uint64_t seed) {
    std::vector<uint32_t> next(slots);
    for (uint32_t i = 0; i < slots; i++) next[i] = (i + 1) % slots;
    if (!random) return next;
    for (uint32_t i = 0; i < slots; i++) next[i] = i;
    for (uint32_t i = slots; i-- > 1;) {
        // j uniform in [0, i): never i itself, which is what keeps the cycle whole.
        uint32_t j = (uint32_t)(((unsigned __int128)next_random(seed) * i) >> 64);
        std::swap(next[i], next[j]);
    }
    return next;
}
