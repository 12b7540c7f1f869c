// fork_tree's script: read and checked against the kernel's rules, or drawn at random.
// Plain functions of the text and the options; nothing here runs a process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace process_tree {

const int max_held = 100; // processes the kernel holds at once (alive or zombie), a included
const int max_actions = 1000;
const int max_processes = max_actions + 1; // every fork creates one; a is the first

enum { fork_action, exit_action, wait_action };
struct action {
    int kind;
    int actor, other; // the process acting; the child forked or waited for
    std::string text; // as written in the script: "b+c", "b-", "a<b"
};

struct fork_script {
    std::vector<std::string> names = {"a"}; // in the order the processes are created
    std::vector<action> actions;
};

// How the kernel is set for the run: who adopts an orphan, and whether a parent reaps each
// child as soon as it exits.
struct fork_rules {
    bool reparent_to_parent, reap_at_once;
};

// What the rules say of every process after some actions.
enum { alive, zombie, reaped };
struct modelled_process {
    int parent, life;
};
struct rules_model {
    std::vector<modelled_process> processes = {{-1, alive}}; // a, the first, has no parent
    int held = 1;                                            // alive or zombie
};

// Carries out `act` on `model`, or says why the script may not do it.
std::string apply(rules_model &model, const fork_script &script, const fork_rules &rules,
                  const action &act);

// Reads and checks the whole comma-separated script into `script`. Returns why it is
// refused, or "".
std::string read_script(const char *list, const fork_rules &rules, fork_script &script);

// `count` actions, forks with the share `forks`, the rest exits and waits, each valid at
// its point; with `leaves_exit` only a process without children exits.
fork_script random_script(uint64_t seed, int count, double forks, bool leaves_exit,
                          const fork_rules &rules);

// What an action does, in words: "b forks c", "b exits", "a waits for b".
std::string action_text(const fork_script &script, const action &act);

} // namespace process_tree
