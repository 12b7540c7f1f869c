// alloc_sim's readers of requests (-r's list, or with ALLOC_READS_PLAIN a file as --plain
// reads it), and where the list is short enough to run at once, every policy run on it in
// a memory of 256 units, the low 24 the system's, with every step checked as memory is
// defined: the free blocks in address order, apart, inside memory and clear of the
// system's part; the fits' free blocks never side by side (a free merges) and the buddy
// system's each a power of two at a multiple of its size; and the units free, given and
// held by the system adding up to the memory. The readers are linked as alloc_sim links
// them: they return their refusal.
#include "../../../memory/allocation.h"

#include <cstdint>
#include <string>

using namespace allocation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    request_list list;
    settings given;
    given.size = 256;
    given.os = 24;
    given.take_high = size % 2;
    given.compact = size % 3 == 0;
    list.largest = given.size - given.os;
#if defined(ALLOC_READS_PLAIN)
    FILE *file = fmemopen((void *)data, size, "r");
    if (!file) return 0;
    std::string refusal = read_request_file(file, "input", list);
    fclose(file);
#else
    std::string text((const char *)data, size); // as a shell passes it: up to a NUL byte
    std::string refusal = read_request_list(text.substr(0, text.find('\0')).c_str(), list);
#endif
    if (!refusal.empty() || list.items.size() > 2000) return 0;
    for (int p = 0; p < policy_count; p++) {
        if (p == buddy && given.compact) continue; // refused
        memory m = empty_memory((policy)p, given);
        const long long system = p == buddy ? buddy_size(given.os, given.min_block) : given.os;
        for (size_t k = 0; k < list.items.size(); k++) {
            apply(m, list.items, k);
            long long end = system, free_units = 0, given_units = 0;
            for (const block &b : m.free) {
                if (b.size <= 0 || b.start < end || b.start + b.size > given.size) __builtin_trap();
                if (p != buddy && b.start == end && end != system) __builtin_trap();
                if (p == buddy && (!is_power_of_two(b.size) || b.start % b.size)) __builtin_trap();
                end = b.start + b.size;
                free_units += b.size;
            }
            for (auto [start, index] : m.live) given_units += m.given_of[index];
            if (free_units + given_units + system != given.size) __builtin_trap();
        }
    }
    return 0;
}
