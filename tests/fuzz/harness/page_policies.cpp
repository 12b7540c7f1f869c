// page_policies' replays on a string of the input's own, the -a list: every policy at every
// frame count from 1 to one past the pages there are, checked against what holds on every
// string (each page faults once at least, never more than once a reference; with a frame
// for every page, once; OPT never more than another policy; a stack algorithm never more
// with more frames), then the table and a trace as the program prints them. The unit is
// linked as page_policies links it: its refusals return, and nothing exits.
#include "../../../common/options.h"
#include "../../../paging/io.h"
#include "../../../paging/policies.h"

#include <cstdint>
#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    int null = open("/dev/null", O_WRONLY); // the program writes descriptor 1 itself
    dup2(null, STDOUT_FILENO);
    close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string list((const char *)data, size); // as a shell passes it: up to a NUL byte
    list = list.substr(0, list.find('\0'));
    std::vector<int> pages;
    for (const std::string &item : split_list(list.c_str())) {
        int page;
        if (!parse_page(item, page)) return 0;
        pages.push_back(page);
    }
    if (pages.size() > 2000) return 0;
    const int distinct = (int)std::set<int>(pages.begin(), pages.end()).size();
    std::vector<int> policies, frames;
    for (int p = 0; p < paging::policies_known(); p++) policies.push_back(p);
    for (int f = 1; f <= std::min(distinct + 1, 64); f++) frames.push_back(f);
    const uint64_t seed = size;
    const int clock_bits = 1 + (int)(size % 8);
    auto faults = paging::fault_counts(pages, policies, frames, seed, clock_bits);
    const int opt = paging::policy_row("OPT");
    const std::set<int> stack = {paging::policy_row("LRU"), paging::policy_row("MRU"), opt,
                                 paging::policy_row("UNOPT")};
    for (int p : policies)
        for (size_t k = 0; k < frames.size(); k++) {
            int count = faults[p][k];
            if (count < distinct || count > (int)pages.size()) __builtin_trap();
            if (frames[k] >= distinct && count != distinct) __builtin_trap();
            if (faults[opt][k] > count) __builtin_trap();
            if (stack.count(p) && k > 0 && count > faults[p][k - 1]) __builtin_trap();
        }

    paging::comparison_options o;
    o.policies = policies;
    o.frame_counts = frames;
    o.seed = seed;
    o.clock_bits = clock_bits;
    o.source = paging::from_list;
    o.address_list = list.c_str();
    o.run = paging::csv_run;
    paging::compare_policies(o);
    o.policies = {(int)(size % policies.size())};
    o.frame_counts = {1 + (int)(size % 7)};
    o.run = paging::trace_run;
    paging::compare_policies(o);
    return 0;
}
