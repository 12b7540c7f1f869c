// Dynamic partitions and the buddy system: requests for memory (allocate a named block,
// free it) read from a list, a file or a seed, and the step that places or frees one
// under one policy, with what the step examined and how memory stands after it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace allocation {

const long long max_units = 1000000000;
const long long max_requests = 1000000;
const size_t max_name = 32;

enum policy { first, next, best, worst, buddy, policy_count };
extern const char *const policy_names[policy_count];

// NAME=SIZE allocates a block of SIZE units; -NAME (size 0) frees the latest block of
// that name.
struct request {
    std::string name;
    long long size = 0;
    size_t frees = 0; // a free: the index of the allocation it frees
};

// The requests as they are read, and what each name stands for so far: the index of its
// latest allocation while it is live, -1 once freed.
struct request_list {
    std::vector<request> items;
    std::unordered_map<std::string, long long> live;
    long long largest = max_units; // no size above it
};

// The item `text` (the `number`th) added to `list`; why it is refused, or "".
std::string add_request(request_list &list, const std::string &text, size_t number);
// Every item of a comma-separated list.
std::string read_request_list(const char *text, request_list &list);
// One item a line; blank lines and lines that start with '#' are passed over. `name` is
// how messages call the file.
std::string read_request_file(FILE *file, const std::string &name, request_list &list);

struct settings {
    long long size = 640, os = 0, min_block = 1; // units; the low `os` held by the system
    bool take_high = false, compact = false;
};

struct block {
    long long start, size;
};

enum class outcome { allocated, compacted, refused, freed, nothing_freed };

struct step_result {
    outcome what = outcome::refused;
    long long start = -1;   // where the block is, or was
    long long examined = 0; // free blocks compared with the request
    long long moved = 0;    // units moved by a compaction
};

// Memory under one policy.
struct memory {
    policy rule = first;
    settings given;
    std::vector<block> free; // in address order
    // Per request: where its block starts (-1 while it holds none) and its size.
    std::vector<long long> start_of, given_of;
    std::map<long long, size_t> live; // start -> request, every block a request holds
    long long next_from = 0;          // next fit: the end of the block it gave last
    long long internal = 0;           // units given beyond those asked, live blocks
    long long moved = 0;              // by every compaction
};

// The smallest power of two of at least `units` and `min_block`.
long long buddy_size(long long units, long long min_block);
bool is_power_of_two(long long n);

// Memory as it is before any request: free but what the system holds.
memory empty_memory(policy rule, const settings &given);
// Request `k` of `requests`, under m's policy.
step_result apply(memory &m, const std::vector<request> &requests, size_t k);
long long largest_free(const memory &m);
long long total_free(const memory &m);

// `count` requests: each frees a block live under first fit with `free_percent` percent,
// else allocates 1 to `largest` units under a new name (A, B, ... Z, AA, AB ...).
std::vector<request> random_requests(const settings &given, long long count, long long largest,
                                     long long free_percent, uint64_t seed);

} // namespace allocation
