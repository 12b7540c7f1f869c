// mem_hierarchy: the cycle its pointer chase follows, its options and refusals, and the
// shape of small runs. No time is asserted: only that every figure is a positive number.
#include "chase.h"
#include "run.h"
#include "steps.h"
#include "text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using e2e::Result;

// Runs the mem_hierarchy program as a child process and judges it by exit status, standard output
// and standard error, while one test calls build_cycle directly. Most runs go through mem(), which
// sets the arguments and a timeout; the test of a failed allocation fills in its own options
// because it also limits the address space. CSV output then passes through csv_rows() to become
// numbers. The tests assert a normal exit with status 0 before they parse measurements, so a
// failed run shows its error text rather than a confusing parse failure.
static Result mem(const std::vector<std::string> &args) {
    e2e::Options options;
    options.args = args;
    options.timeout = 120;
    return e2e::run(e2e::program_path("mem_hierarchy"), options);
}

// Following the successors from slot 0 must meet every slot once and come back after all.
static bool one_cycle_through_all(const std::vector<uint32_t> &next) {
    // Example: {1, 0, 2} marks slots 0 and 1, then reaches 0 again at the third step and fails,
    // since slot 2 is cut off from the cycle.
    std::vector<bool> seen(next.size());
    uint32_t at = 0;
    for (size_t step = 0; step < next.size(); step++) {
        // The range check must come first: it keeps a wild successor from indexing past the end of
        // seen.
        if (at >= next.size() || seen[at]) return false;
        seen[at] = true;
        at = next[at];
    }
    // As many steps as slots without a repeat means that all were met, but the last one must still
    // lead home: {1, 2, 1} passes the loop and ends at 1, not 0.
    return at == 0;
}

TEST(MemHierarchy, TheCycleVisitsEverySlotOnce) {
    for (bool random : {true, false})
        for (uint64_t seed : {0ULL, 1ULL, 42ULL, 0x5eedULL})
            for (uint32_t slots : {1u, 2u, 3u, 4u, 5u, 7u, 64u, 1000u, 4096u, 65537u, 1u << 20}) {
                // The sizes include a single slot, which must be its own successor, powers of two
                // and their neighbours, and 65537, whose last index no longer fits in 16 bits.
                std::vector<uint32_t> next = build_cycle(slots, random, seed);
                EXPECT_TRUE(one_cycle_through_all(next)) << slots << " slots, seed " << seed;
            }
    // In random order no slot leads to the next address, and another seed, another cycle.
    std::vector<uint32_t> random = build_cycle(4096, true, 1);
    int in_order = 0;
    // The remainder makes 0 the in-order successor of slot 4095. A shuffled cycle of 4096 slots
    // keeps about one such pair by chance, so the limit below tolerates a few.
    for (uint32_t i = 0; i < random.size(); i++) in_order += random[i] == (i + 1) % 4096;
    EXPECT_LT(in_order, 20);
    EXPECT_NE(random, build_cycle(4096, true, 2));
    EXPECT_EQ(build_cycle(5, false, 9), (std::vector<uint32_t>{1, 2, 3, 4, 0}));
}

static std::vector<std::vector<double>> csv_rows(const std::string &out,
                                                 const std::string &header) {
    // std::stod throws on a cell that does not start with a number, which fails the calling test,
    // but it accepts "inf" and "nan"; hence the std::isfinite checks on measured figures.
    std::vector<std::vector<double>> rows;
    for (const e2e::Lines &cells : e2e::csv_rows(out, header)) {
        std::vector<double> row;
        for (const std::string &cell : cells) row.push_back(std::stod(cell));
        rows.push_back(row);
    }
    return rows;
}

TEST(MemHierarchy, ASmallLatencyRunGivesOnePositiveFigurePerSize) {
    Result r = mem({"latency", "--max", "64K", "--csv"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    std::vector<std::vector<double>> rows = csv_rows(r.out, "size_bytes,ns_per_load");
    std::vector<double> sizes;
    for (auto &row : rows) {
        ASSERT_EQ(row.size(), 2u);
        EXPECT_TRUE(std::isfinite(row[1]) && row[1] > 0) << r.out;
        sizes.push_back(row[0]);
    }
    // 4K to 64K, doubling, with one point between each doubling.
    EXPECT_EQ(sizes,
              (std::vector<double>{4096, 6144, 8192, 12288, 16384, 24576, 32768, 49152, 65536}));

    // A lower-case suffix is accepted too. The smallest size, 8K, spans two strides of 4096 bytes;
    // a stride equal to --min is refused, as the option test below shows.
    Result sequential = mem({"latency", "--order", "sequential", "--stride", "4096", "--min", "8K",
                             "--max", "32k", "--csv"});
    ASSERT_TRUE(sequential.exited && sequential.status == 0) << sequential.err;
    EXPECT_EQ(csv_rows(sequential.out, "size_bytes,ns_per_load").size(), 5u); // 8K 12K 16K 24K 32K
}

TEST(MemHierarchy, ATwoRowMountain) {
    Result r = mem({"mountain", "--min", "16K", "--max", "32K", "--max-stride", "3", "--csv"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    std::vector<std::vector<double>> rows = csv_rows(r.out, "size_bytes,stride,mb_per_s");
    // Two sizes times three strides. Here the sizes only double, so there is no 24K between 16K
    // and 32K.
    ASSERT_EQ(rows.size(), 6u);
    for (size_t i = 0; i < rows.size(); i++) {
        // Rows run through all strides of one size before the next size: row 4 is 32768 bytes with
        // stride 4 % 3 + 1 = 2.
        EXPECT_EQ(rows[i][0], i < 3 ? 16384 : 32768);
        EXPECT_EQ(rows[i][1], (double)(i % 3 + 1));
        EXPECT_TRUE(std::isfinite(rows[i][2]) && rows[i][2] > 0) << r.out;
    }
}

// Every size of the list (each doubling and the point between two) up to and including
// --max is measured, also when --max is not a doubling of --min.
TEST(MemHierarchy, EverySizeOfTheListUpToTheMaximumIsMeasured) {
    // A maximum that is not in the list ends it at the last size below: after 6144 comes 8192,
    // which is over 7K, and a mountain limited to 48K stops at 32K.
    const std::pair<std::vector<std::string>, std::vector<double>> cases[] = {
        {{"latency", "--max", "48K"}, {4096, 6144, 8192, 12288, 16384, 24576, 32768, 49152}},
        {{"latency", "--min", "4K", "--max", "6K"}, {4096, 6144}},
        {{"latency", "--min", "4K", "--max", "7K"}, {4096, 6144}},
        {{"latency", "--min", "4K", "--max", "4K"}, {4096}},
        {{"mountain", "--min", "16K", "--max", "64K", "--max-stride", "1"}, {16384, 32768, 65536}},
        {{"mountain", "--min", "16K", "--max", "48K", "--max-stride", "1"}, {16384, 32768}},
    };
    // The pair is taken by copy because the table is const and --csv is appended to the arguments.
    for (auto [args, sizes] : cases) {
        args.push_back("--csv");
        Result r = mem(args);
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        std::vector<double> measured;
        for (const std::vector<double> &row :
             csv_rows(r.out, args[0] == "latency" ? "size_bytes,ns_per_load"
                                                  : "size_bytes,stride,mb_per_s"))
            measured.push_back(row[0]);
        EXPECT_EQ(measured, sizes) << args[2] << " " << args[4];
    }
}

#ifndef SANITIZED // the sanitizers reserve far more address space than any limit here
// Memory that cannot be had is said with the system's reason, not an abort.
TEST(MemHierarchy, AnAllocationThatFailsIsReportedWithTheReason) {
    e2e::Options options;
    options.args = {"latency", "--min", "64M", "--max", "64M", "--stride", "8", "--csv"};
    // The 64M buffer alone is 65536 KiB and would fit. At stride 8 it has 8388608 slots, whose
    // uint32_t successors take another 32768 KiB, and the sum of 98304 KiB is over the limit.
    options.address_limit_kib = 90000;
    Result r = e2e::run(e2e::program_path("mem_hierarchy"), options);
    EXPECT_EQ(r.err, "mem_hierarchy: Cannot allocate memory\n");
    EXPECT_TRUE(r.exited && r.status == 1) << r.status << " " << r.signal;
}
#endif

TEST(MemHierarchy, TheTableNamesTheCachesAndWhereEachSizeFits) {
    Result r = mem({"latency", "--max", "64K"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("latency: random order, one load every 64 bytes\nprocessor: "))
        << r.out;
    EXPECT_NE(r.out.find("\ncaches: L1d "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fits in"), std::string::npos);
    // The levels named go down the hierarchy, never back up.
    const std::vector<std::string> order = {"L1d", "L2", "L3", "memory"};
    std::istringstream lines(r.out.substr(r.out.find("fits in")));
    std::string line;
    // Drops the rest of the heading line, so that the loop sees only rows of sizes.
    std::getline(lines, line);
    size_t level = 0, rows = 0;
    while (std::getline(lines, line)) {
        // The level is the last word of the row; if there is no space, npos + 1 wraps to 0 and the
        // whole line is taken.
        std::string name = line.substr(line.rfind(' ') + 1);
        size_t at = std::find(order.begin(), order.end(), name) - order.begin();
        // An unknown name gives the index 4, one past the list, and stops here. A blank or closing
        // line after the table would fail in the same way.
        ASSERT_LT(at, order.size()) << line;
        // Equal levels are allowed, since several sizes fit in one cache, and a level may be
        // skipped: L1d, L1d, L3 gives 0, 0, 2.
        EXPECT_GE(at, level) << line;
        level = at, rows++;
    }
    // The same nine sizes from 4K to 64K as in the CSV run.
    EXPECT_EQ(rows, 9u);
}

TEST(MemHierarchy, EveryBadOptionOrValueIsNamed) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "missing command"},
        {{"speed"}, "'speed'"},
        {{"\x1b[31m"}, "unknown command '\\x1b[31m'"},
        {{"latency", "--max", "\x1b[31m"}, "'\\x1b[31m' for --max"},
        {{"latency", "--max", "+8K"}, "'+8K' for --max"},
        {{"latency", "--min", "4Q"}, "'4Q' for --min"},
        {{"latency", "--min", "12"}, "'12' for --min"},
        {{"latency", "--max", "-1M"}, "'-1M' for --max"},
        {{"latency", "--max", "99999G"}, "'99999G' for --max"},
        {{"latency", "--max", "1000G"},
         "'1000G' for --max (at most half of this machine's memory)"},
        {{"latency", "--min", "1M", "--max", "64K"}, "--min"},
        {{"latency", "--stride", "12"}, "'12' for --stride"},
        {{"latency", "--stride", "4K", "--min", "4K"}, "--stride"},
        {{"latency", "--order", "backwards"}, "'backwards' for --order"},
        {{"latency", "--max-stride", "4"}, "'--max-stride'"},
        {{"mountain", "--max-stride", "0"}, "'0' for --max-stride"},
        {{"mountain", "--max-stride", "2K"}, "'2K' for --max-stride"},
        {{"mountain", "--order", "random"}, "'--order'"},
        {{"mountain", "--min"}, "'--min'"},
        {{"mountain", "extra"}, "'extra'"},
        {{"tlb", "--max", "4K"}, "'4K' for --max (from 8K, two pages)"},
        {{"tlb", "--min", "8K"}, "'--min'"},
    };
    for (const auto &[args, named] : cases) {
        Result r = mem(args);
        EXPECT_TRUE(r.exited && r.status == 2) << (args.empty() ? "" : args.back()) << r.err;
        EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    for (const std::vector<std::string> &help :
         {std::vector<std::string>{"-h"}, {"latency", "--help"}}) {
        Result r = mem(help);
        EXPECT_TRUE(r.exited && r.status == 0);
        EXPECT_TRUE(r.out.starts_with("usage: mem_hierarchy")) << r.out;
    }
}

// The steps of a curve: a rise of a quarter that stays, one step however many points it
// takes to rise, none for a point alone above its neighbours.
TEST(MemHierarchy, StepsAreFoundWhereTheCurveRisesAndStays) {
    const struct {
        std::vector<double> ns;
        std::vector<size_t> steps;
    } cases[] = {
        {{}, {}},
        {{1, 1, 1.1, 1.2, 1.1}, {}},                   // within a quarter
        {{1, 1, 3, 3, 3}, {2}},                        // one step
        {{1, 1, 1, 3}, {3}},                           // at the last point
        {{1, 1, 5, 1, 1}, {}},                         // a spike, not a step
        {{1, 1, 2, 4, 8, 8, 8}, {2}},                  // a rise over three points: one step
        {{1, 1, 3, 3, 3, 9, 9}, {2, 5}},               // two
        {{1, 2, 2, 1.8, 1.9, 2.2, 2.2, 5, 5}, {1, 7}}, // the level is the lowest since
    };
    for (const auto &c : cases) EXPECT_EQ(find_steps(c.ns), c.steps);
}

// What holds on every machine: a row per count for each kind of page, every figure
// positive; more pages never much faster than fewer; huge pages never slower beyond noise.
TEST(MemHierarchy, TheTlbCurveHoldsOnEveryMachine) {
    Result r = mem({"tlb", "--max", "2M", "--csv"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    std::vector<std::vector<double>> rows = csv_rows(r.out, "pages,bytes,page_size,ns_per_load");
    // 1, 2, 3, 4, 6 ... 384, 512 pages: 18 counts, for 4K pages and then for huge ones.
    ASSERT_EQ(rows.size(), 36u) << r.out;
    std::vector<double> small, huge;
    for (size_t k = 0; k < rows.size(); k++) {
        EXPECT_EQ(rows[k][1], rows[k][0] * 4096);
        EXPECT_TRUE(rows[k][2] == 4096 || (k >= 18 && rows[k][2] == 2 << 20)) << rows[k][2];
        EXPECT_TRUE(std::isfinite(rows[k][3]) && rows[k][3] > 0);
        (k < 18 ? small : huge).push_back(rows[k][3]);
    }
    EXPECT_EQ(rows[17][0], 512);
    EXPECT_GE(small.back(), small.front() / 2);
    std::vector<double> ratios;
    for (size_t k = 0; k < small.size(); k++) ratios.push_back(huge[k] / small[k]);
    std::sort(ratios.begin(), ratios.end());
    EXPECT_LE(ratios[ratios.size() / 2], 2.0);
}

TEST(MemHierarchy, TheTlbTableNamesWhatItCompares) {
    Result r = mem({"tlb", "--max", "64K"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("tlb: one load per 4K page, in a random order of pages"))
        << r.out;
    for (const char *said :
         {"\ndata TLBs (cpuid)",
          "\nperformance counters: ", "\nhuge pages: the kernel gave 2M pages for ",
          "\nsteps with 4K pages:\n", "\nsteps with huge pages:\n", "\nhuge pages: no point from "})
        EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n" << r.out;
    // 16 pages in all: 1, 2, 3, 4, 6, 8, 12, 16.
    EXPECT_NE(r.out.find("\n      16     64K  "), std::string::npos) << r.out;
}
