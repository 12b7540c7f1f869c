// page_policies against plain models of the seven policies (a vector of frames and a
// linear scan), the textbook cases, the LRU simulator, and its outputs and refusals.
#include "run.h"
#include "text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>

using e2e::Result;

// Runs page_policies in a fresh temporary folder whose 4_big.in holds the given text. That is the
// file the program reads when the arguments name no other source, so a test passes its string as
// text and leaves the file name out. Relative names in `args` are looked up in that folder as
// well. Tests that draw or list their string pass an empty text, which the program would refuse if
// it read it.
static Result policies(const std::vector<std::string> &args, const std::string &input_file_text) {
    e2e::Options options;
    options.args = args;
    options.cwd = e2e::temp_dir();
    e2e::write_file(options.cwd + "/4_big.in", input_file_text);
    return e2e::run(e2e::program_path("page_policies"), options);
}

// Builds the text of a 4_big.in: the block count, the pages, then a 0 that ends the string.
// input_of(3, {3, 1, 3}) gives "3\n3 1 3 0\n". A 0 among `refs` would end the string early, so
// callers must keep it out.
static std::string input_of(int blocks, const std::vector<int> &refs) {
    std::string s = std::to_string(blocks) + "\n";
    for (int p : refs) s += std::to_string(p) + " ";
    return s + "0\n";
}

// The splitmix64 step: the state advances by a fixed increment and the result is mixed from a
// copy. The state is taken by reference so that successive calls give successive draws. RAND's
// victims are compared one by one with the program's, so one changed constant or shift here makes
// those comparisons fail.
static uint64_t splitmix(uint64_t &state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Both markers lie below the range of a 32-bit page, negative pages included, so `v > free_frame`
// is true exactly when v is an evicted page. The trace comparison relies on this order.
const long long hit = -(1LL << 40), free_frame = hit + 1; // pages are 32-bit

// One policy at one frame count, the plain way. Returns the victim of every reference:
// `hit`, `free_frame` for a fault into a free frame, otherwise the page evicted.
static std::vector<long long> model(const std::string &policy, int frames,
                                    const std::vector<int> &refs, uint64_t seed = 0, int bits = 1) {
    // These three grow together and share one index, the frame number. All of them are kept up to
    // date whatever the policy, and the choice of a victim reads just the ones its policy needs.
    std::vector<int> frame, counter, last; // per frame, in frame order
    std::vector<int> loaded;               // FIFO: the pages in order of loading
    // `top` is the value a counter is set to on loading and on a hit: 1 with one bit, 3 with two,
    // 7 with three.
    int hand = 0, top = (1 << bits) - 1;
    // Larger than any index into `refs`, so a page with no further use compares as used later than
    // every page that has one.
    const long long never = 1LL << 40;
    // Looks strictly after t, since the reference at t is the one being served. Two different
    // pages can tie here only when neither is used again, because one position holds one page.
    auto next_use = [&](int page, size_t t) -> long long {
        for (size_t u = t + 1; u < refs.size(); u++)
            if (refs[u] == page) return (long long)u;
        return never;
    };
    std::vector<long long> victims;
    for (size_t t = 0; t < refs.size(); t++) {
        int p = refs[t];
        auto at = std::find(frame.begin(), frame.end(), p);
        if (at != frame.end()) {
            // A hit renews the time and the counter but leaves `loaded` alone. Moving the page to
            // the back of `loaded` here would turn FIFO into LRU.
            last[at - frame.begin()] = (int)t;
            counter[at - frame.begin()] = top;
            victims.push_back(hit);
            continue;
        }
        // While a frame is free no policy is asked for a victim, so RAND makes no draw and CLOCK
        // lowers no counter. A draw made here would shift every later one and break the agreement
        // with the program.
        if ((int)frame.size() < frames) {
            frame.push_back(p), counter.push_back(top), last.push_back((int)t);
            loaded.push_back(p);
            // The hand stands on the frame after the one just filled and wraps when the last is
            // taken. With 3 frames it goes to 1, 2, then 0, so the first sweep starts at frame 0.
            hand = (int)frame.size() % frames;
            victims.push_back(free_frame);
            continue;
        }
        size_t v = 0;
        if (policy == "FIFO") {
            // The oldest page is at the front of `loaded`, but the victim is needed as a frame
            // number, so the page is looked up. The new page is appended to `loaded` further down,
            // once the victim has been recorded.
            v = std::find(frame.begin(), frame.end(), loaded.front()) - frame.begin();
            loaded.erase(loaded.begin());
        } else if (policy == "RAND") {
            // `limit` is a multiple of `frames`, and draws at or above it are thrown away, so that
            // each remainder is equally likely. With 2 frames UINT64_MAX leaves 1, the limit is
            // UINT64_MAX - 1, and the top two values are drawn again. `seed` is the function's own
            // copy, so its state carries over from one eviction to the next but not to the next
            // call.
            uint64_t r, limit = UINT64_MAX - UINT64_MAX % (uint64_t)frames;
            while ((r = splitmix(seed)) >= limit) continue;
            v = r % (uint64_t)frames;
        } else if (policy == "CLOCK") {
            while (counter[hand] > 0) counter[hand]--, hand = (hand + 1) % frames;
            // The sweep before this took one from each counter it passed and stopped at a frame
            // whose counter is 0. It must end, as every full turn lowers all the counters. With
            // two frames at 1:1 2:1 and the hand on the first, both drop to 0, the hand comes
            // round, and page 1 goes.
            v = hand;
            // The hand moves past the replaced frame, whose counter starts at `top`. The next
            // sweep therefore begins with the frame after it.
            hand = (hand + 1) % frames;
        } else {
            // Starts from frame 0 and keeps the better candidate. LRU takes the smallest last use,
            // MRU the largest, OPT the farthest next use and UNOPT the nearest. When both pages
            // are never used again, OPT and UNOPT fall back on the least recently used. Last uses
            // differ between frames, as each reference touches one frame, so the victim does not
            // depend on the order of the scan.
            for (size_t f = 1; f < frame.size(); f++) {
                long long nf = next_use(frame[f], t), nv = next_use(frame[v], t);
                bool older = last[f] < last[v];
                if ((policy == "LRU" && older) || (policy == "MRU" && last[f] > last[v]) ||
                    (policy == "OPT" && (nf > nv || (nf == nv && older))) ||
                    (policy == "UNOPT" && (nf < nv || (nf == nv && older))))
                    v = f;
            }
        }
        // The victim must be recorded before its frame is overwritten two lines below.
        victims.push_back(frame[v]);
        if (policy == "FIFO") loaded.push_back(p);
        frame[v] = p, counter[v] = top, last[v] = (int)t;
    }
    return victims;
}

// A fault into a free frame counts like one that evicts: everything that is not a hit is a fault.
static int fault_count(const std::vector<long long> &victims) {
    return (int)std::count_if(victims.begin(), victims.end(), [](long long v) { return v != hit; });
}

// The rows as integers: column 0 is the frame count, and the fault counts follow in the order of
// the policies asked for. std::stoi throws on a cell that does not begin with a number, so an
// empty or textual cell ends the test.
static std::vector<std::vector<int>> csv_rows(const std::string &csv) {
    std::vector<std::vector<int>> rows;
    for (const e2e::Lines &cells : e2e::csv_rows(csv)) {
        std::vector<int> row;
        for (const std::string &cell : cells) row.push_back(std::stoi(cell));
        rows.push_back(row);
    }
    return rows;
}

// In the order of the program's CSV columns when no -p is given: all_policies[k] is column k + 1.
// The same words are passed to -p and compared inside model(), so neither the order nor the
// spelling can change on its own.
const char *const all_policies[] = {"FIFO", "LRU", "MRU", "OPT", "UNOPT", "RAND", "CLOCK"};

TEST(Policies, EveryPolicyAgreesWithItsModelAtEveryFrameCount) {
    // A fixed seed, and a generator whose output the standard defines, give the same strings on
    // each run. A failure can therefore be repeated.
    std::mt19937 random(20261222);
    for (int round = 0; round < 40; round++) {
        // From 2 to 13 different pages and from 0 to 89 references, so the empty string can come
        // up too.
        int pages = 2 + (int)(random() % 12), length = (int)(random() % 90);
        std::vector<int> refs(length);
        // Shifts part of the range below zero, so that negative pages are tried: with 12 pages the
        // values run from -4 to 7.
        for (int &p : refs) p = (int)(random() % pages) - pages / 3;
        // A 0 would end the string in the file. The 99 that replaces it lies outside the drawn
        // range, so it stays a page of its own and the number of different pages does not change.
        for (int &p : refs)
            if (p == 0) p = 99;
        uint64_t seed = random() % 5;
        int bits = 1 + round % 3;
        // The sweep goes to 14 frames, one more than the most pages a round can have, so its end
        // covers the case where nothing is ever evicted. The 3 in the input is a block count that
        // -f overrides.
        Result r = policies(
            {"--csv", "-f", "1-14", "-s", std::to_string(seed), "-b", std::to_string(bits)},
            input_of(3, refs));
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        std::vector<std::vector<int>> rows = csv_rows(r.out);
        ASSERT_EQ(rows.size(), 14u);
        for (int frames = 1; frames <= 14; frames++)
            for (int k = 0; k < 7; k++)
                EXPECT_EQ(rows[frames - 1][k + 1],
                          fault_count(model(all_policies[k], frames, refs, seed, bits)))
                    << all_policies[k] << " at " << frames << " frames on " << input_of(3, refs);
        // The victims too, one frame count per round, read off the trace's fourth column.
        int frames = 1 + round % 5;
        for (const char *policy : all_policies) {
            Result t = policies({"-t", "-p", policy, "-f", std::to_string(frames), "-s",
                                 std::to_string(seed), "-b", std::to_string(bits)},
                                input_of(3, refs));
            std::istringstream lines(t.out);
            std::string line;
            std::getline(lines, line), std::getline(lines, line); // the two headings
            std::vector<long long> expected = model(policy, frames, refs, seed, bits);
            for (size_t i = 0; i < refs.size() && std::getline(lines, line); i++) {
                std::istringstream words(line);
                std::string index, page, outcome, victim;
                words >> index >> page >> outcome >> victim;
                // The trace prints a dash both for a hit and for a fault into a free frame. The
                // outcome column, checked next, tells the two apart.
                EXPECT_EQ(victim, expected[i] > free_frame ? std::to_string(expected[i]) : "-")
                    << policy << " at " << frames << " frames, reference " << i + 1;
                EXPECT_EQ(outcome, expected[i] == hit ? "命中" : "缺页");
            }
        }
    }
}

// Asked for one large frame count, the stack algorithms are replayed with a heap instead of
// passed over at every depth: the same faults either way.
TEST(Policies, OneFrameCountAloneGivesWhatTheSweepGives) {
    std::mt19937 random(1222);
    for (int round = 0; round < 12; round++) {
        // With 30 to 69 pages and 11 to 30 frames the string is drawn from more pages than fit in
        // memory, so evictions are frequent and a heap that kept stale entries would show in the
        // counts.
        int pages = 30 + (int)(random() % 40), length = 200 + (int)(random() % 300);
        std::vector<int> refs(length);
        for (int &p : refs) p = 1 + (int)(random() % pages);
        int frames = 11 + (int)(random() % 20);
        Result alone = policies({"--csv", "-f", std::to_string(frames)}, input_of(3, refs));
        Result sweep = policies({"--csv", "-f", "1-" + std::to_string(frames)}, input_of(3, refs));
        ASSERT_TRUE(alone.exited && alone.status == 0) << alone.err;
        std::vector<std::vector<int>> one = csv_rows(alone.out), all = csv_rows(sweep.out);
        ASSERT_EQ(one.size(), 1u);
        ASSERT_EQ(all.size(), (size_t)frames);
        for (int k = 0; k < 7; k++) {
            // The runs pass neither -s nor -b, so the seed 0 and the single bit given here also
            // pin the program's defaults.
            int expected = fault_count(model(all_policies[k], frames, refs, 0, 1));
            EXPECT_EQ(one[0][k + 1], expected) << all_policies[k] << " at " << frames;
            // The last row of the sweep is the one for `frames`, the only count that the lone run
            // measured.
            EXPECT_EQ(all.back()[k + 1], expected) << all_policies[k] << " at " << frames;
        }
    }
}

TEST(Policies, TheTextbookCasesOnTheBeladyString) {
    const std::string belady = e2e::read_file(EXAMPLES_DIR "/belady/4_big.in");
    // The names are given in mixed case, and the heading is expected in capitals, in the order
    // asked for. FIFO goes from 9 faults to 10 with a fourth frame, while LRU and OPT improve.
    Result r = policies({"-p", "fifo,LRU,Opt", "-f", "3-4", "--csv"}, belady);
    EXPECT_EQ(r.out, "frames,FIFO,LRU,OPT\n3,9,10,7\n4,10,8,6\n");
    Result table = policies({"-p", "FIFO,LRU,OPT", "-f", "3-4"}, belady);
    // The rate is faults over references: 9 of 12 is 75.00%, 10 of 12 is 83.33%. The last line is
    // expected for FIFO alone, the one policy here whose faults rise.
    EXPECT_EQ(table.out, "来源 4_big.in：页面引用 12 个，不同页面 5 个\n"
                         "帧数       FIFO        LRU       OPT\n"
                         "   3   9 75.00%  10 83.33%  7 58.33%\n"
                         "   4  10 83.33%   8 66.67%  6 50.00%\n"
                         "Belady异常：FIFO 在 3 帧时缺页 9 次，在 4 帧时缺页 10 次\n");
}

// RAND draws its victims anew at each frame count: a rise from one count to the next is
// chance, not an anomaly of the policy, and is not reported as one.
TEST(Policies, ARiseInRandsFaultsIsNoBeladyAnomaly) {
    Result csv =
        policies({"-n", "30", "-m", "8", "-s", "3", "-f", "5-6", "-p", "rand", "--csv"}, "");
    // Must hold for the next check to mean anything: without a rise from 14 to 15 there would be
    // nothing to keep silent about.
    ASSERT_EQ(csv.out, "frames,RAND\n5,14\n6,15\n"); // the rise is there
    // FIFO runs along on the same drawn string. The search covers the whole output, so it also
    // needs FIFO to have no rise between 5 and 6 frames with this seed. Another seed or size would
    // have to be checked for that first.
    Result table = policies({"-n", "30", "-m", "8", "-s", "3", "-f", "5-6", "-p", "rand,fifo"}, "");
    EXPECT_EQ(table.out.find("Belady"), std::string::npos) << table.out;
    EXPECT_EQ(table.status, 0);
}

TEST(Policies, OnlyPoliciesThatAreNoStackAlgorithmGetWorseWithMoreFrames) {
    std::mt19937 random(7);
    bool anomaly_seen = false;
    for (int round = 0; round < 30; round++) {
        std::vector<int> refs(40);
        for (int &p : refs) p = 1 + (int)(random() % 6);
        Result r = policies({"--csv", "-f", "1-7"}, input_of(3, refs));
        std::vector<std::vector<int>> rows = csv_rows(r.out);
        ASSERT_EQ(rows.size(), 7u);
        for (size_t f = 1; f < rows.size(); f++) {
            // Column k belongs to all_policies[k - 1], so 2 to 5 are LRU, MRU, OPT and UNOPT. For
            // these the pages held with n frames are also held with n + 1, hence no more faults.
            // Columns 1, 6 and 7 are FIFO, RAND and CLOCK, which give no such guarantee.
            for (int k : {2, 3, 4, 5}) EXPECT_LE(rows[f][k], rows[f - 1][k]) << all_policies[k - 1];
            for (int k : {1, 6, 7}) anomaly_seen |= rows[f][k] > rows[f - 1][k];
        }
    }
    EXPECT_TRUE(anomaly_seen); // the random strings do show FIFO, RAND or CLOCK getting worse
}

TEST(Policies, LruIsTheSimulatorsLru) {
    for (const char *folder : {"/worked", "/big"}) {
        e2e::Options options;
        options.cwd = std::string(EXAMPLES_DIR) + folder;
        Result simulator = e2e::run(e2e::program_path("lru_list_sim"), options);
        options.args = {"-p", "lru", "--csv"};
        Result ours = e2e::run(e2e::program_path("page_policies"), options);
        // The simulator's fault count is the number that follows this word in its output. The
        // assertion after it keeps atoi from reading at a position that was not found.
        size_t at = simulator.out.find("中断 ");
        ASSERT_NE(at, std::string::npos);
        int faults = atoi(simulator.out.c_str() + at + strlen("中断 "));
        // No -f is given, so there is a single row, for the block count in the file, and its last
        // cell is LRU's fault count.
        EXPECT_TRUE(ours.out.ends_with("," + std::to_string(faults) + "\n")) << ours.out;
        // The victims, in the order the simulator names them.
        options.args = {"-p", "lru", "-t"};
        Result trace = e2e::run(e2e::program_path("page_policies"), options);
        std::vector<std::string> named, listed;
        // Each eviction message holds the victim right after this phrase. p++ steps off the match
        // just read, otherwise find would return the same place for ever.
        for (size_t p = 0; (p = simulator.out.find("发生中断，将", p)) != std::string::npos; p++)
            named.push_back(
                std::to_string(atoi(simulator.out.c_str() + p + strlen("发生中断，将"))));
        std::istringstream lines(trace.out);
        std::string line, index, page, outcome, victim;
        std::getline(lines, line), std::getline(lines, line);
        // The line starting with 【 is the result line, which ends the rows of references.
        while (std::getline(lines, line) && !line.starts_with("【")) {
            std::istringstream words(line);
            words >> index >> page >> outcome >> victim;
            // Hits and faults into free frames show a dash and have no counterpart among the
            // simulator's eviction messages, so they are left out before the lists are compared.
            if (victim != "-") listed.push_back(victim);
        }
        EXPECT_EQ(listed, named) << folder;
    }
}

TEST(Policies, RandIsTheSameForTheSameSeed) {
    e2e::Options options;
    options.cwd = EXAMPLES_DIR "/big";
    options.args = {"-p", "rand", "-f", "1-200:9", "--csv", "-s", "12345"};
    Result first = e2e::run(e2e::program_path("page_policies"), options),
           second = e2e::run(e2e::program_path("page_policies"), options);
    EXPECT_EQ(first.out, second.out);
    // Index 6 is the value after -s. Adding or moving an option above shifts it.
    options.args[6] = "12346";
    EXPECT_NE(e2e::run(e2e::program_path("page_policies"), options).out, first.out);
}

TEST(Policies, CsvHasAHeaderAndARowPerFrameCount) {
    // The text is a block count of 4 and the string 1 2 3 1 5. The range 2-11:3 stands for 2, 5, 8
    // and 11 frames. From 4 frames on, each of the four different pages faults once, hence the 4s.
    Result r = policies({"--csv", "-p", "clock,mru", "-f", "2-11:3"}, "4 1 2 3 1 5 0");
    EXPECT_EQ(r.out, "frames,CLOCK,MRU\n2,5,4\n5,4,4\n8,4,4\n11,4,4\n");
    // Without -f there is one row, at the file's block count, and without -p all seven policies.
    Result by_default = policies({"--csv"}, "4 1 2 3 1 5 0");
    EXPECT_EQ(by_default.out, "frames,FIFO,LRU,MRU,OPT,UNOPT,RAND,CLOCK\n4,4,4,4,4,4,4,4\n");
}

TEST(Policies, TraceAndQuizOfTheWorkedExample) {
    const std::string worked = e2e::read_file(EXAMPLES_DIR "/worked/4_big.in");
    Result trace = policies({"-t", "-p", "LRU"}, worked);
    EXPECT_EQ(trace.out, "策略 LRU，3 帧；来源 4_big.in：页面引用 8 个，不同页面 5 个\n"
                         "序号  页面  结果  调出  内存（最久未用的在前）\n"
                         "   1     1  缺页     -  1\n"
                         "   2     2  缺页     -  1 2\n"
                         "   3     3  缺页     -  1 2 3\n"
                         "   4     1  命中     -  2 3 1\n"
                         "   5     4  缺页     2  3 1 4\n"
                         "   6     1  命中     -  3 4 1\n"
                         "   7     2  缺页     3  4 1 2\n"
                         "   8     5  缺页     4  1 2 5\n"
                         "【结果】页面引用：8 个，缺页 6 次，缺页率：75.0000%\n");
    // With two frames the hand's path can be followed. At reference 3 both counters drop from 1 to
    // 0 and page 1 goes, leaving page 2 at 0 under the hand. Reference 4 therefore evicts page 2
    // without lowering anything.
    Result clock = policies({"-t", "-p", "clock", "-f", "2"}, worked);
    EXPECT_EQ(clock.out,
              "策略 CLOCK，2 帧；来源 4_big.in：页面引用 8 个，不同页面 5 个\n"
              "序号  页面  结果  调出  内存（按帧号，>指向指针所在的帧，:后是使用计数）\n"
              "   1     1  缺页     -  1:1 >-\n"
              "   2     2  缺页     -  >1:1 2:1\n"
              "   3     3  缺页     1  3:1 >2:0\n"
              "   4     1  缺页     2  >3:1 1:1\n"
              "   5     4  缺页     3  4:1 >1:0\n"
              "   6     1  命中     -  4:1 >1:1\n"
              "   7     2  缺页     1  >4:0 2:1\n"
              "   8     5  缺页     4  5:1 >2:1\n"
              "【结果】页面引用：8 个，缺页 7 次，缺页率：87.5000%\n");
    Result quiz = policies({"-q", "-p", "fifo"}, worked);
    // The first line is the command that made the worksheet. Marking depends on it, so its exact
    // form matters beyond its looks.
    std::string expected = "# page_policies -q -p fifo\n"
                           "练习：策略 FIFO，3 帧；来源 4_big.in：页面引用 8 个，不同页面 5 个\n"
                           "请为每个页面填写：命中还是缺页，调出的页面（没有调出填 -），"
                           "之后内存中的页面（最早装入的在前）\n"
                           "序号  页面  结果  调出  内存（最早装入的在前）\n";
    const int pages[] = {1, 2, 3, 1, 4, 1, 2, 5};
    for (int i = 0; i < 8; i++)
        expected += "   " + std::to_string(i + 1) + "     " + std::to_string(pages[i]) +
                    "  ____  ____  ____________\n";
    EXPECT_EQ(quiz.out, expected + "【结果】页面引用：8 个，缺页 ____ 次，缺页率：____%\n");
}

// On a terminal the output is written a line at a time instead of a piece at a time: the
// same bytes as through a pipe, for the table, the trace and the worksheet.
TEST(Policies, OnATerminalTheSameBytesAsThroughAPipe) {
    const std::vector<std::vector<std::string>> runs = {{"-f", "1-12"},
                                                        {"-t", "-p", "clock", "-f", "3", "-b", "2"},
                                                        {"-q", "-p", "opt", "-f", "2"}};
    for (const auto &args : runs) {
        e2e::Options options;
        options.args = args;
        options.cwd = EXAMPLES_DIR "/worked";
        Result piped = e2e::run(e2e::program_path("page_policies"), options);
        // Nothing but the output changes between the two runs, so a difference can come only from
        // how the program writes to a terminal.
        options.output = e2e::Output::terminal;
        Result shown = e2e::run(e2e::program_path("page_policies"), options);
        ASSERT_TRUE(piped.exited && piped.status == 0) << piped.err;
        EXPECT_TRUE(shown.exited && shown.status == 0) << shown.err;
        EXPECT_EQ(shown.out, piped.out) << args[0];
        EXPECT_EQ(shown.err, "");
    }
}

TEST(Policies, InputIsReadAndRefusedAsTheSimulatorsDo) {
    e2e::Options from_stdin;
    from_stdin.args = {"--csv", "-p", "lru", "-"};
    // The literal is split after the byte order mark because a hex escape takes in all hex digits
    // that follow: \xBF2 would be read as one escape. The input also has CRLF line ends. Its two
    // frames and the string 1 2 1 3 give three faults, the second 1 being a hit.
    from_stdin.input = "\xEF\xBB\xBF"
                       "2\r\n1 2 1 3 0\r\n";
    Result r = e2e::run(e2e::program_path("page_policies"), from_stdin);
    EXPECT_EQ(r.out, "frames,LRU\n2,3\n");
    // The place in the message counts the block count as well: in "3 1 x" the bad token is number
    // 3. The control byte in it must come back as the visible text \x1b, not raw.
    const std::pair<std::string, std::string> refused[] = {
        {"3 1 x\x1b 0", "第3个数\"x\\x1b\""}, {"0 1 0", "区块数"}, {"", "缺少存储区块数"}};
    for (const auto &[input, message] : refused) {
        // Bad input ends with status 1, while the bad options tested further down end with status
        // 2.
        Result bad = policies({}, input);
        EXPECT_TRUE(bad.exited && bad.status == 1) << input;
        EXPECT_NE(bad.err.find("[err]"), std::string::npos);
        EXPECT_NE(bad.err.find(message), std::string::npos) << bad.err;
        EXPECT_EQ(bad.out, "");
    }
    Result escaped = policies({"\x1b[31mX"}, "");
    EXPECT_EQ(escaped.err, "[err]无法打开输入文件\\x1b[31mX: 没有那个文件或目录\n");
    Result missing = policies({"/nonexistent/refs.in"}, "");
    EXPECT_TRUE(missing.exited && missing.status == 1);
    EXPECT_NE(missing.err.find("/nonexistent/refs.in: 没有那个文件或目录"), std::string::npos);
}

#ifndef SANITIZED // the sanitizers reserve far more address space than any limit here
// Memory that cannot be had is said with the system's reason, not an abort.
TEST(Policies, AnAllocationThatFailsIsReportedWithTheReason) {
    std::string distinct = "100000\n";
    // Every page is different, so no reference hits and the program has to keep track of all
    // 114513 of them.
    for (int page = 1; page <= 114513; page++) distinct += std::to_string(page) + "\n";
    e2e::Options options;
    options.cwd = e2e::temp_dir();
    e2e::write_file(options.cwd + "/distinct.in", distinct + "0\n");
    options.args = {"-f", "1-1000000", "--csv", "distinct.in"};
    // The limit has to leave the program room to start and still be too small for this sweep. If
    // the program's use of memory changes, this number has to be chosen again.
    options.address_limit_kib = 35000;
    Result r = e2e::run(e2e::program_path("page_policies"), options);
    EXPECT_EQ(r.err, "[err]内存不足: 无法分配内存\n");
    EXPECT_TRUE(r.exited && r.status == 1) << r.status << " " << r.signal;
}
#endif

TEST(Policies, EveryBadOptionIsNamedWithItsValue) {
    // Each case pairs the arguments with the pieces that standard error must contain. The option
    // is named in its long form even when the short one was typed, and the offending value is
    // shown with it.
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{"-p", "lru,lfu"}, {"--policy", "lru,lfu"}},
        {{"-p", "lru,,opt"}, {"--policy", "lru,,opt"}},
        {{"-p", "lru,LRU"}, {"--policy", "lru,LRU"}},
        {{"-f", "0"}, {"--frames", "\"0\""}},
        {{"-f", "5-3"}, {"--frames", "5-3"}},
        {{"-f", "1-1000001"}, {"--frames", "1-1000001"}},
        {{"-f", "1-9:0"}, {"--frames", "1-9:0"}},
        {{"-f", "3:2"}, {"--frames", "3:2"}},
        {{"-f", "x"}, {"--frames", "\"x\""}},
        {{"-s", "-1"}, {"--seed", "-1"}},
        {{"-s", "18446744073709551616"}, {"--seed", "18446744073709551616"}},
        {{"-b", "9"}, {"--clock-bits", "\"9\""}},
        {{"-b", "0"}, {"--clock-bits", "\"0\""}},
        {{"--colour"}, {"--colour"}},
        {{"-t", "-f", "3-4", "-p", "lru"}, {"--trace"}},
        {{"-t"}, {"--trace"}},
        {{"-q", "-p", "lru,opt"}, {"--quiz"}},
        {{"-t", "--csv", "-p", "lru"}, {"--csv"}},
        {{"a.in", "b.in"}, {"b.in"}},
        // Values from the command line are shown as safely as bad tokens are.
        {{"-p", "\x1b[31m"}, {"--policy", "\"\\x1b[31m\""}},
        {{"a.in", "\x1b[31m"}, {"\"\\x1b[31m\""}},
        // Option numbers are decimal digits only.
        {{"-b", " 3"}, {"--clock-bits", "\" 3\""}},
        {{"-b", "+3"}, {"--clock-bits", "\"+3\""}},
        {{"-f", "+3"}, {"--frames", "\"+3\""}},
        {{"-f", "1- 3"}, {"--frames", "\"1- 3\""}},
        {{"-s", " 3"}, {"--seed", "\" 3\""}},
    };
    for (const auto &[args, named] : cases) {
        // The input is valid, so what is refused can only be the options.
        Result r = policies(args, "3 1 2 0");
        EXPECT_TRUE(r.exited && r.status == 2) << args[0] << " " << r.err;
        EXPECT_EQ(r.out, "");
        for (const std::string &part : named)
            EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    }
    Result help = policies({"-h"}, "");
    EXPECT_TRUE(help.exited && help.status == 0);
    EXPECT_TRUE(help.out.starts_with("用法: page_policies")) << help.out;
}

// ---- The string from the command line, drawn, or one page a line ----

TEST(Policies, EveryFormOfTheStringGivesTheFaultsOfTheSameStringFromAFile) {
    const std::vector<int> belady = {1, 2, 3, 4, 1, 2, 5, 1, 2, 3, 4, 5};
    const std::string from_file = policies({"--csv", "-f", "1-6"}, input_of(3, belady)).out;
    // Without this, two runs that both failed and printed nothing would compare as equal below.
    ASSERT_FALSE(from_file.empty());
    Result listed = policies({"--csv", "-f", "1-6", "-a", "1,2,3,4,1,2,5,1,2,3,4,5"}, "");
    EXPECT_EQ(listed.out, from_file) << listed.err;
    const std::string dir = e2e::temp_dir();
    // Covers what the plain form lets through: a comment line, an empty line, a blank before a
    // number and a last line with no line end.
    e2e::write_file(dir + "/plain", "# the Belady string\n1\n2\n3\n4\n\n1\n2\n5\n 1\n2\n3\n4\n5");
    Result plain = policies({"--csv", "-f", "1-6", "--plain", dir + "/plain"}, "");
    EXPECT_EQ(plain.out, from_file) << plain.err;
    // Without a block count, three frames.
    EXPECT_EQ(policies({"--csv", "-a", "1,2,3,4,1,2,5,1,2,3,4,5"}, "").out,
              policies({"--csv", "-f", "3"}, input_of(9, belady)).out);

    // A drawn string: the seed's own, uniform over 1..M, the same again; shown with its trace.
    Result drawn = policies({"-n", "40", "-m", "6", "-s", "9", "-p", "lru", "-t"}, "");
    ASSERT_TRUE(drawn.exited && drawn.status == 0) << drawn.err;
    e2e::Lines lines = e2e::lines_of(drawn.out);
    ASSERT_TRUE(lines[0].starts_with("页面走向：")) << drawn.out;
    // The list is taken from the trace's first line with its heading cut off. It is used twice:
    // parsed to check the pages, and handed back through -a below to show that the printed string
    // is the one that was simulated.
    std::string list = lines[0].substr(std::string("页面走向：").size());
    std::vector<int> pages;
    for (const std::string &item : e2e::split(list, ',')) pages.push_back(std::stoi(item));
    ASSERT_EQ(pages.size(), 40u);
    for (int page : pages) EXPECT_TRUE(page >= 1 && page <= 6) << page;
    // Forty draws over six pages give at least four different ones unless the generator is stuck
    // on a few values. The bounds check alone would accept a string of one repeated page.
    EXPECT_GE(std::set<int>(pages.begin(), pages.end()).size(), 4u);
    EXPECT_EQ(policies({"-n", "40", "-m", "6", "-s", "9", "-p", "lru", "-t"}, "").out, drawn.out);
    EXPECT_NE(policies({"-n", "40", "-m", "6", "-s", "10", "-p", "lru", "-t"}, "").out, drawn.out);
    // Neither run has a block count, so both use three frames and their CSV rows can be compared
    // as they are.
    Result again = policies({"--csv", "-p", "lru", "-a", list}, "");
    Result drawn_csv = policies({"--csv", "-p", "lru", "-n", "40", "-m", "6", "-s", "9"}, "");
    EXPECT_EQ(drawn_csv.out, again.out);
    // The worksheet hands the string out too; the file form's output is as it was.
    Result quiz = policies({"-a", "3,1,3", "-p", "fifo", "-q"}, "");
    EXPECT_TRUE(quiz.out.starts_with("# page_policies -a 3,1,3 -p fifo -q\n"
                                     "页面走向：3,1,3\n练习：策略 FIFO，3 帧；"))
        << quiz.out;
    EXPECT_TRUE(policies({"-p", "fifo", "-q"}, input_of(3, {3, 1, 3}))
                    .out.starts_with("# page_policies -p fifo -q\n练习："));
    // RAND's trace names its seed.
    EXPECT_NE(policies({"-p", "rand", "-t", "-s", "5"}, input_of(3, belady))
                  .out.find("策略 RAND，3 帧；随机种子 5；"),
              std::string::npos);
}

TEST(Policies, EveryBadListDrawOrPlainFileIsRefused) {
    const std::string dir = e2e::temp_dir();
    e2e::write_file(dir + "/bad", "1\n2\n3 4\n");
    // Status 2 is for a command line that cannot be used, status 1 for a file whose contents are
    // wrong. `message` is a part of what is printed, not the whole.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"-a", "1,2,x"},
         2,
         "page_policies: 选项 -a 的第3项\"x\"不是正的32位十进制整数（页面号）\n"},
        {{"-a", "1", "-a", "2"}, 2, "-a 只能给一次：一次运行只有一个页面走向"},
        {{"-a", "1,,2"}, 2, "第2项\"\"不是正的32位十进制整数"},
        {{"-a", "0"}, 2, "第1项\"0\"不是正的32位十进制整数"},
        {{"-a", "1,2147483648"}, 2, "第2项\"2147483648\"不是正的32位十进制整数"},
        {{"-a", "1", "-n", "5"}, 2, "-a、-n/-m 和 --plain 是页面走向的三种来源，只能选一种"},
        {{"-a", "1", "--plain"}, 2, "只能选一种"},
        {{"-a", "1", "x.in"}, 2, "-a 已给出页面走向，不能再给文件\"x.in\""},
        {{"-n", "5", "x.in"}, 2, "-n/-m 已给出页面走向，不能再给文件\"x.in\""},
        {{"-n", "0"}, 2, "选项 -n 的值\"0\"无效：应为 1 到 114513"},
        {{"-m", "1000001"}, 2, "选项 -m 的值\"1000001\"无效"},
        {{"--plain", dir + "/bad"}, 1, "第3行\"3 4\"不是一个正的32位十进制整数（页面号）"},
        {{"-p", "lru", "-b", "2"}, 2, "-b 只对 CLOCK 有效，而 -p 没有选 CLOCK"},
        {{"-p", "lru", "-s", "2"}, 2, "-s 只对 RAND 和 -n 有效"},
        {{"-p", "rand", "-q"}, 2, "--quiz 不能用于 RAND"},
    };
    for (const auto &c : cases) {
        Result r = policies(c.args, "3 1 2 0");
        EXPECT_TRUE(r.exited && r.status == c.status) << c.message << ": " << r.status;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.message;
    }
    // A bad item of a long list is named with its place, cut as every refusal is, and
    // the list is not repeated.
    std::string list;
    // Builds 30000 good items, each followed by a comma, so the run of y's added below becomes
    // item 30001.
    for (int k = 1; k <= 30000; k++) list += std::to_string(k % 50 + 1) + ",";
    Result long_list = policies({"-a", list + std::string(300, 'y')}, "");
    EXPECT_TRUE(long_list.exited && long_list.status == 2);
    EXPECT_NE(long_list.err.find("选项 -a 的第30001项\"yyyy"), std::string::npos) << long_list.err;
    // The bad item alone is 300 bytes, so a message shorter than that proves the item was cut as
    // well as the list left out.
    EXPECT_LT(long_list.err.size(), 300u) << long_list.err.size();

    // What each option works on takes it: no refusal.
    EXPECT_EQ(policies({"-p", "clock", "-b", "2"}, "3 1 2 0").status, 0);
    // The seed is accepted with LRU because -n draws the string from it. Without -n the same -s is
    // refused, as the table above has it.
    EXPECT_EQ(policies({"-p", "lru", "-n", "5", "-s", "2"}, "").status, 0);
}

// ---- Marking a worksheet ----

// The worksheet of `args` on `string` (a 4_big.in), filled in from the trace of the same
// options: its rows and its result line in place of the worksheet's.
static std::vector<std::string> filled_worksheet(const std::vector<std::string> &args,
                                                 const std::string &string) {
    std::vector<std::string> quiz_args = args, trace_args = args;
    quiz_args.push_back("-q");
    trace_args.push_back("-t");
    std::vector<std::string> sheet = e2e::lines_of(policies(quiz_args, string).out);
    const std::vector<std::string> trace = e2e::lines_of(policies(trace_args, string).out);
    // Counts the rows of references, which are indented by at least two blanks. The headings and
    // the result line begin at the margin and are not counted.
    const size_t rows = std::count_if(trace.begin(), trace.end(), [](const std::string &line) {
        return line.find("  ____") == std::string::npos && line.starts_with("  ");
    });
    // Copies from the end backwards: k = 0 is the result line and the rest are the rows, so 8
    // references replace 9 lines. Counting from the end works although the worksheet has more
    // lines above its rows than the trace. Those lines, the command among them, stay as the
    // worksheet printed them.
    for (size_t k = 0; k <= rows; k++) sheet[sheet.size() - 1 - k] = trace[trace.size() - 1 - k];
    return sheet;
}

// Marks `sheet` as returned, with `more` options after --check FILE.
static Result check(const std::vector<std::string> &sheet, const std::string &string,
                    const std::vector<std::string> &more = {}) {
    // The string is written again as 4_big.in because a worksheet whose command names no other
    // source is marked against that file in the working folder.
    const std::string cwd = e2e::temp_dir();
    e2e::write_file(cwd + "/4_big.in", string);
    return e2e::check_returned("page_policies", sheet, more, cwd);
}

// Each word of a row's answers, split on blanks.
static std::vector<std::string> words_of(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

TEST(PoliciesMarking, TheKeyMarksItselfRightForEveryPolicyButRand) {
    for (const char *policy : {"FIFO", "LRU", "MRU", "OPT", "UNOPT", "CLOCK"})
        for (int seed = 1; seed <= 6; seed++) {
            // The sizes change with the seed: seed 1 gives 8 references over 4 pages with 3
            // frames, seed 6 gives 18 over 9 pages with 2.
            const std::vector<std::string> args = {
                "-n", std::to_string(6 + 2 * seed), "-m", std::to_string(3 + seed),
                "-s", std::to_string(seed),         "-p", policy,
                "-f", std::to_string(2 + seed % 3)};
            Result r = check(filled_worksheet(args, ""), "");
            // Three blanks a row (outcome, victim, memory) and two in the result line (faults,
            // rate): 8 references make 26.
            const int blanks = 3 * (6 + 2 * seed) + 2;
            EXPECT_EQ(r.status, 0) << policy << seed << r.err << r.out;
            EXPECT_TRUE(r.out.ends_with("对了 " + std::to_string(blanks) + " 个，共 " +
                                        std::to_string(blanks) + " 个空\n"))
                << r.out;
        }
    // From a file: the worksheet's command names it, and the marking reads it again.
    const std::string belady = input_of(3, {1, 2, 3, 4, 1, 2, 5, 1, 2, 3, 4, 5});
    Result from_file = check(filled_worksheet({"-p", "fifo"}, belady), belady);
    EXPECT_EQ(from_file.status, 0) << from_file.err << from_file.out;
}

TEST(PoliciesMarking, EachWrongAnswerIsNamedAtItsLineAndColumn) {
    const std::string belady = input_of(3, {1, 2, 3, 4, 1, 2, 5, 1, 2, 3, 4, 5});
    const std::vector<std::string> key = filled_worksheet({"-p", "lru"}, belady);
    // These two checks pin the layout that the indexes below rely on. Four lines come before the
    // rows, so index 8 is reference 5 and index 16 the result line. Messages count lines from 1
    // and say 9 and 17.
    ASSERT_EQ(key[0], "# page_policies -p lru -q");
    ASSERT_EQ(key[8], "   5     1  缺页     2  3 4 1");
    struct change {
        size_t line;
        std::string written, said;
    } changes[] = {
        {8, "   5     1  命中     -  3 4 1",
         "第 9 行、结果：错：命中，正确的是 缺页\n"
         "第 9 行、调出：错：-，正确的是 2\n"},
        {8, "   5     1  缺页     2  3 1 4",
         "第 9 行、内存（最久未用的在前）：错：3 1 4，"
         "正确的是 3 4 1\n"},
        {8, "   5     1  缺页     ?  3 4 1", "第 9 行、调出：错：?，正确的是 2\n"},
        {16, "【结果】页面引用：12 个，缺页 9 次，缺页率：75%",
         "第 17 行、缺页：错：9，正确的是 10\n第 17 行、缺页率：错：75，正确的是 83.3333\n"},
    };
    for (const change &c : changes) {
        std::vector<std::string> sheet = key;
        sheet[c.line] = c.written;
        Result r = check(sheet, belady);
        EXPECT_EQ(r.status, 1) << c.written << r.err;
        // Keeps just the lines that report a mistake, so the comparison also fails when a right
        // answer is marked wrong.
        std::string wrong;
        for (const std::string &line : e2e::lines_of(r.out))
            if (line.find("：错：") != std::string::npos) wrong.append(line).append("\n");
        EXPECT_EQ(wrong, c.said) << r.out;
    }
    // Forgiven: blanks, tabs and full-width digits, and the rate with fewer decimals.
    std::vector<std::string> sheet = key;
    sheet[8] = "5 1\t缺页 ２  3   4 1";
    sheet[16] = "【结果】页面引用：12 个，缺页 10 次，缺页率：83.33%";
    Result forgiven = check(sheet, belady);
    EXPECT_EQ(forgiven.status, 0) << forgiven.out << forgiven.err;
    // The right value is 83.3333, which gives 83.33 at two decimals. Fewer decimals are accepted,
    // a different value is not.
    sheet[16] = "【结果】页面引用：12 个，缺页 10 次，缺页率：83.34%";
    EXPECT_EQ(check(sheet, belady).status, 1);
    // With --no-key, what was written only; in English, the marks' words too.
    sheet = key;
    sheet[8] = "   5     1  缺页     3  3 4 1";
    Result no_key = check(sheet, belady, {"--no-key"});
    EXPECT_NE(no_key.out.find("第 9 行、调出：错：3\n"), std::string::npos) << no_key.out;
    EXPECT_EQ(no_key.out.find("正确的是"), std::string::npos) << no_key.out;
    // A changed line is refused at its place, and so is a worksheet without its command.
    sheet = key;
    // The page of a row is printed by the worksheet and is not an answer, so changing it from 3 to
    // 4 makes the sheet unusable: status 2 and no marks, rather than a wrong answer with status 1.
    sheet[6] = "   3     4  缺页     -  1 2 3";
    Result changed = check(sheet, belady);
    EXPECT_EQ(changed.status, 2);
    EXPECT_NE(changed.err.find("returned.txt, 第 7 行"), std::string::npos) << changed.err;
    EXPECT_EQ(changed.out, "");
    sheet = key;
    // The rest of the sheet is still LRU's, so the first line that does not fit this command is
    // the second, which names the policy.
    sheet[0] = "# page_policies -p fifo -q"; // FIFO's worksheet names its order of the memory
    Result other = check(sheet, belady);
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("第 2 行"), std::string::npos) << other.err;
    sheet.erase(sheet.begin());
    EXPECT_EQ(check(sheet, belady).status, 2);
}

// OPT may evict any page never used again, and list such pages in any order: a student's
// choice is right, and the rows after it are marked by the memory it leaves.
TEST(PoliciesMarking, OptsChoiceAmongPagesNeverUsedAgainIsRight) {
    // A string given with -a adds a line that shows it, so here five lines come before the rows
    // and index 8 is reference 4. Three frames are used, as no count is given.
    const std::vector<std::string> args = {"-a", "1,2,3,4,1,5,1", "-p", "opt"};
    const std::vector<std::string> key = filled_worksheet(args, "");
    // At 4, pages 2 and 3 are never used again: the key evicts 2 (used least recently).
    ASSERT_EQ(words_of(key[8]), (std::vector<std::string>{"4", "4", "缺页", "2", "3", "4", "1"}))
        << key[8];
    std::vector<std::string> sheet = key;
    // Evicting 3 instead of 2 leaves 1, 2 and 4 in memory. Page 1 is used at reference 5 and must
    // come last, while 2 and 4 are free to swap. The rows below carry this memory on, so they
    // differ from the key too.
    sheet[8] = "   4     4  缺页     3  2 4 1";
    sheet[9] = "   5     1  命中     -  4 2 1"; // 2 and 4, never used again, either way round
    sheet[10] = "   6     5  缺页     2  4 5 1";
    sheet[11] = "   7     1  命中     -  5 4 1";
    Result chosen = check(sheet, "");
    EXPECT_EQ(chosen.status, 0) << chosen.out << chosen.err;
    // Evicting page 1, used again, is wrong; so is a memory that lists 1 before a page
    // never used again, and keeping a page that the choice before evicted.
    sheet[8] = "   4     4  缺页     1  2 3 4";
    EXPECT_EQ(check(sheet, "").status, 1);
    sheet = key;
    // Only this row departs from the key. Page 1 is used again at reference 7, so it may not stand
    // before page 4, which is never used again.
    sheet[9] = "   5     1  命中     -  3 1 4";
    Result order = check(sheet, "");
    EXPECT_NE(order.out.find("第 10 行、内存（下次使用最晚的在前）：错：3 1 4"), std::string::npos)
        << order.out;
    sheet = key;
    // The row would be right after the other choice, but this sheet evicted 2 at reference 4 and
    // still holds 3. Each row is judged by the memory that the sheet's own earlier choices leave.
    sheet[10] = "   6     5  缺页     2  4 5 1"; // 2 went at 4
    EXPECT_NE(check(sheet, "").out.find("第 11 行、调出：错：2"), std::string::npos);
}
