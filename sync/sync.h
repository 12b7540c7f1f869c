// Threads that share semaphores, run one statement at a time: the classic problems of
// synchronisation (a shared counter, the bounded buffer, readers and writers, the dining
// philosophers) and a class's own script, built as threads of statements; record
// semaphores as the textbook defines them; who runs at each step drawn from a seed, given
// as a list, or taken in turn; and at every step the rules each problem must keep.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace synchronisation {

const size_t max_threads = 64;
const long long max_rounds = 1000000;
const size_t max_statements = 10000000; // of all threads together, repetitions included

// What a statement does. P and V are the textbook's; the others are the problems' own.
enum class op {
    P,
    V,
    P_if_equal, // if (variable == value) P(semaphore)
    V_if_equal, // if (variable == value) V(semaphore)
    increment,  // variable = variable + 1
    decrement,
    work,        // a step outside any critical section
    cs,          // a step in the critical section of a semaphore (a script's)
    load,        // r = x
    add,         // r = r + 1
    store,       // x = r
    put,         // buffer[in] = item
    advance_in,  // in = (in + 1) % n
    take,        // item = buffer[out]
    advance_out, // out = (out + 1) % n
    begin_read,
    end_read,
    begin_write,
    end_write,
    eat,
    set_hungry,   // state[i] = HUNGRY
    set_thinking, // state[i] = THINKING
    test,         // test(k): a hungry philosopher whose neighbours do not eat starts, V(s[k])
};

struct statement {
    op what = op::work;
    int semaphore = -1; // P, V and the conditional forms; cs: whose section
    int variable = -1;  // the conditional forms, increment, decrement
    long long value = 0;
    int philosopher = -1; // test: whom it tests
    std::string text;     // as the trace shows it
};

// A record semaphore: below 0, its value is minus the number waiting in its queue.
struct semaphore {
    std::string name;
    long long initial = 0, value = 0;
    std::deque<int> queue; // the threads waiting, head first
    int last_taker = -1;   // the thread whose P completed last
};

struct thread {
    std::string name;
    std::vector<statement> code;
    size_t next = 0; // the statement it runs next
    bool blocked = false, done = false;
    int waiting_on = -1;
    long long steps = 0, waited = 0;
    // The problems' own state of a thread: the counter's register and the version of x it
    // read; a producer's items made; a philosopher's number and whether it eats.
    long long r = 0, read_version = -1, made = 0;
    int seat = -1;
    bool eating = false;
    std::vector<long long> holding; // per semaphore: P done and no V yet (a script's)
};

enum class problem { counter, buffer, readers, philosophers, script };

// A slot of the buffer: the item it holds, if any, as producer and number.
struct slot {
    bool full = false;
    int producer = -1;
    long long number = 0;
};

enum class philosopher_state { thinking, hungry, eating };

struct world {
    problem kind = problem::script;
    std::vector<semaphore> semaphores;
    std::vector<std::string> variable_names;
    std::vector<long long> variables;
    std::vector<thread> threads;
    // counter
    long long x = 0, x_version = 0, expected = 0;
    // buffer
    std::vector<slot> slots;
    long long in = 0, out = 0, taken = 0, overwritten = 0;
    // readers
    int readers_inside = 0, writers_inside = 0;
    // philosophers
    std::vector<philosopher_state> states;
};

// The problems, as the options give them.
struct problem_options {
    problem kind = problem::counter;
    long long threads = 2, rounds = 3; // counter; rounds: readers, philosophers
    bool lock = false;                 // counter
    long long producers = 1, consumers = 1, items = 4, slots = 2; // buffer
    bool swap = false, no_mutex = false;
    long long readers = 2, writers = 1;
    std::string prefer = "readers"; // readers, writers, fair
    long long philosophers = 5;
    std::string strategy = "naive"; // naive, ordered, room, both
    std::string sems, script;       // script
};

// The world the options describe, its threads at their first statement; why it cannot be
// built, or "".
std::string build(const problem_options &o, world &w);

// What one step did: the event in words ("" when nothing but the statement happened) and
// the rule it broke, if any ("" when none), in the trace's words; `rule` names the kind of
// rule, as written (CSV keeps it so in either language), to be looked up where shown.
struct step_outcome {
    std::string event, broken, rule; // rule: the broken rule's kind, for --runs
};

// Runs the next statement of thread `t` (runnable) as one atomic step.
step_outcome run_step(world &w, int t);

// The threads that can run now, in naming order, into `ready` (kept from step to step, so
// that a long run makes no allocation a step).
void runnable(const world &w, std::vector<int> &ready);
bool all_done(const world &w);

// Who runs at each step.
struct chooser {
    enum { seed, list, turns } how = seed;
    uint64_t state = 0;
    std::vector<std::string> order; // -i, as given
    size_t at = 0;
    long long quantum = 1, used = 0;
    int current = -1;
};

// The thread that runs the next step, of those `ready` (not empty); -1 where an
// interleaving list has ended; why the list names one that cannot run there, or "", in
// `refusal`.
int choose(const world &w, chooser &c, const std::vector<int> &ready, std::string &refusal);

// At a deadlock (no thread can run, some not done): a line per waiting thread, and the
// cycle of waits where there is one ("a → b → a"), or "".
std::vector<std::string> waits(const world &w);
std::string wait_cycle(const world &w);

// The problem's state in a few words: x and the registers, the buffer's slots, who reads
// and writes, who eats.
std::string state_of(const world &w);
// The semaphore as the trace shows it: its value, and its queue where one waits.
std::string semaphore_text(const world &w, const semaphore &s);

} // namespace synchronisation
