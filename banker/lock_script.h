// lock_graph's script: read and checked, drawn at random, put in order. Plain functions
// of the text and the options; nothing here runs a process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace deadlock {

const int max_processes = 100;
const int max_actions = 1000;
const int max_resources = 100;

enum { take_exclusive, take_shared, release_action, exit_action };
struct action {
    int kind;
    int process, resource; // resource 0 for an exit
    std::string text;      // as written: "a+1", "b*2", "a-1", "c-"
};

struct lock_script {
    std::vector<std::string> names; // the processes, in the order of first use
    std::vector<action> actions;
};

// Reads and checks the whole script into `script`: every action's form, no release of
// a resource never asked for, nothing after an exit, at most 100 processes and 1000
// actions. Returns why it is refused, or "".
std::string read_script(const std::vector<std::string> &items, lock_script &script);

// `count` valid actions of `processes` processes on `resources` resources, from `seed`.
std::vector<std::string> random_script(uint64_t seed, int processes, int resources, int count);

// a, b, ... z, then aa, ab, ...: the name of process `number`, counted from 0.
std::string name_for(int number);

// Prevention by ordering: each process's runs of requests made in increasing order of
// resource. Writes what was reordered, and what no order can mend, to `notes`.
// `converted_in_place`: a shared lock asked for exclusively keeps its place while the
// request waits (record locks), so that two holders that both ask wait for each other; a
// flock lock is given up first, and they do not.
void order_requests(lock_script &script, bool converted_in_place, FILE *notes);

// What an action does, in words: "a takes 1 exclusively", "b releases 2", "c exits".
std::string action_text(const lock_script &script, const action &act);

} // namespace deadlock
