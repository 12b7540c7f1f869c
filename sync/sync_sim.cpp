// Threads with record semaphores, one statement a step: the shared counter, the bounded
// buffer, readers and writers, the dining philosophers, or a script of a class's own.
// Who runs is drawn from a seed, given as a list, or taken in turn, so that every
// interleaving is one the same options give again; every rule a problem must keep is
// checked at every step, and a deadlock is named with who waits on whom.
//   sync_sim [-P PROBLEM] [OPTIONS]
#include "sync.h"

#include "../common/errors.h"
#include "../common/language.h"
#include "../common/options.h"
#include "../common/quote.h"
#include "../common/start.h"
#include "../common/worksheet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

using namespace synchronisation;

// Turns a command line into a simulated world of threads and semaphores, steps it to its end and
// prints the outcome as a summary, a trace, a worksheet, CSV or totals over many seeds.
// read_options fills one options value, build makes the starting world from it, and run_once
// drives copies of that world, asking in a loop who can run, who is chosen and what the step did.
// The printers differ mainly in the callback they hand to run_once. Because the starting world and
// the chooser are copied for each run, the same options can be run again with the same steps,
// which the two passes of print_trace depend on.
const char program[] = "sync_sim";

// N_ only marks the text for translation; the translated form is looked up later, where
// read_options passes it through _() for the help.
static const char usage_text[] =
    N_("usage: sync_sim [-P PROBLEM] [OPTIONS]\n"
       "Runs threads that share record semaphores, one statement a step. P(S) subtracts 1\n"
       "from S, and the thread waits at the tail of S's queue when S is below 0; V(S) adds\n"
       "1 to S and, when S is then 0 or below, wakes the head of the queue, its P complete.\n"
       "  -P, --problem NAME   counter (default), buffer, readers, philosophers, script\n"
       "      --threads T      counter: T threads (1 to 26, default 2), each adding 1 to x;\n"
       "                       script: the threads, NAME:STATEMENT,...[*K];NAME:...\n"
       "                       with statements P(S), V(S), cs and work\n"
       "      --sems LIST      script: the semaphores, NAME=VALUE,...\n"
       "  -k, --rounds K       counter, readers, philosophers: rounds of each (default 3)\n"
       "      --lock           counter: P(mutex) and V(mutex) around the three statements\n"
       "      --producers N    buffer: producers (default 1), --consumers N (default 1),\n"
       "      --consumers N    --items K each producer makes (default 4)\n"
       "      --items K\n"
       "  -n N                 buffer: slots (default 2); philosophers: how many (default 5)\n"
       "      --swap           buffer: the producer's P(mutex) before its P(empty)\n"
       "      --no-mutex       buffer: no mutex at all\n"
       "      --readers N      readers: readers (default 2), --writers N (default 1)\n"
       "      --writers N\n"
       "      --prefer WHO     readers (default), writers or fair: the textbook's three\n"
       "      --strategy S     philosophers: naive (default), ordered, room or both\n"
       "  -s, --seed N         who runs: a draw at every step (default 0)\n"
       "  -i, --interleave L   who runs: the list, by name or number (a,a,b or 0,0,1)\n"
       "      --rr Q           who runs: each in turn for Q statements\n"
       "  -t, --trace          every step: the statement, what happened, the semaphores\n"
       "  -q, --quiz           the trace with every value after each step blank, the\n"
       "                       first line the command that made it\n"
       "      --student ID     a problem of the student's own: the seed drawn from ID\n"
       "                       and the class's secret\n"
       "      --class SECRET   that secret (default: OS_EXPERIMENTS_CLASS)\n"
       "      --check FILE     mark FILE, a worksheet filled in, against its key; the\n"
       "                       options from its first line where none are given\n"
       "      --no-key         with --check, not what was right where a blank is wrong\n"
       "      --csv            only CSV: a row per step (with --runs, a row per run)\n"
       "      --runs N         N runs, from the seed of -s on: how many finished, deadlocked\n"
       "                       or broke a rule, and the first seed of each\n"
       "  -h, --help           this help\n"
       "      --version        the kit's version\n");

namespace {

// Filled by read_options and passed on as const: problem goes to build, who is copied into each
// run, and the flags select the printer in simulate.
struct options {
    problem_options problem;
    chooser who;
    // read_options refuses any two of these three together, so simulate can test them one after
    // another.
    bool trace = false, quiz = false, csv = false;
    worksheet_options sheet; // -q's first line, and --check
    // 0 means --runs was not given, since the option itself accepts only 1 and up.
    long long runs = 0;
    // Kept as text until every option is read, because -P may follow --threads on the command line
    // and decides whether this is a count or a script.
    std::string threads; // --threads as given: a number or a script
};

// The name a run is summed up under: the problem and its variant.
std::string variant_of(const problem_options &p) {
    switch (p.kind) {
    case problem::counter:
        return p.lock ? "counter --lock" : "counter";
    case problem::buffer:
        // With both --swap and --no-mutex set, swap is tested first and gives the name.
        return p.swap ? "buffer --swap" : p.no_mutex ? "buffer --no-mutex" : "buffer";
    case problem::readers:
        return "readers --prefer " + p.prefer;
    case problem::philosophers:
        return p.strategy;
    case problem::script:
        return "script";
    }
    // Reached only by a kind outside the enumerators; each case above returns.
    return "";
}

// Gives back the status of report_usage_error, so a caller can report and leave with one return
// statement.
int refuse(const std::string &why) {
    return report_usage_error(program, why);
}

// Reads the options into `o`; returns the status to end with (-1 to run).
int read_options(int argc, char **argv, options &o) {
    // Long options without a letter take values from 256 to 270, above any character code, so they
    // cannot collide with a short option in the switch below.
    enum {
        threads_option = 256,
        sems_option,
        lock_option,
        producers_option,
        consumers_option,
        items_option,
        swap_option,
        no_mutex_option,
        readers_option,
        writers_option,
        prefer_option,
        strategy_option,
        rr_option,
        csv_option,
        runs_option,
    };
    // Rows that end in a letter share their case with the short option; the row of zeros marks the
    // end of the table for getopt_long.
    static const option long_options[] = {
        {"problem", required_argument, nullptr, 'P'},
        {"threads", required_argument, nullptr, threads_option},
        {"sems", required_argument, nullptr, sems_option},
        {"rounds", required_argument, nullptr, 'k'},
        {"lock", no_argument, nullptr, lock_option},
        {"producers", required_argument, nullptr, producers_option},
        {"consumers", required_argument, nullptr, consumers_option},
        {"items", required_argument, nullptr, items_option},
        {"swap", no_argument, nullptr, swap_option},
        {"no-mutex", no_argument, nullptr, no_mutex_option},
        {"readers", required_argument, nullptr, readers_option},
        {"writers", required_argument, nullptr, writers_option},
        {"prefer", required_argument, nullptr, prefer_option},
        {"strategy", required_argument, nullptr, strategy_option},
        {"seed", required_argument, nullptr, 's'},
        {"student", required_argument, nullptr, student_option},
        {"class", required_argument, nullptr, class_option},
        {"interleave", required_argument, nullptr, 'i'},
        {"rr", required_argument, nullptr, rr_option},
        {"trace", no_argument, nullptr, 't'},
        {"quiz", no_argument, nullptr, 'q'},
        {"csv", no_argument, nullptr, csv_option},
        {"runs", required_argument, nullptr, runs_option},
        {"check", required_argument, nullptr, check_option},
        {"no-key", no_argument, nullptr, no_key_option},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, version_option},
        {nullptr, 0, nullptr, 0}};
    problem_options &p = o.problem;
    // -n means slots or philosophers depending on -P, which may come later, so the number waits in
    // n and is assigned after the loop.
    int n_given = 0;
    long long n = 0;
    // Each flag notes one way of choosing who runs. They are added up after the loop, because
    // o.who.how alone would show only the last one given.
    bool chosen_by_seed = false, chosen_by_list = false, chosen_in_turn = false;
    // Reports a refused number itself and returns false, so the caller must not report it again;
    // the loop then ends with status 2.
    auto number = [&](const char *name, const char *text, long long low, long long high,
                      long long &value) {
        const std::string why = number_refusal(name, text, low, high, value);
        if (!why.empty()) refuse(why);
        return why.empty();
    };
    // Accepts only an exact, case-sensitive match and leaves value untouched otherwise. The
    // refusal lists the choices joined by commas, as in "naive, ordered, room, both".
    auto one_of = [&](const char *name, const char *text, std::vector<const char *> names,
                      std::string &value) {
        for (const char *known : names)
            if (strcmp(text, known) == 0) {
                value = known;
                return true;
            }
        std::string list;
        for (const char *known : names) list.append(list.empty() ? "" : ", ").append(known);
        refuse(value_refusal(name, text, formatted(_("one of %s"), list.c_str())));
        return false;
    };
    // Silences getopt_long's own messages; an unknown option still comes back as '?' and lands in
    // the default case.
    opterr = 0;
    bool seed_given = false;
    for (int c; (c = getopt_long(argc, argv, "P:k:n:s:i:tqh", long_options, nullptr)) != -1;) {
        bool ok = true;
        std::string name;
        switch (c) {
        case 'P': {
            // The accepted name goes into a local string, since p.kind holds an enumerator and not
            // the text.
            ok = one_of("--problem", optarg,
                        {"counter", "buffer", "readers", "philosophers", "script"}, name);
            // kinds and names run in parallel: "readers" is at index 2 in both. A new problem
            // needs an entry in each, in the list given to one_of and in the bound of the loop.
            const problem kinds[] = {problem::counter, problem::buffer, problem::readers,
                                     problem::philosophers, problem::script};
            const char *names[] = {"counter", "buffer", "readers", "philosophers", "script"};
            for (int k = 0; k < 5; k++)
                if (ok && name == names[k]) p.kind = kinds[k];
            break;
        }
        case threads_option:
            o.threads = optarg;
            break;
        case sems_option:
            p.sems = optarg;
            break;
        case 'k':
            ok = number("--rounds", optarg, 1, max_rounds, p.rounds);
            break;
        case lock_option:
            p.lock = true;
            break;
        case producers_option:
            ok = number("--producers", optarg, 1, max_threads, p.producers);
            break;
        case consumers_option:
            ok = number("--consumers", optarg, 1, max_threads, p.consumers);
            break;
        case items_option:
            ok = number("--items", optarg, 1, max_rounds, p.items);
            break;
        case 'n':
            // Accepts 1 here because a buffer may have one slot; the minimum of 2 philosophers is
            // checked once the problem is known.
            ok = number("-n", optarg, 1, max_threads, n);
            n_given = 1;
            break;
        case swap_option:
            p.swap = true;
            break;
        case no_mutex_option:
            p.no_mutex = true;
            break;
        case readers_option:
            // 0 is allowed for readers, and for writers below, so that one kind can run alone;
            // both being 0 is refused after the loop.
            ok = number("--readers", optarg, 0, max_threads, p.readers);
            break;
        case writers_option:
            ok = number("--writers", optarg, 0, max_threads, p.writers);
            break;
        case prefer_option:
            ok = one_of("--prefer", optarg, {"readers", "writers", "fair"}, p.prefer);
            break;
        case strategy_option:
            ok = one_of("--strategy", optarg, {"naive", "ordered", "room", "both"}, p.strategy);
            break;
        case 's':
            seed_given = true;
            if (!option_seed(optarg, o.who.state)) {
                refuse(value_refusal("--seed", optarg, _("a number from 0 up")));
                ok = false;
            }
            // how needs no assignment here, as seed is the chooser's default.
            chosen_by_seed = true;
            break;
        case 'i':
            o.who.how = chooser::list;
            o.who.order = split_list(optarg);
            chosen_by_list = true;
            break;
        case rr_option:
            // The quantum is how many statements a thread runs before its turn passes.
            ok = number("--rr", optarg, 1, max_rounds, o.who.quantum);
            o.who.how = chooser::turns;
            chosen_in_turn = true;
            break;
        case 't':
            o.trace = true;
            break;
        case 'q':
            o.quiz = true;
            break;
        case csv_option:
            o.csv = true;
            break;
        case runs_option:
            ok = number("--runs", optarg, 1, 1000000, o.runs);
            break;
        default:
            // Worksheet options are tried first; what is left, such as -h, --version or an unknown
            // option, goes to common_option.
            if (take_sheet_option(c, o.sheet)) break;
            common_option(c, program, argv, long_options, _(usage_text));
        }
        // The reason has already been printed by refuse, so only the status is left to return.
        if (!ok) return 2;
    }
    // getopt_long leaves optind at the first argument that is not an option, and the program takes
    // none. The message shows that argument cut to 40.
    if (optind < argc)
        return refuse(
            formatted(_("unexpected argument '%s'"), shown_cut(argv[optind], 40).c_str()));
    // Comes before the checks on combinations because with --check the options that count may be
    // those on the worksheet's first line, and judging the ones given here would be too early.
    if (std::string why = settle_sheet(program, o.sheet, argc, argv, seed_given, o.who.state);
        !why.empty())
        return refuse(why);
    if (o.sheet.check) return -1; // its options are checked when the worksheet is known
    // A student's ID stands for a seed, so --student together with -i or --rr is refused just as
    // -s would be.
    chosen_by_seed = chosen_by_seed || o.sheet.student;
    // The flags add as 0 or 1: -s 3 with --rr 2 gives 1 + 0 + 1 = 2 and is refused, while no flag
    // at all gives 0 and leaves the draw from the default seed.
    if (chosen_by_seed + chosen_by_list + chosen_in_turn > 1)
        return refuse(_("-s, -i and --rr each choose who runs: give one"));
    // A sum of 2 means both --trace and --quiz; the second half pairs --csv with either of them.
    if (o.trace + o.quiz > 1 || (o.csv && (o.trace || o.quiz)))
        return refuse(_("--trace, --quiz and --csv cannot be used together"));
    // --csv is not in this list: print_runs has its own CSV form, a row per run.
    if (o.runs && (chosen_by_list || chosen_in_turn || o.trace || o.quiz))
        return refuse(_("--runs draws its runs from seeds: no -i, --rr, --trace or --quiz"));
    if (p.kind == problem::script) {
        // A script's text is passed on as written; build reads it and gives the refusal if it
        // cannot be used.
        p.script = o.threads;
    } else if (!o.threads.empty()) {
        if (p.kind != problem::counter)
            return refuse(_("--threads is for counter (a number) and script (the threads)"));
        // number has already printed the reason, hence the plain 2.
        if (!number("--threads", o.threads.c_str(), 1, 26, p.threads)) return 2;
    }
    if (!p.sems.empty() && p.kind != problem::script) return refuse(_("--sems is for script"));
    // One philosopher falls through to the last branch, which therefore has two messages: "-P
    // philosophers -n 1" gets the minimum, while -n with counter, readers or script is told where
    // -n belongs.
    if (n_given) {
        if (p.kind == problem::buffer)
            p.slots = n;
        else if (p.kind == problem::philosophers && n >= 2)
            p.philosophers = n;
        else
            return refuse(p.kind == problem::philosophers
                              ? _("-n: at least 2 philosophers")
                              : _("-n is for buffer (its slots) and philosophers"));
    }
    if (p.kind == problem::readers && p.readers + p.writers == 0)
        return refuse(_("--readers and --writers: at least one thread"));
    // Each count was limited to 64 on its own, so 40 producers and 40 consumers pass the loop and
    // are stopped only here, at 80.
    if (p.kind == problem::buffer && p.producers + p.consumers > (long long)max_threads)
        return refuse(formatted(_("at most %zu threads"), max_threads));
    return -1;
}

// ---- A run ----

struct run_result {
    // At most one of deadlocked, list_ended and a non-empty refusal is set, because each ends the
    // loop of run_once; with none of them, all threads finished. rule and broken describe the
    // first break only.
    long long steps = 0;
    bool deadlocked = false, list_ended = false;
    std::string refusal, rule, broken;
    // Counted from 1, and meaningful only when broken is not empty.
    long long break_step = 0;
    std::vector<long long> marked; // counter: the steps that lost an update
};

// One run from the world as built; `each` sees every step after it ran.
template <class Each> run_result run_once(world &w, chooser who, Each each) {
    // w is changed in place, so the caller and its callback can read the state after each step and
    // at the end. The chooser is taken by value: its draws, list position and quantum advance in
    // the copy, and the caller's chooser can start an identical run.
    run_result r;
    // Declared outside the loop so that runnable can reuse its storage at each step.
    std::vector<int> ready;
    while (!all_done(w)) {
        runnable(w, ready);
        // The loop goes on only while some thread is not done, so an empty list here means that
        // those left are all blocked.
        if (ready.empty()) {
            r.deadlocked = true;
            break;
        }
        int t = choose(w, who, ready, r.refusal);
        // A refusal is tested before t, since a list naming a thread that cannot run is an error,
        // whereas a negative t without a refusal is a list that simply ran out.
        if (!r.refusal.empty()) break;
        if (t < 0) {
            r.list_ended = true;
            break;
        }
        // Taken before the step, because afterwards next may no longer point at this statement. It
        // refers into w, so the thread's code must not be changed while the callback uses it.
        const std::string &statement = w.threads[t].code[w.threads[t].next].text;
        step_outcome out = run_step(w, t);
        // Counted before the callback, so the first step is numbered 1 and 0 is free for the
        // starting row of the trace.
        r.steps++;
        // A broken rule does not stop the run; later breaks leave these three fields alone.
        if (!out.broken.empty() && r.broken.empty()) {
            r.broken = out.broken;
            r.rule = out.rule;
            r.break_step = r.steps;
        }
        // The counter needs every break, not just the first: with updates lost at steps 5 and 7,
        // break_step stays 5 and marked holds 5 and 7.
        if (w.kind == problem::counter && !out.broken.empty()) r.marked.push_back(r.steps);
        each(r.steps, t, statement, out);
    }
    return r;
}

// The columns of the trace, as wide as their widest item in the run.
struct trace_view {
    // The first four widths start at the length of the English headings; print_trace widens them
    // for translations and for the contents of the run.
    int step = 4, thread = 6, statement = 9, event = 5, state = 5;
    std::vector<int> semaphores;
};

std::string pad(const std::string &text, int width) {
    return left_in(text, width);
}

// values[k] is padded to v.semaphores[k], so v must have a width for each value passed. The state
// comes last and is left unpadded, and trailing blanks are dropped, so a row with an empty state
// ends at its last visible text.
void print_row(const trace_view &v, const std::string &step, const std::string &thread,
               const std::string &statement, const std::string &event,
               const std::vector<std::string> &values, const std::string &state) {
    std::string line = right_in(step, v.step) + "  " + pad(thread, v.thread) + "  " +
                       pad(statement, v.statement) + "  " + pad(event, v.event);
    for (size_t k = 0; k < values.size(); k++) line += "  " + pad(values[k], v.semaphores[k]);
    line += "  " + state;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    printf("%s\n", line.c_str());
}

// Keeps the order of w.semaphores, on which the headings and widths of the columns also rely.
std::vector<std::string> semaphore_values(const world &w) {
    std::vector<std::string> values;
    for (const semaphore &s : w.semaphores) values.push_back(semaphore_text(w, s));
    return values;
}

// The run's end in words: how it ended, the first rule broken, the problem's figures.
void print_ending(const world &w, const run_result &r) {
    // The last branch takes anything else as finished, so a caller must deal with r.refusal before
    // calling this. w must be the world after the run, since the waits and figures are read from
    // it.
    if (r.deadlocked) {
        printf(_("deadlock after %lld steps: every thread not done waits\n"), r.steps);
        for (const std::string &line : waits(w)) printf("  %s\n", line.c_str());
        std::string cycle = wait_cycle(w);
        if (!cycle.empty()) printf(_("  the cycle: %s\n"), cycle.c_str());
    } else if (r.list_ended) {
        printf(_("the interleaving ends at step %lld: the run stops there\n"), r.steps);
    } else {
        printf(_("finished after %lld steps\n"), r.steps);
    }
    if (r.broken.empty())
        printf(_("no rule broken\n"));
    else
        printf(_("first rule broken at step %lld: %s\n"), r.break_step, r.broken.c_str());
    // Lost is the shortfall of x: 2 threads of 3 rounds expect 6, so a final x of 4 reports 2
    // lost.
    if (w.kind == problem::counter) {
        std::string steps;
        for (long long s : r.marked)
            steps.append(steps.empty() ? "" : ", ").append(std::to_string(s));
        printf(_("x = %lld, threads × rounds = %lld, lost: %lld"), w.x, w.expected,
               w.expected - w.x);
        if (!steps.empty()) printf(_("; the stores that lost one: steps %s"), steps.c_str());
        printf("\n");
    }
    if (w.kind == problem::buffer) {
        long long made = 0, left = 0;
        for (const thread &t : w.threads) made += t.made;
        // full is a bool and adds 1 for each slot that still holds an item.
        for (const slot &s : w.slots) left += s.full;
        printf(_("items made %lld, taken %lld, written over %lld, left in the buffer %lld\n"), made,
               w.taken, w.overwritten, left);
    }
    for (const thread &t : w.threads)
        printf(_("%s: %lld steps run, %lld waited\n"), t.name.c_str(), t.steps, t.waited);
}

int print_csv(const options &o, world start) {
    // The callback below reads this same w by reference, so each row shows the values just after
    // its step.
    world w = start;
    printf("step,thread,statement,event");
    for (const semaphore &s : w.semaphores) printf(",%s", s.name.c_str());
    // Indexed by the value of problem, so the order must follow that enum. Each entry names as
    // many columns as the switch in the callback prints; the empty one for script adds neither a
    // comma nor a column.
    const char *counters[] = {"x", "in,out,taken", "reading,writing", "eating", ""};
    const char *extra = counters[(int)w.kind];
    printf("%s%s\n", *extra ? "," : "", extra);
    run_result r =
        run_once(w, o.who,
                 [&](long long step, int t, const std::string &statement, const step_outcome &out) {
                     // The event column carries the broken rule's words in place of the event when
                     // a step breaks one.
                     printf("%lld,%s,%s,%s", step, w.threads[t].name.c_str(), statement.c_str(),
                            (out.broken.empty() ? out.event : out.broken).c_str());
                     // Only the number is written, not the queue; a value of -2 tells that two
                     // threads wait.
                     for (const semaphore &s : w.semaphores) printf(",%lld", s.value);
                     switch (w.kind) {
                     case problem::counter:
                         printf(",%lld", w.x);
                         break;
                     case problem::buffer:
                         printf(",%lld,%lld,%lld", w.in, w.out, w.taken);
                         break;
                     case problem::readers:
                         printf(",%d,%d", w.readers_inside, w.writers_inside);
                         break;
                     case problem::philosophers: {
                         // Eating is a flag of each thread, so the column is a count over all of
                         // them.
                         int eating = 0;
                         for (const thread &other : w.threads) eating += other.eating;
                         printf(",%d", eating);
                         break;
                     }
                     case problem::script:
                         break;
                     }
                     printf("\n");
                 });
    if (!r.refusal.empty()) return refuse(r.refusal);
    return 0;
}

// Runs the same world twice, first to measure and then to print, since column widths must be known
// before the first row. Both passes start from start and o.who, so they take the same steps.
int print_trace(const options &o, const world &start) {
    // A first run, silent, measures the columns and checks the interleaving.
    trace_view v;
    v.semaphores.resize(start.semaphores.size());
    // At least 4, so that a blank of the worksheet fits, and wide enough for the starting value,
    // which row 0 shows before any step has run.
    for (size_t k = 0; k < start.semaphores.size(); k++)
        v.semaphores[k] = std::max({display_width(start.semaphores[k].name), 4,
                                    display_width(semaphore_text(start, start.semaphores[k]))});
    // Translated headings can be longer than the English ones the widths start from.
    v.step = std::max(v.step, display_width(_("step")));
    v.thread = std::max(v.thread, display_width(_("thread")));
    v.statement = std::max(v.statement, display_width(_("statement")));
    v.event = std::max(v.event, display_width(_("event")));
    // Measures each thread's whole code, including statements that a deadlock or a short list may
    // keep from running.
    for (const thread &t : start.threads) {
        v.thread = std::max(v.thread, display_width(t.name));
        for (const statement &s : t.code)
            v.statement = std::max(v.statement, display_width(s.text));
    }
    world w = start;
    run_result r =
        run_once(w, o.who, [&](long long step, int, const std::string &, const step_outcome &out) {
            // Width 4 holds steps up to 9999; step 10000 widens the column to 5.
            v.step = std::max(v.step, (int)std::to_string(step).size());
            // Must build the same text as the printing pass does, or the columns would not line
            // up: no event gives "!", and an event gets " !" after it.
            const std::string marked = out.broken.empty()  ? out.event
                                       : out.event.empty() ? "!"
                                                           : out.event + " !";
            // A quiz prints blanks in this column, so the width of the hidden events is not
            // needed.
            if (!o.quiz) v.event = std::max(v.event, display_width(marked));
            for (size_t k = 0; k < w.semaphores.size(); k++)
                v.semaphores[k] =
                    std::max(v.semaphores[k], display_width(semaphore_text(w, w.semaphores[k])));
        });
    // The silent pass meets any refusal first, so nothing of the table has been printed yet.
    if (!r.refusal.empty()) return refuse(r.refusal);
    // A worksheet (quiz), and the same with its answers in (sheet.filled): "-" stands for
    // a step where nothing is said, so that the answers side by side can be told apart.
    const std::string blank = "____";
    // Both forms share the heading and omit the explanations; only quiz replaces the values by
    // blanks.
    const bool worksheet = o.quiz || o.sheet.filled;
    if (worksheet) {
        // The command goes on the first line because --check can take its options from there.
        printf("%s\n", command_comment(program, o.sheet.args).c_str());
        printf(_("Exercise: %s; after each step write what happened (- for nothing), each "
                 "semaphore's value (and its queue), and the state\n"),
               variant_of(o.problem).c_str());
        v.event = std::max(v.event, 4);
    }
    std::vector<std::string> names;
    for (const semaphore &s : start.semaphores) names.push_back(s.name);
    print_row(v, _("step"), _("thread"), _("statement"), _("event"), names, _("state"));
    // The starting values are given in a quiz as well, as the reader works out each later row from
    // them.
    print_row(v, "0", "", "", "", semaphore_values(start), state_of(start));
    // Back to the starting world, as the first pass left w at its end.
    w = start;
    r = run_once(w, o.who,
                 [&](long long step, int t, const std::string &statement, const step_outcome &out) {
                     std::string event = out.event;
                     if (!out.broken.empty()) event = event.empty() ? "!" : event + " !";
                     if (o.sheet.filled && event.empty()) event = "-";
                     // Step, thread and statement stay readable; the event, each semaphore and the
                     // state become blanks.
                     if (o.quiz)
                         print_row(v, std::to_string(step), w.threads[t].name, statement, blank,
                                   std::vector<std::string>(w.semaphores.size(), blank), blank);
                     else
                         print_row(v, std::to_string(step), w.threads[t].name, statement, event,
                                   semaphore_values(w), state_of(w));
                     // The "!" in the row only marks the step; the rule itself follows on a line
                     // of its own, which a worksheet does not get.
                     if (!worksheet && !out.broken.empty())
                         printf("      ! %s\n", out.broken.c_str());
                 });
    if (!worksheet) print_ending(w, r);
    return 0;
}

// --runs: a line per run in CSV, else the count of each ending and its first seed.
int print_runs(const options &o, const world &start) {
    // first is valid only when count is above 0.
    struct tally {
        long long count = 0;
        uint64_t first = 0;
    };
    tally finished, deadlocked;
    // A vector of pairs keeps the rules in the order in which the runs first broke them, and the
    // summary prints them so.
    std::vector<std::pair<std::string, tally>> broken;
    if (o.csv) printf("seed,steps,outcome,rule,step_of_break\n");
    for (long long k = 0; k < o.runs; k++) {
        // Seeds are consecutive: -s 5 with --runs 3 uses 5, 6 and 7. The sum is unsigned, so it
        // wraps to 0 past the largest value.
        const uint64_t seed = o.who.state + (uint64_t)k;
        chooser who = o.who;
        who.state = seed;
        // Each run needs its own copy, since run_once leaves the world at its end.
        world w = start;
        run_result r =
            run_once(w, who, [](long long, int, const std::string &, const step_outcome &) {});
        // Two endings are enough here, because read_options refuses an interleaving list with
        // --runs and so no list can run out.
        tally &ending = r.deadlocked ? deadlocked : finished;
        // The old count is compared, so the seed is stored only for the first run with this
        // ending.
        if (ending.count++ == 0) ending.first = seed;
        // A broken rule is counted besides the ending, so the figures can add up to more than the
        // runs: of 10 runs, 7 may finish, 3 deadlock and 4 of these same runs break a rule.
        if (!r.rule.empty()) {
            auto found = std::find_if(broken.begin(), broken.end(),
                                      [&](const auto &b) { return b.first == r.rule; });
            if (found == broken.end()) {
                // Starts at 0 because the increment below counts this run too. found is set again
                // since push_back may move the elements and invalidate it.
                broken.push_back({r.rule, {0, seed}});
                found = broken.end() - 1;
            }
            found->second.count++;
        }
        // Empty rather than 0 where no rule broke, so the CSV field stays blank.
        const std::string at = r.rule.empty() ? "" : std::to_string(r.break_step);
        if (o.csv)
            printf("%llu,%lld,%s,%s,%s\n", (unsigned long long)seed, r.steps,
                   r.deadlocked ? "deadlocked" : "finished", r.rule.c_str(), at.c_str());
    }
    if (o.csv) return 0;
    std::string line = formatted(_("%s: %lld runs"), variant_of(o.problem).c_str(), o.runs);
    if (deadlocked.count)
        line += formatted(_(", %lld deadlocked (first seed %llu)"), deadlocked.count,
                          (unsigned long long)deadlocked.first);
    // The rule's name is translated only here; the tally and the CSV keep it as written.
    for (const auto &[rule, t] : broken)
        line += formatted(_(", %lld broke '%s' (first seed %llu)"), t.count, _(rule.c_str()),
                          (unsigned long long)t.first);
    line += formatted(_(", %lld finished"), finished.count);
    printf("%s\n", line.c_str());
    return 0;
}

int simulate(const options &o) {
    world start;
    std::string refusal = build(o.problem, start);
    if (!refusal.empty()) return refuse(refusal);
    // Tested before csv because the two may be given together, and print_runs then writes the CSV
    // itself.
    if (o.runs) return print_runs(o, start);
    if (o.csv) return print_csv(o, start);
    if (o.trace || o.quiz) return print_trace(o, start);
    world w = start;
    // With no output format chosen, the callback does nothing and only the result and the final
    // world are used.
    run_result r =
        run_once(w, o.who, [](long long, int, const std::string &, const step_outcome &) {});
    if (!r.refusal.empty()) return refuse(r.refusal);
    printf("%s\n", variant_of(o.problem).c_str());
    print_ending(w, r);
    return 0;
}

} // namespace

// Marks the worksheet o.sheet.check, filled in by a student, against the key of the
// options that make it.
int check(const options &given) {
    // The key is produced by print_trace from the options handed to the function, not from given,
    // because the worksheet's first line may supply them. Its world is therefore built anew
    // inside.
    return check_options(program, given, read_options, [](const options &o) {
        world start;
        std::string refusal = build(o.problem, start);
        if (!refusal.empty()) return refuse(refusal);
        return print_trace(o, start);
    });
}

int main(int argc, char **argv) {
    start_program(program, english, true);
    options o;
    int status = read_options(argc, argv, o);
    // Only -1 goes on to a run; 0 or more is already the program's exit status.
    if (status >= 0) return status;
    return o.sheet.check ? check(o) : simulate(o);
}
