// The policies of page_policies and its run: each policy is one row of the table `known`,
// its name, how a trace lists its frames, and its own functions; everything else goes
// through the table.
//
// LRU, MRU, OPT and UNOPT are stack algorithms: each ranks the pages by a priority that does
// not depend on the memory size, and the memory of n frames always holds the n pages of
// highest priority, so one pass over the string that keeps the pages in priority order
// gives the faults at every frame count (Mattson's stack processing). FIFO, RAND and CLOCK
// are not, and are replayed once per frame count, the frame counts spread over the cores.
#include "policies.h"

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

namespace paging {
namespace {

const char program[] = "page_policies";
const int frames_without_block_count = 3;

// What every replay reads: the string with its pages numbered densely from 0, for every
// reference t the next reference to the same page (never: `references` + 1), and the
// settings of the policies that have some.
struct workload {
    std::vector<int> pages; // as given, in slots 1..references
    std::vector<int> dense;
    std::vector<int> next_use;
    std::vector<int> page_value; // dense number -> page number
    int references = 0, distinct = 0;
    uint64_t seed = 0;
    int clock_bits = 1;
    std::vector<uint64_t> draws; // RAND's, the same for every frame count
};

void number_pages(workload &w) {
    const int n = w.references;
    w.page_value.assign(w.pages.begin() + 1, w.pages.end());
    std::sort(w.page_value.begin(), w.page_value.end());
    w.page_value.erase(std::unique(w.page_value.begin(), w.page_value.end()), w.page_value.end());
    w.distinct = (int)w.page_value.size();
    w.dense.assign(n + 1, 0);
    for (int t = 1; t <= n; t++)
        w.dense[t] = (int)(std::lower_bound(w.page_value.begin(), w.page_value.end(), w.pages[t]) -
                           w.page_value.begin());
    w.next_use.assign(n + 1, n + 1);
    std::vector<int> seen_at(w.distinct, n + 1);
    for (int t = n; t >= 1; t--) {
        w.next_use[t] = seen_at[w.dense[t]];
        seen_at[w.dense[t]] = t;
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

// A replay that is shown tells every step to the trace, which knows the policy's row and
// the columns' widths.
struct trace_view;
void say_step(const memory &m, const trace_view &view, int t, int outcome);

void empty_memory(memory &m, int frames) {
    m.frames = frames, m.used = 0, m.hand = 0;
    m.page.assign(frames, -1);
}

// Calls step(t) for every reference from `first` to `last`, four at a time, so that a
// replay's own count and test are paid once per four references.
template <class Step> inline void each_reference(int first, int last, Step step) {
    int t = first;
    for (; t + 3 <= last; t += 4) {
        step(t);
        step(t + 1);
        step(t + 2);
        step(t + 3);
    }
    for (; t <= last; t++) step(t);
}

// The free frames filled in order, until every frame is in use (FIFO's way, and RAND's and
// CLOCK's): returns the next reference, and leaves `m.used` the frames filled.
template <bool shown> int fill_frames(memory &m, const workload &w, const trace_view *view) {
    int *page = m.page.data();
    uint8_t *held = m.held.data();
    const int *refs = w.dense.data(), references = w.references, frames = m.frames;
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
            say_step(m, *view, t, outcome);
        }
    }
    m.used = used;
    return t;
}

// FIFO: the frames are filled in order and refilled in the same order, so the hand that
// goes round them always points at the page loaded first. With `shown`, each reference is
// narrated to `view`; without, the loop does only the policy's work. The faults are
// counted from the hand: the frames filled, then one per step of the hand.
template <bool shown>
int fifo_replay(memory &m, const workload &w, int frames, const trace_view *view) {
    empty_memory(m, frames);
    m.held.assign(w.distinct, 0);
    int *page = m.page.data();
    uint8_t *held = m.held.data();
    const int *refs = w.dense.data();
    int hand = 0, rounds = 0;
    each_reference(fill_frames<shown>(m, w, view), w.references, [&](int t) {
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
            say_step(m, *view, t, outcome);
        }
    });
    return m.used + rounds * frames + hand;
}

// The random numbers RAND draws from: the same for every frame count, so made once. A
// replay takes one per eviction, and one more for each it refuses (a draw among the top
// 2^64 mod `frames` values, fewer than 2^20); there are fewer evictions than references,
// so one draw per reference, and one more for each of the top 2^20 values among them,
// are all that any replay can take.
void make_draws(workload &w) {
    const uint64_t refusable = UINT64_MAX - (1u << 20); // above it a draw may be refused
    uint64_t state = w.seed;
    for (size_t needed = (size_t)w.references + 1; w.draws.size() < needed;) {
        uint64_t r = next_random(state);
        w.draws.push_back(r);
        if (r > refusable) needed++;
    }
}

// RAND: the victim drawn from the frames, each as likely, from the seed given.
template <bool shown>
int rand_replay(memory &m, const workload &w, int frames, const trace_view *view) {
    empty_memory(m, frames);
    m.held.assign(w.distinct, 0);
    int *page = m.page.data();
    uint8_t *held = m.held.data();
    const int *refs = w.dense.data();
    const uint64_t limit = UINT64_MAX - UINT64_MAX % (uint64_t)frames; // no bias to low frames
    const uint64_t *drawn = w.draws.data();
    size_t k = 0, refused = 0; // draws taken, and of them refused: one eviction per other
    each_reference(fill_frames<shown>(m, w, view), w.references, [&](int t) {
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
        if constexpr (shown) say_step(m, *view, t, outcome);
    });
    return m.used + (int)(k - refused);
}

// CLOCK: a hit sets the page's counter full; the hand passes frames whose page's counter
// is not zero, counting each down, and stops past the frame just loaded. `counter_of`
// keeps each resident page's counter plus one.
inline int clock_hand_stops(uint16_t *counter_of, const int *page, int hand, int frames) {
    for (uint16_t c; (c = counter_of[page[hand]]) > 1; hand = hand + 1 == frames ? 0 : hand + 1)
        counter_of[page[hand]] = (uint16_t)(c - 1);
    return hand;
}

// The frames filled in order, the hand one past the frame filled last: returns the next
// reference.
template <bool shown>
int clock_fill(memory &m, const workload &w, int frames, int &hand, const trace_view *view) {
    int *page = m.page.data();
    uint16_t *counter_of = m.counter_of.data();
    const uint16_t full = (uint16_t)(1 << w.clock_bits); // the full counter, plus one
    int t = 1;
    for (; t <= w.references && m.used < frames; t++) {
        int p = w.dense[t], outcome = hit;
        if (!counter_of[p]) {
            int frame = m.used++;
            page[frame] = p;
            outcome = into_free_frame;
            hand = frame + 1 == frames ? 0 : frame + 1;
        }
        counter_of[p] = full;
        if constexpr (shown) {
            m.hand = hand;
            say_step(m, *view, t, outcome);
        }
    }
    return t;
}

template <bool shown>
int clock_replay(memory &m, const workload &w, int frames, const trace_view *view) {
    empty_memory(m, frames);
    m.counter_of.assign(w.distinct, 0);
    int *page = m.page.data();
    uint16_t *counter_of = m.counter_of.data();
    const int *refs = w.dense.data();
    const uint16_t full = (uint16_t)(1 << w.clock_bits);
    int hand = 0, evictions = 0;
    each_reference(clock_fill<shown>(m, w, frames, hand, view), w.references, [&](int t) {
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
            say_step(m, *view, t, outcome);
        }
    });
    return m.used + evictions;
}

// How much each stack algorithm wants to keep the page referenced at t (higher keeps):
// LRU the most recent, MRU the least recent, OPT the soonest needed again, UNOPT the latest
// (never again counts as latest). Among pages never needed again, OPT and UNOPT keep the
// most recent, so that every two pages rank differently.
long long lru_rank(const workload &, int t) {
    return t;
}
long long mru_rank(const workload &, int t) {
    return -(long long)t;
}
long long opt_rank(const workload &w, int t) {
    return (long long)(w.references + 1 - w.next_use[t]) << 20 | t;
}
long long unopt_rank(const workload &w, int t) {
    return (long long)w.next_use[t] << 20 | t;
}
using rank_function = long long (*)(const workload &, int);

// The heap of frames on their rank, least worth keeping on top.
void sift_down(memory &m, int at) {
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

void sift_up(memory &m, int at) {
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
template <rank_function rank_of, bool shown>
int ranked_replay(memory &m, const workload &w, int frames, const trace_view *view) {
    empty_memory(m, frames);
    m.frame_of.assign(w.distinct, -1);
    m.rank.assign(frames, 0);
    m.heap.assign(frames, 0);
    m.place.assign(frames, 0);
    int *page = m.page.data(), *frame_of = m.frame_of.data();
    const int *refs = w.dense.data(), references = w.references;
    int faults = 0;
    for (int t = 1; t <= references; t++) {
        int p = refs[t], frame = frame_of[p], outcome = hit;
        long long rank = rank_of(w, t);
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
        if constexpr (shown) say_step(m, *view, t, outcome);
    }
    return faults;
}

// ---- A stack algorithm at every frame count up to `deepest`, in one pass ----

// Frame counts done, of all there are to do, for the progress line. A pass serves its
// `share` frame counts all at once; it tells of them as it goes over the references.
struct pass_progress {
    std::atomic<long long> &counts_done;
    long long share, told = 0;
    int references;

    void passed(int t) {
        if ((t & 4095) != 0) return;
        long long due = share * t / references;
        counts_done += due - told;
        told = due;
    }
};

// hits_at[d]: the references found at depth d of the stack, that is, hits in every memory
// of more than d frames; faults[k] for the memory of k + 1 frames, k < deepest.
std::vector<long long> faults_from_hits(const workload &w, const std::vector<long long> &hits_at) {
    std::vector<long long> faults(hits_at.size());
    long long hits = 0;
    for (size_t k = 0; k < hits_at.size(); k++) faults[k] = w.references - (hits += hits_at[k]);
    return faults;
}

// LRU's stack keeps the pages in the order of their last use, so a page's depth is the
// number of pages used since it was used last: a count of last-use times after its own,
// kept in a tree of sums over the times (a Fenwick tree), log n steps per reference.
std::vector<long long> lru_every_count(const workload &w, int deepest, pass_progress &progress) {
    const int n = w.references;
    std::vector<int> used_last(n + 1, 0), last_of(w.distinct, 0);
    std::vector<long long> hits_at(deepest, 0);
    auto mark = [&](int time, int change) {
        for (; time <= n; time += time & -time) used_last[time] += change;
    };
    auto marks_to = [&](int time) {
        int sum = 0;
        for (; time > 0; time -= time & -time) sum += used_last[time];
        return sum;
    };
    for (int t = 1; t <= n; t++) {
        progress.passed(t);
        int x = w.dense[t], last = last_of[x];
        if (last > 0) {
            int depth = marks_to(t - 1) - marks_to(last);
            if (depth < deepest) hits_at[depth]++;
            mark(last, -1);
        }
        mark(t, 1);
        last_of[x] = t;
    }
    return faults_from_hits(w, hits_at);
}

// Any stack algorithm: the pages in an array in priority order, each beside its rank. x
// goes on top; level by level, the page that the memory one frame smaller has just given up
// meets the page at this depth: the one more worth keeping stays, the other goes on down,
// until x's old place (or the bottom) takes the last one.
template <rank_function rank_of>
std::vector<long long> stack_every_count(const workload &w, int deepest, pass_progress &progress) {
    struct entry {
        long long rank;
        int page;
    };
    std::vector<entry> stack;
    std::vector<int> depth_of(w.distinct, -1);
    std::vector<long long> hits_at(deepest, 0);
    stack.reserve(deepest);
    for (int t = 1; t <= w.references; t++) {
        progress.passed(t);
        int x = w.dense[t], depth = depth_of[x];
        entry carried = {rank_of(w, t), x};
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
    return faults_from_hits(w, hits_at);
}

// ---- The policies ----

using replay_function = int (*)(memory &m, const workload &w, int frames, const trace_view *view);

struct policy {
    const char *name;
    const char *frame_order; // how a trace lists the resident pages: the next victim first
    replay_function faults_at;
    replay_function trace;
    // Stack algorithms: the faults at every frame count up to a depth, in one pass.
    std::vector<long long> (*every_count)(const workload &w, int deepest,
                                          pass_progress &progress) = nullptr;
    // The cost of that pass grows with the depth, not only with the frame counts asked.
    bool pass_costs_depth = false;
    void (*say_frames)(const memory &m, const workload &w);
    void (*prepare)(workload &w) = nullptr; // what the policy makes once, before any replay
    // Its victims are drawn: at each frame count from other draws, so that more faults
    // with more frames are no anomaly of the policy.
    bool drawn = false;
};

void say_pages_in_order(const memory &m, const workload &w, const std::vector<int> &frames) {
    for (size_t k = 0; k < frames.size(); k++) {
        if (k > 0) say(" ");
        say(w.page_value[m.page[frames[k]]]);
    }
}

void say_fifo_frames(const memory &m, const workload &w) {
    std::vector<int> order;
    int start = m.used < m.frames ? 0 : m.hand;
    for (int k = 0; k < m.used; k++) order.push_back((start + k) % m.frames);
    say_pages_in_order(m, w, order);
}

void say_ranked_frames(const memory &m, const workload &w) {
    std::vector<int> order;
    for (int f = 0; f < m.used; f++) order.push_back(f);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return m.rank[a] < m.rank[b]; });
    say_pages_in_order(m, w, order);
}

void say_numbered_frames(const memory &m, const workload &w) {
    for (int f = 0; f < m.frames; f++) {
        if (f > 0) say(" ");
        if (m.page[f] < 0)
            say("-");
        else
            say(w.page_value[m.page[f]]);
    }
}

void say_clock_frames(const memory &m, const workload &w) {
    for (int f = 0; f < m.frames; f++) {
        if (f > 0) say(" ");
        if (f == m.hand) say(">");
        if (m.page[f] < 0)
            say("-");
        else
            say(w.page_value[m.page[f]], ":", m.counter_of[m.page[f]] - 1);
    }
}

const policy known[] = {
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
     .prepare = make_draws,
     .drawn = true},
    {.name = "CLOCK",
     .frame_order = N_("按帧号，>指向指针所在的帧，:后是使用计数"),
     .faults_at = clock_replay<false>,
     .trace = clock_replay<true>,
     .say_frames = say_clock_frames},
};
const int policy_count = sizeof known / sizeof known[0];

// The names of the table, in its order, with `between` between them.
std::string policy_names(const char *between) {
    std::string text;
    for (int p = 0; p < policy_count; p++) text += (p ? between : "") + std::string(known[p].name);
    return text;
}

// ---- Every policy asked at every frame count asked ----

// The faults of every policy asked at every frame count asked, and what the progress line
// reads as they are found.
struct sweep {
    const workload &w;
    const std::vector<int> &policies, &frame_counts;
    std::vector<std::vector<int>> faults{}; // [policy as asked][frame count as asked]
    std::atomic<long long> counts_done{0};
    std::mutex progress_lock{};
    std::condition_variable progress_wake{};
    bool over = false; // under progress_lock
};

// Whether a stack algorithm takes its pass over every frame count rather than a replay per
// frame count: a heap replay costs some tens of steps per reference at each frame count; a
// level of the pass, a few, for every level down to the depth.
bool by_pass(const policy &p, size_t frame_counts, int deepest) {
    return p.every_count && (!p.pass_costs_depth || frame_counts * 10 >= (size_t)deepest);
}

// The progress line: on standard error, rewritten in place once the sweep has taken a
// second, cleared at the end. The sweep's end wakes it at once.
void show_progress(sweep &s, long long total) {
    auto start = std::chrono::steady_clock::now();
    bool shown = false;
    std::unique_lock<std::mutex> lock(s.progress_lock);
    while (
        !s.progress_wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return s.over; })) {
        if (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) continue;
        fprintf(stderr, "\r%s",
                formatted(_("已完成 %lld / %lld 个帧数"), s.counts_done.load(), total).c_str());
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
std::vector<task> plan_tasks(sweep &s, int deepest) {
    std::vector<task> tasks;
    const size_t counts = s.frame_counts.size();
    for (size_t i = 0; i < s.policies.size(); i++)
        if (by_pass(known[s.policies[i]], counts, deepest)) tasks.push_back({(int)i, -1});
    for (size_t i = 0; i < s.policies.size(); i++)
        if (!by_pass(known[s.policies[i]], counts, deepest))
            for (size_t k = 0; k < counts; k++) {
                if (s.frame_counts[k] < s.w.distinct)
                    tasks.push_back({(int)i, (int)k});
                else // with room for every page, one fault per page
                    s.faults[i][k] = s.w.distinct, s.counts_done++;
            }
    return tasks;
}

void run_task(sweep &s, memory &m, task t, int deepest) {
    const policy &p = known[s.policies[t.asked]];
    std::vector<int> &row = s.faults[t.asked];
    if (t.frame_count >= 0) {
        row[t.frame_count] = p.faults_at(m, s.w, s.frame_counts[t.frame_count], nullptr);
        s.counts_done++;
        return;
    }
    pass_progress progress{s.counts_done, (long long)s.frame_counts.size(), 0, s.w.references};
    std::vector<long long> by_depth =
        deepest > 0 ? p.every_count(s.w, deepest, progress) : std::vector<long long>();
    for (size_t j = 0; j < s.frame_counts.size(); j++)
        row[j] = s.frame_counts[j] <= deepest ? (int)by_depth[s.frame_counts[j] - 1] : s.w.distinct;
    s.counts_done += progress.share - progress.told;
}

// Every policy asked at every frame count asked, into `s.faults`: the tasks shared by as
// many threads as there are cores, the progress shown by one more on a terminal.
void compute_faults(sweep &s) {
    int highest = *std::max_element(s.frame_counts.begin(), s.frame_counts.end());
    int deepest = std::min(highest, s.w.distinct);
    s.faults.assign(s.policies.size(), std::vector<int>(s.frame_counts.size(), 0));
    std::vector<task> tasks = plan_tasks(s, deepest);
    std::atomic<size_t> next_task{0};
    auto work = [&] {
        memory m;
        for (size_t n; (n = next_task++) < tasks.size();) run_task(s, m, tasks[n], deepest);
    };
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> helpers;
    std::thread progress;
    try {
        if (isatty(STDERR_FILENO))
            progress = std::thread(show_progress, std::ref(s),
                                   (long long)(s.policies.size() * s.frame_counts.size()));
        while (helpers.size() + 1 < std::min<size_t>(cores, tasks.size()))
            helpers.emplace_back(work);
    } catch (const std::system_error &) {
        // Fewer threads than cores: the ones there are, and this one, share the tasks.
    }
    work();
    for (std::thread &helper : helpers) helper.join();
    {
        std::lock_guard<std::mutex> lock(s.progress_lock);
        s.over = true;
    }
    s.progress_wake.notify_one();
    if (progress.joinable()) progress.join();
}

// ---- Output ----

std::string rate_text(const workload &w, int count, int decimals) {
    char text[32];
    snprintf(text, sizeof text, "%.*f%%", decimals,
             w.references ? (double)count / (double)w.references * 100 : 0.0);
    return text;
}

// `text` after the blanks that make it `width` columns wide on a terminal.
void say_padded(const std::string &text, size_t width) {
    say(std::string_view(right_in(text, (int)width)));
}

// `label`: the file as messages and headings show it.
void say_header(const workload &w, const std::string &label) {
    say(std::string_view(formatted(_("来源 %s：页面引用 %d 个，不同页面 %d 个"), label.c_str(),
                                   w.references, w.distinct)),
        "\n");
}

// Wide enough for the widest of `texts` and for `least` columns.
size_t columns_for(std::initializer_list<const char *> texts, size_t least) {
    for (const char *text : texts) least = std::max(least, (size_t)display_width(text));
    return least;
}

std::string cell_text(const workload &w, int count) {
    return std::to_string(count) + " " + rate_text(w, count, 2);
}

// A policy whose faults rise from one frame count to the next, at the first such rise; not
// for a policy whose victims are drawn.
void say_anomalies(const sweep &s) {
    for (size_t i = 0; i < s.policies.size(); i++) {
        const std::vector<int> &row = s.faults[i];
        for (size_t k = 0; k + 1 < s.frame_counts.size() && !known[s.policies[i]].drawn; k++)
            if (row[k + 1] > row[k]) {
                say(std::string_view(
                        formatted(_("Belady异常：%s 在 %d 帧时缺页 %d 次，在 %d 帧时缺页 %d 次"),
                                  known[s.policies[i]].name, s.frame_counts[k], row[k],
                                  s.frame_counts[k + 1], row[k + 1])),
                    "\n");
                break;
            }
    }
}

void print_table(const sweep &s, const std::string &label) {
    say_header(s.w, label);
    std::vector<size_t> width(s.policies.size());
    for (size_t i = 0; i < s.policies.size(); i++) {
        width[i] = strlen(known[s.policies[i]].name);
        for (int count : s.faults[i]) width[i] = std::max(width[i], cell_text(s.w, count).size());
    }
    size_t first = columns_for({_("帧数")}, std::to_string(s.frame_counts.back()).size());
    say_padded(_("帧数"), first);
    for (size_t i = 0; i < s.policies.size(); i++) {
        say("  ");
        say_padded(known[s.policies[i]].name, width[i]);
    }
    say("\n");
    for (size_t k = 0; k < s.frame_counts.size(); k++) {
        say_padded(std::to_string(s.frame_counts[k]), first);
        for (size_t i = 0; i < s.policies.size(); i++) {
            say("  ");
            say_padded(cell_text(s.w, s.faults[i][k]), width[i]);
        }
        say("\n");
    }
    say_anomalies(s);
}

void print_csv(const sweep &s) {
    say("frames");
    for (int known_row : s.policies) say(",", std::string_view(known[known_row].name));
    say("\n");
    for (size_t k = 0; k < s.frame_counts.size(); k++) {
        say(s.frame_counts[k]);
        for (size_t i = 0; i < s.policies.size(); i++) say(",", s.faults[i][k]);
        say("\n");
    }
}

// What a trace shows of every step: the policy's row, and its columns' widths.
struct trace_view {
    const workload &w;
    const policy &row;
    size_t index_width, page_width, outcome_width;
};

// One row of the trace: the reference, hit or fault, the page evicted, the frames after.
void say_step(const memory &m, const trace_view &view, int t, int outcome) {
    const workload &w = view.w;
    say_padded(std::to_string(t), view.index_width);
    say("  ");
    say_padded(std::to_string(w.pages[t]), view.page_width);
    say("  ",
        std::string_view(left_in(outcome == hit ? _("命中") : _("缺页"), (int)view.outcome_width)),
        "  ");
    say_padded(outcome >= 0 ? std::to_string(w.page_value[outcome]) : "-", view.page_width);
    say("  ");
    view.row.say_frames(m, w);
    say("\n");
}

// The lines above a trace or a worksheet: the string (where no file holds it), the policy
// and its frames, the header, what to fill in, and the columns' heads; returns the widths.
trace_view say_trace_heading(const workload &w, const policy &row, int frames, bool quiz,
                             bool string_shown, const std::string &label,
                             const worksheet_options &sheet) {
    const char *order = _(row.frame_order);
    if (quiz) say(std::string_view(command_comment(program, sheet.args)), "\n");
    if (string_shown) { // a string to hand out with the worksheet
        say(std::string_view(_("页面走向：")));
        for (int t = 1; t <= w.references; t++) say(t > 1 ? "," : "", w.pages[t]);
        say("\n");
    }
    say(std::string_view(quiz ? _("练习：") : ""),
        std::string_view(formatted(_("策略 %s，%d 帧；"), row.name, frames)));
    if (row.drawn)
        say(std::string_view(formatted(_("随机种子 %s；"), std::to_string(w.seed).c_str())));
    say_header(w, label);
    if (quiz)
        say(std::string_view(formatted(_("请为每个页面填写：命中还是缺页，调出的页面（没有调出填 "
                                         "-），之后内存中的页面（%s）"),
                                       order)),
            "\n");
    trace_view view{w, row, columns_for({_("序号")}, std::to_string(w.references).size()),
                    columns_for({_("页面"), _("调出")}, 1),
                    columns_for({_("命中"), _("缺页"), _("结果"), "____"}, 1)};
    for (int value : w.page_value)
        view.page_width = std::max(view.page_width, std::to_string(value).size());
    say_padded(_("序号"), view.index_width);
    say("  ");
    say_padded(_("页面"), view.page_width);
    say("  ", std::string_view(left_in(_("结果"), (int)view.outcome_width)), "  ");
    say_padded(_("调出"), view.page_width);
    say("  ", std::string_view(formatted(_("内存（%s）"), order)), "\n");
    return view;
}

// The trace, or with `quiz` the same rows with blanks where the answers go (with
// `sheet.filled`, the worksheet with its answers in: the trace's rows under its heading).
void print_trace(const workload &w, const policy &row, int frames, bool quiz, bool string_shown,
                 const std::string &label, const worksheet_options &sheet) {
    trace_view view =
        say_trace_heading(w, row, frames, quiz || sheet.filled, string_shown, label, sheet);
    const char *result = _("【结果】页面引用：%d 个，缺页 %s 次，缺页率：%s");
    if (quiz) {
        for (int t = 1; t <= w.references; t++) {
            say_padded(std::to_string(t), view.index_width);
            say("  ");
            say_padded(std::to_string(w.pages[t]), view.page_width);
            say("  ", std::string_view(left_in("____", (int)view.outcome_width)), "  ");
            say_padded("____", view.page_width);
            say("  ____________\n");
        }
        say(std::string_view(formatted(result, w.references, "____", "____%")), "\n");
        return;
    }
    memory m;
    int fault_count = row.trace(m, w, frames, &view);
    say(std::string_view(formatted(result, w.references, std::to_string(fault_count).c_str(),
                                   rate_text(w, fault_count, 4).c_str())),
        "\n");
}

// ---- Options ----

std::string usage_text() {
    return formatted(
               _("用法: page_policies [选项] [文件]\n"
                 "在同一个页面走向上比较页面置换策略：每种帧数的缺页次数和缺页率。\n"
                 "文件的格式同 4_big.in（存储区块数，页面号，以 0 结束）；- 表示标准输入；\n"
                 "默认 4_big.in。\n"
                 "页面走向也可以由 -a 给出、由 -n 随机生成，或用 --plain 读每行一个页面号的文件；\n"
                 "这三种形式没有存储区块数，默认 3 帧。\n"
                 "输出为中文，设 OS_EXPERIMENTS_LANG=en 时为英文。\n"

                 "\n"
                 "  -p, --policy 列表     逗号分隔，不分大小写：%s\n"
                 "                        或 all（默认 all）\n"),
               policy_names(",").c_str()) +
           formatted(
               _("  -f, --frames 帧数     N、A-B 或 A-B:步长，1 ≤ A ≤ B ≤ 1000000\n"
                 "                        （默认：文件中的存储区块数）\n"
                 "  -a, --addresses 列表  逗号分隔的页面走向，如 1,2,3,4,1,2,5（页面号为正整数）\n"
                 "  -n, --refs N          随机的页面走向：N 个页面，1 到 %d（默认 20）\n"),
               maxn - 1) +
           _("  -m, --pages M         其页面号为 1 到 M，M 为 1 到 1000000（默认 10）\n"
             "      --plain           文件每行一个页面号，空行和 # 开头的行跳过\n"
             "  -s, --seed N          RAND 和 -n 的随机种子（默认 0）\n"
             "  -b, --clock-bits N    CLOCK 的使用计数位数，1 到 8（默认 1，即第二次机会算法）\n"
             "                        装入和命中把计数置为最大值；找调出页面时指针把经过的页面\n"
             "                        减一，调出第一个为 0 的。位数多时能分辨指针经过了几次，\n"
             "                        只在命中与缺页交错的走向上才改变调出的页面\n"
             "      --csv             只输出 CSV：frames,策略...，每个单元格是缺页次数\n"
             "  -t, --trace           一种策略、一种帧数：逐个页面的命中、缺页、调出和内存\n"
             "  -q, --quiz            同样的页面走向做成练习，答案留空（--trace 给出答案）\n"
             "      --student 学号    学生自己的题目：随机种子由学号和班级的密钥生成\n"
             "      --class 密钥      那个密钥（默认取环境变量 OS_EXPERIMENTS_CLASS）\n"
             "      --check 文件      批改学生填好的练习：逐个空格对照答案，最后给出得分\n"
             "      --no-key          与 --check 同用：答错的空格不给出正确答案\n"
             "  -h, --help            显示本帮助\n"
             "      --version         显示版本\n");
}

[[noreturn]] void bad_usage(const std::string &message) {
    usage_error(program, message, chinese);
}

// The option and the value it was given, then what the value should have been.
[[noreturn]] void bad_value(const char *option, const char *value, const char *wanted) {
    ::bad_value(program, option, value, wanted, chinese);
}

// A whole decimal number in [low, high], or -1.
long long whole_number(const std::string &text, long long low, long long high) {
    long long value;
    return option_number(text.c_str(), low, high, value) ? value : -1;
}

std::vector<int> parse_policies(const char *list) {
    std::vector<int> policies;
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
    return policies;
}

std::vector<int> parse_frames(const char *range) {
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
    std::vector<int> frame_counts;
    for (long long f = a; f <= b; f += by) frame_counts.push_back((int)f);
    return frame_counts;
}

// Which options were given, for the checks of what goes with what.
struct options_given {
    bool csv = false, trace = false, quiz = false, seed = false, bits = false;
    bool plain = false, drawn = false;
};

void check_options(comparison_options &o, const options_given &given, int argc, char **argv);

} // namespace

comparison_options read_options(int argc, char **argv) {
    enum { csv_option = 256, plain_option };
    static const option options[] = {{"policy", required_argument, nullptr, 'p'},
                                     {"addresses", required_argument, nullptr, 'a'},
                                     {"refs", required_argument, nullptr, 'n'},
                                     {"pages", required_argument, nullptr, 'm'},
                                     {"plain", no_argument, nullptr, plain_option},
                                     {"frames", required_argument, nullptr, 'f'},
                                     {"seed", required_argument, nullptr, 's'},
                                     {"student", required_argument, nullptr, student_option},
                                     {"class", required_argument, nullptr, class_option},
                                     {"clock-bits", required_argument, nullptr, 'b'},
                                     {"csv", no_argument, nullptr, csv_option},
                                     {"trace", no_argument, nullptr, 't'},
                                     {"quiz", no_argument, nullptr, 'q'},
                                     {"check", required_argument, nullptr, check_option},
                                     {"no-key", no_argument, nullptr, no_key_option},
                                     {"version", no_argument, nullptr, version_option},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    comparison_options o;
    options_given given;
    for (int p = 0; p < policy_count; p++) o.policies.push_back(p);
    opterr = 0; // its refusals name the program, not the path it was started by
    for (int c; (c = getopt_long(argc, argv, "p:f:a:n:m:s:b:tqh", options, nullptr)) != -1;) {
        switch (c) {
        case 'a':
            if (o.address_list) bad_usage(_("-a 只能给一次：一次运行只有一个页面走向"));
            o.address_list = optarg;
            break;
        case 'n':
            o.random_refs = number_option(program, "-n", optarg, 1, maxn - 1, chinese);
            given.drawn = true;
            break;
        case 'm':
            o.random_pages = number_option(program, "-m", optarg, 1, max_frames, chinese);
            given.drawn = true;
            break;
        case plain_option:
            given.plain = true;
            break;
        case 'p':
            o.policies = parse_policies(optarg);
            break;
        case 'f':
            o.frame_counts = parse_frames(optarg);
            break;
        case 's':
            if (!option_seed(optarg, o.seed))
                bad_value("--seed", optarg, _("应为 0 到 18446744073709551615 的整数"));
            given.seed = true;
            break;
        case 'b':
            o.clock_bits = (int)number_option(program, "--clock-bits", optarg, 1, 8, chinese);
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
        default:
            if (take_sheet_option(c, o.sheet)) break;
            common_option(c, program, argv, options, usage_text().c_str(), chinese);
        }
    }
    if (std::string why = settle_sheet(program, o.sheet, argc, argv, given.seed, o.seed, chinese);
        !why.empty())
        bad_usage(why);
    if (o.sheet.check) { // its options are checked when the worksheet is known
        if (given.csv) o.run = csv_run;
        return o;
    }
    given.seed = given.seed || o.sheet.student;
    check_options(o, given, argc, argv);
    return o;
}

namespace {

// Refuses what goes together with nothing, or with the wrong thing; settles the run asked
// and where its string comes from.
void check_options(comparison_options &o, const options_given &given, int argc, char **argv) {
    const bool csv = given.csv, trace = given.trace, quiz = given.quiz, drawn = given.drawn;
    if (argc - optind > 1)
        bad_usage(formatted(_("多余的参数\"%s\""), shown(argv[optind + 1]).c_str()));
    if (trace + quiz + csv > 1) bad_usage(_("--trace、--quiz 和 --csv 不能同时使用"));
    if ((trace || quiz) && (o.policies.size() != 1 || o.frame_counts.size() > 1))
        bad_usage(formatted(_("%s 只能用于一种策略和一种帧数，用 -p 和 -f 各选一个"),
                            trace ? "--trace" : "--quiz"));
    const char *path = optind < argc ? argv[optind] : nullptr;
    if ((o.address_list != nullptr) + drawn + given.plain > 1)
        bad_usage(_("-a、-n/-m 和 --plain 是页面走向的三种来源，只能选一种"));
    if ((o.address_list || drawn) && path)
        bad_usage(formatted(_("%s 已给出页面走向，不能再给文件\"%s\""),
                            o.address_list ? "-a" : "-n/-m", shown(path).c_str()));
    if (path) o.path = path;
    o.source = o.address_list ? from_list
               : drawn        ? from_draws
               : given.plain  ? from_plain_file
                              : from_file;
    // An option that would do nothing is refused, not taken without a word.
    auto asked = [&](const char *name) {
        for (int p : o.policies)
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
    o.run = trace ? trace_run : quiz ? quiz_run : csv ? csv_run : table_run;
}

// ---- The run ----

// The reference string into `w`, from where the options say, and `label` how messages
// name it; a file's block count is the frame count when none was asked, three frames for
// the other forms. Returns the refusal of what the options gave, or "".
std::string read_string(const comparison_options &o, workload &w, std::vector<int> &frame_counts,
                        std::string &label) {
    const bool one_run = o.run == trace_run || o.run == quiz_run;
    cnt_works = 0; // the shared reader's table
    if (o.source == from_list) {
        label = "(-a)";
        std::vector<std::string> items = split_list(o.address_list);
        if (int bad = store_page_list(items))
            return formatted(_("选项 -a 的第%d项\"%s\"不是正的32位十进制整数（页面号）"), bad,
                             shown_cut(items[bad - 1], 40).c_str());
    } else if (o.source == from_draws) {
        label = "(-n " + std::to_string(o.random_refs) + " -m " + std::to_string(o.random_pages) +
                " -s " + std::to_string(o.seed) + ")";
        uint64_t state = o.seed;
        for (long long k = 0; k < o.random_refs; k++)
            works[++cnt_works] = 1 + (int)random_below(state, (uint64_t)o.random_pages);
    } else {
        label = strcmp(o.path, "-") == 0 ? _("(标准输入)") : shown(o.path);
        open_input(o.path, label.c_str());
        if (o.source == from_plain_file) {
            read_plain_input();
        } else {
            int block_sz = read_block_count();
            for (int page; read_reference(page, cnt_works, maxn - 1);) works[++cnt_works] = page;
            if (frame_counts.empty() && block_sz > max_frames && one_run)
                return formatted(_("%s：文件中的存储区块数%d超过 %d，请用 --frames 指定帧数"),
                                 label.c_str(), block_sz, max_frames);
            if (frame_counts.empty()) frame_counts.push_back(block_sz);
        }
    }
    if (frame_counts.empty()) frame_counts.push_back(frames_without_block_count);
    w.pages.assign(works, works + cnt_works + 1);
    w.references = cnt_works;
    return "";
}

} // namespace

namespace {

// OPT's key where the student chose another right answer: a fault may evict any page whose
// next use is the latest (more than one only among pages never used again), and the memory
// may list such pages in any order. The key follows each right choice of the returned rows,
// so that the rows after it are marked by the memory that choice leaves.
void follow_opt_choices(const workload &w, int frames, const std::vector<std::string> &quiz,
                        const std::vector<std::string> &returned, std::vector<std::string> &key) {
    if (quiz.size() < (size_t)w.references + 1 || key.size() != quiz.size()) return;
    const size_t first_row = quiz.size() - 1 - (size_t)w.references;
    auto dense_of = [&](const std::string &text) { // a page written, as its dense number
        std::string number = marking::normal_form(text);
        if (number.empty() || number.size() > 9 ||
            number.find_first_not_of("0123456789") != std::string::npos)
            return -1;
        auto found = std::lower_bound(w.page_value.begin(), w.page_value.end(), std::stoi(number));
        return found != w.page_value.end() && *found == std::stoi(number)
                   ? (int)(found - w.page_value.begin())
                   : -1;
    };
    std::vector<int> resident, last_use(w.distinct, 0);
    auto next_of = [&](int page) { return w.next_use[last_use[page]]; };
    for (int t = 1; t <= w.references; t++) {
        const size_t row = first_row + (size_t)t - 1;
        std::vector<std::string> expected, written;
        bool apart;
        if (!marking::answers_of(quiz[row], key[row], expected, apart) || expected.size() != 3)
            return;
        const bool answered = row < returned.size() &&
                              marking::answers_of(quiz[row], returned[row], written, apart) &&
                              written.size() == 3;
        const int p = w.dense[t];
        if (std::find(resident.begin(), resident.end(), p) == resident.end()) {
            if ((int)resident.size() == frames) {
                int latest = 0;
                for (int q : resident) latest = std::max(latest, next_of(q));
                int victim = answered ? dense_of(written[1]) : -1;
                if (std::find(resident.begin(), resident.end(), victim) == resident.end() ||
                    next_of(victim) != latest) {
                    victim = -1; // the key's own: of the latest, the one used least recently
                    for (int q : resident)
                        if (next_of(q) == latest && (victim < 0 || last_use[q] < last_use[victim]))
                            victim = q;
                }
                std::erase(resident, victim);
                expected[1] = std::to_string(w.page_value[victim]);
            }
            resident.push_back(p);
        }
        last_use[p] = t;
        std::sort(resident.begin(), resident.end(), [&](int a, int b) {
            return next_of(a) != next_of(b) ? next_of(a) > next_of(b) : last_use[a] < last_use[b];
        });
        std::string listed;
        for (int q : resident)
            listed.append(listed.empty() ? "" : " ").append(std::to_string(w.page_value[q]));
        expected[2] = listed;
        // The student's order, where it lists the same pages, the latest next use first.
        std::vector<int> order;
        std::string words = answered ? marking::normal_form(written[2]) : "";
        for (size_t at = 0; at < words.size();) {
            size_t space = std::min(words.find(' ', at), words.size());
            order.push_back(dense_of(words.substr(at, space - at)));
            at = space + 1;
        }
        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> held = resident;
        std::sort(held.begin(), held.end());
        bool latest_first = sorted == held;
        for (size_t k = 1; latest_first && k < order.size(); k++)
            latest_first = next_of(order[k - 1]) >= next_of(order[k]);
        if (latest_first) expected[2] = written[2];
        key[row] = marking::filled_in(quiz[row], expected);
    }
}

// The string and its settings, from where the options say: the refusal, or "".
std::string load_workload(const comparison_options &o, workload &w, std::vector<int> &frame_counts,
                          std::string &label) {
    w.seed = o.seed;
    w.clock_bits = o.clock_bits;
    frame_counts = o.frame_counts;
    std::string refusal = read_string(o, w, frame_counts, label);
    if (!refusal.empty()) return refusal;
    number_pages(w);
    for (int p : o.policies)
        if (known[p].prepare) known[p].prepare(w);
    return "";
}

// Marks the worksheet given.sheet.check, filled in by a student, against the key of the
// options that make it.
int check_sheet(const comparison_options &given) {
    // The marks are the kit's words for every program, written in English: in Chinese they
    // come from the catalog, which a program written in Chinese does not otherwise open.
    if (reasons_in_chinese) speak(chinese);
    auto make = [](int argc, char **argv, const std::vector<std::string> &returned,
                   std::vector<std::string> &quiz, std::vector<std::string> &key) {
        comparison_options o = read_options(argc, argv);
        if (o.sheet.check)
            return report_usage_error(program, _("练习的选项：练习由 -q 生成，不能再有 --check"),
                                      chinese);
        workload w;
        std::vector<int> frame_counts;
        std::string label;
        std::string refusal = load_workload(o, w, frame_counts, label);
        if (!refusal.empty()) return report_usage_error(program, refusal, chinese);
        const policy &row = known[o.policies[0]];
        auto print = [&](bool quiz_run, const worksheet_options &sheet) {
            print_trace(w, row, frame_counts[0], quiz_run, o.source != from_file, label, sheet);
            flush_output();
        };
        worksheet_options filled = o.sheet;
        filled.filled = true;
        quiz = printed_lines([&] { print(true, o.sheet); });
        key = printed_lines([&] { print(false, filled); });
        if (strcmp(row.name, "OPT") == 0)
            follow_opt_choices(w, frame_counts[0], quiz, returned, key);
        return -1;
    };
    return check_worksheet(program, given.sheet.check, given.sheet.args, given.sheet.no_key,
                           given.run == csv_run, make, chinese);
}

} // namespace

int compare_policies(const comparison_options &o) {
    if (o.sheet.check) return check_sheet(o);
    workload w;
    std::vector<int> frame_counts;
    std::string label;
    std::string refusal = load_workload(o, w, frame_counts, label);
    if (!refusal.empty()) return report_usage_error(program, refusal, chinese);
    if (o.run == trace_run || o.run == quiz_run) {
        print_trace(w, known[o.policies[0]], frame_counts[0], o.run == quiz_run,
                    o.source != from_file, label, o.sheet);
    } else {
        sweep s{.w = w, .policies = o.policies, .frame_counts = frame_counts};
        compute_faults(s);
        o.run == csv_run ? print_csv(s) : print_table(s, label);
    }
    flush_output();
    return 0;
}

std::vector<std::vector<int>> fault_counts(const std::vector<int> &pages,
                                           const std::vector<int> &policies,
                                           const std::vector<int> &frame_counts, uint64_t seed,
                                           int clock_bits) {
    workload w;
    w.pages = {0};
    w.pages.insert(w.pages.end(), pages.begin(), pages.end());
    w.references = (int)pages.size();
    w.seed = seed;
    w.clock_bits = clock_bits;
    number_pages(w);
    for (int p : policies)
        if (known[p].prepare) known[p].prepare(w);
    sweep s{.w = w, .policies = policies, .frame_counts = frame_counts};
    if (!frame_counts.empty()) compute_faults(s);
    return s.faults;
}

int policy_row(const char *name) {
    for (int p = 0; p < policy_count; p++)
        if (strcmp(known[p].name, name) == 0) return p;
    return -1;
}

int policies_known() {
    return policy_count;
}

} // namespace paging
