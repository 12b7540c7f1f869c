// Dynamic partition allocation: the same requests for memory placed under first, next,
// best and worst fit and the buddy system, side by side; a trace of one policy with its
// free partitions and a map of memory after each request, a worksheet of it, and CSV.
//   alloc_sim [-r LIST | --plain FILE | -n N] [OPTIONS]
#include "allocation.h"

#include "../common/errors.h"
#include "../common/language.h"
#include "../common/options.h"
#include "../common/quote.h"
#include "../common/start.h"
#include "../common/worksheet.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <strings.h>
#include <vector>

using namespace allocation;

const char program[] = "alloc_sim";

static const char usage_text[] =
    N_("usage: alloc_sim [-r LIST | --plain FILE | -n N] [OPTIONS]\n"
       "Places the same requests for memory under each policy of dynamic partitions and\n"
       "the buddy system: where each block goes, the free partitions, and fragmentation.\n"
       "  -r, --requests LIST  NAME=SIZE allocates, -NAME frees; comma-separated, in order\n"
       "      --plain FILE     the same, one a line; blank lines and # comments skipped\n"
       "  -n, --count N        without -r, N random requests, 1 to 1000000 (default 10)\n"
       "      --max M          their largest size (default: a quarter of the memory left)\n"
       "      --free P         each frees a live block with P percent (default 30)\n"
       "  -s, --seed N         their seed (default 0)\n"
       "  -m, --size N         units of memory, 1 to 1000000000 (default 640)\n"
       "      --os K           the low K units held by the system (default 0)\n"
       "      --min M          buddy: the smallest block, a power of two (default 1)\n"
       "  -p, --policy LIST    first, next, best, worst, buddy, any case (default all;\n"
       "                       buddy where the memory is a power of two)\n"
       "      --take END       low (the default) or high: the end of a free block taken\n"
       "      --compact        a refused request moves every block down and tries again\n"
       "  -t, --trace          one policy: each step, the free partitions and a map\n"
       "  -q, --quiz           the same lines with the answers blank (-t gives them),\n"
       "                       the first line the command that made them\n"
       "      --student ID     a problem of the student's own: the seed drawn from ID\n"
       "                       and the class's secret\n"
       "      --class SECRET   that secret (default: OS_EXPERIMENTS_CLASS)\n"
       "      --check FILE     mark FILE, a worksheet filled in, against its key; the\n"
       "                       options from its first line where none are given\n"
       "      --no-key         with --check, not what was right where a blank is wrong\n"
       "      --csv            only CSV: a row per request and policy, then a blank line\n"
       "                       and a row per policy\n"
       "  -h, --help           this help\n"
       "      --version        the kit's version\n"
       "first: the lowest free block that holds the request; next: the same, searching\n"
       "from where the last block given ends, wrapping once; best and worst: the smallest\n"
       "and the largest, a tie to the lower address; buddy: the size rounded up to a\n"
       "power of two, the lowest free block of it, else the smallest larger one halved.\n"
       "A freed block merges with the free blocks beside it (buddy: with its buddy).\n");

namespace {

// As the textbooks name the policies.
const char *const policy_titles[policy_count] = {N_("first fit"), N_("next fit"), N_("best fit"),
                                                 N_("worst fit"), N_("buddy system")};

// read_options fills this, and the printing functions then take it as const. Each entry of
// policies is an index into policy_names and policy_titles, in the order the user gave them, which
// is also the order of the printed rows.
struct options {
    settings memory;
    std::vector<int> policies;
    std::vector<request> requests;
    // Both point at option text handed over by getopt and own nothing, so the argument array given
    // to read_options has to outlive the struct. At most one is set by the time the requests are
    // read; with neither, the requests are random.
    const char *list = nullptr, *plain = nullptr;
    // A largest of 0 means that --max was not given. read_requests then works out the default,
    // which depends on the memory left beside the system.
    long long count = 10, largest = 0, free_percent = 30;
    uint64_t seed = 0;
    bool trace = false, quiz = false, csv = false;
    worksheet_options sheet;
    std::string left_out; // why the buddy system is not in the default list
};

// The value returned becomes the exit status: read_options hands it up and main ends with it, as
// long as it is not negative.
int refuse(const std::string &why) {
    return report_usage_error(program, why);
}

// ---- Reading ----

std::string read_requests(options &o) {
    request_list list;
    // No request can be larger than what the system leaves, so size and os must be settled before
    // this runs. With 640 units and 40 held by the system the limit is 600.
    list.largest = o.memory.size - o.memory.os;
    std::string refusal;
    if (o.list) {
        refusal = read_request_list(o.list, list);
    } else if (o.plain) {
        // A file name of "-" reads standard input, which is left open below because this function
        // did not open it.
        FILE *file = strcmp(o.plain, "-") == 0 ? stdin : fopen(o.plain, "r");
        if (!file) return formatted(_("cannot open %s: %s"), shown(o.plain).c_str(), reason(errno));
        refusal = read_request_file(file, shown(o.plain), list);
        if (file != stdin) fclose(file);
    } else {
        // The quarter is an integer division, so fewer than 4 units left would give 0; the lower
        // bound of 1 keeps a valid size. 600 units left give 150, 3 units give 1.
        if (o.largest == 0) o.largest = std::max(1LL, list.largest / 4);
        list.items = random_requests(o.memory, o.count, o.largest, o.free_percent, o.seed);
    }
    // The list is made once and kept, so every policy is run on the same requests, random ones
    // included. It is stored even beside a refusal, but read_options then returns a status and
    // nothing is placed.
    o.requests = std::move(list.items);
    return refusal;
}

// Returns -1 when the program should go on, otherwise the status to exit with. The loop takes the
// options in whatever order they come; limits that depend on other options are checked after it,
// then the requests are read. check also hands this function to check_options, so it must depend
// on nothing but its arguments and getopt's own state.
int read_options(int argc, char **argv, options &o) {
    // Long options without a letter need codes that no character can have. 256 is one past the
    // largest unsigned char, so none of these can be mistaken for 'r' or 'q' in the switch.
    enum {
        plain_option = 256,
        max_option,
        free_option,
        os_option,
        min_option,
        take_option,
        compact_option,
        csv_option,
    };
    // An option that also has a short form returns its letter here, so both spellings reach the
    // same case. getopt_long finds the end of the table by the row of zeros, which has to stay
    // last.
    static const option long_options[] = {{"requests", required_argument, nullptr, 'r'},
                                          {"plain", required_argument, nullptr, plain_option},
                                          {"count", required_argument, nullptr, 'n'},
                                          {"max", required_argument, nullptr, max_option},
                                          {"free", required_argument, nullptr, free_option},
                                          {"seed", required_argument, nullptr, 's'},
                                          {"student", required_argument, nullptr, student_option},
                                          {"class", required_argument, nullptr, class_option},
                                          {"size", required_argument, nullptr, 'm'},
                                          {"os", required_argument, nullptr, os_option},
                                          {"min", required_argument, nullptr, min_option},
                                          {"policy", required_argument, nullptr, 'p'},
                                          {"take", required_argument, nullptr, take_option},
                                          {"compact", no_argument, nullptr, compact_option},
                                          {"trace", no_argument, nullptr, 't'},
                                          {"quiz", no_argument, nullptr, 'q'},
                                          {"csv", no_argument, nullptr, csv_option},
                                          {"check", required_argument, nullptr, check_option},
                                          {"no-key", no_argument, nullptr, no_key_option},
                                          {"help", no_argument, nullptr, 'h'},
                                          {"version", no_argument, nullptr, version_option},
                                          {nullptr, 0, nullptr, 0}};
    auto bad = [&](const char *name, const std::string &value, const std::string &why) {
        return refuse(value_refusal(name, value, why));
    };
    // Kept as text until the loop is over, because their limits depend on --size, which may come
    // later on the line: "--os 700 -m 1024" is valid although 700 is beyond the default 640.
    const char *os_text = nullptr, *min_text = nullptr, *max_text = nullptr;
    // Stops getopt from printing messages of its own. An unknown option or a missing value still
    // comes back as a code without a case here and ends in the default branch.
    opterr = 0;
    // Lets settle_sheet tell a seed the user chose from the default, since "-s 0" leaves the same
    // value in o.seed.
    bool seed_given = false;
    for (int c; (c = getopt_long(argc, argv, "r:n:s:m:p:tqh", long_options, nullptr)) != -1;) {
        std::string why;
        switch (c) {
        case 'r':
            if (o.list) return refuse(_("-r is given twice: a run has one list of requests"));
            o.list = optarg;
            break;
        case plain_option:
            o.plain = optarg;
            break;
        case 'n':
            // number_refusal gives back an empty text when the number is accepted and the reason
            // when it is not. The cases that use it leave the reason in why, which is tested once
            // after the switch.
            why = number_refusal("--count", optarg, 1, max_requests, o.count);
            break;
        case max_option:
            max_text = optarg;
            break;
        case free_option:
            why = number_refusal("--free", optarg, 0, 100, o.free_percent);
            break;
        case 's':
            seed_given = true;
            if (!option_seed(optarg, o.seed)) return bad("--seed", optarg, _("a number from 0 up"));
            break;
        case 'm':
            why = number_refusal("--size", optarg, 1, max_units, o.memory.size);
            break;
        case os_option:
            os_text = optarg;
            break;
        case min_option:
            min_text = optarg;
            break;
        case 'p':
            // Names are compared without regard to case and turned into indexes. The list grows
            // over repeated -p options, so "-p best -p first" is the same as "-p best,first".
            for (const std::string &item : split_list(optarg)) {
                int found = -1;
                for (int k = 0; k < policy_count; k++)
                    if (strcasecmp(item.c_str(), policy_names[k]) == 0) found = k;
                // -1 is a name that matched no policy. A repeated one is refused too, also across
                // two -p options, so a policy has one row at most in each table of the output.
                if (found < 0 || std::count(o.policies.begin(), o.policies.end(), found))
                    return bad("--policy", item,
                               formatted(_("each of %s once"), "first, next, best, worst, buddy"));
                o.policies.push_back(found);
            }
            break;
        case take_option:
            if (strcmp(optarg, "low") != 0 && strcmp(optarg, "high") != 0)
                return bad("--take", optarg, _("low or high"));
            o.memory.take_high = strcmp(optarg, "high") == 0;
            break;
        case compact_option:
            o.memory.compact = true;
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
        default:
            // The options shared by programs with worksheets are tried first; what
            // take_sheet_option does not take, such as --help, --version and getopt's error codes,
            // goes to common_option with the translated usage text.
            if (take_sheet_option(c, o.sheet)) break;
            common_option(c, program, argv, long_options, _(usage_text));
        }
        if (!why.empty()) return refuse(why);
    }
    // getopt_long moves words that are not options behind the others, so whatever is left from
    // optind on was not asked for. The word is cut to 40 characters for the message.
    if (optind < argc)
        return refuse(
            formatted(_("unexpected argument '%s'"), shown_cut(argv[optind], 40).c_str()));
    // Has to come before the requests are read: it is given o.seed to settle, as --student draws
    // the seed from an ID, and random_requests uses the result.
    if (std::string why = settle_sheet(program, o.sheet, argc, argv, seed_given, o.seed);
        !why.empty())
        return refuse(why);
    if (o.sheet.check) return -1; // its options are checked when the worksheet is known
    if (o.list && o.plain) return refuse(_("-r and --plain are two sources of requests: give one"));
    settings &m = o.memory;
    // The upper limit of size - 1 leaves at least one unit for requests, which keeps the limit in
    // read_requests at 1 or more. With -m 16 the system may hold 0 to 15 units.
    if (os_text && !option_number(os_text, 0, m.size - 1, m.os))
        return bad("--os", os_text, formatted(_("a number from %lld to %lld"), 0LL, m.size - 1));
    // A smallest block as large as the whole memory is still accepted: with 16 units the valid
    // values are 1, 2, 4, 8 and 16.
    if (min_text &&
        (!option_number(min_text, 1, m.size, m.min_block) || !is_power_of_two(m.min_block)))
        return bad("--min", min_text, formatted(_("a power of two from 1 to %lld"), m.size));
    // Checked after --os, because the limit is the memory the system leaves.
    if (max_text) {
        std::string why = number_refusal("--max", max_text, 1, m.size - m.os, o.largest);
        if (!why.empty()) return refuse(why);
    }
    // Each flag counts as 0 or 1, so a sum above 1 means that at least two were given.
    if (o.trace + o.quiz + o.csv > 1)
        return refuse(_("--trace, --quiz and --csv cannot be used together"));
    // Buddy blocks are halves of halves of the whole memory, so its size must be a power of two,
    // and compaction would move them off the addresses where their buddies are found.
    const bool buddy_fits = is_power_of_two(m.size) && !m.compact;
    // Without -p, a policy that cannot run is dropped and the reason kept for print_comparison.
    // The default 640 units are not a power of two, so a plain run shows four policies and a note.
    // A buddy system named with -p is refused for the same reasons instead, since it was asked
    // for.
    if (o.policies.empty()) {
        for (int k = 0; k < policy_count; k++)
            if (k != buddy || buddy_fits) o.policies.push_back(k);
        if (!is_power_of_two(m.size))
            o.left_out =
                formatted(_("buddy is left out: %lld units are not a power of two"), m.size);
        else if (m.compact)
            o.left_out = _("buddy is left out: the buddy system does not compact");
    } else if (std::count(o.policies.begin(), o.policies.end(), (int)buddy)) {
        if (!is_power_of_two(m.size))
            return refuse(formatted(
                _("the buddy system needs a memory of a power of two units: not %lld"), m.size));
        if (m.compact)
            return refuse(_("--compact moves blocks, which the buddy system does not: "
                            "leave out buddy or --compact"));
    }
    // Tested after the default list is filled in, so -t or -q without -p is refused as well: that
    // list holds at least four policies. This is what lets simulate take policies[0] as the one to
    // trace.
    if ((o.trace || o.quiz) && o.policies.size() != 1)
        return refuse(_("--trace and --quiz show one policy: choose it with -p"));
    // Comes last because reading and generating both depend on the memory, the largest size and
    // the seed settled above.
    std::string refusal = read_requests(o);
    return refusal.empty() ? -1 : refuse(refusal);
}

// ---- Output ----

const char blank[] = "____";

// A size of 0 marks a request that frees, here and throughout the program. A block A of 100 units
// is written "A=100", and freeing it "-A", the notation that -r reads.
std::string request_text(const request &r) {
    return r.size ? std::string(r.name).append("=").append(std::to_string(r.size))
                  : std::string("-").append(r.name);
}

// A whole of 0 gives 0 rather than a division by zero; it occurs when the requests only free, or
// when no unit is free. 7 of 3 to two decimals is "2.33".
std::string ratio(long long part, long long whole, int decimals) {
    return formatted("%.*f", decimals, whole ? (double)part / (double)whole : 0.0);
}

// The share of the free units lying outside the largest free partition. Free partitions of 100, 50
// and 50 units give (200 - 100) / 200, printed as 0.5000; a single partition gives 0.0000, and so
// does a full memory.
std::string external_fragmentation(const memory &m) {
    const long long total = total_free(m);
    return ratio(total - largest_free(m), total, 4);
}

void print_header(const options &o) {
    const settings &m = o.memory;
    std::string memory = formatted(_("memory of %lld units"), m.size);
    if (m.os) memory += formatted(_(", the low %lld held by the system"), m.os);
    if (m.take_high) memory += _(", a block taken from the high end of a free one");
    if (m.compact) memory += _(", compaction where the free units hold a refused request");
    // The smallest block matters to the buddy system alone, so it is mentioned only when that
    // policy runs and the value is not the default 1.
    if (m.min_block > 1 && std::count(o.policies.begin(), o.policies.end(), (int)buddy))
        memory += formatted(_(", buddy blocks of %lld units at least"), m.min_block);
    std::string list;
    // The line stays readable by showing 40 requests at most, with "..." for the rest; the count
    // printed before them is that of the whole list.
    for (size_t k = 0; k < o.requests.size() && k < 40; k++)
        list.append(k ? " " : "").append(request_text(o.requests[k]));
    if (o.requests.size() > 40) list += " ...";
    printf("%s\n", memory.c_str());
    printf(_("%zu requests: %s\n"), o.requests.size(), list.c_str());
}

// 64 characters across the memory: the first letter of the block's name, '#' what the
// system holds, '.' free; each character shows the unit where its stretch begins.
std::string memory_map(const memory &m, const std::vector<request> &requests) {
    const int width = 64;
    // The buddy system gives the system a whole block too, so its stretch is rounded up, for
    // example from 10 units to 16. With nothing held the 0 is kept, as rounding would make it a
    // block.
    const long long system =
        m.rule == buddy && m.given.os ? buddy_size(m.given.os, m.given.min_block) : m.given.os;
    std::string map;
    for (int k = 0; k < width; k++) {
        // Multiplying before dividing spreads the characters evenly, and needs 64 bits: 63 times
        // 1000000000 does not fit in 32. With 640 units each character stands for 10, so a smaller
        // block may fall between two of them; with 16 units each is shown four times.
        const long long unit = (long long)k * m.given.size / width;
        char shown_as = '.';
        // live is ordered by the start of each block, so this finds the first block starting
        // beyond the unit, and the one before it is the only one that can cover the unit. If the
        // result is begin(), no block starts at or below the unit and there is none before it to
        // look at.
        auto after = m.live.upper_bound(unit);
        if (unit < system)
            shown_as = '#';
        else if (after != m.live.begin()) {
            auto [start, index] = *std::prev(after);
            // given_of holds the units given, which the buddy system may have rounded up, so the
            // whole block is drawn. With blocks at 0 and 100, the first of 30 units, unit 40 leads
            // back to the block at 0, but 40 is not below 30 and stays '.'.
            if (unit < start + m.given_of[index]) shown_as = requests[index].name[0];
        }
        map += shown_as;
    }
    return map;
}

// The free partitions in address order, then the map; a worksheet has blanks for the
// starts and sizes, and no map.
void print_memory(const memory &m, const std::vector<request> &requests, bool quiz, bool map) {
    // No start or size is longer than the memory's own size when written out, so its digits are
    // wide enough for both columns.
    const int digits = (int)std::to_string(m.given.size).size();
    // Headings are translated, so their width is measured as displayed rather than in bytes.
    const int label = std::max(display_width(_("free")), display_width(_("map")));
    const int start_width = std::max(display_width(_("address")), digits);
    const int size_width = std::max(display_width(_("size")), digits);
    printf("  %s  %s  %s\n", left_in("", label).c_str(),
           right_in(_("address"), start_width).c_str(), right_in(_("size"), size_width).c_str());
    if (m.free.empty()) printf("  %s  %s\n", left_in(_("free"), label).c_str(), _("(none)"));
    for (size_t k = 0; k < m.free.size(); k++) {
        // A worksheet still prints one row for each free partition; only the numbers are left
        // blank.
        const std::string start = quiz ? blank : std::to_string(m.free[k].start);
        const std::string size = quiz ? blank : std::to_string(m.free[k].size);
        printf("  %s  %s  %s\n", left_in(k ? "" : _("free"), label).c_str(),
               right_in(start, start_width).c_str(), right_in(size, size_width).c_str());
    }
    if (map)
        printf("  %s  %s\n", left_in(_("map"), label).c_str(), memory_map(m, requests).c_str());
    if (m.rule == buddy)
        printf(_("  internal fragmentation %s units\n"),
               quiz ? blank : std::to_string(m.internal).c_str());
}

std::string outcome_text(const step_result &s) {
    switch (s.what) {
    case outcome::allocated:
        return formatted(_("at %lld"), s.start);
    case outcome::compacted:
        return formatted(_("at %lld after compaction moving %lld units"), s.start, s.moved);
    case outcome::refused:
        return _("refused");
    case outcome::freed:
        return _("freed");
    // Leaves the switch for the last return, which also gives the function a value on every path.
    // It is reached when a request frees a name whose own allocation was refused.
    case outcome::nothing_freed:
        break;
    }
    return _("nothing to free: it was refused");
}

// Replays the requests on a fresh memory and prints each step as it is applied. Three forms share
// this code: the trace with answers and maps, the quiz with blanks, and the key to a filled
// worksheet, which has the quiz's heading and lines but real answers. A line added to one form has
// to appear in the others it is compared with.
void print_trace(const options &o, policy p) {
    // The command comes first because --check takes the options from this line where none are
    // given.
    if (o.quiz || o.sheet.filled) printf("%s\n", command_comment(program, o.sheet.args).c_str());
    if (o.quiz || o.sheet.filled)
        printf(_("Exercise: %s; for each request write where its block starts (at START, or "
                 "refused), the free partitions examined, and the free partitions after it "
                 "(a free: freed, or nothing to free); then the totals\n"),
               _(policy_titles[p]));
    else
        printf("%s\n", _(policy_titles[p]));
    print_header(o);
    memory m = empty_memory(p, o.memory);
    printf(_("before the first request\n"));
    // The starting state is shown in full even in a quiz, since the steps are worked out from it.
    print_memory(m, o.requests, false, true);
    int request_width = 0;
    for (const request &r : o.requests)
        request_width = std::max(request_width, display_width(request_text(r)));
    // Step numbers are padded to the digits of the last one, so that the columns line up: with 12
    // requests, step 3 is printed as " 3".
    const int step_width = (int)std::to_string(o.requests.size()).size();
    // These count requests for memory only; steps that free are left out of the totals and of the
    // averages.
    long long asked = 0, refused = 0, examined = 0;
    for (size_t k = 0; k < o.requests.size(); k++) {
        const request &r = o.requests[k];
        // apply changes m, so the requests must be applied once each and in order. The memory
        // printed further down is the state after this step.
        step_result s = apply(m, o.requests, k);
        const std::string step = formatted("%*zu", step_width, k + 1);
        const std::string what = o.quiz ? blank : outcome_text(s);
        const std::string asked_for = left_in(request_text(r), request_width);
        if (r.size == 0) {
            printf(_("step %s  %s  %s\n"), step.c_str(), asked_for.c_str(), what.c_str());
        } else {
            asked++;
            // A request placed after compaction is not counted here, because its outcome is
            // compacted.
            refused += s.what == outcome::refused;
            examined += s.examined;
            printf(_("step %s  %s  %s, examined %s\n"), step.c_str(), asked_for.c_str(),
                   what.c_str(), o.quiz ? blank : std::to_string(s.examined).c_str());
        }
        // A map would give away where the blocks lie, so a quiz has none; the key leaves it out as
        // well, to keep its lines matching the worksheet's.
        print_memory(m, o.requests, o.quiz, !o.quiz && !o.sheet.filled);
    }
    auto shown_value = [&](const std::string &value) { return o.quiz ? blank : value; };
    printf(_("refused %s of %lld requests for memory; free partitions examined per request %s\n"),
           shown_value(std::to_string(refused)).c_str(), asked,
           shown_value(ratio(examined, asked, 2)).c_str());
    printf(_("free partitions at the end %s, the largest %s of %s units free; external "
             "fragmentation %s\n"),
           shown_value(std::to_string(m.free.size())).c_str(),
           shown_value(std::to_string(largest_free(m))).c_str(),
           shown_value(std::to_string(total_free(m))).c_str(),
           shown_value(external_fragmentation(m)).c_str());
    if (p == buddy)
        printf(_("internal fragmentation: %s units given beyond those asked\n"),
               shown_value(std::to_string(m.internal)).c_str());
    if (o.memory.compact)
        printf(_("compaction moved %s units\n"), shown_value(std::to_string(m.moved)).c_str());
}

// What a policy did with every request: the totals of the comparison and of CSV.
struct summary {
    // The whole memory after the last request, kept so that both tables can take their final
    // figures from it without running the policy again.
    memory end;
    long long asked = 0, refused = 0, examined = 0;
    std::vector<long long> starts; // per allocation: its start, -1 where refused
};

// Runs one policy from an empty memory through all requests. With rows set it also prints a CSV
// line at each step, which has to happen inside the loop because the free figures are those right
// after that request.
summary run(const options &o, policy p, bool rows) {
    summary s;
    s.end = empty_memory(p, o.memory);
    for (size_t k = 0; k < o.requests.size(); k++) {
        const request &r = o.requests[k];
        step_result step = apply(s.end, o.requests, k);
        if (r.size) {
            s.asked++;
            s.refused += step.what == outcome::refused;
            s.examined += step.examined;
            // Refused requests are stored too, so the nth entry belongs to the nth allocation
            // under every policy, and the columns of the table of starts agree.
            s.starts.push_back(step.start);
        }
        if (!rows) continue;
        // Indexed by the number of the outcome, so the order here must follow the enum's. Freeing
        // what was refused has the same word as a real release; the empty start tells the two
        // apart.
        static const char *const outcomes[] = {"allocated", "compacted", "refused", "freed",
                                               "freed"};
        const std::string start = step.start >= 0 && step.what != outcome::nothing_freed
                                      ? std::to_string(step.start)
                                      : "";
        printf("%s,%zu,%s,%s,%s,%lld,%zu,%lld,%lld\n", policy_names[p], k + 1,
               request_text(r).c_str(), outcomes[(int)step.what], start.c_str(), step.examined,
               s.end.free.size(), largest_free(s.end), total_free(s.end));
    }
    return s;
}

// The calls to run print the first table while collecting the summaries, so the second heading can
// only follow the loop. Headings and policy names are not translated, which keeps the columns the
// same in every language.
void print_csv(const options &o) {
    printf("policy,step,request,outcome,start,examined,free_blocks,largest_free,total_free\n");
    std::vector<summary> all;
    for (int p : o.policies) all.push_back(run(o, (policy)p, true));
    printf("\npolicy,requests,refused,examined_per_request,free_blocks,largest_free,total_free,"
           "external,internal,moved\n");
    // The summaries were collected in the order of o.policies, so one index serves both lists.
    for (size_t k = 0; k < all.size(); k++) {
        const summary &s = all[k];
        printf("%s,%lld,%lld,%s,%zu,%lld,%lld,%s,%lld,%lld\n", policy_names[o.policies[k]], s.asked,
               s.refused, ratio(s.examined, s.asked, 4).c_str(), s.end.free.size(),
               largest_free(s.end), total_free(s.end), external_fragmentation(s.end).c_str(),
               s.end.internal, s.end.moved);
    }
}

// All policies are run first and their figures turned into text, because the width of a column is
// known only once each cell in it is. The table of starts is added when there are few enough
// allocations to fit across.
void print_comparison(const options &o) {
    print_header(o);
    if (!o.left_out.empty()) printf("%s\n", o.left_out.c_str());
    std::vector<summary> all;
    for (int p : o.policies) all.push_back(run(o, (policy)p, false));
    std::vector<std::vector<std::string>> rows;
    for (size_t k = 0; k < all.size(); k++) {
        const summary &s = all[k];
        rows.push_back({policy_names[o.policies[k]], std::to_string(s.refused),
                        ratio(s.examined, s.asked, 2), std::to_string(s.end.free.size()),
                        std::to_string(largest_free(s.end)), std::to_string(total_free(s.end)),
                        external_fragmentation(s.end), std::to_string(s.end.internal)});
        // Goes with the "moved" heading below, under the same condition: the widths are made from
        // the headings, so a row may not have more cells than there are headings.
        if (o.memory.compact) rows.back().push_back(std::to_string(s.end.moved));
    }
    std::vector<std::string> headings = {_("policy"),     _("refused"), _("examined"),
                                         _("partitions"), _("largest"), _("free units"),
                                         _("external"),   _("internal")};
    if (o.memory.compact) headings.push_back(_("moved"));
    std::vector<int> widths;
    for (const std::string &h : headings) widths.push_back(display_width(h));
    for (const auto &row : rows)
        for (size_t c = 0; c < row.size(); c++)
            widths[c] = std::max(widths[c], display_width(row[c]));
    // The first column, with the policy, is aligned left and the figures right. It refers to
    // widths instead of copying it, so the second table can set new widths and print with the same
    // function.
    auto print_row = [&](const std::vector<std::string> &row) {
        std::string line = left_in(row[0], widths[0]);
        for (size_t c = 1; c < row.size(); c++)
            line.append("  ").append(right_in(row[c], widths[c]));
        printf("%s\n", line.c_str());
    };
    print_row(headings);
    for (const auto &row : rows) print_row(row);
    printf(_("examined: free partitions examined per request for memory; partitions, largest,\n"
             "free units: the free partitions at the end, the largest and the units of all;\n"
             "external: 1 - largest / free units; internal: units given beyond those asked\n"));
    // A column for each allocation gets too wide beyond 40. Looking at the first policy is enough,
    // as all of them ran the same requests; the test for an empty list comes first to protect
    // all[0].
    if (all.empty() || all[0].starts.size() > 40) return;
    printf(_("where each block starts (- refused):\n"));
    // A table of its own: a column per allocation, headed by its name.
    std::vector<std::vector<std::string>> starts = {{_("policy")}};
    for (const request &r : o.requests)
        if (r.size) starts[0].push_back(r.name);
    for (size_t k = 0; k < all.size(); k++) {
        starts.push_back({policy_names[o.policies[k]]});
        // The -1 of a refused request is printed as "-", which cannot be taken for an address.
        for (long long start : all[k].starts)
            starts.back().push_back(start < 0 ? "-" : std::to_string(start));
    }
    // Sized again because this table has one column for the policy and one for each allocation,
    // whatever the first table had.
    widths.assign(starts[0].size(), 0);
    for (const auto &row : starts)
        for (size_t c = 0; c < row.size(); c++)
            widths[c] = std::max(widths[c], display_width(row[c]));
    for (const auto &row : starts) print_row(row);
}

// Marks the worksheet o.check, filled in by a student, against the key of the options that
// make it.
int check(const options &given) {
    // The key is printed by the same print_trace that made the worksheet, with options read by the
    // same read_options, so the two can be compared line by line.
    return check_options(program, given, read_options, [](const options &o) {
        print_trace(o, (policy)o.policies[0]);
        return 0;
    });
}

int simulate(const options &o) {
    // Must be tested first: with --check, read_options returns before it has settled the policies
    // or read the requests, so the branches below would find both unprepared.
    if (o.sheet.check) return check(o);
    if (o.csv)
        print_csv(o);
    else if (o.trace || o.quiz)
        print_trace(o, (policy)o.policies[0]);
    else
        print_comparison(o);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    start_program(program, english, true);
    options o;
    int status = read_options(argc, argv, o);
    // A negative status means that the options are complete and the run can start; anything else
    // is already the exit status.
    return status >= 0 ? status : simulate(o);
}
