// Address translation: a layout of virtual and physical addresses, page tables of one or
// more levels drawn from a seed or read from a map of pages, the tables placed in frames
// of their own, and the walk of one address through a TLB and the tables, each entry read
// counted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace translation {

const int max_levels = 8;
const long long max_addresses = 1000000;
const long long max_drawn_entries = 1LL << 22; // entries a seed draws, at every level
const long long max_tlb = 4096;

struct layout {
    int va_bits = 32, offset_bits = 12, pa_bits = 32, pte_bytes = 4;
    std::vector<int> split; // each level's index bits, the top first
    int vpn_bits() const { return va_bits - offset_bits; }
    long long page_size() const { return 1LL << offset_bits; }
    long long frames() const { return 1LL << (pa_bits - offset_bits); }
    int levels() const { return (int)split.size(); }
};

// `bits` in `levels` parts as even as they go, the top ones a bit more where they do not
// divide; and the levels that keep every table within a page.
std::vector<int> split_evenly(int bits, int levels);
int levels_within_a_page(const layout &shape);

// One table: its level (1 the top), its first frame once placed, and its valid entries:
// the next table's index (upper levels) or the page's frame (the last level).
struct table {
    int level = 1;
    long long frame = -1;
    std::unordered_map<uint64_t, long long> entries;
};

struct page_tables {
    layout shape;
    std::vector<table> tables = {table{}}; // [0] is the top
    std::set<long long> page_frames;       // frames that pages are mapped to
    std::vector<uint64_t> mapped;          // the pages mapped, ascending once read
    std::set<long long> table_frames;      // frames that tables take
};

// A number as -a and --map read it: hex after 0x (or 0X), else decimal; false for none.
bool read_number(const std::string &text, uint64_t &value);

// Page `vpn` mapped to `frame`; why it is refused, or "".
std::string map_page(page_tables &t, uint64_t vpn, long long frame);
// A line `VPN FRAME` per mapped page, # comments and blank lines passed over.
std::string read_map(FILE *file, const std::string &name, page_tables &t);
// Every entry at every level valid with `used` percent, a page's frame drawn without
// repeats: a table below the top only where a page is mapped under it.
std::string draw_tables(page_tables &t, uint64_t seed, long long used);
// The tables' frames, the lowest that no page takes, each table as many as it fills, in
// the order the walks of `addresses` first need them (the top first).
std::string place_tables(page_tables &t, const std::vector<uint64_t> &addresses);

// The tables of each level that exist, and that could.
std::vector<long long> tables_per_level(const page_tables &t);

enum class tlb_policy { lru, fifo, random };
extern const char *const tlb_policy_names[3];

struct tlb {
    long long capacity = 0; // 0: no TLB
    tlb_policy policy = tlb_policy::lru;
    uint64_t state = 0;         // random's draws
    std::list<uint64_t> queue;  // lru and fifo: the page evicted next first
    std::vector<uint64_t> held; // random: the pages held, in slots
    struct entry {
        long long frame;
        std::list<uint64_t>::iterator in_queue;
        size_t slot;
    };
    std::unordered_map<uint64_t, entry> entries;
};

struct level_read {
    uint64_t index = 0, entry_address = 0;
    bool read = false, valid = false;
    long long holds = -1; // the next table's frame, or the page's frame
};

struct walk {
    uint64_t address = 0, vpn = 0, offset = 0, physical = 0;
    bool tlb_hit = false;
    long long evicted = -1; // the page the TLB gave up for this one
    std::vector<level_read> levels;
    int levels_read = 0, fault_level = 0; // 0: no fault
    long long frame = -1;
    int references = 0; // the entries read and the data access
};

// The translation of `address` through `cache` (capacity 0: none) and the tables.
walk translate(const page_tables &t, tlb &cache, uint64_t address);

} // namespace translation
