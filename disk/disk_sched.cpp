// Disk scheduling: the same requests served under FCFS, SSTF, SCAN, C-SCAN, LOOK and
// C-LOOK, each policy's order, its moves and the head's total movement and average seek
// length; a chart of one policy's moves, a worksheet of it, and CSV.
//   disk_sched [-r LIST | --plain FILE | -n N] [OPTIONS]
#include "../common/errors.h"
#include "../common/language.h"
#include "../common/lines.h"
#include "../common/options.h"
#include "../common/quote.h"
#include "../common/random.h"
#include "../common/start.h"
#include "../common/worksheet.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

// Turns one set of disk requests into a list of moves for each chosen policy, and works out from
// those moves whatever is printed: a comparison, CSV, one policy's trace or a worksheet. Options
// are read in full before the requests, since the cylinder count bounds the requests and a
// student's ID may replace the seed. Marking a returned worksheet reads a second set of options
// and prints that worksheet twice, blank and filled, to compare. The name held here is hashed into
// a student's seed and starts a worksheet's first line, so changing it changes those problems and
// stops older worksheets from being recognised.
const char program[] = "disk_sched";

// The text is looked up with _ where read_options passes it on. Its defaults and ranges are
// written by hand and repeat those in options and read_options, so a change to one needs the same
// change in the other.
static const char usage_text[] =
    N_("usage: disk_sched [-r LIST | --plain FILE | -n N] [OPTIONS]\n"
       "Serves the same disk requests under each policy: the order served, each move of\n"
       "the head, the total movement and the average seek length.\n"
       "  -r, --requests LIST  the cylinders asked for, comma-separated, in order\n"
       "      --plain FILE     the same, one a line; blank lines and # comments skipped\n"
       "  -n, --count N        without -r, N random requests, 1 to 1000000 (default 10)\n"
       "  -s, --seed N         their seed (default 0)\n"
       "  -c, --cylinders C    cylinders 0 to C-1, 2 to 1000000000 (default 200)\n"
       "      --start S        the head's cylinder at the start (default: C/2)\n"
       "  -d, --direction D    up (toward C-1, the default) or down\n"
       "  -p, --policy LIST    FCFS, SSTF, SCAN, C-SCAN, LOOK, C-LOOK, any case (default\n"
       "                       all); the Chinese textbooks' scan and circular scan\n"
       "                       algorithms are LOOK and C-LOOK here\n"
       "      --no-jump-count  C-SCAN and C-LOOK: the jump back is not head movement\n"
       "  -t, --trace          one policy: each move, and a chart of the head across the\n"
       "                       cylinders\n"
       "  -q, --quiz           the same lines with the answers blank (-t gives them),\n"
       "                       the first line the command that made them\n"
       "      --student ID     a problem of the student's own: the seed drawn from ID\n"
       "                       and the class's secret\n"
       "      --class SECRET   that secret (default: OS_EXPERIMENTS_CLASS)\n"
       "      --check FILE     mark FILE, a worksheet filled in, against its key; the\n"
       "                       options from its first line where none are given\n"
       "      --no-key         with --check, not what was right where a blank is wrong\n"
       "      --csv            only CSV: policy,step,cylinder,distance, then a blank\n"
       "                       line and policy,total,average\n"
       "  -h, --help           this help\n"
       "      --version        the kit's version\n"
       "SSTF: the nearest request, a tie the way the head last moved. SCAN and C-SCAN go\n"
       "on to the last cylinder only when a request remains after the turn or the jump;\n"
       "LOOK and C-LOOK turn or jump at the last request. A jump from C-1 to 0 counts\n"
       "C-1; C-LOOK jumps to the lowest request left. A request at the head is served at\n"
       "once.\n");

namespace {

// Bounds -n directly and the other two sources through add_request. With at most 1000000000
// cylinders a move is shorter than 2000000000, so a total stays below 2000000000000000, well
// inside a long long.
const long long max_requests = 1000000;

// The values index policy_names and are kept as plain ints in options.policies, then cast back.
// The order here must match the names below, and it is also the order in which the policies are
// shown when -p is not given.
enum policy { fcfs, sstf, scan, c_scan, look, c_look, policy_count };
const char *policy_names[policy_count] = {"FCFS", "SSTF", "SCAN", "C-SCAN", "LOOK", "C-LOOK"};

// Filled by read_options and only read afterwards. The char pointers, those in sheet included,
// point into the argv that was parsed, so its strings must outlive this record and its copies.
struct options {
    std::vector<long long> requests;
    // The -1 is a placeholder: the default start depends on the final cylinder count, so
    // read_options replaces it before anything is served.
    long long cylinders = 200, start = -1, count = 10;
    uint64_t seed = 0;
    bool up = true, count_jumps = true, trace = false, quiz = false, csv = false;
    worksheet_options sheet;
    std::vector<int> policies;
    const char *list = nullptr, *plain = nullptr;
};

// One move of the head: the request served, the distance since the previous one (the way
// to the end and a counted jump included), and whether it crossed by a jump.
struct move {
    // The distance can exceed the gap between two served cylinders. With 200 cylinders, SCAN going
    // from 150 up to 199 and back to 90 records 49 + 109 = 158 for the request at 90.
    long long cylinder, distance;
    bool jumped;
};

// The policy's moves over the requests, as the help's rules say.
std::vector<move> serve(policy p, const options &o) {
    // Each request gives exactly one move, duplicates included, so the number of moves is the
    // number of requests and serves as the divisor of the average.
    std::vector<move> moves;
    long long head = o.start;
    const long long last = o.cylinders - 1;
    if (p == fcfs) {
        for (long long r : o.requests) {
            moves.push_back({r, r > head ? r - head : head - r, false});
            head = r;
        }
        return moves;
    }
    // A multiset, because two requests for one cylinder are two services; a set would drop the
    // second and change the average.
    std::multiset<long long> left(o.requests.begin(), o.requests.end());
    if (p == sstf) {
        // Breaks ties, starting as the given direction. From 100 with requests at 90 and 110, up
        // picks 110 and down picks 90.
        bool up = o.up;
        while (!left.empty()) {
            auto above = left.lower_bound(head); // the nearest at or above
            long long pick;
            // Nothing lies at or above the head, so the nearest is the largest one left. The next
            // test takes the mirror case, where no element precedes above and std::prev would step
            // before the beginning; a request at the head itself is also taken there, at distance
            // 0.
            if (above == left.end())
                pick = *std::prev(above);
            else if (above == left.begin() || *above == head)
                pick = *above;
            else {
                long long below = *std::prev(above), d_up = *above - head, d_down = head - below;
                pick = d_up < d_down ? *above : d_down < d_up ? below : up ? *above : below;
            }
            // A request served at the head moves nothing, so the last direction of movement is
            // kept for the next tie.
            if (pick != head) up = pick > head;
            moves.push_back({pick, pick > head ? pick - head : head - pick, false});
            head = pick;
            // Erases through an iterator to remove one copy. Erasing by value would remove every
            // request for that cylinder at once.
            left.erase(left.find(pick));
        }
        return moves;
    }
    // SCAN, C-SCAN, LOOK and C-LOOK, written for the head moving up; down is the mirror
    // image, cylinder c seen as last - c.
    const bool mirrored = !o.up;
    // Its own inverse, so the same formula maps back in go. With 200 cylinders and the head at 100
    // moving down, the head is seen at 99, a request at 40 at 159, ahead of it, and one at 150 at
    // 49, behind it. Distances are the same in either view.
    auto seen = [&](long long c) { return mirrored ? last - c : c; };
    std::vector<long long> ahead, behind; // at or above the head, and below it
    // A request at the head counts as ahead and sorts first there, so it is served at once with
    // distance 0 whatever the direction.
    for (long long r : o.requests) (seen(r) >= seen(head) ? ahead : behind).push_back(seen(r));
    std::sort(ahead.begin(), ahead.end());
    std::sort(behind.begin(), behind.end());
    // Travel that ends at no request waits here and is charged to the next one served, so the
    // moves' distances add up to the whole movement without a separate entry for the end or the
    // jump.
    long long at = seen(head), pending = 0; // pending: the way to the end, and a jump
    bool jumped = false;
    auto go = [&](long long c) {
        // Takes c in the mirrored view and stores the real cylinder. Both pending and jumped are
        // cleared after use, so only the first request after a turn or jump carries them.
        moves.push_back({mirrored ? last - c : c, pending + (c > at ? c - at : at - c), jumped});
        pending = 0;
        jumped = false;
        at = c;
    };
    for (long long c : ahead) go(c);
    // Keeps SCAN and C-SCAN from running on to the last cylinder, and the circular policies from
    // jumping, when no request is left to serve.
    if (behind.empty()) return moves;
    // From 100 going up over 200 cylinders with requests 150, 40 and 90, the head serves 150 and
    // adds 199 - 150 = 49 here. SCAN then serves 90 for 49 + 109 = 158 and 40 for 50, a total of
    // 258; LOOK skips this step and totals 50 + 60 + 50 = 160.
    if (p == scan || p == c_scan) { // on to the last cylinder
        pending += last - at;
        at = last;
    }
    if (p == scan || p == look) { // turn, and serve downward
        std::reverse(behind.begin(), behind.end());
    } else { // jump to 0 (C-SCAN) or to the lowest request left (C-LOOK), and go on upward
        const long long to = p == c_scan ? 0 : behind.front();
        // For the same requests C-SCAN serves 40 for 49 + 199 + 40 = 288, or 89 with the jump not
        // counted, the way to the end still included. C-LOOK lands on 40 itself, so that move is
        // 150 - 40 = 110, or 0 when not counted.
        if (o.count_jumps) pending += at - to;
        at = to;
        jumped = true;
    }
    for (long long c : behind) go(c);
    return moves;
}

long long total_of(const std::vector<move> &moves) {
    long long total = 0;
    for (const move &m : moves) total += m.distance;
    return total;
}

// ---- Reading ----

int refuse(const std::string &why) {
    return report_usage_error(program, why);
}

// A cylinder, the `number`th request, as written; why it is refused, or "".
std::string add_request(std::vector<long long> &requests, const std::string &text, size_t number,
                        long long cylinders) {
    // The range follows the cylinder count, so the requests are added after all options are read:
    // -r may come before -c on the command line.
    long long c;
    if (!option_number(text.c_str(), 0, cylinders - 1, c))
        return formatted(_("request %zu '%s': a cylinder from 0 to %lld"), number,
                         shown_cut(text, 40).c_str(), cylinders - 1);
    if ((long long)requests.size() >= max_requests)
        return formatted(_("more than %lld requests"), max_requests);
    requests.push_back(c);
    return "";
}

std::string read_requests(options &o) {
    if (o.list) {
        size_t number = 0;
        for (const std::string &item : split_list(o.list)) {
            std::string refusal = add_request(o.requests, item, ++number, o.cylinders);
            if (!refusal.empty()) return refusal;
        }
        return "";
    }
    if (o.plain) {
        // A lone "-" names standard input, which is not opened here and so is not closed below.
        FILE *file = strcmp(o.plain, "-") == 0 ? stdin : fopen(o.plain, "r");
        if (!file) return formatted(_("cannot open %s: %s"), shown(o.plain).c_str(), reason(errno));
        // Counts requests rather than lines of the file, so a refusal names the position among the
        // requests.
        size_t number = 0;
        std::string refusal =
            read_item_lines(file, shown(o.plain), [&](const std::string &text, size_t) {
                return add_request(o.requests, text, ++number, o.cylinders);
            });
        if (file != stdin) fclose(file);
        return refusal;
    }
    // A copy, leaving o.seed as given. The same seed, count and cylinders draw the same requests,
    // which lets --check rebuild a random worksheet from its first line.
    uint64_t state = o.seed;
    for (long long k = 0; k < o.count; k++)
        o.requests.push_back((long long)random_below(state, (uint64_t)o.cylinders));
    return "";
}

// Returns -1 to go on, or the exit status of a refusal already reported. It runs a second time
// under --check, on the worksheet's own options and with a new record, so it keeps no state of its
// own between calls.
int read_options(int argc, char **argv, options &o) {
    // Numbered from 256 so that no long option equals a one-letter one; the worksheet's options
    // start far above at 0x1100.
    enum {
        plain_option = 256,
        start_option,
        no_jump_option,
        csv_option,
    };
    static const option long_options[] = {{"requests", required_argument, nullptr, 'r'},
                                          {"plain", required_argument, nullptr, plain_option},
                                          {"count", required_argument, nullptr, 'n'},
                                          {"seed", required_argument, nullptr, 's'},
                                          {"student", required_argument, nullptr, student_option},
                                          {"class", required_argument, nullptr, class_option},
                                          {"cylinders", required_argument, nullptr, 'c'},
                                          {"start", required_argument, nullptr, start_option},
                                          {"direction", required_argument, nullptr, 'd'},
                                          {"policy", required_argument, nullptr, 'p'},
                                          {"no-jump-count", no_argument, nullptr, no_jump_option},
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
    const char *start_text = nullptr;
    // Silences getopt_long's own messages. An unknown option or a missing argument comes back as a
    // character that falls to the default case.
    opterr = 0;
    bool seed_given = false;
    for (int c; (c = getopt_long(argc, argv, "r:n:s:c:d:p:tqh", long_options, nullptr)) != -1;) {
        switch (c) {
        case 'r':
            if (o.list) return refuse(_("-r is given twice: a run has one list of requests"));
            o.list = optarg;
            break;
        case plain_option:
            o.plain = optarg;
            break;
        case 'n':
            if (std::string why = number_refusal("--count", optarg, 1, max_requests, o.count);
                !why.empty())
                return refuse(why);
            break;
        case 's':
            // Noted separately because -s 0 leaves the seed equal to its default, and --student
            // must still be refused beside it.
            seed_given = true;
            if (!option_seed(optarg, o.seed)) return bad("--seed", optarg, _("a number from 0 up"));
            break;
        case 'c':
            if (std::string why = number_refusal("--cylinders", optarg, 2, 1000000000, o.cylinders);
                !why.empty())
                return refuse(why);
            break;
        case start_option:
            start_text = optarg;
            break;
        case 'd':
            if (strcmp(optarg, "up") != 0 && strcmp(optarg, "down") != 0)
                return bad("--direction", optarg, _("up or down"));
            o.up = strcmp(optarg, "up") == 0;
            break;
        case 'p':
            // Names add up over repeated -p as well, and the order given is the order shown: -p
            // sstf,look gives SSTF and then LOOK. A name already taken is refused like an unknown
            // one.
            for (const std::string &item : split_list(optarg)) {
                int found = -1;
                for (int k = 0; k < policy_count; k++)
                    if (strcasecmp(item.c_str(), policy_names[k]) == 0) found = k;
                if (found < 0 || std::count(o.policies.begin(), o.policies.end(), found))
                    return bad(
                        "--policy", item,
                        formatted(_("each of %s once"), "FCFS, SSTF, SCAN, C-SCAN, LOOK, C-LOOK"));
                o.policies.push_back(found);
            }
            break;
        case no_jump_option:
            o.count_jumps = false;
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
            if (take_sheet_option(c, o.sheet)) break;
            common_option(c, program, argv, long_options, _(usage_text));
        }
    }
    if (optind < argc)
        return refuse(
            formatted(_("unexpected argument '%s'"), shown_cut(argv[optind], 40).c_str()));
    if (o.list && o.plain) return refuse(_("-r and --plain are two sources of requests: give one"));
    // Kept as text until here because -c may follow --start on the command line. Without it the
    // head starts at C/2, so 100 for 200 cylinders.
    if (start_text) {
        if (!option_number(start_text, 0, o.cylinders - 1, o.start))
            return bad("--start", start_text,
                       formatted(_("a cylinder from 0 to %lld"), o.cylinders - 1));
    } else {
        o.start = o.cylinders / 2;
    }
    // Comes before read_requests, since --student overwrites the seed that random requests are
    // drawn from. It also keeps the command line for a worksheet's first line.
    if (std::string why = settle_sheet(program, o.sheet, argc, argv, seed_given, o.seed);
        !why.empty())
        return refuse(why);
    // Leaves policies and requests empty, so a caller that sees sheet.check must not print from
    // this record.
    if (o.sheet.check) return -1; // its options are checked when the worksheet is known
    if (o.trace + o.quiz + o.csv > 1)
        return refuse(_("--trace, --quiz and --csv cannot be used together"));
    if (o.policies.empty())
        for (int k = 0; k < policy_count; k++) o.policies.push_back(k);
    // Tested after the default is filled in, so -t or -q without -p holds six policies and is
    // refused. Past this point a trace or worksheet may use policies[0].
    if ((o.trace || o.quiz) && o.policies.size() != 1)
        return refuse(_("--trace and --quiz show one policy: choose it with -p"));
    std::string refusal = read_requests(o);
    return refusal.empty() ? -1 : refuse(refusal);
}

// ---- Output ----

std::string two_decimals(long long total, size_t count) {
    // The count guards the division when there are no moves. Otherwise 160 over 3 moves gives
    // 53.33.
    return count ? formatted("%.2f", (double)total / (double)count) : "0.00";
}

// Lists the requests in the order asked, not served, and cuts the list after 40 while still giving
// the full count.
void print_header(const options &o) {
    std::string list;
    for (size_t k = 0; k < o.requests.size() && k < 40; k++)
        list.append(k ? " " : "").append(std::to_string(o.requests[k]));
    if (o.requests.size() > 40) list += " ...";
    printf(_("cylinders 0 to %lld, the head at %lld moving %s; %zu requests: %s\n"),
           o.cylinders - 1, o.start, o.up ? _("up") : _("down"), o.requests.size(), list.c_str());
}

// The chart's line: 64 columns across the cylinders, the way moved drawn with '-' (a jump
// with '='), the head at 'o'.
std::string chart(const options &o, long long from, long long to, bool jumped) {
    const int width = 64;
    auto column = [&](long long c) {
        // Maps cylinder 0 to column 0 and the last to column 63, rounding down: of 200 cylinders,
        // 100 falls in column 31 and 150 in 47. The minimum of two cylinders keeps the divisor
        // above zero.
        return (int)((double)c * (width - 1) / (double)(o.cylinders - 1));
    };
    std::string line(width, '.');
    int a = column(from), b = column(to);
    for (int k = std::min(a, b); k <= std::max(a, b); k++) line[k] = jumped ? '=' : '-';
    // Written last so that the head covers the end of its own line; a move of distance 0 shows
    // just the 'o'.
    line[b] = 'o';
    return line;
}

// Prints one of three forms: the trace with its chart, the worksheet with blanks, or the same
// worksheet filled in. The last two are marked against each other, so they must keep the same
// lines and differ only where a blank stands.
void print_trace(const options &o, policy p) {
    std::vector<move> moves = serve(p, o);
    if (o.quiz || o.sheet.filled) {
        printf("%s\n", command_comment(program, o.sheet.args).c_str());
        printf(_("Exercise: %s; for each step write the cylinder served and the distance moved, "
                 "then the total and the average seek length\n"),
               policy_names[p]);
    } else
        printf("%s\n", policy_names[p]);
    print_header(o);
    // The last cylinder has the most digits of any. A distance can reach almost twice it, through
    // the way to the end and the way back, hence one digit more. Widths come from the real moves
    // even in a quiz, so the blank and filled forms line up.
    const int digits = (int)std::to_string(o.cylinders - 1).size();
    const int step_width =
        std::max(display_width(_("step")), (int)std::to_string(moves.size()).size());
    const int cylinder_width = std::max(display_width(_("cylinder")), digits);
    const int distance_width = std::max(display_width(_("distance")), digits + 1);
    printf("%s  %s  %s\n", right_in(_("step"), step_width).c_str(),
           right_in(_("cylinder"), cylinder_width).c_str(),
           right_in(_("distance"), distance_width).c_str());
    long long head = o.start;
    for (size_t k = 0; k < moves.size(); k++) {
        const move &m = moves[k];
        if (o.quiz || o.sheet.filled) {
            const std::string cylinder = o.quiz ? "____" : std::to_string(m.cylinder);
            const std::string distance = o.quiz ? "____" : std::to_string(m.distance);
            printf("%*zu  %s  %s\n", step_width, k + 1, right_in(cylinder, cylinder_width).c_str(),
                   right_in(distance, distance_width).c_str());
            // Skips the chart, which would give the answers away. The head is tracked for the
            // chart alone, so it need not move here.
            continue;
        }
        printf("%*zu  %*lld  %*lld  %s\n", step_width, k + 1, cylinder_width, m.cylinder,
               distance_width, m.distance, chart(o, head, m.cylinder, m.jumped).c_str());
        head = m.cylinder;
    }
    if (o.quiz)
        printf(_("total head movement ____, average seek length ____\n"));
    else
        printf(_("total head movement %lld, average seek length %s\n"), total_of(moves),
               two_decimals(total_of(moves), moves.size()).c_str());
}

// Headings and names bypass _, so the CSV is the same in any language. The moves are kept in the
// order of o.policies, so all[k] belongs to policies[k] and the second table serves nothing again.
void print_csv(const options &o) {
    printf("policy,step,cylinder,distance\n");
    std::vector<std::vector<move>> all;
    for (int p : o.policies) {
        all.push_back(serve((policy)p, o));
        for (size_t k = 0; k < all.back().size(); k++)
            printf("%s,%zu,%lld,%lld\n", policy_names[p], k + 1, all.back()[k].cylinder,
                   all.back()[k].distance);
    }
    printf("\npolicy,total,average\n");
    for (size_t k = 0; k < o.policies.size(); k++)
        printf("%s,%lld,%s\n", policy_names[o.policies[k]], total_of(all[k]),
               two_decimals(total_of(all[k]), all[k].size()).c_str());
}

void print_comparison(const options &o) {
    print_header(o);
    // Serves every policy before printing a row, because a column's width depends on the largest
    // total among them.
    int name_width = display_width(_("policy")), total_width = display_width(_("total"));
    std::vector<std::vector<move>> all;
    for (int p : o.policies) {
        name_width = std::max(name_width, display_width(policy_names[p]));
        all.push_back(serve((policy)p, o));
        total_width = std::max(total_width, (int)std::to_string(total_of(all.back())).size());
    }
    // An average is no larger than its total and adds a point and two decimals, so three more
    // characters hold it.
    const int average_width = std::max(display_width(_("average seek")), total_width + 3);
    printf("%s  %s  %s\n", left_in(_("policy"), name_width).c_str(),
           right_in(_("total"), total_width).c_str(),
           right_in(_("average seek"), average_width).c_str());
    for (size_t k = 0; k < all.size(); k++)
        printf("%s  %*lld  %*s\n", left_in(policy_names[o.policies[k]], name_width).c_str(),
               total_width, total_of(all[k]), average_width,
               two_decimals(total_of(all[k]), all[k].size()).c_str());
    // The same limit as the header's list, so an order of service is shown where the requests
    // themselves are shown in full.
    if (o.requests.size() <= 40)
        for (size_t k = 0; k < all.size(); k++) {
            std::string order;
            for (const move &m : all[k])
                order.append(order.empty() ? "" : " ").append(std::to_string(m.cylinder));
            printf(_("%s serves %s\n"), left_in(policy_names[o.policies[k]], name_width).c_str(),
                   order.c_str());
        }
}

// Marks the worksheet o.check, filled in by a student, against the key of the options that
// make it.
int check(const options &given) {
    // Passes read_options to be run on the worksheet's options, which end with -q. That run
    // refuses any number of policies but one, so policies[0] exists when the worksheet is printed.
    return check_options(program, given, read_options, [](const options &o) {
        print_trace(o, (policy)o.policies[0]);
        return 0;
    });
}

} // namespace

// Tests --check before the output forms: its record has no policies to print, and --csv beside it
// asks for the marks as CSV, not the moves. The marking's status becomes the program's: 0 all
// right, 1 some wrong.
int main(int argc, char **argv) {
    start_program(program, english, true);
    options o;
    int status = read_options(argc, argv, o);
    if (status >= 0) return status;
    if (o.sheet.check) return check(o);
    if (o.csv)
        print_csv(o);
    else if (o.trace || o.quiz)
        print_trace(o, (policy)o.policies[0]);
    else
        print_comparison(o);
    return 0;
}
