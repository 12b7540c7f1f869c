// alloc_sim against a model written here that keeps memory a unit at a time (who holds
// each unit) for the four fits, and the buddy system as a tree of halves, on random
// requests with every option that changes a placement; hand-made tables of each merge
// case, each tie rule, next fit's wrap, a refusal, compaction and the buddy system's
// splits and merges; the worksheet; and refusals.
#include "run.h"
#include "text.h"

#include "../common/marking.h"
#include "../common/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using e2e::Result;

// Runs alloc_sim as its own process, so the tests judge its status, standard output and standard
// error and never call its functions. `input` stands in for standard input, which the `--plain -`
// case reads.
static Result alloc(const std::vector<std::string> &args, const std::string &input = "") {
    e2e::Options options;
    options.args = args;
    options.input = input;
    return e2e::run(e2e::program_path("alloc_sim"), options);
}

// `frees` is an index into the same list of requests and not a name, because a name may be asked
// for again after its free. Size 0 can mark a free because the requests for memory made here ask
// for at least 1 unit.
struct asked {
    std::string name;
    long long size; // 0: a free
    size_t frees;   // a free: which request it frees
};

// `compact` matters only to the four fits and `min_block` only to the buddy model; `high` and `os`
// change placements in both. `min_block` must be at least 1, since the buddy model finds a block
// size by doubling it and 0 would never grow.
struct layout {
    long long size = 100, os = 0, min_block = 1;
    bool high = false, compact = false;
};

// Gives a request the spelling the command line takes, A=70 or -A. The same text is the third
// column of a CSV row, so the list sent and the rows expected cannot drift apart.
static std::string text_of(const asked &r) {
    return r.size ? std::string(r.name).append("=").append(std::to_string(r.size))
                  : std::string("-").append(r.name);
}

// Builds the CSV line the program should print for one step: policy, step from 1, request,
// outcome, start, blocks examined, then the number of free blocks, the largest and their total. A
// negative start leaves its column empty, as in first,5,D=35,refused,,2,2,30,40. `free` is memory
// after the step, so callers must place or free the block first.
static std::string row(const std::string &policy, size_t step, const asked &r,
                       const std::string &outcome, long long start, long long examined,
                       const std::vector<std::pair<long long, long long>> &free) {
    // With no free block left, both stay 0 and the row ends in 0,0,0.
    long long largest = 0, total = 0;
    for (auto [s, size] : free) largest = std::max(largest, size), total += size;
    return policy + "," + std::to_string(step) + "," + text_of(r) + "," + outcome + "," +
           (start < 0 ? "" : std::to_string(start)) + "," + std::to_string(examined) + "," +
           std::to_string(free.size()) + "," + std::to_string(largest) + "," +
           std::to_string(total);
}

// The four fits, a unit at a time: owner[u] is the request holding unit u, -1 free, -2 the
// system. The free blocks are the runs of free units.
static std::vector<std::string> fits_model(const std::string &policy, const layout &l,
                                           const std::vector<asked> &requests) {
    // A request's start stays -1 while it holds nothing, which is also what leaves the start
    // column empty when a refused request is freed.
    std::vector<long long> owner((size_t)l.size, -1), start_of(requests.size(), -1);
    std::fill(owner.begin(), owner.begin() + l.os, -2);
    // Where next fit goes on from: the end of the block placed last. It is an address and not a
    // block's index, because frees and merges renumber the free blocks between two searches.
    long long cursor = 0;
    // Rebuilds the free blocks from the units, in address order. Neighbours merge without any code
    // for it, since two freed blocks side by side are one run; the program's own merging is
    // checked against that.
    auto runs = [&] {
        std::vector<std::pair<long long, long long>> found;
        for (long long u = 0; u < l.size; u++)
            if (owner[u] == -1) {
                if (u == 0 || owner[u - 1] != -1) found.push_back({u, 0});
                found.back().second++;
            }
        return found;
    };
    // Finds a free block of at least `units` and returns its start, or -1. It adds to `examined`
    // without resetting it, so a request that searches again after compaction shows the sum of
    // both searches.
    auto search = [&](long long units, long long &examined) -> long long {
        auto free = runs();
        const long long count = (long long)free.size();
        long long from = 0;
        // Next fit skips the blocks that end at or before the cursor. A block reaching past it
        // still counts from its own start: with the cursor at 25, a free block 25-40 is looked at
        // first. If nothing lies beyond the cursor, `from` equals `count` and the remainder below
        // brings it back to block 0.
        if (policy == "next")
            while (from < count && free[from].first + free[from].second <= cursor) from++;
        long long chosen = -1;
        for (long long n = 0; n < count; n++) {
            // `n` counts the blocks looked at while `k` says which one, so a wrapped search visits
            // each block once and ends after `count`. With no free block the loop does not run,
            // and nothing is divided by zero.
            long long k = policy == "next" ? (from + n) % count : n;
            if (free[k].second < units) continue;
            if (policy == "first" || policy == "next") {
                // First and next fit stop here, so the block that fits is counted and those after
                // it are not.
                examined += n + 1;
                return free[k].first;
            }
            // The comparison is strict and blocks come in address order, so of equal sizes the
            // lower one stays chosen.
            if (chosen < 0 || (policy == "best" ? free[k].second < free[chosen].second
                                                : free[k].second > free[chosen].second))
                chosen = k;
        }
        // Best and worst fit get here after looking at the whole list whether or not something
        // fits; first and next fit get here only when nothing does.
        examined += count;
        if (chosen < 0) return -1;
        return free[chosen].first;
    };
    std::vector<std::string> rows;
    for (size_t k = 0; k < requests.size(); k++) {
        const asked &r = requests[k];
        if (r.size == 0) {
            // A refused request has start -1 and owns no unit, so its free changes nothing and
            // still gives a row.
            long long start = start_of[r.frees];
            for (long long &o : owner)
                if (o == (long long)r.frees) o = -1;
            start_of[r.frees] = -1;
            rows.push_back(row(policy, k + 1, r, "freed", start, 0, runs()));
            continue;
        }
        long long examined = 0;
        long long at = search(r.size, examined);
        std::string outcome = "allocated";
        long long free_units = std::count(owner.begin(), owner.end(), -1);
        // Compaction is tried only after a failed search and only when the free units together
        // suffice; otherwise nothing moves. Since it leaves one free block holding them all, the
        // second search cannot fail.
        if (at < 0 && l.compact && free_units >= r.size) {
            // The system's units stay at the bottom, then the held units are appended in address
            // order. Blocks slide down over the holes, keep their order and stay whole.
            std::vector<long long> moved(owner.begin(), owner.begin() + l.os);
            for (long long u = l.os; u < l.size; u++)
                if (owner[u] >= 0) {
                    // The first unit of a block is where the owner changes, which also parts two
                    // blocks that touch. Its new start is recorded there, so a later free reports
                    // the place it was moved to.
                    if (u == 0 || owner[u - 1] != owner[u])
                        start_of[owner[u]] = (long long)moved.size();
                    moved.push_back(owner[u]);
                }
            // The units left over become one free run at the top. With A=40, B=30 and C=20 in 100
            // and B freed, C goes from 70 to 40 and 60-100 is free.
            moved.resize((size_t)l.size, -1);
            owner = moved;
            outcome = "compacted";
            // `examined` carries on: the 2 blocks that were too small for D=35 and the 1 left by
            // compaction make the 3 in the hand-made row.
            at = search(r.size, examined);
        }
        if (at < 0) {
            rows.push_back(row(policy, k + 1, r, "refused", -1, examined, runs()));
            continue;
        }
        // The run found starts at `at`; the block is at its low or its high end.
        long long end = at;
        while (end < l.size && owner[end] == -1) end++;
        // From the high end the block finishes where the run does: 35 units out of 60-100 start at
        // 65, and the rest, 60-65, stays free below.
        long long start = l.high ? end - r.size : at;
        for (long long u = start; u < start + r.size; u++) owner[u] = (long long)k;
        start_of[k] = start;
        // The end of the block, whichever end of the run was taken. With the high end, what
        // remains of the run lies wholly below the cursor, so next fit passes over it and goes on
        // upward.
        cursor = start + r.size;
        rows.push_back(row(policy, k + 1, r, outcome, start, examined, runs()));
    }
    return rows;
}

// The buddy system as a tree: a node is free, split in two halves, or held.
static std::vector<std::string> buddy_model(const layout &l, const std::vector<asked> &requests) {
    // A leaf has no children (`low` below 0) and is free or held; a split node has both. A half
    // that was merged away stays in the vector under holder -4, outside the tree, and a later
    // split adds new nodes.
    struct node {
        long long start, size;
        long long holder = -1; // -1 free, -2 split, -3 the system, else the request
        int low = -1, high = -1, parent = -1;
    };
    std::vector<node> tree = {{0, l.size}};
    // Walks down from the root through the split nodes and gathers the free leaves. Nodes that
    // were merged away are out of reach, so they never show up as free blocks.
    auto free_leaves = [&] {
        std::vector<int> found, stack = {0};
        while (!stack.empty()) {
            int n = stack.back();
            stack.pop_back();
            if (tree[n].holder == -2) {
                // The high half goes on the stack first so that the low half comes off first;
                // address order rests on this.
                stack.push_back(tree[n].high);
                stack.push_back(tree[n].low);
            } else if (tree[n].holder == -1) {
                found.push_back(n);
            }
        }
        return found; // in address order
    };
    auto free_blocks = [&] {
        std::vector<std::pair<long long, long long>> blocks;
        for (int n : free_leaves()) blocks.push_back({tree[n].start, tree[n].size});
        return blocks;
    };
    // Takes a block for `holder` and returns its start, or -1 with the tree unchanged. The
    // system's share and the requests both come through here, so they round and split alike.
    auto give = [&](long long units, bool high, long long holder, long long &examined) {
        // The block is the smallest doubling of the minimum that holds the request: 70 units take
        // 128, and 3 units take 4 when the minimum is 4. A need larger than the whole memory finds
        // no leaf and is refused.
        long long need = l.min_block;
        while (need < units) need *= 2;
        int chosen = -1;
        auto leaves = free_leaves();
        // The search for the smallest block looks at every free leaf, so they all count even when
        // the first would do.
        examined += (long long)leaves.size();
        // Of the leaves large enough the smallest is taken, and the lowest of equals, since only a
        // strictly smaller one replaces it.
        for (int n : leaves)
            if (tree[n].size >= need && (chosen < 0 || tree[n].size < tree[chosen].size))
                chosen = n;
        if (chosen < 0) return -1LL;
        // Halves the leaf until it has the size needed, leaving the other half free each time. For
        // 70 units in 1024 this gives 512, 256 and 128, with 128 at 128, 256 at 256 and 512 at 512
        // still free.
        while (tree[chosen].size > need) {
            // This reference is good only until the first push_back, which may move the nodes.
            // That is why the start and half are copied and the holder set before it, and the
            // children are linked through the index after it.
            node &parent = tree[chosen];
            long long half = parent.size / 2, start = parent.start;
            parent.holder = -2;
            tree.push_back({start, half, -1, -1, -1, chosen});
            tree.push_back({start + half, half, -1, -1, -1, chosen});
            tree[chosen].low = (int)tree.size() - 2;
            tree[chosen].high = (int)tree.size() - 1;
            chosen = high ? tree[chosen].high : tree[chosen].low;
        }
        tree[chosen].holder = holder;
        return tree[chosen].start;
    };
    // The system's block is taken before the first request and from the low end whatever `high`
    // says; its search belongs to no row, so its count is dropped. It is rounded like others: 5
    // units with a minimum of 4 hold 8.
    long long unused = 0;
    if (l.os) give(l.os, false, -3, unused);
    std::vector<std::string> rows;
    for (size_t k = 0; k < requests.size(); k++) {
        const asked &r = requests[k];
        if (r.size == 0) {
            // Stays -1 when no node is held by the request, as after a refusal, and the row then
            // has an empty start.
            long long start = -1;
            for (size_t n = 0; n < tree.size(); n++)
                if (tree[n].holder == (long long)r.frees && tree[n].low < 0 &&
                    (tree[n].parent < 0 || tree[tree[n].parent].holder == -2)) {
                    start = tree[n].start;
                    tree[n].holder = -1;
                    // Climbs while both halves of the parent are free, joining them level by
                    // level. It stops at a half that is held or split. In the hand-made case,
                    // freeing C at 256 joins the block at 384, then the one at 0, then the one at
                    // 512, and 1024 is whole again.
                    for (int p = tree[n].parent; p >= 0; p = tree[p].parent) {
                        if (tree[tree[p].low].holder != -1 || tree[tree[p].high].holder != -1)
                            break;
                        // The halves are marked before the parent's links to them are cut, since
                        // the links are what finds them. The mark keeps a stale node from matching
                        // a request or passing for free.
                        tree[tree[p].low].holder = tree[tree[p].high].holder = -4; // gone
                        tree[p].holder = -1;
                        tree[p].low = tree[p].high = -1;
                    }
                    break;
                }
            rows.push_back(row("buddy", k + 1, r, "freed", start, 0, free_blocks()));
            continue;
        }
        long long examined = 0;
        long long start = give(r.size, l.high, (long long)k, examined);
        rows.push_back(row("buddy", k + 1, r, start < 0 ? "refused" : "allocated", start, examined,
                           free_blocks()));
    }
    return rows;
}

// Picks one policy's rows out of the CSV. Stopping at the first empty line matters, because the
// summary's lines begin with the policy's name too.
static std::vector<std::string> program_rows(const std::string &csv, const std::string &policy) {
    std::vector<std::string> rows;
    for (const std::string &line : e2e::lines_of(csv)) {
        if (line.empty()) break; // the summary follows
        if (line.starts_with(policy + ",")) rows.push_back(line);
    }
    return rows;
}

// Requests over a few names, so that names come back after they are freed.
static std::vector<asked> random_requests(uint64_t &draw, long long largest, size_t count) {
    // `live` pairs a name with the index of the request that asked for it. It knows nothing of
    // refusals, so a request that was refused may be freed later, a case both sides must agree on.
    std::vector<asked> requests;
    std::vector<std::pair<std::string, size_t>> live;
    const char *names[] = {"A", "B", "C", "D", "E", "F", "G", "x_1"};
    for (size_t k = 0; k < count; k++) {
        // About one turn in three frees something when there is something to free; the first turn
        // can only ask for memory.
        if (!live.empty() && random_below(draw, 3) == 0) {
            size_t pick = (size_t)random_below(draw, live.size());
            requests.push_back({live[pick].first, 0, live[pick].second});
            live.erase(live.begin() + (long)pick);
            continue;
        }
        // A turn that draws no free while seven names are in use adds nothing, so the list may be
        // shorter than `count`. It also means a new name is picked with at most six in use out of
        // eight, so the loop below ends.
        if (live.size() == 7) continue;
        std::string name;
        do name = names[random_below(draw, 8)];
        while (std::any_of(live.begin(), live.end(), [&](auto &l) { return l.first == name; }));
        // The index is taken before the request is added, so it is the one the request is about to
        // get.
        live.push_back({name, requests.size()});
        requests.push_back({name, 1 + (long long)random_below(draw, (uint64_t)largest), 0});
    }
    return requests;
}

static std::string list_of(const std::vector<asked> &requests) {
    std::string list;
    for (const asked &r : requests) list.append(list.empty() ? "" : ",").append(text_of(r));
    return list;
}

TEST(AllocSim, EveryPolicyPlacesAsTheModelsDo) {
    // A fixed seed makes the rounds the same on each run, so a failure can be repeated.
    uint64_t draw = 49;
    for (int round = 0; round < 160; round++) {
        layout l;
        // Even rounds use a power of two and include the buddy system, with a drawn minimum block.
        // Odd rounds use any size and may compact, which the program refuses together with buddy.
        const bool power = round % 2 == 0;
        l.size = power ? 1LL << random_below(draw, 11) : 1 + (long long)random_below(draw, 300);
        l.os = (long long)random_below(draw, (uint64_t)(l.size / 3 + 1));
        l.high = random_below(draw, 2);
        l.compact = !power && random_below(draw, 2);
        if (power) l.min_block = 1LL << random_below(draw, 4);
        // Both are powers of two, so cutting the minimum down to the memory keeps it one; the
        // program refuses a --min above the memory.
        if (l.min_block > l.size) l.min_block = l.size;
        // The largest size is the memory outside the system divided by 1 to 4, so some rounds hold
        // few large blocks and others many small ones. It never exceeds what the program accepts,
        // and is at least 1 where the division gives 0.
        const long long largest =
            std::max(1LL, (l.size - l.os) / (1 + (long long)random_below(draw, 4)));
        std::vector<asked> requests = random_requests(draw, largest, 1 + random_below(draw, 30));
        if (requests.empty()) continue;
        std::vector<std::string> args = {
            "-r",   list_of(requests),    "-m",    std::to_string(l.size),
            "--os", std::to_string(l.os), "--min", std::to_string(l.min_block),
            "--csv"};
        if (l.high) args.insert(args.end(), {"--take", "high"});
        if (l.compact) args.push_back("--compact");
        args.insert(args.end(),
                    {"-p", power ? "first,next,best,worst,buddy" : "first,next,best,worst"});
        Result r = alloc(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Printed when a comparison fails, so that the round can be run by hand.
        std::string command;
        for (const std::string &a : args) command += " " + a;
        for (const char *policy : {"first", "next", "best", "worst"})
            ASSERT_EQ(program_rows(r.out, policy), fits_model(policy, l, requests))
                << policy << command;
        if (power) {
            ASSERT_EQ(program_rows(r.out, "buddy"), buddy_model(l, requests)) << command;
        }
    }
}

// Tables worked by hand: the rows of the CSV where the case shows.
TEST(AllocSim, HandMadeTables) {
    // The rows can be followed on paper. In the first case A to F fill 0-60, so freeing B leaves
    // 10-20 and 60-100: 2 blocks, the largest 40, 50 in all. Freeing D last joins 0-30 and 40-50
    // into 0-50, which gives 2, 50 and 90.
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::vector<std::string> rows; // each must be in the output
    } cases[] = {
        {"a freed block merges with neither, the block above, the block below, both",
         {"-p", "first", "-m", "100", "-r", "A=10,B=10,C=10,D=10,E=10,F=10,-B,-A,-C,-E,-D"},
         {"first,7,-B,freed,10,0,2,40,50", "first,8,-A,freed,0,0,2,40,60",
          "first,9,-C,freed,20,0,2,40,70", "first,10,-E,freed,40,0,3,40,80",
          "first,11,-D,freed,30,0,2,50,90"}},
        {"best fit: of two smallest that fit, the lower; worst and first take the 30 at 10",
         {"-p", "best,worst,first", "-m", "100", "-r",
          "A=10,B=30,C=10,D=20,E=10,F=20,-B,-D,-F,G=15"},
         {"best,10,G=15,allocated,50,3,3,30,55", "worst,10,G=15,allocated,10,3,3,20,55",
          "first,10,G=15,allocated,10,1,3,20,55"}},
        {"worst fit: of two largest, the lower",
         {"-p", "worst", "-m", "110", "-r", "A=10,B=20,C=10,D=30,E=10,F=30,-B,-D,-F,G=15"},
         {"worst,10,G=15,allocated,40,3,3,30,65"}},
        {"next fit wraps from the end of memory, then searches from the block holding 25, "
         "wrapping once, and goes on from there",
         {"-p", "next", "-m", "100", "-r", "A=10,B=30,C=10,D=20,E=10,F=20,-B,-D,-F,G=15,H=25,I=18"},
         {"next,10,G=15,allocated,10,1,3,20,55", "next,11,H=25,refused,,3,3,20,55",
          "next,12,I=18,allocated,50,2,3,20,37"}},
        {"a refused request, and its free frees nothing",
         {"-p", "first", "-m", "100", "-r", "A=40,B=30,C=20,-B,D=35,-D"},
         {"first,5,D=35,refused,,2,2,30,40", "first,6,-D,freed,,0,2,30,40"}},
        {"compaction moves C down by 30 (20 units moved), then D fits",
         {"-p", "first", "-m", "100", "--compact", "-r", "A=40,B=30,C=20,-B,D=35,E=50"},
         {"first,5,D=35,compacted,60,3,1,5,5", "first,6,E=50,refused,,1,1,5,5"}},
        {"compaction, the block taken from the high end",
         {"-p", "first", "-m", "100", "--compact", "--take", "high", "-r",
          "A=40,B=30,C=20,-B,D=35"},
         {"first,1,A=40,allocated,60,1,1,60,60", "first,5,D=35,compacted,65,3,1,5,5"}},
        {"the buddy system splits 1024 for 70, 35 and 80, and merges all back",
         {"-p", "buddy", "-m", "1024", "-r", "A=70,B=35,C=80,-A,D=60,-B,-D,-C"},
         {"buddy,1,A=70,allocated,0,1,3,512,896", "buddy,2,B=35,allocated,128,3,3,512,832",
          "buddy,3,C=80,allocated,256,3,3,512,704", "buddy,4,-A,freed,0,0,4,512,832",
          "buddy,5,D=60,allocated,192,4,3,512,768", "buddy,6,-B,freed,128,0,4,512,832",
          "buddy,7,-D,freed,192,0,3,512,896", "buddy,8,-C,freed,256,0,1,1024,1024"}},
        {"the buddy system: the system's 5 units in 8 at 0, blocks of 4 at least, the high "
         "half kept",
         {"-p", "buddy", "-m", "64", "--os", "5", "--min", "4", "--take", "high", "-r", "A=3"},
         {"buddy,1,A=3,allocated,12,3,3,32,52"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--csv");
        Result r = alloc(args);
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
        // The line breaks on both sides make a row match only as a complete line, so a total of 5
        // cannot be found inside 55.
        for (const std::string &expected : c.rows)
            EXPECT_NE(r.out.find("\n" + expected + "\n"), std::string::npos)
                << c.what << ": " << expected << "\n"
                << r.out;
    }
}

TEST(AllocSim, TheSummaryCountsWhatTheRowsShow) {
    // No policy is named, so the default list runs, and buddy is in it because 1024 is a power of
    // two. The free of A is not among the 5 requests. The mean is 14 / 5 = 2.8 blocks examined,
    // the fragmentation 1 - 512 / 768 = 0.3333, and the units lost inside blocks 29 + 48 + 4 = 81.
    Result r = alloc({"-m", "1024", "-r", "A=70,B=35,C=80,-A,D=60,X=900", "--csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // buddy: 5 requests for memory, X refused; 1+3+3+4+3 examined; left 128@0, 128@384,
    // 512@512; given 128+64+64 for 70+35+... (A is freed): B 64-35, C 128-80, D 64-60.
    EXPECT_NE(r.out.find("\nbuddy,5,1,2.8000,3,512,768,0.3333,81,0\n"), std::string::npos) << r.out;
    // first: A 0-70, B 70-105, C 105-185, -A, D 0-60, X refused: free 60-70 and 185-1024.
    EXPECT_NE(r.out.find("\nfirst,5,1,1.2000,2,839,849,0.0118,0,0\n"), std::string::npos) << r.out;
}

// Each line of the worksheet is its line of the key with answers blank (the key's maps
// left out), and no answer shows but the request and its step.
TEST(AllocSim, TheWorksheetIsTheTraceWithoutItsAnswers) {
    for (const char *policy : {"next", "buddy"}) {
        std::vector<std::string> args = {"-n",  "12",   "-s", "7",  "-m",
                                         "512", "--os", "30", "-p", policy};
        // Runs the same exercise as a worksheet or as its key and drops the map lines, so that the
        // two can be compared line by line. The status uses EXPECT because a function that returns
        // a value cannot use ASSERT.
        auto lines_with = [&](const char *flag) {
            std::vector<std::string> a = args;
            a.push_back(flag);
            Result r = alloc(a);
            EXPECT_EQ(r.status, 0) << r.err;
            e2e::Lines lines;
            for (const std::string &line : e2e::lines_of(r.out))
                if (!line.starts_with("  map ")) lines.push_back(line);
            return lines;
        };
        e2e::Lines q = lines_with("-q"), k = lines_with("-t");
        // The worksheet's first line is the command that made it.
        EXPECT_EQ(q[0], "# alloc_sim -n 12 -s 7 -m 512 --os 30 -p " + std::string(policy) + " -q");
        // With the command gone, line i of the worksheet stands beside line i of the key; the
        // equal sizes are asserted before anything is indexed.
        q.erase(q.begin());
        ASSERT_EQ(q.size(), k.size());
        EXPECT_TRUE(q[0].starts_with("Exercise: next fit; ") ||
                    q[0].starts_with("Exercise: buddy system; "))
            << q[0];
        // Finds the first step. The lines before it describe memory at the start and must be the
        // same in both; from there on the answers are blank.
        size_t given = 1;
        while (given < q.size() && !q[given].starts_with("step ")) given++;
        ASSERT_LT(given, q.size());
        for (size_t i = 1; i < given; i++) EXPECT_EQ(q[i], k[i]); // memory as it starts
        size_t blanks = 0;
        for (size_t i = given; i < q.size(); i++) {
            // The key's line holds an answer in each of the worksheet's blanks.
            std::vector<std::string> answers;
            bool apart;
            EXPECT_TRUE(marking::answers_of(q[i], k[i], answers, apart)) << q[i] << "\n" << k[i];
            for (const std::string &answer : answers) EXPECT_FALSE(answer.empty()) << k[i];
            blanks += answers.size();
            // What shows besides the blanks: the step and its request, and the totals' counts.
            std::string open = q[i];
            if (open.starts_with("step ")) {
                // Skips the step's number and spaces to the request, which begins with a letter or
                // a dash, then cuts the line after it. The digits of the step and of a size such
                // as A=70 are given, so only what follows is searched for digits.
                size_t request =
                    open.find_first_not_of(' ', open.find_first_not_of("0123456789 ", 5));
                open.erase(0, open.find(' ', request));
            }
            // Apart from these two kinds of line, a digit left over would be an answer given away.
            if (!open.starts_with("refused ") && !open.starts_with("free partitions at")) {
                EXPECT_EQ(open.find_first_of("0123456789"), std::string::npos) << q[i];
            }
        }
        // Guards against passing on a worksheet that has hardly any blanks to check.
        EXPECT_GT(blanks, 30u);
    }
}

TEST(AllocSim, ReadsAFileAndStandardInput) {
    const std::string dir = e2e::temp_dir();
    // The file has a byte order mark, a comment line, an empty line, leading spaces, a comment
    // after a request and a CR before a line end. Its output must still equal that of the plain
    // list.
    e2e::write_file(dir + "/requests.txt",
                    "\xef\xbb\xbf# the week's exercise\nA=130\n\n  B=60  # the second\r\n-A\n");
    Result file = alloc({"--plain", dir + "/requests.txt", "-p", "first", "--csv"});
    Result list = alloc({"-r", "A=130,B=60,-A", "-p", "first", "--csv"});
    Result in = alloc({"--plain", "-", "-p", "first", "--csv"}, "A=130\nB=60\n-A\n");
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(file.out, list.out);
    EXPECT_EQ(in.out, list.out);
    e2e::write_file(dir + "/bad.txt", "A=130\n# two\n-B\n");
    Result bad = alloc({"--plain", dir + "/bad.txt"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("bad.txt, line 3: request 2 '-B': B was never allocated"),
              std::string::npos)
        << bad.err;
}

TEST(AllocSim, RefusalsNameWhatIsWrongWithStatus2) {
    // The limits follow from the default memory of 640 units: a request may take 640, or 600 once
    // --os 40 is set aside. A trailing comma makes an empty second request, which is refused and
    // not ignored.
    const struct {
        std::vector<std::string> args;
        const char *said;
    } cases[] = {
        {{"-r", "A=10,-B"}, "request 2 '-B': B was never allocated"},
        {{"-r", "A=10,-A,-A"}, "request 3 '-A': A is freed already"},
        {{"-r", "A=10,A=5"}, "request 2 'A=5': A is allocated and not freed"},
        {{"-r", "A=0"}, "request 1 'A=0': a size from 1 to 640"},
        {{"-r", "A=601", "--os", "40"}, "request 1 'A=601': a size from 1 to 600"},
        {{"-r", "1A=5"}, "request 1 '1A=5': NAME=SIZE or -NAME"},
        {{"-r", "A=5,"}, "request 2 '': NAME=SIZE or -NAME"},
        {{"-p", "buddy"}, "the buddy system needs a memory of a power of two units: not 640"},
        {{"-p", "buddy", "-m", "512", "--compact"}, "--compact moves blocks"},
        {{"-p", "first,first"}, "invalid value 'first' for --policy"},
        {{"--os", "640"}, "invalid value '640' for --os: a number from 0 to 639"},
        {{"-m", "512", "--min", "3"}, "invalid value '3' for --min: a power of two from 1 to 512"},
        {{"--max", "700"}, "invalid value '700' for --max: a number from 1 to 640"},
        {{"--take", "middle"}, "invalid value 'middle' for --take: low or high"},
        {{"-t"}, "--trace and --quiz show one policy: choose it with -p"},
        {{"-r", "A=1", "--plain", "x"}, "-r and --plain are two sources of requests"},
        {{"--plain", "/nonexistent"}, "cannot open /nonexistent: No such file or directory"},
    };
    for (const auto &c : cases) {
        Result r = alloc(c.args);
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // Nothing may reach standard output before a refusal, even where the first request of the
        // list was good.
        EXPECT_EQ(r.out, "") << c.said;
    }
}

// The default list leaves the buddy system out where it cannot run, and says why.
TEST(AllocSim, TheDefaultListSaysWhyBuddyIsLeftOut) {
    // Here buddy is not asked for by name, so it is skipped with a reason and the other policies
    // still run; naming it with -p on the same memory is refused.
    Result odd = alloc({"-n", "5"});
    EXPECT_NE(odd.out.find("buddy is left out: 640 units are not a power of two\n"),
              std::string::npos)
        << odd.out;
    Result compacting = alloc({"-n", "5", "-m", "512", "--compact"});
    EXPECT_NE(compacting.out.find("buddy is left out: the buddy system does not compact\n"),
              std::string::npos);
    Result power = alloc({"-n", "5", "-m", "512"});
    EXPECT_NE(power.out.find("\nbuddy "), std::string::npos) << power.out;
    EXPECT_EQ(power.out.find("left out"), std::string::npos);
}

// The key, as -t prints it less its title and the maps after each step, filled into the
// worksheet's first two lines, marks itself right; an answer changed is named.
TEST(AllocSim, AWorksheetIsMarkedAgainstItsKey) {
    for (const char *policy : {"first", "best", "buddy"}) {
        const std::vector<std::string> args = {"-n", "10", "-s", "4", "-m", "256", "-p", policy};
        std::vector<std::string> quiz_args = args, trace_args = args;
        quiz_args.push_back("-q");
        trace_args.push_back("-t");
        e2e::Lines quiz = e2e::lines_of(alloc(quiz_args).out);
        e2e::Lines trace = e2e::lines_of(alloc(trace_args).out);
        // --check is given nothing but the path, so what it needs to know of the exercise must
        // come from the file itself. These two lines, the command and the title, carry it.
        std::string filled = quiz[0] + "\n" + quiz[1] + "\n";
        bool stepping = false;
        // Starts at 1 to pass over the key's title, already taken from the worksheet. Maps before
        // the first step show memory as it starts and are kept; later ones are not part of the
        // worksheet.
        for (size_t k = 1; k < trace.size(); k++) {
            stepping |= trace[k].starts_with("step ");
            if (!(stepping && trace[k].starts_with("  map "))) filled += trace[k] + "\n";
        }
        const std::string path = e2e::temp_dir() + "/returned.txt";
        e2e::write_file(path, filled);
        Result right = alloc({"--check", path});
        EXPECT_EQ(right.status, 0) << policy << right.err << right.out;
        // Counts the blanks in the worksheet itself, so the score expected follows the exercise.
        // The search moves on by one character, so this relies on a blank being exactly four
        // underscores.
        size_t blanks = 0;
        for (const std::string &line : quiz)
            for (size_t at = line.find("____"); at != std::string::npos;
                 at = line.find("____", at + 1))
                blanks++;
        EXPECT_TRUE(right.out.ends_with(std::to_string(blanks) + " of " + std::to_string(blanks) +
                                        " right\n"))
            << right.out;
        // The first step's place, changed: a block at 1 where it was at 0.
        std::string wrong = filled;
        // The 0 stands five characters into "  at 0,", after two spaces, "at" and a space. Only
        // the first such place changes, and it is the first step's because no system share is set
        // and the first block goes to the bottom of memory.
        wrong.replace(wrong.find("  at 0,") + 5, 1, "1");
        e2e::write_file(path, wrong);
        Result one = alloc({"--check", path});
        // Status 1 means an answer is wrong, apart from 0 for all right and 2 for a refusal.
        EXPECT_EQ(one.status, 1) << one.out;
        // Its place: the returned file's line, and the step and request before the blank.
        e2e::Lines lines = e2e::lines_of(filled);
        size_t step_line = 0;
        while (step_line < lines.size() &&
               !marking::squeezed(lines[step_line]).starts_with("step 1 "))
            step_line++;
        ASSERT_LT(step_line, lines.size());
        // The index counts from 0 and the message from 1, so stepping past the line here turns one
        // into the other.
        const std::string step = marking::squeezed(lines[step_line++]);
        // "step 1 " is seven characters long, so the request runs from there to the next space.
        const std::string request = step.substr(7, step.find(' ', 7) - 7);
        // The line break put before the output lets the message match even as its first line.
        EXPECT_NE(("\n" + one.out)
                      .find("\nline " + std::to_string(step_line) + ", step 1 " + request +
                            ": wrong: at 1, where at 0 is right\n"),
                  std::string::npos)
            << one.out;
    }
}
