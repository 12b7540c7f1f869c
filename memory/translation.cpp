// The page tables and the walk: drawn or read, placed in frames, and one address
// translated through the TLB and the tables.
#include "translation.h"

#include "../common/errors.h"
#include "../common/language.h"
#include "../common/lines.h"
#include "../common/parse.h"
#include "../common/quote.h"
#include "../common/random.h"

#include <algorithm>
#include <cerrno>
#include <map>

namespace translation {

// Page tables live in one vector, and an upper-level entry names the next table by its index
// there, so the tree can grow without pointers. Pages enter either through read_map and map_page
// or through draw_tables, which also record the page frames. place_tables then picks table frames
// clear of those, and must run before translate, which computes entry addresses from them.
// translate tries the TLB first, walks the tables on a miss and hands the result to remember,
// which evicts by policy.
const char *const tlb_policy_names[3] = {"lru", "fifo", "random"};

// The remainder goes to the top levels one bit each: 20 bits in 3 levels give 7, 7, 6. `levels`
// must not be zero.
std::vector<int> split_evenly(int bits, int levels) {
    std::vector<int> split((size_t)levels, bits / levels);
    for (int k = 0; k < bits % levels; k++) split[(size_t)k]++;
    return split;
}

int levels_within_a_page(const layout &shape) {
    // With 4-byte entries and 4096-byte pages this stops at 10, since 4 << 10 just fills the page.
    int per_table = 0; // index bits whose entries fill one page
    while (((long long)shape.pte_bytes << (per_table + 1)) <= shape.page_size()) per_table++;
    // Entries so large that two do not fit in a page would leave 0 here, and the division below
    // needs at least 1.
    per_table = std::max(per_table, 1);
    // Rounds up: 20 page-number bits at 10 per table take 2 levels. The cap at max_levels can
    // leave tables larger than a page, which frames_of_table allows for.
    return std::clamp((shape.vpn_bits() + per_table - 1) / per_table, 1, max_levels);
}

// `value` is written only on success, so a refused text leaves the caller's number as it was.
bool read_number(const std::string &text, uint64_t &value) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // The largest 64-bit number has 20 decimal digits; leading zeros count towards the limit too.
    if (digits.empty() || digits.size() > 20) return false;
    uint64_t number = 0;
    for (char c : digits) {
        int digit = c >= '0' && c <= '9'          ? c - '0'
                    : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                  : -1;
        if (digit < 0) return false;
        const uint64_t base = hex ? 16 : 10;
        // Tested before multiplying, so the product cannot wrap: at 1844674407370955161 a further
        // decimal digit 5 still fits, a 6 is refused.
        if (number > (UINT64_MAX - (uint64_t)digit) / base) return false;
        number = number * base + (uint64_t)digit;
    }
    value = number;
    return true;
}

// The index of page `vpn` at level `k` (from 0).
static uint64_t index_at(const layout &shape, uint64_t vpn, int k) {
    // The bits belonging to lower levels are shifted away, then the level's own are masked out.
    // With a split of 10 and 10, page 0x12345 has index 72 at level 0 and 837 at level 1.
    int below = 0;
    for (int j = k + 1; j < shape.levels(); j++) below += shape.split[(size_t)j];
    return (vpn >> below) & ((1ULL << shape.split[(size_t)k]) - 1);
}

// Both range checks come before any table is created. Two pages may share a frame, but one page
// may not be mapped twice.
std::string map_page(page_tables &t, uint64_t vpn, long long frame) {
    const layout &shape = t.shape;
    if (vpn >> shape.vpn_bits())
        return formatted(_("page %llu is beyond the %d bits of a page number"),
                         (unsigned long long)vpn, shape.vpn_bits());
    if (frame >= shape.frames())
        return formatted(_("frame %lld is beyond the %lld frames of %d-bit physical addresses"),
                         frame, shape.frames(), shape.pa_bits);
    size_t at = 0;
    for (int k = 0; k + 1 < shape.levels(); k++) {
        // The value offered is the index the next table would get; it is stored only if the entry
        // is new, and the push below then makes it true.
        auto [entry, added] =
            t.tables[at].entries.emplace(index_at(shape, vpn, k), (long long)t.tables.size());
        if (added) t.tables.push_back(table{k + 2, -1, {}});
        at = (size_t)entry->second;
    }
    if (!t.tables[at].entries.emplace(index_at(shape, vpn, shape.levels() - 1), frame).second)
        return formatted(_("page %llu is mapped twice"), (unsigned long long)vpn);
    t.page_frames.insert(frame);
    t.mapped.push_back(vpn);
    return "";
}

std::string read_map(FILE *file, const std::string &name, page_tables &t) {
    std::string refusal = read_item_lines(file, name, [&](const std::string &text, size_t) {
        std::string vpn_text, frame_text;
        size_t gap = text.find_first_of(" \t");
        if (gap != std::string::npos) {
            vpn_text = text.substr(0, gap);
            // Everything after the gap is taken as the frame, so a third word on the line makes
            // read_number refuse it.
            frame_text = text.substr(text.find_first_not_of(" \t", gap));
        }
        uint64_t vpn, frame;
        if (!read_number(vpn_text, vpn) || !read_number(frame_text, frame))
            return formatted(_("'%s': a page and its frame, VPN FRAME, each hex with 0x or "
                               "decimal"),
                             shown_cut(text, 40).c_str());
        // A frame too large for a signed number is held at INT64_MAX rather than turning negative,
        // so map_page's range check still refuses it.
        return map_page(t, vpn, frame > (uint64_t)INT64_MAX ? INT64_MAX : (long long)frame);
    });
    std::sort(t.mapped.begin(), t.mapped.end());
    return refusal;
}

// The frames a table of level `level` (from 1) fills, at least one.
static long long frames_of_table(const layout &shape, int level) {
    // With 4-byte entries and 4096-byte pages, 10 index bits fill 1 frame and 12 bits fill 4.
    const long long bytes = (1LL << shape.split[(size_t)level - 1]) * shape.pte_bytes;
    return std::max(1LL, (bytes + shape.page_size() - 1) / shape.page_size());
}

// Works in two passes, because the frames left for pages are known only once the number of tables
// is. After a refusal `t` may be partly filled.
std::string draw_tables(page_tables &t, uint64_t seed, long long used) {
    const layout &shape = t.shape;
    uint64_t state = seed;
    long long drawn = 0;
    std::string refusal;
    std::vector<std::pair<size_t, uint64_t>> pages; // (table, index) of each page mapped
    // Which entries are valid, depth first, each table's entries in index order.
    auto draw = [&](auto &self, size_t at, int k, uint64_t prefix) -> void {
        const uint64_t entries = 1ULL << shape.split[(size_t)k];
        // A refusal set deep in the recursion ends the loops of every caller on the way up.
        for (uint64_t i = 0; i < entries && refusal.empty(); i++) {
            // Invalid entries count too, since each costs a draw; the limit bounds the work, not
            // the pages mapped.
            if (++drawn > max_drawn_entries) {
                refusal = formatted(_("-s would draw more than %lld entries: give a smaller "
                                      "--used, more levels, or --map"),
                                    max_drawn_entries);
                return;
            }
            if ((long long)random_below(state, 100) >= used) continue;
            const uint64_t vpn = (prefix << shape.split[(size_t)k]) | i;
            if (k + 1 == shape.levels()) {
                // The -1 holds the place until the second pass draws the frame.
                t.tables[at].entries.emplace(i, -1);
                pages.push_back({at, i});
                t.mapped.push_back(vpn);
                continue;
            }
            const size_t child = t.tables.size();
            t.tables.push_back(table{k + 2, -1, {}});
            self(self, child, k + 1, vpn);
            // An empty child is the last table by now, its own empty children having been dropped
            // already, so cutting the vector here shifts no index in use.
            if (t.tables[child].entries.empty())
                t.tables.resize(child); // nothing mapped under it: no table
            else
                t.tables[at].entries.emplace(i, (long long)child);
        }
    };
    draw(draw, 0, 0, 0);
    if (!refusal.empty()) return refusal;
    // Then the pages' frames, in the same order, above the frames the tables will take.
    long long low = 0;
    for (const table &each : t.tables) low += frames_of_table(shape, each.level);
    if (low + (long long)pages.size() > shape.frames())
        return formatted(_("-s maps %zu pages, and the tables take %lld frames, more than the "
                           "%lld of %d-bit physical addresses: give a smaller --used, fewer "
                           "--va-bits or more --pa-bits"),
                         pages.size(), low, shape.frames(), shape.pa_bits);
    for (auto [at, i] : pages) {
        long long frame;
        // Draws again until the frame is free. The check above leaves at least one frame per page
        // from `low` up, so a free one exists.
        do frame = low + (long long)random_below(state, (uint64_t)(shape.frames() - low));
        while (t.page_frames.count(frame));
        t.tables[at].entries[i] = frame;
        t.page_frames.insert(frame);
    }
    return "";
}

// Only the top table and those on the paths of `addresses` get frames; the others keep -1, so an
// address to be translated must be among them.
std::string place_tables(page_tables &t, const std::vector<uint64_t> &addresses) {
    const layout &shape = t.shape;
    auto place = [&](table &placed) -> bool {
        const long long count = frames_of_table(shape, placed.level);
        for (long long start = 0; start + count <= shape.frames();) {
            long long taken = start + count; // the first frame in the way, if any
            for (const std::set<long long> *in : {&t.page_frames, &t.table_frames}) {
                auto next = in->lower_bound(start);
                if (next != in->end()) taken = std::min(taken, *next);
            }
            // The run is blocked, so the search resumes just past the obstacle. For 2 frames with
            // 1 and 2 taken, start goes 0, 2, 3 and the table gets 3 and 4.
            if (taken < start + count) {
                start = taken + 1;
                continue;
            }
            placed.frame = start;
            for (long long f = start; f < start + count; f++) t.table_frames.insert(f);
            return true;
        }
        return false;
    };
    const std::string too_few =
        formatted(_("too few frames: %d-bit physical addresses hold %lld, and the pages and the "
                    "tables need more"),
                  shape.pa_bits, shape.frames());
    if (t.tables[0].frame < 0 && !place(t.tables[0])) return too_few;
    for (uint64_t address : addresses) {
        const uint64_t vpn = address >> shape.offset_bits;
        size_t at = 0;
        for (int k = 0; k + 1 < shape.levels(); k++) {
            auto entry = t.tables[at].entries.find(index_at(shape, vpn, k));
            // The walk of this address will fault here, so it needs no deeper table.
            if (entry == t.tables[at].entries.end()) break;
            at = (size_t)entry->second;
            if (t.tables[at].frame < 0 && !place(t.tables[at])) return too_few;
        }
    }
    return "";
}

std::vector<long long> tables_per_level(const page_tables &t) {
    std::vector<long long> count((size_t)t.shape.levels(), 0);
    for (const table &each : t.tables) count[(size_t)each.level - 1]++;
    return count;
}

// ---- The walk ----

static void remember(tlb &cache, uint64_t vpn, long long frame, walk &w) {
    // Called only after a miss with a nonzero capacity, so the page is not yet held and a full
    // cache has something to evict.
    tlb::entry e{frame, cache.queue.end(), 0};
    if ((long long)cache.entries.size() == cache.capacity) {
        uint64_t out;
        if (cache.policy == tlb_policy::random) {
            // The new page takes over the victim's slot, which keeps `held` dense and every other
            // entry's slot correct.
            e.slot = (size_t)random_below(cache.state, cache.held.size());
            out = cache.held[e.slot];
            cache.held[e.slot] = vpn;
        } else {
            out = cache.queue.front();
            cache.queue.pop_front();
        }
        cache.entries.erase(out);
        w.evicted = (long long)out;
    } else if (cache.policy == tlb_policy::random) {
        e.slot = cache.held.size();
        cache.held.push_back(vpn);
    }
    // The list iterator is kept so that a later lru hit can move the page without searching the
    // queue.
    if (cache.policy != tlb_policy::random) e.in_queue = cache.queue.insert(cache.queue.end(), vpn);
    cache.entries.emplace(vpn, e);
}

walk translate(const page_tables &t, tlb &cache, uint64_t address) {
    const layout &shape = t.shape;
    walk w;
    w.address = address;
    w.vpn = address >> shape.offset_bits;
    w.offset = address & (uint64_t)(shape.page_size() - 1);
    w.levels.resize((size_t)shape.levels());
    // Filled for every level up front, so the indexes are there even after a TLB hit or an early
    // fault.
    for (int k = 0; k < shape.levels(); k++) w.levels[(size_t)k].index = index_at(shape, w.vpn, k);
    if (cache.capacity) {
        auto found = cache.entries.find(w.vpn);
        if (found != cache.entries.end()) {
            w.tlb_hit = true;
            w.frame = found->second.frame;
            // A hit moves the page to the back, furthest from eviction; splice keeps its iterator
            // valid. Under fifo a hit changes nothing.
            if (cache.policy == tlb_policy::lru)
                cache.queue.splice(cache.queue.end(), cache.queue, found->second.in_queue);
        }
    }
    size_t at = 0;
    for (int k = 0; !w.tlb_hit && k < shape.levels(); k++) {
        level_read &read = w.levels[(size_t)k];
        read.read = true;
        // A table in frame 5 with 4096-byte pages and 4-byte entries has entry 3 at 20480 + 12 =
        // 20492. Tables over several frames work too, their frames being consecutive.
        read.entry_address = (uint64_t)t.tables[at].frame * (uint64_t)shape.page_size() +
                             read.index * (uint64_t)shape.pte_bytes;
        w.levels_read++;
        auto entry = t.tables[at].entries.find(read.index);
        if (entry == t.tables[at].entries.end()) {
            // Returning here keeps a faulting page out of the TLB and leaves `frame` at -1, with
            // no data access counted.
            w.fault_level = k + 1;
            w.references = w.levels_read;
            return w;
        }
        read.valid = true;
        if (k + 1 == shape.levels()) {
            w.frame = entry->second;
            read.holds = w.frame;
        } else {
            // The entry stores an index into `tables`; `holds` reports the frame that table was
            // placed in.
            at = (size_t)entry->second;
            read.holds = t.tables[at].frame;
        }
    }
    if (cache.capacity && !w.tlb_hit) remember(cache, w.vpn, w.frame, w);
    w.physical = (uint64_t)w.frame * (uint64_t)shape.page_size() + w.offset;
    // The data access adds one: a TLB hit costs 1 reference, a full two-level walk 3.
    w.references = w.levels_read + 1;
    return w;
}

} // namespace translation
