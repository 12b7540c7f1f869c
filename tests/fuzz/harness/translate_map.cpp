// translate_sim's readers: the map of pages (--map) and, with TRANSLATE_READS_ADDRESSES,
// the list of addresses (-a), the other fixed. What they read is then placed and walked,
// in 16-bit addresses of two levels of 2 bits and 4 KiB pages, 8 frames, through a TLB of
// two entries, and every walk checked: the entries read as many as its level says, a
// frame only without a fault and within memory, a page mapped in the map found mapped.
// The map's reader is linked as translate_sim links it, returning its refusal; the list's
// is the program's own, compiled in.
#include "harness.h"

#define main translate_sim_main
#include "../../../memory/translate_sim.cpp"
#undef main

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    options o;
    o.shape.va_bits = 16;
    o.shape.offset_bits = 12;
    o.shape.pa_bits = 15;
    o.shape.split = {2, 2};
    page_tables t;
    t.shape = o.shape;
#if defined(TRANSLATE_READS_ADDRESSES)
    std::string text = input_as_argument(data, size);
    o.list = text.c_str();
    for (auto [vpn, frame] : {std::pair{0, 3}, {5, 7}, {6, 7}}) map_page(t, vpn, frame);
#else
    FILE *file = fmemopen((void *)data, size, "r");
    if (!file) return 0;
    std::string refusal = read_map(file, "input", t);
    fclose(file);
    if (!refusal.empty()) return 0;
    o.list = "0,0x1000,0x2abc,0x5010,0xffff,0x7000,0x5000,0x0";
#endif
    if (!read_addresses(o, t).empty() || !place_tables(t, o.addresses).empty()) return 0;
    tlb cache;
    cache.capacity = 2;
    for (uint64_t address : o.addresses) {
        walk w = translate(t, cache, address);
        const bool mapped = std::binary_search(t.mapped.begin(), t.mapped.end(), w.vpn) ||
                            std::find(t.mapped.begin(), t.mapped.end(), w.vpn) != t.mapped.end();
        if (mapped == (w.fault_level != 0)) __builtin_trap();
        if (w.fault_level && (w.frame >= 0 || w.levels_read != w.fault_level)) __builtin_trap();
        if (!w.fault_level && (w.frame >= t.shape.frames() || w.references != w.levels_read + 1))
            __builtin_trap();
        if (!w.tlb_hit && !w.fault_level && w.levels_read != 2) __builtin_trap();
    }
    return 0;
}
