// The jobs of a scheduling run: read from a list (-l), a file of one item a line
// (--plain), or drawn from a seed. Each reader returns why the jobs are refused, or "".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace scheduling {

const long long largest_time = 1000000000; // every number of an item: 0 to 10^9
const size_t max_jobs = 1000;
const long long lowest_priority = 99; // priorities from 0, the highest, to 99

// One job: NAME:ARRIVAL:LENGTH[:TICKETS][:pPRIORITY][:E/D]; after every E ticks of running
// (not after its last tick) it does I/O for D ticks. No I/O when `io_every` is 0. The
// smaller priority number is the higher priority, as the textbooks' exercises have it.
struct job {
    std::string name;
    long long arrival = 0, length = 1, tickets = 100, io_every = 0, io_ticks = 0;
    long long priority = 0;
};

// The item `text` (the `number`th) added to `jobs`; why it is refused, or "".
std::string add_job(std::vector<job> &jobs, const std::string &text, size_t number);
// Every item of a comma-separated list.
std::string read_job_list(const char *list, std::vector<job> &jobs);
// One item a line; blank lines and lines that start with '#' are passed over. `name` is
// how messages call the file.
std::string read_job_file(FILE *file, const std::string &name, std::vector<job> &jobs);
// What random jobs draw beyond their lengths and arrivals; each left out (-1 or 0) by
// default, so that a seed gives the jobs it always gave.
struct drawn_extras {
    long long priorities = -1; // priorities 0 to this
    long long tickets = 0;     // tickets 1 to this
    long long io = 0;          // half the jobs do I/O: every 1 to this ticks, for 1 to this
};

// `count` jobs named a, b, c... (then a1, b1...), lengths 1 to `longest`, arrivals 0 to
// `latest`, from the project's generator, and `extras` drawn after them.
std::vector<job> random_jobs(size_t count, long long longest, long long latest, uint64_t seed,
                             const drawn_extras &extras = {});

} // namespace scheduling
