// The page-replacement policies compared on one reference string: the command line of
// page_policies read into one value, and the run as a function of it. The faults of every
// policy at every frame count are also had without any output, for the fuzzer's checks.
#pragma once

#include "../common/worksheet.h"

#include <cstdint>
#include <vector>

namespace paging {

const int max_frames = 1000000;

// What a run shows: the table of every policy at every frame count, the same as CSV, or
// for one policy at one frame count its trace or worksheet.
enum run_kind { table_run, csv_run, trace_run, quiz_run };

// Where the reference string comes from: a file as 4_big.in, a file of one page a line,
// the -a list, or drawn (-n, -m).
enum string_source { from_file, from_plain_file, from_list, from_draws };

struct comparison_options {
    std::vector<int> policies; // rows of the table of policies, in the order asked
    std::vector<int> frame_counts;
    uint64_t seed = 0;
    int clock_bits = 1;
    string_source source = from_file;
    const char *path = "4_big.in", *address_list = nullptr;
    long long random_refs = 20, random_pages = 10;
    run_kind run = table_run;
    worksheet_options sheet; // -q's first line, and --check
};

// The command line, read; a bad one is refused as every tool refuses it (status 2).
comparison_options read_options(int argc, char **argv);

// The run the options ask for; returns its status: 0, or 2 where the string the options
// give is refused (a file that cannot be read is refused by the reader, status 1); with
// --check, the marks' status (0 all right, 1 some wrong, 2 a worksheet not marked).
int compare_policies(const comparison_options &o);

// The faults of each of `policies` (rows of the table) at each of `frame_counts`, on
// `pages` (page numbers, each at least 1), as the table shows them.
std::vector<std::vector<int>> fault_counts(const std::vector<int> &pages,
                                           const std::vector<int> &policies,
                                           const std::vector<int> &frame_counts, uint64_t seed,
                                           int clock_bits);

// The row of the policy named `name` ("LRU"), or -1; and how many rows there are.
int policy_row(const char *name);
int policies_known();

} // namespace paging
