// Writes a state file for banker_sim, made to order for an exercise: its size, and whether
// it is safe or, with --detect, how many of its processes are deadlocked; with --requests,
// a file of operator answers whose requests meet each of the banker's answers. Every
// property asked is checked on what is written, with the search banker_sim makes. The
// same options give the same files on every machine.
//   gen_state [--seed N] [--processes N] [--kinds M] [--max-units U] [--safe | --unsafe]
//             [--detect [--deadlocked K]] [--requests K --answers FILE] [--no-command]
//
// A state is made around the answer it must have: the processes that are to finish form a
// chain, each asking for no more than the ones before it hand back; each process that is
// to be stuck holds something and asks, of a kind that another stuck process holds, for
// more than all the others can ever hand back.
#include "../common/errors.h"
#include "../common/options.h"
#include "../common/quote.h"
#include "../common/random.h"
#include "../common/start.h"
#include "../common/worksheet.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#include <vector>

const int max_processes = 64; // as banker_sim reads them
const int max_kinds = 16;
const int most_units = 1000000;
const int attempts = 1000; // states drawn before a session of requests is given up

const char program[] = "gen_state";

static int processes = 5, kinds = 3, max_units = 10;

// The state, one-based as banker_sim's tables: what is available, what each process holds,
// and the second matrix: what each may still ask for (Max - Allocation) or, for detection,
// what it is waiting for now. A value: a session is tried on a copy.
struct bank_tables {
    int available[max_kinds + 1];
    int allocation[max_processes + 1][max_kinds + 1];
    int second[max_processes + 1][max_kinds + 1];
};
static bank_tables bank;
static int total[max_kinds + 1];
static uint64_t state;

static int below(long long bound) {
    return (int)random_below(state, (uint64_t)bound);
}

// ---- The banker's search ----

// The processes that can never finish: banker_sim's search, each pass taking the first
// process whose row of `second` the work vector meets, until none is met. For detection, a
// process that holds nothing is set aside first, as banker_sim does. Marks `stuck`.
static int stuck_processes(bool detection, bool stuck[]) {
    long long work[max_kinds + 1];
    for (int r = 1; r <= kinds; r++) work[r] = bank.available[r];
    int left = processes;
    for (int p = 1; p <= processes; p++) {
        bool holds = false;
        for (int r = 1; r <= kinds; r++) holds |= bank.allocation[p][r] != 0;
        stuck[p] = !detection || holds;
        left -= !stuck[p];
    }
    for (bool progressed = true; progressed;) {
        progressed = false;
        for (int p = 1; p <= processes && !progressed; p++) {
            if (!stuck[p]) continue;
            bool met = true;
            for (int r = 1; r <= kinds; r++) met &= bank.second[p][r] <= work[r];
            if (!met) continue;
            for (int r = 1; r <= kinds; r++) work[r] += bank.allocation[p][r];
            stuck[p] = false;
            left--;
            progressed = true;
        }
    }
    return left;
}

// The searches a run may make, counted in steps of the search (processes squared times
// kinds each), so that no size of state and session takes more than a second or so; the
// same count on every machine, so the same options still give the same files.
static long long search_budget = 2000000000LL; // a fuzzing harness sets a smaller one
static long long search_spent;

static bool is_safe() {
    search_spent += (long long)processes * processes * kinds;
    bool stuck[max_processes + 1];
    return stuck_processes(false, stuck) == 0;
}

// ---- Making a state ----

// A state in which exactly `stuck_count` processes (0, or 2 and more) can never finish.
static void make_state(int stuck_count) {
    for (int r = 1; r <= kinds; r++) total[r] = max_units - below(max_units / 2 + 1);
    int units = 0;
    for (int r = 1; r <= kinds; r++) units += total[r];
    if (units < stuck_count) // each stuck process must hold a unit
        for (int r = 1; r <= kinds; r++) total[r] = max_units;

    int order[max_processes];
    for (int k = 0; k < processes; k++) order[k] = k + 1;
    for (int k = processes - 1; k > 0; k--) std::swap(order[k], order[below(k + 1)]);
    // order[0 .. stuck_count - 1] are stuck; the rest finish in the order they stand.

    int room[max_kinds + 1];
    for (int r = 1; r <= kinds; r++) room[r] = total[r];
    for (int p = 1; p <= processes; p++)
        for (int r = 1; r <= kinds; r++) bank.allocation[p][r] = 0;
    for (int k = 0; k < stuck_count; k++) {
        int r;
        do r = 1 + below(kinds);
        while (room[r] == 0);
        bank.allocation[order[k]][r] = 1;
        room[r]--;
    }
    for (int k = 0; k < processes; k++)
        for (int r = 1; r <= kinds; r++) {
            int more = below(room[r] / 2 + 1);
            bank.allocation[order[k]][r] += more;
            room[r] -= more;
        }
    for (int r = 1; r <= kinds; r++) bank.available[r] = room[r];

    long long work[max_kinds + 1];
    for (int r = 1; r <= kinds; r++) work[r] = bank.available[r];
    for (int k = stuck_count; k < processes; k++) {
        int p = order[k];
        for (int r = 1; r <= kinds; r++) bank.second[p][r] = below(work[r] + 1);
        for (int r = 1; r <= kinds; r++) work[r] += bank.allocation[p][r];
    }
    for (int k = 0; k < stuck_count; k++) {
        int p = order[k];
        int held_by_others[max_kinds + 1] = {0};
        for (int j = 0; j < stuck_count; j++)
            for (int r = 1; r <= kinds && j != k; r++)
                held_by_others[r] += bank.allocation[order[j]][r];
        for (int r = 1; r <= kinds; r++)
            bank.second[p][r] = below(total[r] - bank.allocation[p][r] + 1);
        int r;
        do r = 1 + below(kinds);
        while (held_by_others[r] == 0);
        bank.second[p][r] = (int)work[r] + 1 + below(held_by_others[r]);
    }
}

// ---- A session of requests ----

enum answer { granted, must_wait, unsafe, beyond_need, answer_kinds };

struct request {
    int process;
    int amount[max_kinds + 1];
};

// Moves the units of `q` from available to the process (`sign` 1), or back (-1).
static void move_units(const request &q, int sign) {
    for (int r = 1; r <= kinds; r++) {
        bank.available[r] -= sign * q.amount[r];
        bank.allocation[q.process][r] += sign * q.amount[r];
        bank.second[q.process][r] -= sign * q.amount[r];
    }
}

// What banker_sim answers `q` in the state as it stands; the state is left as it was.
static answer banker_answer(const request &q) {
    int p = q.process;
    for (int r = 1; r <= kinds; r++)
        if (q.amount[r] > bank.second[p][r]) return beyond_need;
    for (int r = 1; r <= kinds; r++)
        if (q.amount[r] > bank.available[r]) return must_wait;
    move_units(q, 1);
    bool safe = is_safe();
    move_units(q, -1);
    return safe ? granted : unsafe;
}

// A request that banker_sim answers with `wanted` in the state as it stands, granted if that
// is the answer; false if none was found.
static bool find_request(answer wanted, request &q) {
    for (int tries = 0; tries < 200 && search_spent <= search_budget; tries++) {
        q.process = 1 + below(processes);
        int p = q.process, r = 1 + below(kinds);
        for (int k = 1; k <= kinds; k++) {
            int most = wanted == granted || wanted == unsafe
                           ? std::min(bank.second[p][k], bank.available[k])
                           : bank.second[p][k];
            // Half of the tries ask for all they may: the likeliest to leave the state unsafe.
            q.amount[k] = tries % 2 && wanted == unsafe ? most : below(most + 1);
        }
        if (wanted == must_wait) {
            if (bank.second[p][r] <= bank.available[r]) continue;
            q.amount[r] = bank.available[r] + 1 + below(bank.second[p][r] - bank.available[r]);
        } else if (wanted == beyond_need) {
            q.amount[r] = bank.second[p][r] + 1 + below(3);
        }
        bool asks = false;
        for (int k = 1; k <= kinds; k++) asks |= q.amount[k] != 0;
        if (!asks || banker_answer(q) != wanted) continue;
        if (wanted == granted) move_units(q, 1); // the session goes on from the state after it
        return true;
    }
    return false;
}

// A request beyond the need of the process that makes it, which needs no search.
static request request_beyond_need() {
    request q = {1 + below(processes), {}};
    int r = 1 + below(kinds);
    q.amount[r] = bank.second[q.process][r] + 1 + below(3);
    return q;
}

// The order in which the first four requests meet the four answers: drawn from the seed,
// so that a class cannot foretell it.
static answer first_answers[answer_kinds] = {granted, must_wait, unsafe, beyond_need};

static void draw_order_of_answers() {
    for (int k = answer_kinds - 1; k > 0; k--)
        std::swap(first_answers[k], first_answers[below(k + 1)]);
}

// The session: the first four requests meet the four answers (granted, made to wait,
// refused as unsafe, refused as beyond the need) in the order drawn, the rest any answer;
// false if the state as drawn cannot give them.
static bool make_session(int count, std::vector<request> &session) {
    session.clear();
    for (int k = 0; k < count; k++) {
        answer wanted = k < answer_kinds ? first_answers[k] : (answer)below(answer_kinds);
        request q;
        if (!find_request(wanted, q) && (k < answer_kinds || !find_request(beyond_need, q)))
            return false;
        session.push_back(q);
    }
    return true;
}

// ---- Output ----

// The state file; its first line, which names the command and so the answer asked of it,
// only if `command` is not empty.
static void write_state(FILE *to, const std::string &command, bool detection) {
    if (!command.empty()) fprintf(to, "# %s\n", command.c_str());
    fprintf(to, "%d %d          # processes, kinds of resource\n\n# Available\n", processes, kinds);
    for (int r = 1; r <= kinds; r++) fprintf(to, "%d%s", bank.available[r], r < kinds ? " " : "\n");
    fprintf(to, "\n# %s\n", detection ? "Request" : "Max");
    for (int p = 1; p <= processes; p++)
        for (int r = 1; r <= kinds; r++)
            fprintf(to, "%d%s", bank.second[p][r] + (detection ? 0 : bank.allocation[p][r]),
                    r < kinds ? " " : "\n");
    fprintf(to, "\n# Allocation\n");
    for (int p = 1; p <= processes; p++)
        for (int r = 1; r <= kinds; r++)
            fprintf(to, "%d%s", bank.allocation[p][r], r < kinds ? " " : "\n");
}

// The operator's answers to banker_sim: each request as its menu asks for it, then 0.
static void write_answers(const char *path, const std::vector<request> &session) {
    FILE *to = fopen(path, "we");
    if (!to) fail(formatted(_("cannot write '%s'"), shown(path).c_str()).c_str());
    for (const request &q : session) {
        fprintf(to, "1\n%d\n", q.process);
        for (int r = 1; r <= kinds; r++) fprintf(to, "%d%s", q.amount[r], r < kinds ? " " : "\n");
    }
    fprintf(to, "0\n");
    if (fclose(to) != 0) fail(formatted(_("cannot write '%s'"), shown(path).c_str()).c_str());
}

static const char usage_text[] =
    N_("usage: gen_state [OPTIONS]\n"
       "Writes a state file for banker_sim on standard output, with the answer asked of\n"
       "it.\n"
       "  -s, --seed N         the draws (default 0): the same options give the same\n"
       "                       files\n"
       "  -p, --processes N    1 to 64 (default 5)\n"
       "  -k, --kinds M        kinds of resource, 1 to 16 (default 3)\n"
       "  -u, --max-units U    most units of each kind, 1 to 1000000 (default 10)\n"
       "      --safe           a safe state\n"
       "      --unsafe         an unsafe state (at least 2 processes)\n"
       "  -d, --detect         a state for banker_sim --detect: requests in place of\n"
       "                       Max\n"
       "      --deadlocked K   with --detect: exactly K deadlocked processes (0, or 2\n"
       "                       and more: one alone is never deadlocked)\n"
       "  -r, --requests K     a safe state, and K requests for it in --answers FILE;\n"
       "                       from 4 on, the first four meet each answer (granted,\n"
       "                       made to wait, refused as unsafe, refused as beyond the\n"
       "                       need) in an order drawn from the seed\n"
       "  -a, --answers FILE   where the operator's answers are written\n"
       "      --no-command     no first line naming the command, which tells the\n"
       "                       answer: the copy for a student\n"
       "      --student ID     a state of the student's own: the seed drawn from ID and\n"
       "                       the class's secret\n"
       "      --class SECRET   that secret (default: OS_EXPERIMENTS_CLASS)\n"
       "  -h, --help           this help\n"
       "      --version        the kit's version\n"
       "Without --safe, --unsafe or --deadlocked the answer is left to the draw.\n");

// What is asked of the run.
struct settings {
    uint64_t seed = 0;
    bool safe = false, unsafe = false, detection = false, no_command = false;
    int deadlocked = -1, requests = 0;
    const char *answers = nullptr;
};

static settings read_options(int argc, char **argv) {
    enum { safe_option = 256, unsafe_option, deadlocked_option, no_command_option };
    static const option options[] = {{"seed", required_argument, nullptr, 's'},
                                     {"student", required_argument, nullptr, student_option},
                                     {"class", required_argument, nullptr, class_option},
                                     {"processes", required_argument, nullptr, 'p'},
                                     {"kinds", required_argument, nullptr, 'k'},
                                     {"max-units", required_argument, nullptr, 'u'},
                                     {"safe", no_argument, nullptr, safe_option},
                                     {"unsafe", no_argument, nullptr, unsafe_option},
                                     {"detect", no_argument, nullptr, 'd'},
                                     {"deadlocked", required_argument, nullptr, deadlocked_option},
                                     {"requests", required_argument, nullptr, 'r'},
                                     {"answers", required_argument, nullptr, 'a'},
                                     {"no-command", no_argument, nullptr, no_command_option},
                                     {"version", no_argument, nullptr, version_option},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    settings asked;
    worksheet_options student; // --student and --class
    bool seed_given = false;
    opterr = 0; // its refusals name the program, not the path it was started by
    for (int c; (c = getopt_long(argc, argv, "s:p:k:u:dr:a:h", options, nullptr)) != -1;) {
        switch (c) {
        case 's':
            if (!option_seed(optarg, asked.seed))
                bad_value(program, "--seed", optarg, _("a number from 0 to 2^64 - 1"));
            seed_given = true;
            break;
        case 'p':
            processes = (int)number_option(program, "--processes", optarg, 1, max_processes);
            break;
        case 'k':
            kinds = (int)number_option(program, "--kinds", optarg, 1, max_kinds);
            break;
        case 'u':
            max_units = (int)number_option(program, "--max-units", optarg, 1, most_units);
            break;
        case safe_option:
            asked.safe = true;
            break;
        case unsafe_option:
            asked.unsafe = true;
            break;
        case 'd':
            asked.detection = true;
            break;
        case no_command_option:
            asked.no_command = true;
            break;
        case deadlocked_option:
            asked.deadlocked =
                (int)number_option(program, "--deadlocked", optarg, 0, max_processes);
            break;
        case 'r':
            asked.requests = (int)number_option(program, "--requests", optarg, 1, 1000);
            break;
        case 'a':
            if (asked.answers) usage_error(program, _("--answers is given twice"));
            asked.answers = optarg;
            break;
        default:
            if (take_sheet_option(c, student)) break;
            common_option(c, program, argv, options, _(usage_text));
        }
    }
    if (optind < argc) extra_argument(program, argv[optind]);
    if (std::string why = settle_student(program, student, seed_given, asked.seed); !why.empty())
        usage_error(program, why);
    return asked;
}

// Whether `path` is the file that standard output writes: then the state and the answers
// would overwrite each other.
static bool is_standard_output(const char *path) {
    struct stat out, file;
    return fstat(STDOUT_FILENO, &out) == 0 && stat(path, &file) == 0 && out.st_dev == file.st_dev &&
           out.st_ino == file.st_ino;
}

// Refuses, before anything is drawn, what no seed can give.
static void check_settings(const settings &asked) {
    if (asked.safe && asked.unsafe)
        usage_error(program, _("--safe and --unsafe cannot be used together"));
    if (asked.detection && (asked.safe || asked.unsafe || asked.requests))
        usage_error(program, _("--detect makes a state to detect deadlocks in: no --safe, "
                               "--unsafe or --requests with it"));
    if (asked.deadlocked >= 0 && !asked.detection)
        usage_error(program, _("--deadlocked goes with --detect"));
    if (asked.requests && asked.unsafe)
        usage_error(program, _("--requests needs a safe state: an unsafe one ends the session "
                               "before the first request"));
    if ((asked.requests > 0) != (asked.answers != nullptr))
        usage_error(program, _("--requests and --answers go together"));
    if (asked.answers && is_standard_output(asked.answers))
        usage_error(program, formatted(_("--answers '%s' is where standard output goes: the state "
                                         "and the answers would overwrite each other"),
                                       shown(asked.answers).c_str()));
    long long units = (long long)kinds * max_units;
    if (asked.unsafe && processes < 2)
        bad_value(program, "--processes", std::to_string(processes).c_str(),
                  _("at least 2 for --unsafe: a process alone can always finish"));
    if (asked.unsafe && units < 2)
        bad_value(program, "--max-units", std::to_string(max_units).c_str(),
                  _("at least 2 units in all for --unsafe: each stuck process holds one"));
    if (asked.requests >= 2 && processes < 2)
        bad_value(program, "--processes", std::to_string(processes).c_str(),
                  _("at least 2 for 2 requests or more: in a safe state a process alone never "
                    "has to wait"));
    if (asked.requests >= 3 && units < 2)
        bad_value(program, "--max-units", std::to_string(max_units).c_str(),
                  _("at least 2 units in all for 3 requests or more: a request refused as "
                    "unsafe needs a unit left after one granted"));
    if (asked.deadlocked > processes)
        bad_value(program, "--deadlocked", std::to_string(asked.deadlocked).c_str(),
                  formatted(_("at most --processes, %d"), processes).c_str());
    if (asked.deadlocked == 1)
        bad_value(program, "--deadlocked", "1",
                  _("0, or 2 and more: the others can hand one process back all it asks for"));
    if (asked.deadlocked > units)
        bad_value(program, "--max-units", std::to_string(max_units).c_str(),
                  _("each deadlocked process holds a unit: --kinds times --max-units at least "
                    "--deadlocked"));
}

// How many processes are to be stuck: 0, or 2 up to what the units allow.
static int stuck_count_of(const settings &asked) {
    int most_stuck = (int)std::min<long long>(processes, (long long)kinds * max_units);
    int stuck_count = asked.detection                ? asked.deadlocked
                      : asked.safe || asked.requests ? 0
                      : asked.unsafe                 ? 2 + below(most_stuck - 1)
                                                     : -1;
    if (stuck_count < 0) { // left to the draw
        int choice = most_stuck >= 2 ? below(most_stuck) : 0;
        stuck_count = choice == 0 ? 0 : choice + 1;
    }
    return stuck_count;
}

// The command that makes the same files again, for the state file's first line.
static std::string command_of(const settings &asked) {
    std::string command = "gen_state --seed " + std::to_string(asked.seed) + " --processes " +
                          std::to_string(processes) + " --kinds " + std::to_string(kinds) +
                          " --max-units " + std::to_string(max_units);
    if (asked.detection) command += " --detect";
    if (asked.deadlocked >= 0) command += " --deadlocked " + std::to_string(asked.deadlocked);
    if (asked.safe) command += " --safe";
    if (asked.unsafe) command += " --unsafe";
    if (asked.requests)
        command +=
            " --requests " + std::to_string(asked.requests) + " --answers " + shown(asked.answers);
    return command;
}

// The smallest states that give the first answers, where the draws found none; every
// process but two holds and needs nothing.
//
// With three units of a kind, in any order: the first holds one and may take two, the
// second holds none and may take three, two are available. Granted: the second asks for
// one. Made to wait: it asks for all it still needs. Unsafe: it asks for all that is
// available, after which neither can finish. Beyond the need: the first asks for one more
// than it needs. Each of these works before the one grant and after it.
//
// With fewer units, or one process, the grant must come first, and the order is
// granted, made to wait, unsafe, beyond the need: both may take two units of one kind,
// both available (or, with one unit of each kind, one of each of two kinds). The first
// asks for one; the second then asks for two and waits, or for one, which leaves neither
// able to finish; the first asks for more than it still needs.
static void make_smallest_state(int count, std::vector<request> &session) {
    bank = bank_tables();
    int first = 1 + below(processes), second = first;
    if (processes > 1) {
        second = 1 + below(processes - 1);
        if (second >= first) second++;
    }
    int a = 1 + below(kinds), b = max_units >= 2 ? a : a % kinds + 1;
    for (int r = 1; r <= kinds; r++) total[r] = 0;
    session.clear();
    if (max_units >= 3 && processes >= 2) {
        // The requests are made from the state as it stands before each: the grant is
        // made on the way, and taken back at the end.
        total[a] = 3;
        bank.available[a] = 2;
        bank.allocation[first][a] = 1;
        bank.second[first][a] = 1;
        bank.second[second][a] = 3;
        const bank_tables written = bank;
        for (int k = 0; k < count; k++) {
            request q = {second, {}};
            answer wanted = first_answers[k];
            q.amount[a] = wanted == granted     ? 1
                          : wanted == must_wait ? bank.second[second][a]
                                                : bank.available[a];
            if (wanted == beyond_need) q = {first, {}}, q.amount[a] = bank.second[first][a] + 1;
            if (wanted == granted) move_units(q, 1);
            session.push_back(q);
        }
        bank = written;
        return;
    }
    for (int k = 0; k < answer_kinds; k++) first_answers[k] = (answer)k;
    total[a] = total[b] = max_units >= 2 ? 2 : 1; // the same kind where there are two units
    for (int p : {first, second}) bank.second[p][a] = bank.second[p][b] = total[a];
    for (int r = 1; r <= kinds; r++) bank.available[r] = total[r];
    request q = {first, {}};
    q.amount[a] = 1;
    session = {q};
    q = {second, {}};
    q.amount[a] = total[a];
    session.push_back(q);
    q = {second, {}};
    q.amount[b] = 1;
    session.push_back(q);
    q = {first, {}};
    q.amount[a] = 3;
    session.push_back(q);
    session.resize(count);
}

// The state, and with --requests its session: drawn until the state has its answer and
// the session its answers; where the draws find no session, the smallest state that gives
// it. False if the state drawn does not have its answer.
static bool draw(const settings &asked, int stuck_count, std::vector<request> &session) {
    if (asked.requests) draw_order_of_answers();
    for (int tries = 0;; tries++) {
        make_state(stuck_count);
        bool stuck[max_processes + 1];
        if (stuck_processes(asked.detection, stuck) != stuck_count) return false;
        if (asked.requests == 0) return true;
        // The session's grants change the state it is made on: the state as drawn is written.
        bank_tables drawn = bank;
        bool made = make_session(asked.requests, session);
        bank = drawn;
        if (made) return true;
        if (tries + 1 == attempts || search_spent > search_budget) break;
    }
    // The session is checked from the state as written, request by request.
    int count = std::min<int>(asked.requests, answer_kinds);
    make_smallest_state(count, session);
    bank_tables drawn = bank;
    for (int k = 0; k < count; k++) {
        if (banker_answer(session[k]) != first_answers[k]) return false;
        if (first_answers[k] == granted) move_units(session[k], 1);
    }
    // The requests past the fourth: any answer, as in a drawn session, or beyond the need
    // once the search has spent what it may.
    for (int k = answer_kinds; k < asked.requests; k++) {
        request q;
        if (!find_request((answer)below(answer_kinds), q)) q = request_beyond_need();
        session.push_back(q);
    }
    bank = drawn;
    return true;
}

int main(int argc, char **argv) {
    start_program(program, english, true);
    failing_program = program;
    settings asked = read_options(argc, argv);
    check_settings(asked);
    state = asked.seed;
    int stuck_count = stuck_count_of(asked);
    std::vector<request> session;
    if (!draw(asked, stuck_count, session)) {
        fprintf(stderr, _("%s: internal error: the state made does not have its answer\n"),
                program);

        return 1;
    }
    if (asked.requests) write_answers(asked.answers, session);
    write_state(stdout, asked.no_command ? "" : command_of(asked), asked.detection);
    return 0;
}
