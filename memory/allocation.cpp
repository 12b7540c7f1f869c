// The requests and the policies' one step: search the free blocks, take one (split, for
// the buddy system), or compact and search again; and a free that merges.
#include "allocation.h"

#include "../common/errors.h"
#include "../common/language.h"
#include "../common/lines.h"
#include "../common/options.h"
#include "../common/parse.h"
#include "../common/quote.h"
#include "../common/random.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace allocation {

// Places and frees blocks by keeping two views of memory in step: a vector of free blocks in
// address order, and per-request tables with a map of the live blocks. Requests are parsed into a
// list in which each free already carries the index of its allocation. Calling apply for index 0,
// 1, 2 and so on then searches with choose, cuts with take, or gives back with release, compacting
// when the settings allow it. random_requests drives the same step to find which blocks it can
// free. The names here stand in the order of the policy enum, which indexes them.
const char *const policy_names[policy_count] = {"first", "next", "best", "worst", "buddy"};

// ---- Reading ----

static bool is_name(const std::string &text) {
    // The cast matters because isalpha and isalnum are undefined for a negative char, which a byte
    // above 127 can be.
    if (text.empty() || text.size() > max_name || !isalpha((unsigned char)text[0])) return false;
    for (char c : text)
        if (!isalnum((unsigned char)c) && c != '_') return false;
    return true;
}

// A refused item leaves the list untouched, as each check comes before the first change. For
// "A=100,B=50,-A,A=30" the free at index 2 carries frees 0, and the second A then stands for index
// 3.
std::string add_request(request_list &list, const std::string &text, size_t number) {
    const std::string item = formatted("%zu '%s'", number, shown_cut(text, 40).c_str());
    if ((long long)list.items.size() >= max_requests)
        return formatted(_("more than %lld requests"), max_requests);
    size_t equals = text.find('=');
    if (text.starts_with("-") && is_name(text.substr(1))) {
        auto found = list.live.find(text.substr(1));
        if (found == list.live.end())
            return formatted(_("request %s: %s was never allocated"), item.c_str(),
                             text.substr(1).c_str());
        if (found->second < 0)
            return formatted(_("request %s: %s is freed already"), item.c_str(),
                             text.substr(1).c_str());
        // Size 0 marks a free. No allocation can be mistaken for one, since its size is at least
        // 1.
        list.items.push_back({text.substr(1), 0, (size_t)found->second});
        // The name stays in the map with -1, so that a second free is told from the free of a name
        // never seen, and the name can be allocated again.
        found->second = -1;
        return "";
    }
    if (equals == std::string::npos || !is_name(text.substr(0, equals)))
        return formatted(_("request %s: NAME=SIZE or -NAME, a name being a letter and then "
                           "letters, digits or _, at most %zu"),
                         item.c_str(), max_name);
    const std::string name = text.substr(0, equals);
    long long size;
    if (!option_number(text.c_str() + equals + 1, 1, list.largest, size))
        return formatted(_("request %s: a size from 1 to %lld"), item.c_str(), list.largest);
    auto found = list.live.find(name);
    if (found != list.live.end() && found->second >= 0)
        return formatted(_("request %s: %s is allocated and not freed"), item.c_str(),
                         name.c_str());
    // The index is taken before the push, while the count of items is still the position the new
    // one gets.
    list.live[name] = (long long)list.items.size();
    list.items.push_back({name, size, 0});
    return "";
}

std::string read_request_list(const char *text, request_list &list) {
    size_t number = 0;
    for (const std::string &item : split_list(text)) {
        std::string why = add_request(list, item, ++number);
        if (!why.empty()) return why;
    }
    return "";
}

std::string read_request_file(FILE *file, const std::string &name, request_list &list) {
    size_t items = 0;
    // The items are counted here, and the second argument is left unused, so a message gives the
    // number of the request.
    std::string refusal = read_item_lines(file, name, [&](const std::string &text, size_t) {
        return add_request(list, text, ++items);
    });
    if (refusal.empty() && list.items.empty())
        return formatted(_("%s holds no request"), name.c_str());
    return refusal;
}

// ---- The free blocks ----

bool is_power_of_two(long long n) {
    // Taking one away flips the lowest set bit and those below it: 8 & 7 is 0, but 12 & 11 is 8.
    // Zero would pass that test, so it is excluded first.
    return n > 0 && (n & (n - 1)) == 0;
}

long long buddy_size(long long units, long long min_block) {
    // With a min_block of 16, 100 units go 16, 32, 64, 128. The result is a power of two only if
    // min_block is one, and min_block must be above 0 or the doubling would not end.
    long long size = min_block;
    while (size < units) size *= 2;
    return size;
}

long long largest_free(const memory &m) {
    long long largest = 0;
    for (const block &b : m.free) largest = std::max(largest, b.size);
    return largest;
}

long long total_free(const memory &m) {
    long long total = 0;
    for (const block &b : m.free) total += b.size;
    return total;
}

// Inserting at the lower bound keeps the address order that the binary searches and the tie rule
// rely on.
static void insert_free(memory &m, block b) {
    auto at = std::lower_bound(m.free.begin(), m.free.end(), b.start,
                               [](const block &f, long long start) { return f.start < start; });
    m.free.insert(at, b);
}

// A freed block joins the free blocks: with the free neighbour below it, above it, both or
// neither; in the buddy system, with its buddy while the buddy is free and whole.
static void release(memory &m, block b) {
    if (m.rule == buddy) {
        while (b.size < m.given.size) {
            // A block starts at a multiple of its size, so flipping that one bit gives the other
            // half of the pair: 128 ^ 64 is 192, and 192 ^ 64 is 128.
            const long long buddy_start = b.start ^ b.size;
            auto at =
                std::lower_bound(m.free.begin(), m.free.end(), buddy_start,
                                 [](const block &f, long long start) { return f.start < start; });
            // The size is compared too, because a buddy that is partly in use can still have a
            // smaller free piece at the same start.
            if (at == m.free.end() || at->start != buddy_start || at->size != b.size) break;
            m.free.erase(at);
            // The pair becomes one block at the lower start and is tried again. In 256 units with
            // {0,64} and {128,128} free, freeing {64,64} gives {0,128}, then {0,256}, where the
            // loop ends.
            b = {std::min(b.start, buddy_start), b.size * 2};
        }
        insert_free(m, b);
        return;
    }
    auto above = std::lower_bound(m.free.begin(), m.free.end(), b.start,
                                  [](const block &f, long long start) { return f.start < start; });
    // The test against begin comes first, since there is no block before it to look at.
    if (above != m.free.begin() && std::prev(above)->start + std::prev(above)->size == b.start) {
        auto below = std::prev(above);
        below->size += b.size;
        // The block below has grown by now, so its new end is compared. With {0,100} and {150,50}
        // free, freeing {100,50} makes it {0,150} and then {0,200}.
        if (above != m.free.end() && below->start + below->size == above->start) {
            below->size += above->size;
            m.free.erase(above);
        }
        return;
    }
    if (above != m.free.end() && b.start + b.size == above->start) {
        // Moving the start down in place keeps the order, as no free block lies between the freed
        // one and this one.
        above->start = b.start;
        above->size += b.size;
        return;
    }
    m.free.insert(above, b);
}

// The free block the policy takes for `units` (-1 for none), and how many it compared.
static long long choose(const memory &m, long long units, long long &examined) {
    // The count is added to examined, not stored in it, so a second search after a compaction adds
    // to the first.
    const long long count = (long long)m.free.size();
    if (m.rule == first) {
        for (long long k = 0; k < count; k++)
            if (m.free[k].size >= units) {
                examined += k + 1;
                return k;
            }
        examined += count;
        return -1;
    }
    if (m.rule == next) { // from the block that holds the address, or the first above it
        // Finds the first free block that ends above next_from. With {0,50}, {100,50}, {200,40}
        // and the address 120 that is index 1; past the last block it is count, which the
        // remainder below turns into 0.
        long long from = std::upper_bound(m.free.begin(), m.free.end(), m.next_from,
                                          [](long long address, const block &f) {
                                              return address < f.start + f.size;
                                          }) -
                         m.free.begin();
        for (long long n = 0; n < count; n++) {
            long long k = (from + n) % count;
            if (m.free[k].size >= units) {
                examined += n + 1;
                return k;
            }
        }
        examined += count;
        return -1;
    }
    // Best fit and the buddy system take the smallest that holds the request, worst fit the
    // largest; a tie goes to the lower address. All are compared.
    examined += count;
    // The buddy system must find a block for the rounded size, since that is what take will cut
    // out.
    const long long wanted = m.rule == buddy ? buddy_size(units, m.given.min_block) : units;
    long long chosen = -1;
    for (long long k = 0; k < count; k++) {
        if (m.free[k].size < wanted) continue;
        // Both comparisons are strict, so an equal block later in the list does not replace the
        // one chosen. For 30 units among 50, 40, 40, best fit takes the first 40 and worst fit the
        // 50.
        if (chosen < 0 || (m.rule == worst ? m.free[k].size > m.free[chosen].size
                                           : m.free[k].size < m.free[chosen].size))
            chosen = k;
    }
    return chosen;
}

// Takes `units` from free block `k`; returns where the block given starts. The buddy
// system halves the block until it is the size it gives, keeping the half at the end
// taken, the other half free.
static long long take(memory &m, long long k, long long units, bool high) {
    // A copy, because the erase and the inserts below shift the vector's elements.
    block b = m.free[k];
    if (m.rule == buddy) {
        m.free.erase(m.free.begin() + k);
        const long long size = buddy_size(units, m.given.min_block);
        // For 50 units from {0,256} with a min_block of 16 the size is 64: low, {128,128} and
        // {64,64} go back as free and 0 is returned; high, {0,128} and {128,64} go back and 192 is
        // returned.
        while (b.size > size) {
            b.size /= 2;
            block other = b;
            if (high)
                b.start += b.size;
            else
                other.start += b.size;
            insert_free(m, other);
        }
        return b.start;
    }
    long long start = high ? b.start + b.size - units : b.start;
    // An exact fit removes the entry, so no free block of size 0 is left. Otherwise the entry is
    // cut in place, which keeps the order.
    if (b.size == units)
        m.free.erase(m.free.begin() + k);
    else if (high)
        m.free[k].size -= units;
    else
        m.free[k] = {b.start + units, b.size - units};
    return start;
}

// Moves every block down, in address order, above what the system holds; returns the
// units moved: the sizes of the blocks whose start changed.
static long long compact(memory &m) {
    long long at = m.given.os, moved = 0;
    // The starts are the map's keys, so the new ones are collected apart from the map being
    // walked.
    std::map<long long, size_t> moved_live;
    // Going up in address lets each block move down into space already cleared. With os 40 and
    // blocks {100,60} and {200,30}, they land at 40 and 100, 90 units are moved, and free memory
    // begins at 130.
    for (auto [start, k] : m.live) {
        if (start != at) moved += m.given_of[k];
        m.start_of[k] = at;
        moved_live.emplace(at, k);
        at += m.given_of[k];
    }
    m.live.swap(moved_live);
    m.free.clear();
    if (at < m.given.size) m.free.push_back({at, m.given.size - at});
    return moved;
}

memory empty_memory(policy rule, const settings &given) {
    memory m;
    m.rule = rule;
    m.given = given;
    if (rule == buddy) { // the system's block comes first, at 0
        m.free.push_back({0, given.size});
        // The system's block is cut out but entered in neither live nor the per-request tables, so
        // no request can free it and it does not count in internal.
        if (given.os > 0) take(m, 0, given.os, false);
    } else if (given.os < given.size) {
        m.free.push_back({given.os, given.size - given.os});
    }
    return m;
}

step_result apply(memory &m, const std::vector<request> &requests, size_t k) {
    const request &r = requests[k];
    // The tables grow as requests arrive; -1 says that a request holds no block, which stays true
    // if it is refused.
    if (m.start_of.size() <= k) {
        m.start_of.resize(k + 1, -1);
        m.given_of.resize(k + 1, 0);
    }
    step_result result;
    if (r.size == 0) { // a free
        const size_t of = r.frees;
        result.start = m.start_of[of];
        // The allocation this free refers to got no block under this policy, so there is nothing
        // to give back.
        if (result.start < 0) {
            result.what = outcome::nothing_freed;
            return result;
        }
        result.what = outcome::freed;
        // The size released is the one given, which under the buddy system is the rounded one.
        // Releasing the size asked for would lose the rest.
        release(m, {result.start, m.given_of[of]});
        m.live.erase(result.start);
        m.internal -= m.given_of[of] - requests[of].size;
        m.start_of[of] = -1;
        return result;
    }
    long long chosen = choose(m, r.size, result.examined);
    result.what = outcome::allocated;
    // Compaction is tried only when the free blocks together are enough, since it then leaves one
    // block that fits. The buddy system is left out because its blocks must stay at multiples of
    // their size.
    if (chosen < 0 && m.given.compact && m.rule != buddy && total_free(m) >= r.size) {
        result.moved = compact(m);
        m.moved += result.moved;
        result.what = outcome::compacted;
        chosen = choose(m, r.size, result.examined);
    }
    if (chosen < 0) {
        result.what = outcome::refused;
        return result;
    }
    const long long given = m.rule == buddy ? buddy_size(r.size, m.given.min_block) : r.size;
    result.start = take(m, chosen, r.size, m.given.take_high);
    m.start_of[k] = result.start;
    m.given_of[k] = given;
    m.live.emplace(result.start, k);
    // Only the buddy system gives more than was asked: 100 units in a block of 128 add 28.
    m.internal += given - r.size;
    if (m.rule == next) m.next_from = result.start + given;
    return result;
}

// A, B, ... Z, AA, AB ... as a spreadsheet names its columns.
static std::string name_of(long long k) {
    std::string name;
    // Letters are worked out from the last to the first in base 26 without a zero, hence the k -
    // 1. Index 25 gives Z; index 26 becomes 27, giving A, then 1, giving another A.
    for (k++; k > 0; k = (k - 1) / 26) name.insert(name.begin(), (char)('A' + (k - 1) % 26));
    return name;
}

std::vector<request> random_requests(const settings &given, long long count, long long largest,
                                     long long free_percent, uint64_t seed) {
    std::vector<request> requests;
    std::vector<size_t> live; // under first fit, in the order they were given
    // The requests are played under first fit as they are made, so that a free picks a block that
    // is live there. Under another policy the same free may meet an allocation that was refused.
    memory m = empty_memory(first, given);
    uint64_t state = seed;
    long long names = 0;
    for (long long k = 0; k < count; k++) {
        // With no live block the percentage is not drawn at all, and the request is an allocation.
        if (!live.empty() && (long long)random_below(state, 100) < free_percent) {
            size_t pick = (size_t)random_below(state, live.size());
            requests.push_back({requests[live[pick]].name, 0, live[pick]});
            live.erase(live.begin() + (long)pick);
        } else {
            long long size = 1 + (long long)random_below(state, (uint64_t)largest);
            requests.push_back({name_of(names++), size, 0});
        }
        outcome what = apply(m, requests, (size_t)k).what;
        // A refused allocation stays in the requests but is not a candidate for a later free.
        if (what == outcome::allocated || what == outcome::compacted) live.push_back((size_t)k);
    }
    return requests;
}

} // namespace allocation
