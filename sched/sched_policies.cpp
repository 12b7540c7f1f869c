// CPU scheduling simulated: FIFO, SJF, STCF, RR, MLFQ, LOTTERY, STRIDE, FAIR, PRIORITY,
// PPRIORITY and HRRN on the same jobs, a table of their averages (or CSV), and for one
// policy the trace decision by decision with a Gantt chart, or the same lines as a
// worksheet.
//   sched_policies [OPTIONS]
#include "jobs.h"
#include "schedule.h"

#include "../common/errors.h"
#include "../common/language.h"
#include "../common/options.h"
#include "../common/quote.h"
#include "../common/script.h"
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

using namespace scheduling;

const char program[] = "sched_policies";

// ---- The run asked for ----

static std::vector<job> jobs;
// Kept in the order -p names them, which is the order of the rows in the table and the CSV. Each
// value also indexes policy_names.
static std::vector<policy> chosen;
// Filled by read_options and handed to each run_policy call; the trace also prints its quantum,
// levels and seed from here.
static sched_settings settings;
static bool csv = false, per_job = false, trace = false, quiz = false;
// The worksheet options: its command arguments, the file to check and whether the answers are
// filled in. check() swaps this whole record for a fresh one while it rebuilds a worksheet.
static worksheet_options sheet;

// ---- What each run shows ----

struct averages {
    double response, turnaround, wait;
    long long switches;
    double weighted; // weighted turnaround: turnaround / length, averaged as exact ratios
};

// A job's weighted turnaround.
static double weighted_of(const job &j, const job_outcome &o) {
    // Both sides are made double before the division, so a job that arrives at 2, finishes at 12
    // and has length 4 gives 2.50 and not 2. A job read from an item has a length of at least 1,
    // and so has a drawn one, so the divisor is not zero.
    return (double)(o.finish - j.arrival) / (double)j.length;
}

// r.jobs runs parallel to the global `jobs`: entry k of one is the outcome of entry k of the
// other. The result must therefore come from a run on the current `jobs`. The switches are a total
// and are copied as they are; the other figures are summed and then divided by the number of jobs.
static averages averages_of(const schedule_result &r) {
    averages a = {0, 0, 0, r.switches, 0};
    for (size_t k = 0; k < jobs.size(); k++) {
        // Response is counted to the first tick on the CPU, turnaround to the end: arrival 2,
        // first run 5 and finish 12 give 3 and 10. The wait comes from the simulation, since I/O
        // time makes it more than turnaround less length.
        a.response += (double)(r.jobs[k].first_run - jobs[k].arrival);
        a.turnaround += (double)(r.jobs[k].finish - jobs[k].arrival);
        a.wait += (double)r.jobs[k].wait;
        a.weighted += weighted_of(jobs[k], r.jobs[k]);
    }
    double n = (double)jobs.size();
    a.response /= n, a.turnaround /= n, a.wait /= n, a.weighted /= n;
    return a;
}

// A job as an item of -l writes it.
static std::string item_of(const job &j) {
    std::string item = j.name;
    // Arrival and length are written even when they are 0 or 1, because add_job demands three
    // fields.
    for (long long field : {j.arrival, j.length}) item.append(":").append(std::to_string(field));
    // Optional fields are left out at their defaults, so a job with priority 2 and nothing else
    // special becomes "a:0:5:p2". The 100 has to match the default in struct job, or the printed
    // item would stand for a different job. The order tickets, priority, I/O is the one add_job
    // accepts.
    if (j.tickets != 100) item.append(":").append(std::to_string(j.tickets));
    if (j.priority) item.append(":p").append(std::to_string(j.priority));
    if (j.io_every)
        item.append(":")
            .append(std::to_string(j.io_every))
            .append("/")
            .append(std::to_string(j.io_ticks));
    return item;
}

// Joins the items with commas into one list that can be given back to -l, which matters most for
// random jobs, whose figures appear nowhere else in the table.
static void print_jobs() {
    std::string list;
    for (const job &j : jobs) list.append(list.empty() ? "" : ",").append(item_of(j));
    printf("%s\n", formatted(_("jobs: %s"), list.c_str()).c_str());
}

static void print_table() {
    // Every policy is run before anything is printed, because the star in a row depends on the
    // smallest value of the whole column.
    std::vector<averages> rows;
    for (policy p : chosen) rows.push_back(averages_of(run_policy(p, jobs, settings)));
    // The CSV has fixed English headings and no stars or job line, so its shape does not change
    // with the language.
    if (csv) {
        printf("policy,response,turnaround,wait,switches,weighted\n");
        for (size_t k = 0; k < rows.size(); k++)
            printf("%s,%.2f,%.2f,%.2f,%lld,%.2f\n", policy_names[chosen[k]], rows[k].response,
                   rows[k].turnaround, rows[k].wait, rows[k].switches, rows[k].weighted);
        return;
    }
    // Starts as a copy of the first row, which exists because read_options fills in every policy
    // when none is named. Each field is then lowered on its own, so the result can mix figures
    // from several policies.
    averages best = rows[0];
    for (const averages &r : rows) {
        best.response = std::min(best.response, r.response);
        best.turnaround = std::min(best.turnaround, r.turnaround);
        best.wait = std::min(best.wait, r.wait);
        best.switches = std::min(best.switches, r.switches);
        best.weighted = std::min(best.weighted, r.weighted);
    }
    print_jobs();
    // Each column as wide as its heading, on a terminal, where that is wider than its figures.
    const char *heads[] = {_("response"), _("turnaround"), _("weighted"), _("wait"), _("switches")};
    // The smallest widths of the five figure columns, in the order of `heads`. They must stay in
    // step with both the heading line and the snprintf arguments below.
    int widths[] = {10, 10, 8, 10, 8};
    for (int c = 0; c < 5; c++) widths[c] = std::max(widths[c], display_width(heads[c]));
    // Headings after the first are set three spaces apart where the figures have two: the third
    // stands over the mark that follows each figure.
    printf("%s  %s   %s   %s   %s   %s\n", left_in(_("policy"), 9).c_str(),
           right_in(heads[0], widths[0]).c_str(), right_in(heads[1], widths[1]).c_str(),
           right_in(heads[2], widths[2]).c_str(), right_in(heads[3], widths[3]).c_str(),
           right_in(heads[4], widths[4]).c_str());
    auto mark = [](bool is_best) { return is_best ? '*' : ' '; };
    for (size_t k = 0; k < rows.size(); k++) {
        const averages &r = rows[k];
        char line[200];
        // Each `best` value is an unchanged copy of one of the compared figures, so the == tests
        // are exact, and equal policies all get a star. The comparison uses the unrounded
        // averages: two rows can both print 3.33 with one of them starred.
        snprintf(line, sizeof line, "%-9s  %*.2f%c  %*.2f%c  %*.2f%c  %*.2f%c  %*lld%c",
                 policy_names[chosen[k]], widths[0], r.response, mark(r.response == best.response),
                 widths[1], r.turnaround, mark(r.turnaround == best.turnaround), widths[2],
                 r.weighted, mark(r.weighted == best.weighted), widths[3], r.wait,
                 mark(r.wait == best.wait), widths[4], r.switches,
                 mark(r.switches == best.switches));
        // A last figure without a star leaves a space at the end of the line, which is cut. The
        // policy name at the front keeps the text from becoming empty.
        std::string text = line;
        while (text.back() == ' ') text.pop_back();
        printf("%s\n", text.c_str());
    }

    printf("%s\n", _("* the best of its column (the averages in ticks)"));
}

static void print_per_job() {
    printf("policy,job,arrival,length,first_run,finish,response,turnaround,wait,weighted\n");
    for (policy p : chosen) {
        // Each policy gets one run, and its jobs are written in list order, not in the order they
        // finished. The raw ticks stand beside the figures derived from them, so a row can be
        // checked by hand.
        schedule_result r = run_policy(p, jobs, settings);
        for (size_t k = 0; k < jobs.size(); k++) {
            const job &j = jobs[k];
            const job_outcome &o = r.jobs[k];
            printf("%s,%s,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%.2f\n", policy_names[p],
                   j.name.c_str(), j.arrival, j.length, o.first_run, o.finish,
                   o.first_run - j.arrival, o.finish - j.arrival, o.wait, weighted_of(j, o));
        }
    }
}

// ---- The trace and the worksheet ----

static std::string names_of(const std::vector<int> &list) {
    std::vector<std::string> names;
    for (int k : list) names.push_back(jobs[k].name);
    return in_words(names);
}

// A pass in units of 1/unit: whole where it is, else with two decimals.
static std::string pass_text(__int128 pass, long long unit) {
    // With a unit of 300, a pass of 600 is shown as 2 and one of 450 as 1.50. The 128-bit value is
    // turned into long long or long double first because printf has no conversion for it. The
    // rounding affects the text alone; the simulation's pass is untouched.
    if (pass % unit == 0) return std::to_string((long long)(pass / unit));
    return formatted("%.2Lf", (long double)pass / (long double)unit);
}

// What happened at a decision, in words: the arrivals together, then each event.
// LOTTERY's draw is said with the ticket it picks, or (`draw_shown`: a worksheet gives it)
// the ticket alone.
static std::string events_text(const decision &d, bool draw_shown = false) {
    // The pieces are collected in `said` and joined at the end: arrivals, other events in the
    // order of d.events, then the draw, the ratios or the passes that explain the choice. Nothing
    // to say gives an empty string, which print_trace tests for.
    std::vector<std::string> said;
    std::vector<int> arrivals;
    // Arrivals are gathered in a pass of their own so that several jobs arriving together share
    // one phrase, wherever they stand among the events.
    for (const sched_event &e : d.events)
        if (e.kind == arrived) arrivals.push_back(e.job);
    if (arrivals.size() == 1)
        said.push_back(formatted(_("%s arrives"), names_of(arrivals).c_str()));
    if (arrivals.size() > 1) said.push_back(formatted(_("%s arrive"), names_of(arrivals).c_str()));
    for (const sched_event &e : d.events) {
        // An event that concerns no single job has a negative index, which must not be used to
        // look up a name.
        const char *name = e.job >= 0 ? jobs[e.job].name.c_str() : "";
        if (e.kind == back_from_io) said.push_back(formatted(_("%s is back from I/O"), name));
        if (e.kind == finished) said.push_back(formatted(_("%s is done"), name));
        if (e.kind == starts_io)
            said.push_back(formatted(_("%s does I/O until %lld"), name, e.value));
        if (e.kind == quantum_over) said.push_back(formatted(_("%s's quantum is over"), name));
        // Levels count from 0 inside the simulation and from 1 in the text, so a value of 1 is
        // shown as level 2. run_text adds the same 1.
        if (e.kind == moved_down)
            said.push_back(formatted(_("%s moves down to level %lld"), name, e.value + 1));
        if (e.kind == preempted) said.push_back(formatted(_("%s is stopped"), name));
        if (e.kind == boosted) said.push_back(_("boost: every job to the top level"));
    }
    // On a worksheet print_trace writes the drawn number at the head of the line itself, so here
    // the ticket is enough and the number is not said twice.
    if (d.drew && draw_shown)
        said.push_back(formatted(_("ticket %lld of %lld"), d.ticket, d.total));
    else if (d.drew)
        said.push_back(formatted(_("draw %llu, ticket %lld of %lld"), (unsigned long long)d.drawn,
                                 d.ticket, d.total));
    if (!d.ratios.empty()) { // HRRN's choice: every ready job's response ratio
        std::string ratios;
        // Shown as a fraction and its value, such as "a 6/2 = 3.00". The separator is empty before
        // the first ratio.
        for (const response_ratio &q : d.ratios)
            ratios += formatted("%s%s %lld/%lld = %.2f", ratios.empty() ? "" : _(", "),
                                jobs[q.job].name.c_str(), q.numerator, q.denominator,
                                (double)q.numerator / (double)q.denominator);
        said.push_back(formatted(_("ratios %s"), ratios.c_str()));
    }
    // A single ready job leaves no choice to explain, so its pass is not printed. The passes are
    // counted in units of 1/pass_unit, which pass_text turns back into ordinary numbers.
    if (d.passes.size() > 1) { // STRIDE's or FAIR's choice: every ready job's pass
        std::string passes;
        for (const auto &[job_index, pass] : d.passes)
            passes += formatted("%s%s %s", passes.empty() ? "" : _(", "),
                                jobs[job_index].name.c_str(), pass_text(pass, d.pass_unit).c_str());
        said.push_back(formatted(_("passes %s"), passes.c_str()));
    }
    std::string text;
    // Joined through a translated pattern instead of a fixed "; ", so that each language can have
    // its own punctuation.
    for (const std::string &s : said)
        text = text.empty() ? s : formatted(_("%s; %s"), text.c_str(), s.c_str());
    return text;
}

// Whether the job of `d` goes on with the run it had at `before`: the line is cut only
// because something else happened (an arrival, another job's I/O), and says so, so that
// the ticks of one run are read as one.
static bool goes_on(const decision &d, int job_before) {
    // A lottery draw begins a new turn even when the same job wins again, so it does not count as
    // going on. Neither does an idle CPU, whose job index is negative.
    if (d.job < 0 || job_before != d.job || d.drew) return false;
    // An event of the job itself, such as the end of its quantum, or a boost also starts the
    // wording anew. If b arrives while a is running and a keeps the CPU, the line reads "a goes
    // on".
    for (const sched_event &e : d.events)
        if (e.job == d.job || e.kind == boosted) return false;
    return true;
}

static std::string run_text(const decision &d, int job_before) {
    // One decision can stand for many rounds of equal turns. This is tested first because such a
    // decision needs the list of jobs in `turns` and not the single job of the cases below.
    if (d.rounds > 0) {
        std::vector<int> order(d.turns.begin(), d.turns.end());
        return formatted(_("%s take turns, %lld each, %lld rounds"), names_of(order).c_str(),
                         settings.quantum, d.rounds);
    }
    // Comes before the level wordings, so a job that is merely continuing is not described again
    // with its level and what it has left.
    if (goes_on(d, job_before))
        return formatted(_("%s goes on, %lld more"), jobs[d.job].name.c_str(), d.ticks);
    // A level of 0 or more marks a decision that has levels. A negative allotment_left marks the
    // bottom level, from which a job cannot move down, and falls through to the next wording.
    if (d.job >= 0 && d.level >= 0 && d.allotment_left >= 0)
        return formatted(_("%s runs %lld (level %d: %lld of its quantum and %lld of its "
                           "allotment left)"),
                         jobs[d.job].name.c_str(), d.ticks, d.level + 1, d.quantum_left,
                         d.allotment_left);
    if (d.job >= 0 && d.level >= 0)
        return formatted(_("%s runs %lld (level %d, the bottom: %lld of its quantum left)"),
                         jobs[d.job].name.c_str(), d.ticks, d.level + 1, d.quantum_left);
    if (d.job >= 0) return formatted(_("%s runs %lld"), jobs[d.job].name.c_str(), d.ticks);
    if (d.ticks > 0) return formatted(_("the CPU idles %lld"), d.ticks);
    // No job and no ticks: the line then consists of its events alone.
    return "";
}

// Shared by symbols() and gantt(), so that the legend is printed exactly when the chart does not
// use the jobs' own names.
static bool one_character_names() {
    for (const job &j : jobs)
        if (j.name.size() != 1) return false;
    return true;
}

// One character a job: its name where every name is one character, else a, b, c...
static std::vector<char> symbols() {
    bool short_names = one_character_names();
    std::vector<char> symbol;
    const char *spare = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The 62 spare characters serve the first 62 jobs; any later job is drawn as '+'. If even one
    // name is longer than a character, all jobs take spare letters, because mixing the two could
    // give two jobs the same letter.
    for (size_t k = 0; k < jobs.size(); k++)
        symbol.push_back(short_names ? jobs[k].name[0] : k < 62 ? spare[k] : '+');
    return symbol;
}

// The Gantt chart: at most 72 characters, each for the same number of ticks, with a time
// axis under it; the ticks each job ran in each character are added up as the trace is
// made, so that the chart takes no more memory for a longer run.
struct gantt_chart {
    // Ticks per character and number of characters. The order of the three members matters: they
    // are initialised as declared, `cells` is computed from `per`, and `ran` is sized from
    // `cells`.
    long long per, cells;
    std::vector<std::vector<long long>> ran; // per character: each job's ticks, then idle

    // Both divisions round up. An end of 72 gives one tick a character and 72 characters; an end
    // of 73 gives two ticks a character and 37 characters. `end` has to be the finish of the same
    // run whose decisions are added later, since add() indexes `ran` by time without a bounds
    // check.
    explicit gantt_chart(long long end)
        : per(std::max(1LL, (end + 71) / 72)), cells((end + per - 1) / per),
          ran((size_t)cells, std::vector<long long>(jobs.size() + 1)) {}

    // Cuts the decision's stretch of time at the character borders. With 2 ticks a character, a
    // run of 4 ticks from time 3 adds 1 tick to character 1, 2 to character 2 and 1 to character
    // 3. The last slot of each character collects idle time.
    void add(const decision &d) {
        if (d.rounds > 0) return add_rounds(d);
        for (long long from = d.time; from < d.time + d.ticks;) {
            long long cell = from / per, to = std::min(d.time + d.ticks, (cell + 1) * per);
            ran[(size_t)cell][d.job >= 0 ? (size_t)d.job : jobs.size()] += to - from;
            from = to;
        }
    }

    // Rounds jumped: a character that holds a whole round has every job of it; one that
    // holds less has the turns that fall in it, found turn by turn (fewer than a round).
    void add_rounds(const decision &d) {
        // A round is one quantum for each job in `turns`: 3 jobs with a quantum of 2 make a round
        // of 6 ticks. The position within a round is measured from d.time, where the first turn
        // begins.
        const long long q = settings.quantum, k = (long long)d.turns.size(), round = k * q;
        for (long long from = d.time; from < d.time + d.ticks;) {
            long long cell = from / per, to = std::min(d.time + d.ticks, (cell + 1) * per);
            std::vector<long long> &here = ran[(size_t)cell];
            if (to - from >= round) {
                // An equal share for each job, which can differ from the exact ticks when the
                // stretch is not a whole number of rounds. That is enough here, because gantt()
                // asks just whether a job's count is above zero, and a stretch of at least a round
                // gives each job a positive share.
                for (int j : d.turns) here[(size_t)j] += (to - from) / k;
            } else {
                for (long long at = from; at < to;) {
                    // With two jobs, a quantum of 3 and a start at 10, tick 14 has offset 4: that
                    // is turn 4 / 3 = 1, the second job, and the turn ends at 14 - 1 + 3 = 16. A
                    // turn that crosses into the next character is cut at `to` and picked up again
                    // there.
                    long long offset = (at - d.time) % round, turn_end = at - offset % q + q;
                    long long until = std::min(to, turn_end);
                    here[(size_t)d.turns[(size_t)(offset / q)]] += until - at;
                    at = until;
                }
            }
            from = to;
        }
    }
};

// Returns the heading, the chart and the axis in that order, then the legend and the note on '+'
// where they apply. print_trace blanks lines by their position, so the first three must stay where
// they are.
static std::vector<std::string> gantt(const gantt_chart &g) {
    const long long per = g.per, cells = g.cells;
    const std::vector<std::vector<long long>> &ran = g.ran;
    std::vector<char> symbol = symbols();
    // A character of several ticks shows the job that ran in it, '.' if none did, and
    // '+' if more than one did: no run is hidden behind another.
    std::string chart, axis;
    bool shared = false;
    for (const std::vector<long long> &cell : ran) {
        std::vector<size_t> ran_here;
        // Looks at the jobs' slots and not at the idle slot behind them, so a character that was
        // partly idle still shows the job that ran in it.
        for (size_t k = 0; k < jobs.size(); k++)
            if (cell[k] > 0) ran_here.push_back(k);
        shared |= ran_here.size() > 1;
        chart += ran_here.size() > 1 ? '+' : ran_here.empty() ? '.' : symbol[ran_here[0]];
    }
    // A label stands under every tenth character and gives the tick at which that character
    // starts: with 2 ticks a character, column 10 says 20 and column 20 says 40. The bound
    // includes `cells` itself, so the end of the chart is marked when it falls on a multiple of
    // ten.
    for (long long cell = 0; cell <= cells; cell += 10) {
        std::string label = std::to_string(cell * per);
        // Skips a label that would run into its neighbour: with ten columns between marks, nine
        // digits still leave a space. A skipped label leaves a gap, and the padding below keeps
        // the later ones in their columns.
        if ((long long)axis.size() > cell || label.size() > 9) continue;
        axis += std::string((size_t)cell - axis.size(), ' ') + label;
    }
    std::vector<std::string> lines = {
        per == 1 ? std::string(_("Gantt chart, a character a tick:"))
                 : formatted(_("Gantt chart, a character for %lld ticks:"), per),
        chart, axis};
    if (!one_character_names()) {
        std::string legend;
        for (size_t k = 0; k < jobs.size(); k++)
            legend.append(k ? _(", ") : "").append(1, symbol[k]).append(" = ").append(jobs[k].name);
        lines.push_back(legend);
    }
    if (shared) lines.push_back(_("+ = more than one job ran in that character's ticks"));
    return lines;
}

// The trace: the run once for its outcomes and its length, then again, each line printed
// as it is made. A worksheet (quiz) is the same lines with the answers blank, its first
// line the command that made it; `sheet.filled`, the worksheet with its answers in.
static void print_trace(policy p) {
    // True for the blank sheet and for its key alike. `quiz` alone decides whether answers are
    // hidden; `worksheet` decides the layout, which has to be the same in both.
    const bool worksheet = quiz || sheet.filled;
    // The command goes first because --check takes the worksheet's options from that line.
    if (worksheet) printf("%s\n", command_comment(program, sheet.args).c_str());
    // This first run supplies the finish times, which set the width of the time column and the
    // scale of the chart before the first line is printed. It also supplies the outcomes for the
    // job table at the end.
    schedule_result r = run_policy(p, jobs, settings);
    const char *blank = "____";
    std::string about = formatted(_("policy %s"), policy_names[p]);
    // These policies use the common quantum directly. MLFQ is left out because it has a quantum
    // for each level, listed below.
    if (p == rr || p == lottery || p == stride || p == fair)
        about += formatted(_(", quantum %lld"), settings.quantum);
    if (p == mlfq) {
        std::string quanta, allotments;
        for (size_t k = 0; k < settings.quanta.size(); k++) {
            quanta.append(k ? "," : "").append(std::to_string(settings.quanta[k]));
            allotments.append(k ? "," : "").append(std::to_string(settings.allotments[k]));
        }
        about +=
            formatted(_(", %zu levels, quanta %s, allotments %s, boost %lld"),
                      settings.quanta.size(), quanta.c_str(), allotments.c_str(), settings.boost);
    }
    if (p == lottery) about += formatted(_(", seed %llu"), (unsigned long long)settings.seed);
    if (worksheet) printf("%s", _("Exercise: "));
    printf("%s\n", about.c_str());
    print_jobs();
    long long end = 0;
    for (const job_outcome &o : r.jobs) end = std::max(end, o.finish);
    // At least the width of a four-digit number, and more when the last finish needs it: an end of
    // 12345 makes the column 5 wide.
    const int time_width = std::max(4, (int)std::to_string(end).size());
    printf("%s  %s\n", right_in(_("time"), time_width).c_str(), _("what happens (in ticks)"));
    gantt_chart chart_cells(end);
    // No job precedes the first decision, so it cannot be worded as going on.
    int job_before = -1;
    // The callback gets each decision as it is made, so no list of them is kept. It prints one
    // line, adds the stretch to the chart and remembers the job for the next call.
    run_policy(p, jobs, settings, [&](const decision &d) {
        std::string happens = events_text(d, worksheet), runs = run_text(d, job_before);
        std::string line = happens.empty() ? runs
                           : runs.empty()  ? happens
                                           : formatted(_("%s; %s"), happens.c_str(), runs.c_str());
        // Replaces the whole text after it has been built. The blank is shorter for a decision
        // with a draw, since the drawn number is put in front of it next.
        if (quiz)
            line = d.drew ? "________________________________"
                          : "________________________________________";
        // The drawn number is given on the blank sheet as well as in the key: it comes from the
        // generator and cannot be worked out from the jobs. What has to be answered is the ticket
        // and the run that follow from it.
        if (worksheet && d.drew)
            line = formatted(_("draw %llu; %s"), (unsigned long long)d.drawn, line.c_str());
        printf("%*s  %s\n", time_width, quiz ? blank : std::to_string(d.time).c_str(),
               line.c_str());
        // Done for a blank sheet too, because the chart's length decides how many places are left
        // to fill in.
        chart_cells.add(d);
        job_before = d.job;
    });
    printf("\n");
    std::vector<std::string> chart = gantt(chart_cells);
    for (size_t k = 0; k < chart.size(); k++) {
        std::string line = chart[k];
        if (quiz && k == 1) line = std::string(line.size(), '_');
        // The axis is emptied in the key as well as in the blank sheet, so the two have the same
        // lines. An empty line is still printed to keep the later lines at the same positions.
        if (worksheet && k == 2) line = "";
        printf("%s\n", line.c_str());
    }
    printf("\n");
    size_t name_width = (size_t)std::max(display_width(_("job")), display_width(_("average")));
    // A name taken from an item or drawn is plain ASCII, so its size in bytes is also its width on
    // the terminal. The translated labels above need display_width instead.
    for (const job &j : jobs) name_width = std::max(name_width, j.name.size());
    // The job table in the textbooks' words; the service time is the job's length.
    const char *headings[] = {_("arrival"),  _("service"),    _("start"),    _("finish"),
                              _("response"), _("turnaround"), _("weighted"), _("wait")};
    // Counts the headings; the `figures` array below must hold the same number of entries in the
    // same order.
    const size_t columns = sizeof headings / sizeof headings[0];
    std::vector<int> width;
    std::string heading = left_in(_("job"), (int)name_width);
    for (const char *h : headings) {
        // Each column is wide enough for its heading and for any time up to the last finish.
        width.push_back(std::max(display_width(h), time_width));
        heading += "  " + right_in(h, width.back());
    }
    printf("%s\n", heading.c_str());
    auto decimal = [](double value) { return formatted("%.2f", value); };
    for (size_t k = 0; k < jobs.size(); k++) {
        const job &j = jobs[k];
        const job_outcome &o = r.jobs[k];
        std::string figures[] = {std::to_string(j.arrival),
                                 std::to_string(j.length),
                                 std::to_string(o.first_run),
                                 std::to_string(o.finish),
                                 std::to_string(o.first_run - j.arrival),
                                 std::to_string(o.finish - j.arrival),
                                 decimal(weighted_of(j, o)),
                                 std::to_string(o.wait)};
        std::string row = left_in(j.name, (int)name_width);
        // The first two columns, arrival and service, are part of the problem and stay visible on
        // a blank sheet. The columns from the third on are answers.
        for (size_t f = 0; f < columns; f++)
            row += "  " + right_in(quiz && f >= 2 ? blank : figures[f], width[f]);
        printf("%s\n", row.c_str());
    }
    averages a = averages_of(r);
    std::string mean[] = {decimal(a.response), decimal(a.turnaround), decimal(a.weighted),
                          decimal(a.wait)};
    std::string row = left_in(_("average"), (int)name_width);
    // The first four columns are points in time or given lengths and have no average, so they stay
    // empty. `mean` therefore starts at column 4: column 5, turnaround, takes mean[1].
    for (size_t f = 0; f < columns; f++)
        row += "  " + right_in(f < 4 ? "" : quiz ? blank : mean[f - 4], width[f]);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    printf("%s\n", row.c_str());
    printf("%s\n",
           formatted(_("context switches: %s"), quiz ? blank : std::to_string(r.switches).c_str())
               .c_str());
}

// ---- Options ----

static const char usage_text[] =
    N_("usage: sched_policies [OPTIONS]\n"
       "Simulates CPU scheduling on the same jobs: each policy's average response,\n"
       "turnaround and wait and its context switches, or one policy's trace.\n"
       "  -l, --jobs LIST      items NAME:ARRIVAL:LENGTH[:TICKETS][:pPRIORITY][:E/D],\n"
       "                       comma-separated; times in ticks; TICKETS 100 and PRIORITY\n"
       "                       0 (the highest; 0 to 99) by default; E/D: E ticks of\n"
       "                       running, then D ticks of I/O\n"
       "      --plain FILE     the same items, one a line; # starts a comment line\n"
       "  -j, --count N        without -l, N random jobs, 1 to 1000 (default 3)\n"
       "  -m, --longest MAX    their longest length (default 10)\n"
       "      --arrivals MAX   their arrivals drawn from 0 to MAX (default 0)\n"
       "      --priorities MAX their priorities drawn from 0 to MAX (default: all 0)\n"
       "      --tickets MAX    their tickets drawn from 1 to MAX (default: all 100)\n"
       "      --io MAX         half of them do I/O: E and D (as in :E/D) from 1 to MAX\n"
       "  -s, --seed N         the seed of the random jobs and of LOTTERY (default 0)\n"
       "  -p, --policy LIST    FIFO, SJF, STCF, RR, MLFQ, LOTTERY, STRIDE, FAIR,\n"
       "                       PRIORITY, PPRIORITY, HRRN or all, any case (default all)\n"
       "  -Q, --quantum N      RR, LOTTERY, STRIDE, FAIR and MLFQ's default (default 1)\n"
       "      --queues N       MLFQ's levels, 1 to 16 (default 3)\n"
       "      --quanta LIST    MLFQ's quantum of each level from the top, or one for all\n"
       "      --allotments LIST  MLFQ's allotment of each level in quanta (default 1)\n"
       "      --boost S        MLFQ: all to the top level every S ticks (default 0: no)\n"
       "      --csv            only CSV: policy,response,turnaround,wait,switches and\n"
       "                       weighted (weighted turnaround)\n"
       "      --per-job        with --csv: a row per policy and job\n"
       "  -t, --trace          one policy: each decision, a Gantt chart, each job\n"
       "  -q, --quiz           the lines of --trace with the answers blank, the first\n"
       "                       line the command that made them\n"
       "      --student ID     a problem of the student's own: the seed drawn from ID\n"
       "                       and the class's secret\n"
       "      --class SECRET   that secret (default: OS_EXPERIMENTS_CLASS)\n"
       "      --check FILE     mark FILE, a worksheet filled in, against its key; the\n"
       "                       options from its first line where none are given\n"
       "      --no-key         with --check, not what was right where a blank is wrong\n"
       "  -h, --help           this help\n"
       "      --version        the kit's version\n"
       "Rules: a decision is taken at the start of a tick, once the jobs that arrive\n"
       "or come back from I/O then are ready (in list order). FIFO and RR queue jobs as\n"
       "they become ready; a quantum that ends puts its job behind those ready then.\n"
       "SJF and STCF take the least remaining time, then the earlier arrival, then list\n"
       "order; STCF stops a job only for a strictly shorter one. MLFQ: new jobs at the\n"
       "top, RR within a level, down a level once a job has run its allotment there, a\n"
       "job ready higher up takes the CPU at once. LOTTERY draws at every turn; STRIDE\n"
       "and FAIR run the least pass (10000/tickets a turn; ticks x 1000000/tickets).\n"
       "PRIORITY takes the smallest priority number, PPRIORITY too but stops a job for\n"
       "a strictly higher priority; HRRN the highest (wait + remaining) / remaining;\n"
       "ties by arrival, then list order. Weighted turnaround: turnaround / length.\n"
       "A character of a Gantt chart of several ticks in which two jobs or more ran\n"
       "is +.\n");

// Works on its own copy of the name, so the message can still quote the whole list as it was
// typed. bad_value has to end the program, since no policy is returned after it.
static policy policy_named(std::string name, const char *list) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for bytes outside ASCII.
    for (char &c : name) c = (char)toupper((unsigned char)c);
    for (int p = 0; p < policy_count; p++)
        if (name == policy_names[p]) return (policy)p;
    bad_value(program, "--policy", list,
              _("FIFO, SJF, STCF, RR, MLFQ, LOTTERY, STRIDE, FAIR, PRIORITY, PPRIORITY, HRRN or "
                "all"));
}

static std::vector<long long> number_list(const char *option, const char *list) {
    std::vector<long long> numbers;
    for (const std::string &item : split_list(list)) {
        long long value;
        // `value` has no starting value and is used just when the parse succeeds; bad_value must
        // not return.
        if (!option_number(item.c_str(), 1, largest_time, value))
            bad_value(program, option, list, _("numbers from 1 to 1000000000, comma-separated"));
        numbers.push_back(value);
    }
    return numbers;
}

// Works in three stages: the loop stores what was given, the checks after it refuse options that
// do not fit together, and the end loads or draws the jobs and refuses runs that are too large.
// Most checks have to wait for the end of the loop because options may come in any order. On a
// normal return, without --check, `jobs`, `chosen` and `settings` are ready for a run.
static void read_options(int argc, char **argv) {
    enum {
        // Options without a short letter start at 256, above any character code, so getopt_long's
        // result cannot be mistaken for a letter. The shared codes such as student_option must
        // differ from these too, or a case below would catch them.
        plain_option = 256,
        arrivals_option,
        queues_option,
        quanta_option,
        allotments_option,
        boost_option,
        csv_option,
        per_job_option,
        priorities_option,
        tickets_option,
        io_option,
    };
    static const option options[] = {{"jobs", required_argument, nullptr, 'l'},
                                     {"plain", required_argument, nullptr, plain_option},
                                     {"count", required_argument, nullptr, 'j'},
                                     {"longest", required_argument, nullptr, 'm'},
                                     {"arrivals", required_argument, nullptr, arrivals_option},
                                     {"priorities", required_argument, nullptr, priorities_option},
                                     {"tickets", required_argument, nullptr, tickets_option},
                                     {"io", required_argument, nullptr, io_option},
                                     {"seed", required_argument, nullptr, 's'},
                                     {"student", required_argument, nullptr, student_option},
                                     {"class", required_argument, nullptr, class_option},
                                     {"policy", required_argument, nullptr, 'p'},
                                     {"quantum", required_argument, nullptr, 'Q'},
                                     {"queues", required_argument, nullptr, queues_option},
                                     {"quanta", required_argument, nullptr, quanta_option},
                                     {"allotments", required_argument, nullptr, allotments_option},
                                     {"boost", required_argument, nullptr, boost_option},
                                     {"csv", no_argument, nullptr, csv_option},
                                     {"per-job", no_argument, nullptr, per_job_option},
                                     {"trace", no_argument, nullptr, 't'},
                                     {"quiz", no_argument, nullptr, 'q'},
                                     {"check", required_argument, nullptr, check_option},
                                     {"no-key", no_argument, nullptr, no_key_option},
                                     {"version", no_argument, nullptr, version_option},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    // These point into argv and are read after the loop: the lists for MLFQ depend on --queues and
    // --quantum, which may come later on the command line.
    const char *list = nullptr, *plain = nullptr, *quanta = nullptr, *allotments = nullptr;
    long long count = 3, longest = 10, latest = 0, queues = 3;
    drawn_extras extras;
    bool policies_given = false;
    // Record that an option was given, even with its default value, so that `-j 3` together with
    // -l is refused just as `-j 5` is.
    bool drawn_given = false, quantum_given = false, mlfq_given = false, seed_given = false;
    opterr = 0; // its refusals name the program, not the path it was started by
    for (int c; (c = getopt_long(argc, argv, "l:j:m:s:p:Q:tqh", options, nullptr)) != -1;) {
        switch (c) {
        case 'l':
            if (list) usage_error(program, _("--jobs is given twice: a run has one set of jobs"));
            list = optarg;
            break;
        case plain_option:
            if (plain) usage_error(program, _("--plain is given twice: a run has one set of jobs"));
            plain = optarg;
            break;
        case 'j':
            count = number_option(program, "--count", optarg, 1, (long long)max_jobs);
            drawn_given = true;
            break;
        case 'm':
            longest = number_option(program, "--longest", optarg, 1, largest_time);
            drawn_given = true;
            break;
        case arrivals_option:
            latest = number_option(program, "--arrivals", optarg, 0, largest_time);
            drawn_given = true;
            break;
        case priorities_option:
            extras.priorities = number_option(program, "--priorities", optarg, 0, lowest_priority);
            drawn_given = true;
            break;
        case tickets_option:
            extras.tickets = number_option(program, "--tickets", optarg, 1, largest_time);
            drawn_given = true;
            break;
        case io_option:
            extras.io = number_option(program, "--io", optarg, 1, largest_time);
            drawn_given = true;
            break;
        case 's':
            // Read by its own function because a seed may use all 64 bits, more than the long long
            // of the other numbers can hold.
            if (!option_seed(optarg, settings.seed))
                bad_value(program, "--seed", optarg, _("a number from 0 to 2^64 - 1"));
            seed_given = true;
            break;
        case 'p':
            if (policies_given)
                usage_error(program, _("--policy is given twice: name every policy in one list"));
            policies_given = true;
            for (const std::string &name : split_list(optarg)) {
                // "all" may stand among other names, but then each of those is in the list twice:
                // "all,rr" is caught by the duplicate check after the loop.
                if (strcasecmp(name.c_str(), "all") == 0)

                    for (int p = 0; p < policy_count; p++) chosen.push_back((policy)p);
                else
                    chosen.push_back(policy_named(name, optarg));
            }
            break;
        case 'Q':
            settings.quantum = number_option(program, "--quantum", optarg, 1, largest_time);
            quantum_given = true;
            break;
        case queues_option:
            queues = number_option(program, "--queues", optarg, 1, 16);
            mlfq_given = true;
            break;
        case quanta_option:
            quanta = optarg;
            mlfq_given = true;
            break;
        case allotments_option:
            allotments = optarg;
            mlfq_given = true;
            break;
        case boost_option:
            settings.boost = number_option(program, "--boost", optarg, 0, largest_time);
            mlfq_given = true;
            break;
        case csv_option:
            csv = true;
            break;
        case per_job_option:
            per_job = true;
            break;
        case 't':
            trace = true;
            break;
        case 'q':
            quiz = true;
            break;
        default:
            // Worksheet options are offered to the shared code first. What it does not take, such
            // as help, the version or an unknown option, goes to common_option.
            if (take_sheet_option(c, sheet)) break;
            common_option(c, program, argv, options, _(usage_text));
        }
    }
    if (optind < argc) extra_argument(program, argv[optind]);
    // Has to come before the jobs are drawn, because with --student the seed is made from the ID
    // and the class's secret.
    if (std::string why = settle_sheet(program, sheet, argc, argv, seed_given, settings.seed);
        !why.empty())
        usage_error(program, why);
    // Returning here leaves `jobs` empty and `chosen` possibly empty too, so main must turn to
    // check() before it tries to run anything.
    if (sheet.check) return; // its options are checked when the worksheet is known
    // A student's seed counts as a given one, so --student with a fixed list of jobs is refused
    // below unless LOTTERY is chosen.
    seed_given = seed_given || sheet.student;
    if (chosen.empty())
        for (int p = 0; p < policy_count; p++) chosen.push_back((policy)p);
    // Duplicates are looked for in a sorted copy, where equal policies are neighbours; `chosen`
    // itself keeps the order asked for.
    std::vector<policy> sorted = chosen;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        usage_error(program, _("--policy names a policy twice"));
    auto asked = [](policy p) { return std::count(chosen.begin(), chosen.end(), p) > 0; };
    if ((list || plain) && drawn_given)
        usage_error(program, _("--jobs and --plain give the jobs: no --count, --longest, "
                               "--arrivals, --priorities, --tickets or --io with them"));
    if (list && plain) usage_error(program, _("--jobs and --plain cannot be used together"));
    if (trace && quiz) usage_error(program, _("--trace and --quiz cannot be used together"));
    if ((trace || quiz) && csv) usage_error(program, _("--trace and --quiz draw: no --csv"));
    if ((trace || quiz) && chosen.size() != 1)
        usage_error(program, _("--trace and --quiz show one policy: choose it with -p"));
    if (per_job && !csv) usage_error(program, _("--per-job is a form of --csv: give both"));
    if (mlfq_given && !asked(mlfq))
        usage_error(program, _("--queues, --quanta, --allotments and --boost are MLFQ's, and "
                               "-p does not choose MLFQ"));
    // MLFQ counts here because the common quantum is what its levels get when --quanta is missing.
    bool quantum_used = asked(rr) || asked(mlfq) || asked(lottery) || asked(stride) || asked(fair);
    if (quantum_given && !quantum_used)
        usage_error(program, _("--quantum is for RR, MLFQ, LOTTERY, STRIDE and FAIR, and -p "
                               "chooses none of them"));
    // Random jobs use the seed under any policy. Once the jobs are given, LOTTERY is the one
    // policy left that draws from it.
    if (seed_given && (list || plain) && !asked(lottery))
        usage_error(program, _("--seed draws random jobs and LOTTERY's numbers: with the jobs "
                               "given, -p does not choose LOTTERY"));
    // MLFQ's levels: a value for each, or one for every level.
    auto per_level = [&](const char *option, const char *given, long long otherwise) {
        std::vector<long long> values =
            given ? number_list(option, given) : std::vector<long long>{otherwise};
        // A single value is spread over the levels: --queues 4 with --quanta 2 gives 2,2,2,2,
        // while --quanta 1,2 is refused because it has two values for four levels. A missing
        // option becomes one value and takes the same path.
        if (values.size() == 1) values.assign((size_t)queues, values[0]);
        if ((long long)values.size() != queues)
            usage_error(program, formatted(_("%s gives %zu values for %lld levels: one for each, "
                                             "or one for every level"),
                                           option, values.size(), queues));
        return values;
    };
    // Filled in whether or not MLFQ was chosen, so both lists have one entry for each level in any
    // run. An allotment counts quanta, not ticks, and is one quantum unless given.
    settings.quanta = per_level("--quanta", quanta, settings.quantum);
    settings.allotments = per_level("--allotments", allotments, 1);
    std::string refused;
    if (list)
        refused = read_job_list(list, jobs);
    else if (plain) {
        // The e in "re" asks glibc to close the file if the process starts another program. A lone
        // "-" reads standard input, which is not closed afterwards because it was not opened here.
        FILE *file = strcmp(plain, "-") == 0 ? stdin : fopen(plain, "re");
        std::string name = strcmp(plain, "-") == 0 ? _("(standard input)") : shown(plain);
        if (!file) {
            fprintf(stderr, "%s: %s\n", program,
                    formatted(_("cannot open %s: %s"), name.c_str(), reason(errno)).c_str());
            exit(1);
        }
        refused = read_job_file(file, name, jobs);
        if (file != stdin) fclose(file);
    } else {
        jobs = random_jobs((size_t)count, longest, latest, settings.seed, extras);
    }
    // One place for refusals from the list and from the file; random jobs leave the text empty.
    // Nothing has been run or printed yet.
    if (!refused.empty()) usage_error(program, refused);
    // At most 1000 jobs with 10^9 tickets each make 10^12, well within a long long.
    long long tickets = 0;
    for (const job &j : jobs) tickets += j.tickets;
    // A run that could take more decisions than a lifetime's worth is refused before any
    // starts, naming the policy, the figure and what makes it fewer.
    for (policy p : chosen)
        if (long long bound = decisions_bound(p, jobs, settings); bound > most_decisions)
            usage_error(program,
                        formatted(_("%s could take up to %lld decisions on these jobs, more than "
                                    "%lld: a larger quantum or shorter jobs take fewer"),
                                  policy_names[p], bound, most_decisions));
    // pass_unit_of gives 0 when there is no usable common unit. This must be ruled out before a
    // run, since pass_text divides by the unit. Tickets of 100 and 250 have a least common
    // multiple of 500, so their passes can be kept in units of 1/500.
    if ((asked(stride) || asked(fair)) && pass_unit_of(jobs) == 0)
        usage_error(program, formatted(_("STRIDE and FAIR keep passes exactly, in units of one "
                                         "over the least common multiple of the tickets, which "
                                         "passes %lld for these: give tickets with common "
                                         "factors (multiples of 100, say)"),
                                       largest_pass_unit));
    if (asked(lottery) && tickets > (long long)lottery_draws)
        usage_error(program, formatted(_("LOTTERY draws numbers below %llu, and the jobs' tickets "
                                         "total %lld: some tickets could never win"),
                                       (unsigned long long)lottery_draws, tickets));
}

// Marks the worksheet sheet.check, filled in by a student, against the key of the options
// that make it: those options are read afresh, as the run's own.
static int check() {
    // Copied before anything else, because `make` resets both globals and reads the worksheet's
    // own options into them. The file name, the --no-key choice and the CSV choice of this command
    // would otherwise be lost.
    const worksheet_options given = sheet;
    const bool marks_as_csv = csv;
    auto make = [](int argc, char **argv, const std::vector<std::string> &,
                   std::vector<std::string> &quiz_lines, std::vector<std::string> &key_lines) {
        // Everything read_options writes to is put back to its starting state. The readers append
        // to `jobs` and -p appends to `chosen`, so leftovers would end up in the rebuilt problem
        // or be refused as duplicates.
        jobs.clear();
        chosen.clear();
        settings = sched_settings{};
        csv = per_job = trace = quiz = false;
        sheet = worksheet_options{};
        read_options(argc, argv);
        // A worksheet whose own options ask for a check is refused: read_options returned early
        // for it, so there would be no jobs and perhaps no policy to trace.
        if (sheet.check)
            return report_usage_error(program,
                                      _("the worksheet's options: a worksheet is made with -q"));
        // The trace is captured instead of shown, first as the options ask for it.
        quiz_lines = printed_lines([] { print_trace(chosen[0]); });
        // The second capture has the same options with the answers in place. `filled` keeps the
        // worksheet layout once `quiz` is off, so blank sheet and key correspond line for line.
        quiz = false;
        sheet.filled = true;
        key_lines = printed_lines([] { print_trace(chosen[0]); });
        return -1;
    };
    // Uses the saved copies, since by the time the marks are written the globals describe the
    // worksheet's command and not this one.
    return check_worksheet(program, given.check, given.args, given.no_key, marks_as_csv, make);
}

int main(int argc, char **argv) {
    start_program(program, english, true);
    read_options(argc, argv);
    // Comes before the other branches because with --check read_options has not loaded any jobs.
    if (sheet.check) return check();
    // read_options has made sure that a trace or quiz has exactly one policy, so the first is the
    // whole choice. It has also refused --per-job without --csv, so that branch needs no test of
    // its own.
    if (trace || quiz)
        print_trace(chosen[0]);
    else if (per_job)
        print_per_job();
    else
        print_table();
    return 0;
}
