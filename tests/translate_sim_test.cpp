// translate_sim against a model written here, on random maps of pages and random layouts
// of one to three levels, with and without a TLB (LRU and FIFO as the model keeps them,
// random by what it may evict): every row of the CSV and every entry the trace reads;
// layouts worked by hand (one level, two, a fault at each level, frames shared, the TLB's
// policies); the effective access time, measured and by the formula, and the textbook's
// figures; the tables' sizes; the worksheet; and refusals.
#include "run.h"
#include "text.h"

#include "../common/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using e2e::Result;

// Each test runs the built translate_sim as a separate process through translate() and judges its
// exit status, output and error text. The random test describes a layout as a shape, gives the
// same map and addresses to model() and, through write_map(), to the program, then compares the
// model's rows with the --csv output and its reads with the level lines of -t. The model calls
// none of the program's code, so a mistake would have to be made twice to pass. Several other
// tests compare literal output, so a change of wording or column width in the program must be
// carried over here.
static Result translate(const std::vector<std::string> &args) {
    e2e::Options options;
    options.args = args;
    return e2e::run(e2e::program_path("translate_sim"), options);
}

// Pads to the digits that the width needs, rounding up: 18 bits give (18 + 3) / 4 = 5 digits, 16
// bits give 4. The width is a minimum, so a larger value prints in full instead of being cut.
static std::string hex(uint64_t value, int bits) {
    char text[32];
    snprintf(text, sizeof text, "0x%0*llx", (bits + 3) / 4, (unsigned long long)value);
    return text;
}

// One paging layout. split holds the index bits of each level, the top level first; what va_bits
// has left after them is the offset, so 16 bits split 2,2 have pages of 2^12 bytes.
struct shape {
    int va_bits, pa_bits, pte_bytes;
    std::vector<int> split;
    // Comes out zero or negative when the split takes as many bits as va_bits or more, so a caller
    // must test the result before shifting by it.
    int offset_bits() const {
        int bits = va_bits;
        for (int s : split) bits -= s;
        return bits;
    }
};

// rows has one string per address; reads has one per level of each address, levels that were not
// read included, so both can be compared with the output as whole lists.
struct expected {
    std::vector<std::string> rows;  // of the CSV
    std::vector<std::string> reads; // the trace's level lines, in order
};

// The model: pages mapped as the map says; a table at level k + 1 for every prefix of k
// indices that a mapped page has; each placed, when a walk first reaches it, in the lowest
// run of frames that no page and no table takes.
static expected model(const shape &s, const std::map<uint64_t, long long> &pages,
                      const std::vector<uint64_t> &addresses, long long tlb_size, bool lru) {
    const int levels = (int)s.split.size(), offset = s.offset_bits();
    const long long page = 1LL << offset;
    // Shifts out the indices of the levels from k on. With a split of 2,2, page 6 (binary 0110)
    // has prefix 0 at k = 0, 1 at k = 1 and 6 itself at k = 2. At k = 0 nothing is left, which is
    // why the one top table has the key {0, 0}.
    auto prefix = [&](uint64_t vpn, int k) { // the first k indices
        int below = 0;
        for (int j = k; j < levels; j++) below += s.split[(size_t)j];
        return vpn >> below;
    };
    // The lowest s.split[k] bits of the prefix that includes this level: page 6 under 2,2 has
    // indices 1 and 2. k counts from 0 here, while the level printed is k + 1.
    auto index = [&](uint64_t vpn, int k) {
        return prefix(vpn, k + 1) & ((1ULL << s.split[(size_t)k]) - 1);
    };
    // One mapped page under the prefix is enough, even if the address being translated is itself
    // unmapped. Under 2,2, mapped page 5 gives page 7 a second-level table, so page 7 faults at
    // level 2; page 15, with no mapped neighbour, faults at level 1.
    auto table_exists = [&](int k, uint64_t p) { // level k + 1, prefix p of k indices
        for (auto &[vpn, frame] : pages)
            if (prefix(vpn, k) == p) return true;
        return false;
    };
    std::set<long long> taken;
    // The frames of mapped pages are reserved before the first table is placed, whether or not an
    // address uses them; otherwise a table could land in a frame that the map gives to a page. The
    // set also absorbs pages that share a frame.
    for (auto &[vpn, frame] : pages) taken.insert(frame);
    std::map<std::pair<int, uint64_t>, long long> table_frame;
    // First fit, and no effect if the table already has its place, so the first walk to reach it
    // decides. The size is rounded up to frames: 8 entries of 8 bytes on 16-byte pages need 4. The
    // frames must be neighbours because an entry's address is reckoned from the first of them.
    auto place = [&](int k, uint64_t p) {
        if (table_frame.count({k, p})) return;
        long long bytes = (1LL << s.split[(size_t)k]) * s.pte_bytes;
        long long count = std::max(1LL, (bytes + page - 1) / page);
        for (long long start = 0;; start++) {
            bool free = true;
            for (long long f = start; f < start + count; f++) free &= !taken.count(f);
            if (!free) continue;
            for (long long f = start; f < start + count; f++) taken.insert(f);
            table_frame[{k, p}] = start;
            return;
        }
    };
    place(0, 0);
    // Tables are placed for the whole list before any translation is modelled. The TLB cannot
    // disturb this order: a page hits only after an earlier miss walked its tables, and those are
    // placed by then. The loop stops at the first table that does not exist, since none below it
    // can exist either.
    for (uint64_t address : addresses) {
        uint64_t vpn = address >> offset;
        for (int k = 1; k < levels && table_exists(k, prefix(vpn, k)); k++)
            place(k, prefix(vpn, k));
    }
    expected e;
    std::vector<uint64_t> held; // the TLB, the page evicted next first
    for (uint64_t address : addresses) {
        const uint64_t vpn = address >> offset, off = address & (uint64_t)(page - 1);
        std::string tlb, fault, frame, physical;
        int read = 0;
        auto in_tlb = std::find(held.begin(), held.end(), vpn);
        // A tlb_size of 0 means no TLB: the column stays empty instead of saying miss, and nothing
        // is put in held.
        if (tlb_size && in_tlb != held.end()) {
            tlb = "hit";
            // The one place where the policies differ: under LRU a hit moves the page to the back,
            // away from eviction, while under FIFO the order stays that of arrival.
            if (lru) {
                held.erase(in_tlb);
                held.push_back(vpn);
            }
            // The lookup cannot fail, because a page enters held only after a walk without a
            // fault.
            frame = std::to_string(pages.at(vpn));
            for (int k = 0; k < levels; k++) e.reads.push_back("not read");
        } else {
            if (tlb_size) tlb = "miss";
            for (int k = 0; k < levels; k++) {
                // After a fault the deeper levels are still listed but not counted. The invalid
                // entry itself was read, so a fault at level 1 leaves read at 1.
                if (!fault.empty()) {
                    e.reads.push_back("not read");
                    continue;
                }
                read++;
                // The table's first frame times the page size, plus the index times the entry
                // size. For page 6 under 2,2, with its second-level table in frame 1, pages of 4
                // KiB and entries of 4 bytes: 1 x 4096 + 2 x 4 = 0x1008.
                uint64_t at = (uint64_t)table_frame.at({k, prefix(vpn, k)}) * (uint64_t)page +
                              index(vpn, k) * (uint64_t)s.pte_bytes;
                std::string where =
                    "entry " + std::to_string(index(vpn, k)) + " at " + hex(at, s.pa_bits);
                const bool last = k + 1 == levels;
                // An entry of the last level is valid if the page is mapped, one higher up if the
                // table it leads to exists. This has to be settled before the lookups below, whose
                // at() throws for a page or table that is not there.
                if (last ? !pages.count(vpn) : !table_exists(k + 1, prefix(vpn, k + 1))) {
                    fault = std::to_string(k + 1);
                    e.reads.push_back(where + " invalid");
                    continue;
                }
                long long holds =
                    last ? pages.at(vpn) : table_frame.at({k + 1, prefix(vpn, k + 1)});
                e.reads.push_back(where + " holds " + std::to_string(holds) + ", valid");
            }
            // A page that faults gets no TLB entry, so a second access to it misses and faults
            // again. The front of held is dropped only when the TLB is full.
            if (fault.empty()) {
                frame = std::to_string(pages.at(vpn));
                if (tlb_size) {
                    if ((long long)held.size() == tlb_size) held.erase(held.begin());
                    held.push_back(vpn);
                }
            }
        }
        if (fault.empty())
            physical = hex((uint64_t)pages.at(vpn) * (uint64_t)page + off, s.pa_bits);
        // After a fault the frame and physical fields are empty and the last field holds the
        // level. Without one the last field is empty, so the row ends in a comma.
        e.rows.push_back(hex(address, s.va_bits) + "," + std::to_string(vpn) + "," +
                         std::to_string(off) + "," + tlb + "," + std::to_string(read) + "," +
                         frame + "," + physical + "," + fault);
    }
    return e;
}

// Returns the path, ready for --map. Pages go out in hexadecimal and frames in decimal, so the
// random rounds read both forms. The 8 bits set only the least width: page 0x1ff still gets its
// three digits.
static std::string write_map(const std::map<uint64_t, long long> &pages, const std::string &dir) {
    std::string text = "# page frame\n";
    for (auto &[vpn, frame] : pages)
        text.append(hex(vpn, 8)).append(" ").append(std::to_string(frame)).append("\n");
    e2e::write_file(dir + "/map.txt", text);
    return dir + "/map.txt";
}

// Cuts each line after its first colon and space, leaving "entry 3 at 0x000c invalid", the form in
// which model() records a read. The level number is lost, so the order of the lines has to stand
// for it.
static std::vector<std::string> level_lines(const std::string &trace) {
    std::vector<std::string> reads;
    for (const std::string &line : e2e::lines_of(trace))
        if (line.starts_with("  level ")) reads.push_back(line.substr(line.find(": ") + 2));
    return reads;
}

TEST(TranslateSim, EveryTranslationIsTheModels) {
    // The starting value is fixed so that a failing round comes up again on the next run.
    uint64_t draw = 50;
    const std::string dir = e2e::temp_dir();
    for (int round = 0; round < 120; round++) {
        shape s;
        s.va_bits = 8 + (int)random_below(draw, 9);
        s.pte_bytes = 1 << random_below(draw, 4);
        const int levels = 1 + (int)random_below(draw, 3);
        for (int k = 0; k < levels; k++) s.split.push_back(1 + (int)random_below(draw, 3));
        const int offset = s.offset_bits();
        // Three levels of 3 bits take 9, more than an 8-bit address has: the offset would be -1
        // and the shifts below undefined. An offset of 0 is passed over as well.
        if (offset < 1) continue;
        // Ten bits above the offset make 1024 frames, the bound used for the map's frames below.
        // The two must change together, or the map could name frames beyond physical memory.
        s.pa_bits = offset + 10;
        int vpn_bits = s.va_bits - offset;
        std::map<uint64_t, long long> pages;
        // From 0 to 11 draws, so the map may be empty. A page drawn twice keeps its last frame,
        // and different pages may draw the same frame.
        const uint64_t count = random_below(draw, 12);
        for (uint64_t k = 0; k < count; k++)
            pages[random_below(draw, 1ULL << vpn_bits)] = (long long)random_below(draw, 1024);
        std::vector<uint64_t> addresses;
        std::string list;
        for (int k = 0; k < 25; k++) {
            uint64_t address = random_below(draw, 1ULL << s.va_bits);
            // Two times in three the page number is replaced by a mapped one and the drawn offset
            // kept; in a sparse map, purely random addresses would seldom get past a fault or hit
            // the TLB. The empty map is ruled out first, as it has no page to pick.
            if (!pages.empty() && random_below(draw, 3)) { // often one of the mapped pages
                auto it = pages.begin();
                std::advance(it, (long)random_below(draw, pages.size()));
                address = (it->first << offset) | (address & ((1ULL << offset) - 1));
            }
            addresses.push_back(address);
            list.append(list.empty() ? "" : ",").append(std::to_string(address));
        }
        const long long tlb = (long long)random_below(draw, 4);
        const bool lru = random_below(draw, 2);
        std::string split;
        for (int b : s.split) split.append(split.empty() ? "" : ",").append(std::to_string(b));
        std::vector<std::string> args = {
            "--va-bits", std::to_string(s.va_bits), "--split",     split,
            "--pa-bits", std::to_string(s.pa_bits), "--pte-bytes", std::to_string(s.pte_bytes),
            "--map",     write_map(pages, dir),     "-a",          list};
        if (tlb)
            args.insert(args.end(),
                        {"--tlb", std::to_string(tlb), "--tlb-policy", lru ? "lru" : "fifo"});
        std::string command;
        for (const std::string &a : args) command += " " + a;
        expected e = model(s, pages, addresses, tlb, lru);
        // The same arguments run twice because each form shows what the other lacks: the CSV has
        // the results and the counts, the trace has the address and contents of each entry read.
        std::vector<std::string> csv_args = args, trace_args = args;
        csv_args.push_back("--csv");
        trace_args.push_back("-t");
        Result csv = translate(csv_args), trace = translate(trace_args);
        ASSERT_EQ(csv.status, 0) << command << "\n" << csv.err;
        e2e::Lines rows = e2e::lines_of(csv.out);
        ASSERT_EQ(rows[0], "address,vpn,offset,tlb,levels_read,frame,physical,fault");
        // The model makes no header row, so this one is checked and then removed before the lists
        // are compared.
        rows.erase(rows.begin());
        ASSERT_EQ(rows, e.rows) << command;
        ASSERT_EQ(level_lines(trace.out), e.reads) << command;
    }
}

// A random TLB evicts only what it holds, holds at most its entries, and misses only what
// it does not hold.
TEST(TranslateSim, ARandomTlbEvictsOnlyWhatItHolds) {
    Result r =
        translate({"--va-bits", "16", "--page-size", "256", "--pa-bits", "20", "-s", "4", "-n",
                   "400", "--valid", "100", "--tlb", "4", "--tlb-policy", "random", "-t"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<long long> held;
    long long page = -1, evictions = 0, hits = 0;
    for (const std::string &line : e2e::lines_of(r.out)) {
        // The TLB line does not name the page looked up, so it is remembered from the address line
        // that comes before it.
        if (line.starts_with("0x")) page = std::stoll(line.substr(line.find("page ") + 5));
        if (!line.starts_with("  TLB: ")) continue;
        const bool hit = line == "  TLB: hit";
        // Compared with the set as it stood before this lookup, so a miss on a held page fails
        // just as a hit on an absent one does.
        EXPECT_EQ(hit, held.count(page) == 1) << line << " page " << page;
        hits += hit;
        size_t evicts = line.find("evicts page ");
        if (evicts != std::string::npos) {
            long long out = std::stoll(line.substr(evicts + 12));
            // erase returns 0 for a page that was not held, which is the fault looked for. The
            // evicted page leaves before the new one enters, so the size checked below is that
            // after the lookup.
            EXPECT_EQ(held.erase(out), 1u) << line;
            evictions++;
        }
        // Counts each miss as a fill, which is right only while no translation faults; model()
        // likewise gives a faulting page no entry.
        if (!hit) held.insert(page);
        EXPECT_LE(held.size(), 4u);
    }
    // Without these two checks, a run that printed no TLB lines, or never filled its TLB, would
    // pass the loop having tested little.
    EXPECT_GT(evictions, 10);
    EXPECT_GT(hits, 0);
}

// Worked by hand: 16-bit addresses, two levels of 2 bits, pages of 4 KiB, 16 frames;
// pages 0, 5 and 6 mapped (5 and 6 to one frame); a TLB of two entries.
TEST(TranslateSim, HandMadeLayouts) {
    const std::string dir = e2e::temp_dir();
    // Decimal, hexadecimal and a trailing comment are mixed to try the forms a map may take.
    // Frames 3 and 7 belong to pages, so the three tables can have frames 0, 1 and 2.
    e2e::write_file(dir + "/map.txt", "0 3\n0x5 7  # two pages in one frame\n6 0x7\n");
    std::vector<std::string> two_levels = {"--va-bits", "16", "--split", "2,2",
                                           "--pa-bits", "16", "--map",   dir + "/map.txt"};
    // Appends to a copy of two_levels, so the options of one run do not reach the next.
    auto run_with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = two_levels;
        args.insert(args.end(), extra.begin(), extra.end());
        return translate(args);
    };
    // The top table in frame 0, the table of pages 4 to 7 in frame 1 (the first walk needs
    // it), of pages 0 to 3 in frame 2.
    Result walks = run_with({"-a", "0x5010,0x0fff,0x6000,0xf000,0x7000", "-t"});
    ASSERT_EQ(walks.status, 0) << walks.err;
    EXPECT_NE(walks.out.find("0x5010: page 5, offset 16; indices 1, 1\n"
                             "  level 1: entry 1 at 0x0004 holds 1, valid\n"
                             "  level 2: entry 1 at 0x1004 holds 7, valid\n"
                             "  frame 7, physical 0x7010; 3 memory references\n"
                             "0x0fff: page 0, offset 4095; indices 0, 0\n"
                             "  level 1: entry 0 at 0x0000 holds 2, valid\n"
                             "  level 2: entry 0 at 0x2000 holds 3, valid\n"
                             "  frame 3, physical 0x3fff; 3 memory references\n"
                             "0x6000: page 6, offset 0; indices 1, 2\n"
                             "  level 1: entry 1 at 0x0004 holds 1, valid\n"
                             "  level 2: entry 2 at 0x1008 holds 7, valid\n"
                             "  frame 7, physical 0x7000; 3 memory references\n"
                             "0xf000: page 15, offset 0; indices 3, 3\n"
                             "  level 1: entry 3 at 0x000c invalid\n"
                             "  level 2: not read\n"
                             "  page fault at level 1, entry 3; 1 memory references\n"
                             "0x7000: page 7, offset 0; indices 1, 3\n"
                             "  level 1: entry 1 at 0x0004 holds 1, valid\n"
                             "  level 2: entry 3 at 0x100c invalid\n"
                             "  page fault at level 2, entry 3; 2 memory references\n"),
              std::string::npos)
        << walks.out;
    // Pages 0, 5, 0, 6, 5 through a TLB of two: LRU evicts 5 for 6, then 0 for 5; FIFO
    // evicts 0 for 6 and hits 5.
    const std::string pages = "0x0000,0x5000,0x0000,0x6000,0x5000";
    // No --tlb-policy is given, so these rows also hold the program to LRU as its default. The
    // last access to page 5 is a miss here and a hit under FIFO.
    Result lru = run_with({"-a", pages, "--tlb", "2", "--csv"});
    EXPECT_EQ(lru.out, "address,vpn,offset,tlb,levels_read,frame,physical,fault\n"
                       "0x0000,0,0,miss,2,3,0x3000,\n0x5000,5,0,miss,2,7,0x7000,\n"
                       "0x0000,0,0,hit,0,3,0x3000,\n0x6000,6,0,miss,2,7,0x7000,\n"
                       "0x5000,5,0,miss,2,7,0x7000,\n");
    // The CSV says hit or miss but not which page went out, so the evictions are checked in the
    // trace.
    Result lru_trace = run_with({"-a", pages, "--tlb", "2", "-t"});
    EXPECT_NE(lru_trace.out.find("0x6000: page 6, offset 0; indices 1, 2\n  TLB: miss, evicts "
                                 "page 5\n"),
              std::string::npos);
    EXPECT_NE(lru_trace.out.find("0x5000: page 5, offset 0; indices 1, 1\n  TLB: miss, evicts "
                                 "page 0\n"),
              std::string::npos);
    // FIFO drops page 0 although it has just been hit, because it came in first. With a = 2/5 the
    // formula gives 0.4 x 120 + 0.6 x 320 = 48 + 192 = 240, equal to the measured time because no
    // translation faults.
    Result fifo = run_with({"-a", pages, "--tlb", "2", "--tlb-policy", "fifo", "-t", "--tlb-ns",
                            "20", "--mem-ns", "100"});
    EXPECT_NE(fifo.out.find("0x6000: page 6, offset 0; indices 1, 2\n  TLB: miss, evicts page "
                            "0\n"),
              std::string::npos);
    // Two hits of five; 3 + 3 + 1 + 3 + 1 references; (5 x 20 + 11 x 100) / 5 = 240.
    EXPECT_NE(fifo.out.find("5 translations: 0 page faults, 2 TLB hits (a hit ratio of 0.4000), "
                            "2.20 memory references per translation\n"
                            "effective access time over the 5 translations without a fault: "
                            "240.00 ns\n"
                            "by the formula a(T + M) + (1 - a)(T + (L + 1)M): 0.40 \u00d7 (20 + "
                            "100) + 0.60 \u00d7 (20 + 3 \u00d7 100) = 240.00 ns\n"),
              std::string::npos)
        << fifo.out;
}

TEST(TranslateSim, TheTextbooksEffectiveAccessTimes) {
    // The ratio is given both as a percentage and as a fraction. The sums are 96 + 44 = 140, 117.6
    // + 4.4 = 122 and, with a second level adding one more reference to a miss, 117.6 + 6.4 = 124.
    const struct {
        std::vector<std::string> args;
        const char *result;
    } cases[] = {
        {{"--hit", "80%"}, "0.80 \u00d7 (20 + 100) + 0.20 \u00d7 (20 + 2 \u00d7 100) = 140.00 ns"},
        {{"--hit", "0.98"}, "0.98 \u00d7 (20 + 100) + 0.02 \u00d7 (20 + 2 \u00d7 100) = 122.00 ns"},
        {{"--hit", "98%", "-L", "2"},
         "0.98 \u00d7 (20 + 100) + 0.02 \u00d7 (20 + 3 \u00d7 100) = 124.00 ns"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--eat", "--tlb-ns", "20", "--mem-ns", "100"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = translate(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The line breaks on both sides make the formula match as a whole line, not as part of a
        // longer one.
        EXPECT_NE(r.out.find(std::string("\n") + c.result + "\n"), std::string::npos) << r.out;
    }
}

// Why tables have levels: 32-bit addresses and 4 KiB pages need 4 MiB of table in one
// level; in two, three pages mapped near each other need the top table and one more.
TEST(TranslateSim, TheTablesSizes) {
    const std::string dir = e2e::temp_dir();
    // The three pages share the top ten bits, 0x400 >> 10 = 0x7ff >> 10 = 1, so under 10, 10 they
    // fall under a single second-level table.
    e2e::write_file(dir + "/map.txt", "0x400 1000\n0x401 1001\n0x7ff 1002\n");
    Result one = translate({"--map", dir + "/map.txt", "-L", "1", "-a", "0x400123"});
    EXPECT_NE(one.out.find("\n1      1048576     4194304            1     4194304               1"
                           "        4194304\n"),
              std::string::npos)
        << one.out;
    // Pages of 1G leave 2 bits of page number: one level of 4 entries, a quarter of a page.
    Result huge = translate({"--page-size", "1G", "-n", "2", "-t"});
    EXPECT_EQ(huge.status, 0) << huge.err;
    EXPECT_NE(huge.out.find("(index bits, level by level: 2) and an offset of 30 bits"),
              std::string::npos)
        << huge.out;
    // Without -L or --split the program chooses 10, 10 itself. Complete tables would take 1 + 1024
    // of 4096 bytes, 4198400 in all, slightly more than one level; the two in use take 8192.
    Result two = translate({"--map", dir + "/map.txt", "-a", "0x400123"});
    EXPECT_NE(two.out.find("index bits, level by level: 10, 10"), std::string::npos);
    EXPECT_NE(two.out.find("\nall                                         4198400              "
                           "             8192\n"),
              std::string::npos)
        << two.out;
}

TEST(TranslateSim, TheWorksheetIsTheTraceWithoutItsAnswers) {
    std::vector<std::string> args = {"--va-bits", "16", "--page-size", "1K", "-s",        "3",
                                     "-n",        "6",  "--tlb",       "2",  "--pa-bits", "18"};
    auto lines_with = [&](const char *flag) {
        std::vector<std::string> a = args;
        a.push_back(flag);
        Result r = translate(a);
        EXPECT_EQ(r.status, 0) << r.err;
        return e2e::lines_of(r.out);
    };
    e2e::Lines q = lines_with("-q"), k = lines_with("-t");
    // The worksheet's first line is the command that made it; the key's, its title.
    EXPECT_EQ(q[0],
              "# translate_sim --va-bits 16 --page-size 1K -s 3 -n 6 --tlb 2 --pa-bits 18 -q");
    q.erase(q.begin());
    ASSERT_EQ(q.size(), k.size());
    EXPECT_TRUE(q[0].starts_with("Exercise: ")) << q[0];
    for (size_t i = 1; i < q.size(); i++) {
        if (q[i].find("____") == std::string::npos) {
            EXPECT_EQ(q[i], k[i]); // the layout, the sizes, the addresses
            continue;
        }
        // The key's line is the worksheet's with each blank filled in: the pieces between
        // the blanks, in order, the first at the start and the last at the end.
        std::vector<std::string> pieces;
        // A line with n blanks gives n + 1 pieces, any of which may be empty: ": page ____, offset
        // ____; indices ____" ends in a blank, so its last piece is empty and matches any ending.
        for (size_t at = 0;;) {
            size_t next = q[i].find("____", at);
            pieces.push_back(q[i].substr(at, next == std::string::npos ? next : next - at));
            if (next == std::string::npos) break;
            at = next + 4;
        }
        const std::string &key = k[i];
        bool matches = key.starts_with(pieces.front()) && key.ends_with(pieces.back());
        // Searching from + 1 demands at least one character in place of each blank, so a key that
        // left an answer out would fail. The first and last pieces were matched above and are
        // skipped.
        for (size_t p = 1, from = pieces.front().size(); matches && p + 1 < pieces.size(); p++) {
            size_t found = key.find(pieces[p], from + 1);
            matches = found != std::string::npos;
            from = found + pieces[p].size();
        }
        EXPECT_TRUE(matches) << q[i] << "\n" << k[i];
    }
    // No page number, frame or physical address shows in the worksheet's walks.
    for (const std::string &line : q) {
        if (line.starts_with("0x")) {
            EXPECT_EQ(line.substr(line.find(':')), ": page ____, offset ____; indices ____");
        }
    }
}

TEST(TranslateSim, RefusalsNameWhatIsWrongWithStatus2) {
    const std::string dir = e2e::temp_dir();
    e2e::write_file(dir + "/twice.txt", "1 2\n# the same page\n0x1 3\n");
    e2e::write_file(dir + "/far.txt", "0x100000 2\n");
    e2e::write_file(dir + "/frame.txt", "1 0x40000000\n");
    e2e::write_file(dir + "/words.txt", "1 two\n");
    // Several values are the first ones out of range: 0x100000 is 2^20, one past a 20-bit page
    // number, and 0x100000000 is 2^32. In the case of --used, 12-bit addresses over 256-byte pages
    // leave 2^4 = 16 frames.
    const struct {
        std::vector<std::string> args;
        const char *said;
    } cases[] = {
        {{"--map", dir + "/twice.txt"}, "twice.txt, line 3: page 1 is mapped twice"},
        {{"--map", dir + "/far.txt"},
         "far.txt, line 1: page 1048576 is beyond the 20 bits of a page number"},
        {{"--map", dir + "/frame.txt"},
         "frame.txt, line 1: frame 1073741824 is beyond the 1048576 frames of 32-bit physical "
         "addresses"},
        {{"--map", dir + "/words.txt"}, "words.txt, line 1: '1 two': a page and its frame"},
        {{"-a", "0x100000000"}, "address 1 '0x100000000': a number below 2^32"},
        {{"-a", "12,0xg"}, "address 2 '0xg': a number below 2^32"},
        {{"--split", "10,10", "--page-size", "8K"},
         "--split 10,10 leaves an offset of 12 bits, pages of 4096 bytes; --page-size 8K says "
         "otherwise"},
        {{"--page-size", "3000"}, "invalid value '3000' for --page-size"},
        {{"--split", "16,16"}, "invalid value '16,16' for --split: index bits fewer than the 32"},
        {{"-L", "2", "--split", "10,10"}, "-L and --split both give the levels"},
        {{"--eat", "--hit", "80%"}, "--eat needs --hit, --tlb-ns and --mem-ns"},
        {{"--hit", "1.5", "--eat"}, "invalid value '1.5' for --hit"},
        {{"--hit", "0.5"}, "--hit is for --eat"},
        {{"--tlb-ns", "20", "--mem-ns", "100"}, "--tlb-ns times a TLB: give --tlb N"},
        {{"--tlb", "2", "--tlb-policy", "lfu"}, "invalid value 'lfu' for --tlb-policy"},
        {{"--va-bits", "12", "--page-size", "4K"}, "pages of 4096 bytes leave no page number"},
        {{"--va-bits", "20", "--page-size", "256", "--pa-bits", "12", "-L", "1", "--used", "100"},
         "more than the 16 of 12-bit physical addresses"},
        {{"--map", "/nonexistent"}, "cannot open /nonexistent: No such file or directory"},
    };
    for (const auto &c : cases) {
        Result r = translate(c.args);
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // A refusal must come before any output, so that a script reading stdout gets nothing
        // rather than half a result.
        EXPECT_EQ(r.out, "") << c.said;
    }
}

// The key, as -t prints it after its title, under the worksheet's first two lines, marks
// itself right; a frame changed is named at its line.
TEST(TranslateSim, AWorksheetIsMarkedAgainstItsKey) {
    for (const char *seed : {"1", "2", "3"}) {
        const std::vector<std::string> args = {"--va-bits", "16",  "--split", "4,4", "--pa-bits",
                                               "16",        "-s",  seed,      "-n",  "5",
                                               "--valid",   "100", "--tlb",   "2"};
        std::vector<std::string> quiz_args = args, trace_args = args;
        quiz_args.push_back("-q");
        trace_args.push_back("-t");
        e2e::Lines quiz = e2e::lines_of(translate(quiz_args).out);
        e2e::Lines trace = e2e::lines_of(translate(trace_args).out);
        // --check is given only a path, so the problem's options can reach it only through the
        // command in the sheet's first line. The loop starts at 1 because the trace's title would
        // otherwise stand beside the worksheet's.
        std::string filled = quiz[0] + "\n" + quiz[1] + "\n";
        for (size_t k = 1; k < trace.size(); k++) filled += trace[k] + "\n";
        const std::string path = e2e::temp_dir() + "/returned.txt";
        e2e::write_file(path, filled);
        Result right = translate({"--check", path});
        EXPECT_EQ(right.status, 0) << right.err << right.out;
        EXPECT_TRUE(right.out.ends_with("39 of 39 right\n") &&
                    right.out.find("wrong") == std::string::npos)
            << right.out;
        std::string wrong = filled;
        const size_t frame = wrong.find("  frame ");
        ASSERT_NE(frame, std::string::npos);
        // The 8 skips "  frame " and puts a 1 before the number, so frame 7 becomes 17. The value
        // changes whatever it was, and the message is known to begin with frame 1.
        wrong.insert(frame + 8, "1");
        e2e::write_file(path, wrong);
        Result one = translate({"--check", path, "--no-key"});
        EXPECT_EQ(one.status, 1) << one.out;
        // Line numbers count from 1: the line breaks before the altered text, plus one. The
        // insertion comes after that point and does not shift the count.
        const size_t line =
            (size_t)std::count(wrong.begin(), wrong.begin() + (long)frame, '\n') + 1;
        EXPECT_NE(one.out.find("line " + std::to_string(line) + ": wrong: frame 1"),
                  std::string::npos)
            << one.out;
        EXPECT_TRUE(one.out.ends_with("38 of 39 right\n")) << one.out;
    }
}
