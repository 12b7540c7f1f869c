// Seven page-replacement policies on one reference string, at every frame count asked for:
// a table of faults and fault rates (or CSV), Belady's anomaly where it occurs, and, for
// one policy at one frame count, the trace reference by reference or a worksheet.
//   page_policies [OPTIONS] [FILE]
//
// LRU, MRU, OPT and UNOPT are stack algorithms: each ranks the pages by a priority that does
// not depend on the memory size, and the memory of n frames always holds the n pages of
// highest priority, so one pass over the string that keeps the pages in priority order
// gives the faults at every frame count (Mattson's stack processing). FIFO, RAND and CLOCK
// are not, and are replayed once per frame count, the frame counts spread over the cores.
// Each policy is one row of the table `known`: its name, how a trace lists its frames, and
// its own functions; everything else goes through the table.
#include "io.h"

#include "../common/errors.h"
#include "../common/options.h"
#include "../common/random.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

const int max_frames = 1000000;

// The string with its pages numbered densely from 0, and for every reference t the next
// reference to the same page (never: `cnt_works` + 1).
static std::vector<int> dense;
static std::vector<int> next_use;
static std::vector<int> page_value; // dense number -> page number
static int distinct;

static std::vector<int> policies; // rows of `known`, in the order asked
static std::vector<int> frame_counts;
static uint64_t seed;
static int clock_bits = 1;

// Where the reference string comes from: a file as 4_big.in, a file of one page a line,
// the -a list, or drawn (-n, -m).
enum string_source { from_file, from_plain_file, from_list, from_draws };
static string_source source = from_file;
static const char *address_list;
static long long random_refs = 20, random_pages = 10;
const int frames_without_block_count = 3;

static void number_pages() {
    page_value.assign(works + 1, works + cnt_works + 1);
    std::sort(page_value.begin(), page_value.end());
    page_value.erase(std::unique(page_value.begin(), page_value.end()), page_value.end());
    distinct = (int)page_value.size();
    dense.assign(cnt_works + 1, 0);
    for (int t = 1; t <= cnt_works; t++)
        dense[t] = (int)(std::lower_bound(page_value.begin(), page_value.end(), works[t]) -
                         page_value.begin());
    next_use.assign(cnt_works + 1, cnt_works + 1);
    std::vector<int> seen_at(distinct, cnt_works + 1);
    for (int t = cnt_works; t >= 1; t--) {
        next_use[t] = seen_at[dense[t]];
        seen_at[dense[t]] = t;
    }
}

// ---- One memory of `frames` frames, replayed reference by reference ----

// What a replay keeps; each policy uses only its own part.
struct memory {
    int frames, used, hand;
    std::vector<int> page;     // per frame: its page, or -1 while free
    std::vector<int> frame_of; // per page: its frame, or -1 when not resident
    std::vector<uint8_t> held; // FIFO and RAND, per page: whether it is resident
    // CLOCK, per page: 0 when not resident, else its use counter plus one, so that a hit
    // needs no frame.
    std::vector<uint16_t> counter_of;
    std::vector<long long> rank;  // stack algorithms: per frame, how much its page is worth
    std::vector<int> heap, place; // the frames as a heap on their rank, and where each is
};

// What a replay reports of reference t: a hit, a fault into a free frame, or the page
// (dense number) evicted.
const int hit = -2, into_free_frame = -1;

static void say_step(const memory &m, int known_row, int t, int outcome);

static void empty_memory(memory &m, int frames) {
    m.frames = frames, m.used = 0, m.hand = 0;
    m.page.assign(frames, -1);
}

// Calls step(t) for every reference from `first` on, four at a time, so that a replay's
// own count and test are paid once per four references.
template <class Step> static inline void each_reference(int first, Step step) {
    int t = first;
    for (const int last = cnt_works; t + 3 <= last; t += 4) {
        step(t);
        step(t + 1);
        step(t + 2);
        step(t + 3);
    }
    for (; t <= cnt_works; t++) step(t);
}

// The free frames filled in order, until every frame is in use (FIFO's way, and RAND's and
// CLOCK's): returns the next reference, and leaves `m.used` the frames filled.
template <bool shown> static int fill_frames(memory &m, int known_row) {
    int *page = m.page.data();
    uint8_t *held = m.held.data();
    const int *refs = dense.data(), references = cnt_works, frames = m.frames;
    int used = 0, t = 1;
    for (; t <= references && used < frames; t++) {
        int p = refs[t], outcome = hit;
        if (!held[p]) {
            page[used++] = p;
            held[p] = 1;
            outcome = into_free_frame;
        }
        if constexpr (shown) {
            m.used = used;
            say_step(m, known_row, t, outcome);
        }
    }
    m.used = used;
    return t;
}

// FIFO: the frames are filled in order and refilled in the same order, so the hand that
// goes round them always points at the page loaded first. With `shown`, each reference is
// narrated as the trace of the policy in row `known_row`; without, the loop does only the policy's
// work. The faults are counted from the hand: the frames filled, then one per step of the hand.
template <bool shown> static int fifo_replay(memory &m, int frames, int known_row = 0) {
    empty_memory(m, frames);
    m.held.assign(distinct, 0);
    int *page = m.page.data();
    uint8_t *held = m.held.data();
    const int *refs = dense.data();
    int hand = 0, rounds = 0;
    each_reference(fill_frames<shown>(m, known_row), [&](int t) {
        int p = refs[t], outcome = hit;
        if (!held[p]) {
            outcome = page[hand];
            held[outcome] = 0;
            page[hand] = p;
            held[p] = 1;
            if (++hand == frames) hand = 0, rounds++;
        }
        if constexpr (shown) {
            m.hand = hand;
            say_step(m, known_row, t, outcome);
        }
    });
    return m.used + rounds * frames + hand;
}

// The random numbers RAND draws from: the same for every frame count, so made once. A
// replay takes one per eviction, and one more for each it refuses (a draw among the top
// 2^64 mod `frames` values, fewer than 2^20); there are fewer evictions than references,
// so one draw per reference, and one more for each of the top 2^20 values among them,
// are all that any replay can take.
static std::vector<uint64_t> draws;

static void make_draws() {
    const uint64_t refusable = UINT64_MAX - (1u << 20); // above it a draw may be refused
    uint64_t state = seed;
    for (size_t needed = (size_t)cnt_works + 1; draws.size() < needed;) {
        uint64_t r = next_random(state);
        draws.push_back(r);
        if (r > refusable) needed++;
    }
}

// RAND: the victim drawn from the frames, each as likely, from the seed given.
template <bool shown> static int rand_replay(memory &m, int frames, int known_row = 0) {
    empty_memory(m, frames);
    m.held.assign(distinct, 0);
    int *page = m.page.data();
    uint8_t *held = m.held.data();
    const int *refs = dense.data();
    const uint64_t limit = UINT64_MAX - UINT64_MAX % (uint64_t)frames; // no bias to low frames
    const uint64_t *drawn = draws.data();
    size_t k = 0, refused = 0; // draws taken, and of them refused: one eviction per other
    each_reference(fill_frames<shown>(m, known_row), [&](int t) {
        int p = refs[t], outcome = hit;
        if (!held[p]) {
            uint64_t r = drawn[k++];
            while (r >= limit) r = drawn[k++], refused++;
            int frame = (int)(r % (uint64_t)frames);
            outcome = page[frame];
            held[outcome] = 0;
            page[frame] = p;
            held[p] = 1;
        }
        if constexpr (shown) say_step(m, known_row, t, outcome);
    });
    return m.used + (int)(k - refused);
}

// CLOCK: a hit sets the page's counter full; the hand passes frames whose page's counter
// is not zero, counting each down, and stops past the frame just loaded. `counter_of`
// keeps each resident page's counter plus one.
static inline int clock_hand_stops(uint16_t *counter_of, const int *page, int hand, int frames) {
    for (uint16_t c; (c = counter_of[page[hand]]) > 1; hand = hand + 1 == frames ? 0 : hand + 1)
        counter_of[page[hand]] = (uint16_t)(c - 1);
    return hand;
}

template <bool shown> static int clock_replay(memory &m, int frames, int known_row = 0) {
    empty_memory(m, frames);
    m.counter_of.assign(distinct, 0);
    int *page = m.page.data();
    uint16_t *counter_of = m.counter_of.data();
    const int *refs = dense.data(), references = cnt_works;
    const uint16_t full = (uint16_t)(1 << clock_bits); // the full counter, plus one
    int hand = 0, evictions = 0, t = 1;
    for (; t <= references && m.used < frames; t++) { // the hand follows the frames filled
        int p = refs[t], outcome = hit;
        if (!counter_of[p]) {
            int frame = m.used++;
            page[frame] = p;
            outcome = into_free_frame;
            hand = frame + 1 == frames ? 0 : frame + 1;
        }
        counter_of[p] = full;
        if constexpr (shown) {
            m.hand = hand;
            say_step(m, known_row, t, outcome);
        }
    }
    each_reference(t, [&](int t) {
        int p = refs[t], outcome = hit;
        if (!counter_of[p]) {
            int frame = clock_hand_stops(counter_of, page, hand, frames);
            outcome = page[frame];
            counter_of[outcome] = 0;
            page[frame] = p;
            hand = frame + 1 == frames ? 0 : frame + 1;
            evictions++;
        }
        counter_of[p] = full;
        if constexpr (shown) {
            m.hand = hand;
            say_step(m, known_row, t, outcome);
        }
    });
    return m.used + evictions;
}

// How much each stack algorithm wants to keep the page referenced at t (higher keeps):
// LRU the most recent, MRU the least recent, OPT the soonest needed again, UNOPT the latest
// (never again counts as latest). Among pages never needed again, OPT and UNOPT keep the
// most recent, so that every two pages rank differently.
static long long lru_rank(int t) {
    return t;
}
static long long mru_rank(int t) {
    return -(long long)t;
}
static long long opt_rank(int t) {
    return (long long)(cnt_works + 1 - next_use[t]) << 20 | t;
}
static long long unopt_rank(int t) {
    return (long long)next_use[t] << 20 | t;
}

// The heap of frames on their rank, least worth keeping on top.
static void sift_down(memory &m, int at) {
    int *heap = m.heap.data(), *place = m.place.data();
    const long long *rank = m.rank.data();
    int frame = heap[at];
    for (int child; (child = 2 * at + 1) < m.used; at = child) {
        if (child + 1 < m.used && rank[heap[child + 1]] < rank[heap[child]]) child++;
        if (rank[heap[child]] >= rank[frame]) break;
        heap[at] = heap[child];
        place[heap[at]] = at;
    }
    heap[at] = frame;
    place[frame] = at;
}

static void sift_up(memory &m, int at) {
    int *heap = m.heap.data(), *place = m.place.data();
    const long long *rank = m.rank.data();
    int frame = heap[at];
    for (int parent; at > 0 && rank[heap[parent = (at - 1) / 2]] > rank[frame]; at = parent) {
        heap[at] = heap[parent];
        place[heap[at]] = at;
    }
    heap[at] = frame;
    place[frame] = at;
}

// A stack algorithm at one frame count: the victim is the page least worth keeping, found
// on top of a heap of the frames.
template <long long (*rank_of)(int), bool shown>
static int ranked_replay(memory &m, int frames, int known_row = 0) {
    empty_memory(m, frames);
    m.frame_of.assign(distinct, -1);
    m.rank.assign(frames, 0);
    m.heap.assign(frames, 0);
    m.place.assign(frames, 0);
    int *page = m.page.data(), *frame_of = m.frame_of.data();
    int faults = 0;
    for (int t = 1; t <= cnt_works; t++) {
        int p = dense[t], frame = frame_of[p], outcome = hit;
        long long rank = rank_of(t);
        if (frame >= 0) {
            long long before = m.rank[frame];
            m.rank[frame] = rank;
            rank > before ? sift_down(m, m.place[frame]) : sift_up(m, m.place[frame]);
        } else {
            faults++;
            if (m.used < frames) {
                frame = m.used++;
                outcome = into_free_frame;
                m.rank[frame] = rank;
                m.heap[m.used - 1] = frame;
                sift_up(m, m.used - 1);
            } else {
                frame = m.heap[0];
                outcome = page[frame];
                frame_of[outcome] = -1;
                m.rank[frame] = rank;
                sift_down(m, 0);
            }
            page[frame] = p;
            frame_of[p] = frame;
        }
        if constexpr (shown) say_step(m, known_row, t, outcome);
    }
    return faults;
}

// ---- A stack algorithm at every frame count up to `deepest`, in one pass ----

// Frame counts done, of all there are to do, for the progress line. A pass serves its
// `pass_share` frame counts all at once; it tells of them as it goes over the references.
static std::atomic<long long> counts_done{0};
static thread_local long long pass_share, pass_told;

static inline void passed(int t) {
    if ((t & 4095) != 0) return;
    long long due = pass_share * t / cnt_works;
    counts_done += due - pass_told;
    pass_told = due;
}

// hits_at[d]: the references found at depth d of the stack, that is, hits in every memory
// of more than d frames; faults[k] for the memory of k + 1 frames, k < deepest.
static std::vector<long long> faults_from_hits(const std::vector<long long> &hits_at) {
    std::vector<long long> faults(hits_at.size());
    long long hits = 0;
    for (size_t k = 0; k < hits_at.size(); k++) faults[k] = cnt_works - (hits += hits_at[k]);
    return faults;
}

// LRU's stack keeps the pages in the order of their last use, so a page's depth is the
// number of pages used since it was used last: a count of last-use times after its own,
// kept in a tree of sums over the times (a Fenwick tree), log n steps per reference.
static std::vector<long long> lru_every_count(int deepest) {
    std::vector<int> used_last(cnt_works + 1, 0), last_of(distinct, 0);
    std::vector<long long> hits_at(deepest, 0);
    auto mark = [&](int time, int change) {
        for (; time <= cnt_works; time += time & -time) used_last[time] += change;
    };
    auto marks_to = [&](int time) {
        int sum = 0;
        for (; time > 0; time -= time & -time) sum += used_last[time];
        return sum;
    };
    for (int t = 1; t <= cnt_works; t++) {
        passed(t);
        int x = dense[t], last = last_of[x];
        if (last > 0) {
            int depth = marks_to(t - 1) - marks_to(last);
            if (depth < deepest) hits_at[depth]++;
            mark(last, -1);
        }
        mark(t, 1);
        last_of[x] = t;
    }
    return faults_from_hits(hits_at);
}

// Any stack algorithm: the pages in an array in priority order, each beside its rank. x
// goes on top; level by level, the page that the memory one frame smaller has just given up
// meets the page at this depth: the one more worth keeping stays, the other goes on down,
// until x's old place (or the bottom) takes the last one.
template <long long (*rank_of)(int)> static std::vector<long long> stack_every_count(int deepest) {
    struct entry {
        long long rank;
        int page;
    };
    std::vector<entry> stack;
    std::vector<int> depth_of(distinct, -1);
    std::vector<long long> hits_at(deepest, 0);
    stack.reserve(deepest);
    for (int t = 1; t <= cnt_works; t++) {
        passed(t);
        int x = dense[t], depth = depth_of[x];
        entry carried = {rank_of(t), x};
        if (depth >= 0) hits_at[depth]++;
        int end = depth >= 0 ? depth : (int)stack.size();
        if (end > 0) { // x takes the top whatever its rank
            std::swap(stack[0], carried);
            depth_of[x] = 0;
        }
        entry *level = stack.data();
#pragma GCC unroll 4
        for (int i = 1; i < end; i++)
            if (carried.rank > level[i].rank) {
                std::swap(level[i], carried);
                depth_of[level[i].page] = i;
            }
        if (depth >= 0) {
            stack[depth] = carried;
            depth_of[carried.page] = depth;
        } else if ((int)stack.size() < deepest) {
            depth_of[carried.page] = (int)stack.size();
            stack.push_back(carried);
        } else {
            depth_of[carried.page] = -1; // below every memory asked for
        }
    }
    return faults_from_hits(hits_at);
}

// ---- The policies ----

struct policy {
    const char *name;
    const char *frame_order; // how a trace lists the resident pages: the next victim first
    int (*faults_at)(memory &m, int frames, int known_row);
    int (*trace)(memory &m, int frames, int known_row);
    // Stack algorithms: the faults at every frame count up to a depth, in one pass.
    std::vector<long long> (*every_count)(int deepest) = nullptr;
    // The cost of that pass grows with the depth, not only with the frame counts asked.
    bool pass_costs_depth = false;
    void (*say_frames)(const memory &m);
    void (*prepare)() = nullptr; // what the policy makes once, before any replay
};

static void say_pages_in_order(const memory &m, const std::vector<int> &frames) {
    for (size_t k = 0; k < frames.size(); k++) {
        if (k > 0) say(" ");
        say(page_value[m.page[frames[k]]]);
    }
}

static void say_fifo_frames(const memory &m) {
    std::vector<int> order;
    int start = m.used < m.frames ? 0 : m.hand;
    for (int k = 0; k < m.used; k++) order.push_back((start + k) % m.frames);
    say_pages_in_order(m, order);
}

static void say_ranked_frames(const memory &m) {
    std::vector<int> order;
    for (int f = 0; f < m.used; f++) order.push_back(f);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return m.rank[a] < m.rank[b]; });
    say_pages_in_order(m, order);
}

static void say_numbered_frames(const memory &m) {
    for (int f = 0; f < m.frames; f++) {
        if (f > 0) say(" ");
        if (m.page[f] < 0)
            say("-");
        else
            say(page_value[m.page[f]]);
    }
}

static void say_clock_frames(const memory &m) {
    for (int f = 0; f < m.frames; f++) {
        if (f > 0) say(" ");
        if (f == m.hand) say(">");
        if (m.page[f] < 0)
            say("-");
        else
            say(page_value[m.page[f]], ":", m.counter_of[m.page[f]] - 1);
    }
}

static const policy known[] = {
    {.name = "FIFO",
     .frame_order = N_("最早装入的在前"),
     .faults_at = fifo_replay<false>,
     .trace = fifo_replay<true>,
     .say_frames = say_fifo_frames},
    {.name = "LRU",
     .frame_order = N_("最久未用的在前"),
     .faults_at = ranked_replay<lru_rank, false>,
     .trace = ranked_replay<lru_rank, true>,
     .every_count = lru_every_count,
     .say_frames = say_ranked_frames},
    {.name = "MRU",
     .frame_order = N_("最近使用的在前"),
     .faults_at = ranked_replay<mru_rank, false>,
     .trace = ranked_replay<mru_rank, true>,
     .every_count = stack_every_count<mru_rank>,
     .pass_costs_depth = true,
     .say_frames = say_ranked_frames},
    {.name = "OPT",
     .frame_order = N_("下次使用最晚的在前"),
     .faults_at = ranked_replay<opt_rank, false>,
     .trace = ranked_replay<opt_rank, true>,
     .every_count = stack_every_count<opt_rank>,
     .pass_costs_depth = true,
     .say_frames = say_ranked_frames},
    {.name = "UNOPT",
     .frame_order = N_("下次使用最早的在前"),
     .faults_at = ranked_replay<unopt_rank, false>,
     .trace = ranked_replay<unopt_rank, true>,
     .every_count = stack_every_count<unopt_rank>,
     .pass_costs_depth = true,
     .say_frames = say_ranked_frames},
    {.name = "RAND",
     .frame_order = N_("按帧号"),
     .faults_at = rand_replay<false>,
     .trace = rand_replay<true>,
     .say_frames = say_numbered_frames,
     .prepare = make_draws},
    {.name = "CLOCK",
     .frame_order = N_("按帧号，>指向指针所在的帧，:后是使用计数"),
     .faults_at = clock_replay<false>,
     .trace = clock_replay<true>,
     .say_frames = say_clock_frames},
};
const int policy_count = sizeof known / sizeof known[0];

// The names of the table, in its order, with `between` between them.
static std::string policy_names(const char *between) {
    std::string text;
    for (int p = 0; p < policy_count; p++) text += (p ? between : "") + std::string(known[p].name);
    return text;
}

// ---- Every policy asked at every frame count asked ----

static std::vector<std::vector<int>> faults; // [policy as asked][frame count as asked]

// Whether a stack algorithm takes its pass over every frame count rather than a replay per
// frame count: a heap replay costs some tens of steps per reference at each frame count; a
// level of the pass, a few, for every level down to the depth.
static bool by_pass(const policy &p, int deepest) {
    return p.every_count && (!p.pass_costs_depth || frame_counts.size() * 10 >= (size_t)deepest);
}

// The progress line: on standard error, rewritten in place once the sweep has taken a
// second, cleared at the end. The sweep's end wakes it at once.
static std::mutex progress_lock;
static std::condition_variable progress_wake;
static bool sweep_over;

static void show_progress(long long total) {
    auto start = std::chrono::steady_clock::now();
    bool shown = false;
    std::unique_lock<std::mutex> lock(progress_lock);
    while (
        !progress_wake.wait_for(lock, std::chrono::milliseconds(100), [] { return sweep_over; })) {
        if (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) continue;
        fprintf(stderr, "\r%s",
                formatted(_("已完成 %lld / %lld 个帧数"), counts_done.load(), total).c_str());
        shown = true;
    }
    if (shown) fprintf(stderr, "\r\033[K");
}

// What one thread does at a time: a pass over every frame count asked of one policy, or
// one replay at one frame count.
struct task {
    int asked;       // the policy, as an index into `policies`
    int frame_count; // as an index into `frame_counts`, or -1 for a pass
};

// One task per pass (first: the longest), one per frame count of each replay; a frame
// count with room for every page needs none.
static std::vector<task> plan_tasks(int deepest) {
    std::vector<task> tasks;
    for (size_t i = 0; i < policies.size(); i++)
        if (by_pass(known[policies[i]], deepest)) tasks.push_back({(int)i, -1});
    for (size_t i = 0; i < policies.size(); i++)
        if (!by_pass(known[policies[i]], deepest))
            for (size_t k = 0; k < frame_counts.size(); k++) {
                if (frame_counts[k] < distinct)
                    tasks.push_back({(int)i, (int)k});
                else // with room for every page, one fault per page
                    faults[i][k] = distinct, counts_done++;
            }
    return tasks;
}

static void run_task(memory &m, task t, int deepest) {
    const policy &p = known[policies[t.asked]];
    std::vector<int> &row = faults[t.asked];
    if (t.frame_count >= 0) {
        row[t.frame_count] = p.faults_at(m, frame_counts[t.frame_count], 0);
        counts_done++;
        return;
    }
    pass_share = (long long)frame_counts.size(), pass_told = 0;
    std::vector<long long> by_depth =
        deepest > 0 ? p.every_count(deepest) : std::vector<long long>();
    for (size_t j = 0; j < frame_counts.size(); j++)
        row[j] = frame_counts[j] <= deepest ? (int)by_depth[frame_counts[j] - 1] : distinct;
    counts_done += pass_share - pass_told;
}

// Every policy asked at every frame count asked, into `faults`: the tasks shared by as many
// threads as there are cores, the progress shown by one more on a terminal.
static void compute_faults() {
    int highest = *std::max_element(frame_counts.begin(), frame_counts.end());
    int deepest = std::min(highest, distinct);
    faults.assign(policies.size(), std::vector<int>(frame_counts.size(), 0));
    std::vector<task> tasks = plan_tasks(deepest);
    std::atomic<size_t> next_task{0};
    auto work = [&] {
        memory m;
        for (size_t n; (n = next_task++) < tasks.size();) run_task(m, tasks[n], deepest);
    };
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> helpers;
    std::thread progress;
    try {
        if (isatty(STDERR_FILENO))
            progress =
                std::thread(show_progress, (long long)(policies.size() * frame_counts.size()));
        while (helpers.size() + 1 < std::min<size_t>(cores, tasks.size()))
            helpers.emplace_back(work);
    } catch (const std::system_error &) {
        // Fewer threads than cores: the ones there are, and this one, share the tasks.
    }
    work();
    for (std::thread &helper : helpers) helper.join();
    {
        std::lock_guard<std::mutex> lock(progress_lock);
        sweep_over = true;
    }
    progress_wake.notify_one();
    if (progress.joinable()) progress.join();
}

// ---- Output ----

static std::string input_label; // the file as messages and headings show it
static std::string rate_text(int count, int decimals) {
    char text[32];
    snprintf(text, sizeof text, "%.*f%%", decimals,
             cnt_works ? (double)count / (double)cnt_works * 100 : 0.0);
    return text;
}

// `text` after the blanks that make it `width` columns wide on a terminal.
static void say_padded(const std::string &text, size_t width) {
    say(std::string_view(right_in(text, (int)width)));
}

static void say_header() {
    say(std::string_view(formatted(_("文件 %s：作业 %d 个，不同页面 %d 个"), input_label.c_str(),
                                   cnt_works, distinct)),
        "\n");
}

// Wide enough for the widest of `texts` and for `least` columns.
static size_t columns_for(std::initializer_list<const char *> texts, size_t least) {
    for (const char *text : texts) least = std::max(least, (size_t)display_width(text));
    return least;
}

static std::string cell_text(int count) {
    return std::to_string(count) + " " + rate_text(count, 2);
}

static void print_table() {
    say_header();
    std::vector<size_t> width(policies.size());
    for (size_t i = 0; i < policies.size(); i++) {
        width[i] = strlen(known[policies[i]].name);
        for (int count : faults[i]) width[i] = std::max(width[i], cell_text(count).size());
    }
    size_t first = columns_for({_("帧数")}, std::to_string(frame_counts.back()).size());
    say_padded(_("帧数"), first);
    for (size_t i = 0; i < policies.size(); i++) {
        say("  ");
        say_padded(known[policies[i]].name, width[i]);
    }
    say("\n");
    for (size_t k = 0; k < frame_counts.size(); k++) {
        say_padded(std::to_string(frame_counts[k]), first);
        for (size_t i = 0; i < policies.size(); i++) {
            say("  ");
            say_padded(cell_text(faults[i][k]), width[i]);
        }
        say("\n");
    }
    for (size_t i = 0; i < policies.size(); i++)
        for (size_t k = 0; k + 1 < frame_counts.size(); k++)
            if (faults[i][k + 1] > faults[i][k]) {
                say(std::string_view(
                        formatted(_("Belady异常：%s 在 %d 帧时缺页 %d 次，在 %d 帧时缺页 %d 次"),
                                  known[policies[i]].name, frame_counts[k], faults[i][k],
                                  frame_counts[k + 1], faults[i][k + 1])),
                    "\n");
                break;
            }
}

static void print_csv() {
    say("frames");
    for (int known_row : policies) say(",", std::string_view(known[known_row].name));
    say("\n");
    for (size_t k = 0; k < frame_counts.size(); k++) {
        say(frame_counts[k]);
        for (size_t i = 0; i < policies.size(); i++) say(",", faults[i][k]);
        say("\n");
    }
}

static size_t index_width, page_width, outcome_width;

// One row of the trace: the reference, hit or fault, the page evicted, the frames after.
static void say_step(const memory &m, int known_row, int t, int outcome) {
    say_padded(std::to_string(t), index_width);
    say("  ");
    say_padded(std::to_string(works[t]), page_width);
    say("  ", std::string_view(left_in(outcome == hit ? _("命中") : _("缺页"), (int)outcome_width)),
        "  ");
    say_padded(outcome >= 0 ? std::to_string(page_value[outcome]) : "-", page_width);
    say("  ");
    known[known_row].say_frames(m);
    say("\n");
}

// The trace, or with `quiz` the same rows with blanks where the answers go.
static void print_trace(bool quiz) {
    int known_row = policies[0], frames = frame_counts[0];
    const char *order = _(known[known_row].frame_order);
    if (source != from_file) { // a string to hand out with the worksheet
        say(std::string_view(_("页面走向：")));
        for (int t = 1; t <= cnt_works; t++) say(t > 1 ? "," : "", works[t]);
        say("\n");
    }
    say(std::string_view(quiz ? _("练习：") : ""),
        std::string_view(formatted(_("策略 %s，%d 帧；"), known[known_row].name, frames)));
    if (strcmp(known[known_row].name, "RAND") == 0)
        say(std::string_view(formatted(_("随机种子 %s；"), std::to_string(seed).c_str())));
    say_header();
    if (quiz)
        say(std::string_view(formatted(_("请为每个页面填写：命中还是缺页，调出的页面（没有调出填 "
                                         "-），之后内存中的页面（%s）"),
                                       order)),
            "\n");
    index_width = columns_for({_("序号")}, std::to_string(cnt_works).size());
    page_width = columns_for({_("页面"), _("调出")}, 1);
    for (int value : page_value) page_width = std::max(page_width, std::to_string(value).size());
    outcome_width = columns_for({_("命中"), _("缺页"), _("结果"), "____"}, 1);
    say_padded(_("序号"), index_width);
    say("  ");
    say_padded(_("页面"), page_width);
    say("  ", std::string_view(left_in(_("结果"), (int)outcome_width)), "  ");
    say_padded(_("调出"), page_width);
    say("  ", std::string_view(formatted(_("内存（%s）"), order)), "\n");

    const char *result = _("【结果】作业：%d 个，中断 %s 次，缺页率：%s");
    if (quiz) {
        for (int t = 1; t <= cnt_works; t++) {
            say_padded(std::to_string(t), index_width);
            say("  ");
            say_padded(std::to_string(works[t]), page_width);
            say("  ", std::string_view(left_in("____", (int)outcome_width)), "  ");
            say_padded("____", page_width);
            say("  ____________\n");
        }
        say(std::string_view(formatted(result, cnt_works, "____", "____%")), "\n");
        return;
    }
    memory m;
    int fault_count = known[known_row].trace(m, frames, known_row);
    say(std::string_view(formatted(result, cnt_works, std::to_string(fault_count).c_str(),
                                   rate_text(fault_count, 4).c_str())),
        "\n");
}

// ---- Options ----

static void print_usage() {
    printf(_("用法: page_policies [选项] [文件]\n"
             "在同一个页面走向上比较页面置换策略：每种帧数的缺页次数和缺页率。\n"
             "文件的格式同 4_big.in（存储区块数，页面号，以 0 结束）；- 表示标准输入；\n"
             "默认 4_big.in。\n"
             "页面走向也可以由 -a 给出、由 -n 随机生成，或用 --plain 读每行一个页面号的文件；\n"
             "这三种形式没有存储区块数，默认 3 帧。\n"
             "输出为中文，设 OS_EXPERIMENTS_LANG=en 时为英文。\n"

             "\n"
             "  -p, --policy 列表     逗号分隔，不分大小写：%s\n"
             "                        或 all（默认 all）\n"),
           policy_names(",").c_str());
    fputs(_("  -f, --frames 帧数     N、A-B 或 A-B:步长，1 ≤ A ≤ B ≤ 1000000\n"
            "                        （默认：文件中的存储区块数）\n"
            "  -a, --addresses 列表  逗号分隔的页面走向，如 1,2,3,4,1,2,5（页面号为正整数）\n"
            "  -n, --refs N          随机的页面走向：N 个页面，1 到 114513（默认 20）\n"
            "  -m, --pages M         其页面号为 1 到 M，M 为 1 到 1000000（默认 10）\n"
            "      --plain           文件每行一个页面号，空行和 # 开头的行跳过\n"
            "  -s, --seed N          RAND 和 -n 的随机种子（默认 0）\n"
            "  -b, --clock-bits N    CLOCK 的使用计数位数，1 到 8（默认 1，即第二次机会算法）\n"
            "                        装入和命中把计数置为最大值；找调出页面时指针把经过的页面\n"
            "                        减一，调出第一个为 0 的。位数多时能分辨指针经过了几次，\n"
            "                        只在命中与缺页交错的走向上才改变调出的页面\n"
            "      --csv             只输出 CSV：frames,策略...，每个单元格是缺页次数\n"
            "  -t, --trace           一种策略、一种帧数：逐个页面的命中、缺页、调出和内存\n"
            "  -q, --quiz            同样的页面走向做成练习，答案留空（--trace 给出答案）\n"
            "  -h, --help            显示本帮助\n"
            "      --version         显示版本\n"),
          stdout);
}

const char program[] = "page_policies";

[[noreturn]] static void bad_usage(const std::string &message) {
    usage_error(program, message, chinese);
}

// The option and the value it was given, then what the value should have been.
[[noreturn]] static void bad_value(const char *option, const char *value, const char *wanted) {
    bad_value(program, option, value, wanted, chinese);
}

// A whole decimal number in [low, high], or -1.
static long long whole_number(const std::string &text, long long low, long long high) {
    long long value;
    return option_number(text.c_str(), low, high, value) ? value : -1;
}

static void parse_policies(const char *list) {
    policies.clear();
    for (std::string name : split_list(list)) {
        for (char &c : name) c = (char)toupper((unsigned char)c);
        int found = -1;
        for (int p = 0; p < policy_count; p++)
            if (name == known[p].name) found = p;
        if (name == "ALL") {
            for (int p = 0; p < policy_count; p++) policies.push_back(p);
        } else if (found < 0) {
            bad_value("--policy", list,
                      formatted(_("策略应为 %s 或 all"), policy_names(_("、")).c_str()).c_str());
        } else {
            policies.push_back(found);
        }
    }
    std::vector<int> sorted = policies;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        bad_value("--policy", list, _("每种策略只能出现一次"));
}

static void parse_frames(const char *range) {
    std::string text = range, low = text, high = text, step = "1";
    size_t dash = text.find('-'), colon = text.find(':');
    if (dash != std::string::npos) {
        low = text.substr(0, dash);
        high = text.substr(dash + 1, colon == std::string::npos ? colon : colon - dash - 1);
        if (colon != std::string::npos) step = text.substr(colon + 1);
    } else if (colon != std::string::npos) {
        high = ""; // a step needs a range
    }
    long long a = whole_number(low, 1, max_frames), b = whole_number(high, 1, max_frames),
              by = whole_number(step, 1, max_frames);
    if (a < 0 || b < 0 || by < 0 || a > b)
        bad_value("--frames", range,
                  formatted(_("应为 N、A-B 或 A-B:步长，1 ≤ A ≤ B ≤ %d，步长至少为 1"), max_frames)
                      .c_str());
    frame_counts.clear();
    for (long long f = a; f <= b; f += by) frame_counts.push_back((int)f);
}

// What a run shows: the table of every policy at every frame count, the same as CSV, or
// for one policy at one frame count its trace or worksheet.
enum run_kind { table_run, csv_run, trace_run, quiz_run };

// Reads the options into the tables of policies and frame counts, the seed and the clock's
// bits; returns what the run shows, and the file named (or nullptr).
// Which options were given, for the checks of what goes with what.
struct options_given {
    bool csv = false, trace = false, quiz = false, seed = false, bits = false;
    bool plain = false, drawn = false;
};

static run_kind check_options(const options_given &given, int argc, char **argv, const char *&path);

static run_kind parse_options(int argc, char **argv, const char *&path) {
    enum { csv_option = 256, plain_option };
    static const option options[] = {{"policy", required_argument, nullptr, 'p'},
                                     {"addresses", required_argument, nullptr, 'a'},
                                     {"refs", required_argument, nullptr, 'n'},
                                     {"pages", required_argument, nullptr, 'm'},
                                     {"plain", no_argument, nullptr, plain_option},
                                     {"frames", required_argument, nullptr, 'f'},
                                     {"seed", required_argument, nullptr, 's'},
                                     {"clock-bits", required_argument, nullptr, 'b'},
                                     {"csv", no_argument, nullptr, csv_option},
                                     {"trace", no_argument, nullptr, 't'},
                                     {"quiz", no_argument, nullptr, 'q'},
                                     {"version", no_argument, nullptr, 'V'},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    options_given given;
    for (int p = 0; p < policy_count; p++) policies.push_back(p);
    opterr = 0; // its refusals name the program, not the path it was started by
    for (int c; (c = getopt_long(argc, argv, "p:f:a:n:m:s:b:tqh", options, nullptr)) != -1;) {
        switch (c) {
        case 'a':
            if (address_list) bad_usage(_("-a 只能给一次：一次运行只有一个页面走向"));
            address_list = optarg;
            break;
        case 'n':
            random_refs = number_option(program, "-n", optarg, 1, maxn - 1, chinese);
            given.drawn = true;
            break;
        case 'm':
            random_pages = number_option(program, "-m", optarg, 1, max_frames, chinese);
            given.drawn = true;
            break;
        case plain_option:
            given.plain = true;
            break;
        case 'p':
            parse_policies(optarg);
            break;
        case 'f':
            parse_frames(optarg);
            break;
        case 's':
            if (!option_seed(optarg, seed))
                bad_value("--seed", optarg, _("应为 0 到 18446744073709551615 的整数"));
            given.seed = true;
            break;
        case 'b':
            clock_bits = (int)number_option(program, "--clock-bits", optarg, 1, 8, chinese);
            given.bits = true;
            break;
        case csv_option:
            given.csv = true;
            break;
        case 't':
            given.trace = true;
            break;
        case 'q':
            given.quiz = true;
            break;
        case 'V':
            exit(print_version(program));
        case 'h':
            print_usage();
            exit(0);
        default:
            bad_option(program, argv, options, chinese);
        }
    }
    return check_options(given, argc, argv, path);
}

// Refuses what goes together with nothing, or with the wrong thing; returns the run asked.
static run_kind check_options(const options_given &given, int argc, char **argv,
                              const char *&path) {
    const bool csv = given.csv, trace = given.trace, quiz = given.quiz, drawn = given.drawn;
    if (argc - optind > 1)
        bad_usage(formatted(_("多余的参数\"%s\""), shown(argv[optind + 1]).c_str()));
    if (trace + quiz + csv > 1) bad_usage(_("--trace、--quiz 和 --csv 不能同时使用"));
    if ((trace || quiz) && (policies.size() != 1 || frame_counts.size() > 1))
        bad_usage(formatted(_("%s 只能用于一种策略和一种帧数，用 -p 和 -f 各选一个"),
                            trace ? "--trace" : "--quiz"));
    path = optind < argc ? argv[optind] : nullptr;
    if ((address_list != nullptr) + drawn + given.plain > 1)
        bad_usage(_("-a、-n/-m 和 --plain 是页面走向的三种来源，只能选一种"));
    if ((address_list || drawn) && path)
        bad_usage(formatted(_("%s 已给出页面走向，不能再给文件\"%s\""),
                            address_list ? "-a" : "-n/-m", shown(path).c_str()));
    source = address_list  ? from_list
             : drawn       ? from_draws
             : given.plain ? from_plain_file
                           : from_file;
    // An option that would do nothing is refused, not taken without a word.
    auto asked = [](const char *name) {
        for (int p : policies)
            if (strcmp(known[p].name, name) == 0) return true;
        return false;
    };
    if (given.bits && !asked("CLOCK")) bad_usage(_("-b 只对 CLOCK 有效，而 -p 没有选 CLOCK"));
    if (given.seed && !asked("RAND") && !drawn)
        bad_usage(_("-s 只对 RAND 和 -n 有效，而 -p 没有选 RAND，也没有 -n"));
    // RAND's victims come from draws that the worksheet cannot show: no one could answer it.
    if (quiz && asked("RAND"))
        bad_usage(_("--quiz 不能用于 RAND：换出哪个页面取决于练习中看不到的随机数"
                    "（--trace 给出一次的答案和它的种子）"));
    return trace ? trace_run : quiz ? quiz_run : csv ? csv_run : table_run;
}

// The reference string into the reference table, from where the options say; a file's
// block count is the frame count when none was asked, three frames for the other forms.
static void read_string(const char *path, bool one_run) {
    if (source == from_list) {
        input_label = "(-a)";
        std::vector<std::string> items = split_list(address_list);
        int bad = store_page_list(items);
        if (bad)
            bad_usage(formatted(_("选项 -a 的第%d项\"%s\"不是正的32位十进制整数（页面号）"), bad,
                                shown_cut(items[bad - 1], 40).c_str()));
    } else if (source == from_draws) {
        input_label = "(-n " + std::to_string(random_refs) + " -m " + std::to_string(random_pages) +
                      " -s " + std::to_string(seed) + ")";
        uint64_t state = seed;
        for (long long k = 0; k < random_refs; k++)
            works[++cnt_works] = 1 + (int)random_below(state, (uint64_t)random_pages);
    } else {
        input_label = strcmp(path, "-") == 0 ? _("(标准输入)") : shown(path);
        open_input(path, input_label.c_str());
        if (source == from_file) {
            int block_sz = read_block_count();
            int page;
            while (read_reference(page, cnt_works, maxn - 1)) works[++cnt_works] = page;
            if (frame_counts.empty() && block_sz > max_frames && one_run)
                bad_usage(formatted(_("%s：文件中的存储区块数%d超过 %d，请用 --frames 指定帧数"),
                                    input_label.c_str(), block_sz, max_frames));
            if (frame_counts.empty()) frame_counts.push_back(block_sz);
        } else {
            read_plain_input();
        }
    }
    if (frame_counts.empty()) frame_counts.push_back(frames_without_block_count);
}

int main(int argc, char **argv) {
    choose_language("[warn]", chinese, false);
    check_stdout_at_exit(_("[err]写入标准输出失败: "));

    report_out_of_memory(_("[err]内存不足: "), flush_output);
    whole_lines_on_terminal = true;
    const char *path;
    run_kind run = parse_options(argc, argv, path);
    const bool one_run = run == trace_run || run == quiz_run;
    read_string(path ? path : "4_big.in", one_run);
    number_pages();
    for (int p : policies)
        if (known[p].prepare) known[p].prepare();

    if (one_run) {
        print_trace(run == quiz_run);
    } else {
        compute_faults();
        run == csv_run ? print_csv() : print_table();
    }
    flush_output();
    return 0;
}
