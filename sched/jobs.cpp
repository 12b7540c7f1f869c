/*
 * Turns the text form of jobs into checked records, or draws records from a seed. The list reader
 * and the file reader both hand each item to add_job, which parses it, checks it against the jobs
 * already held and appends it. A refusal travels back as text, and jobs accepted before it stay in
 * the caller's vector. The drawing path does not go through add_job, so its caller has to keep the
 * count and the ranges within bounds.
 */
#include "jobs.h"

#include "../common/language.h"
#include "../common/lines.h"
#include "../common/options.h"
#include "../common/parse.h"
#include "../common/quote.h"
#include "../common/random.h"

#include <cstring>

namespace scheduling {

// A field of an item: a number from `low` to 10^9.
static bool field(const std::string &text, long long low, long long &value) {
    return option_number(text.c_str(), low, largest_time, value);
}

std::string add_job(std::vector<job> &jobs, const std::string &text, size_t number) {
    auto refused = [&](const std::string &why) {
        return formatted(_("job %zu '%s': %s"), number, shown_cut(text, 40).c_str(), why.c_str());
    };
    // Tested before the item is parsed. Jobs are added one at a time, so a vector that starts
    // within the limit meets it exactly.
    if (jobs.size() == max_jobs) return formatted(_("more than %zu jobs"), max_jobs);
    std::vector<std::string> fields;
    size_t start = 0;
    // Empty fields are kept: "a::5" splits into "a", "" and "5". The text after the last colon is
    // added below the loop, so an item without a colon still gives one field.
    for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
        fields.push_back(text.substr(start, colon - start));
    fields.push_back(text.substr(start));
    const char *form = _("not of the form NAME:ARRIVAL:LENGTH[:TICKETS][:pPRIORITY][:E/D]");
    if (fields.size() < 3 || fields.size() > 6) return refused(form);
    job j;
    j.name = fields[0];
    // strspn stops at the first character outside the set, so a count short of the full size means
    // a bad character.
    if (j.name.empty() || j.name.size() > 16 ||
        strspn(j.name.c_str(), "abcdefghijklmnopqrstuvwxyz0123456789") != j.name.size())
        return refused(_("a name is 1 to 16 lower-case letters and digits"));
    for (const job &other : jobs)
        if (other.name == j.name) return refused(_("the name is used twice"));
    if (!field(fields[1], 0, j.arrival))
        return refused(_("the arrival is a number of ticks from 0 to 1000000000"));
    if (!field(fields[2], 1, j.length))
        return refused(_("the length is a number of ticks from 1 to 1000000000"));
    bool tickets_given = false, priority_given = false, io_given = false;
    // The optional fields are told apart by their look, and the flags hold them to one order:
    // after "p2", a plain "50" matches no branch and the form is refused.
    for (size_t k = 3; k < fields.size(); k++) {
        const std::string &f = fields[k];
        size_t slash = f.find('/');
        if (f[0] == 'p' && !priority_given && !io_given) {
            if (!option_number(f.c_str() + 1, 0, lowest_priority, j.priority))
                return refused(_("the priority is p and a number from 0 to 99 (0 the highest)"));
            priority_given = true;
        } else if (slash == std::string::npos && !tickets_given && !priority_given && !io_given) {
            if (!field(f, 1, j.tickets))
                return refused(_("the tickets are a number from 1 to 1000000000"));
            tickets_given = true;
        } else if (slash != std::string::npos && !io_given) {
            // Split at the first slash: "3/4" means 3 ticks of running, then 4 of I/O.
            if (!field(f.substr(0, slash), 1, j.io_every) ||
                !field(f.substr(slash + 1), 1, j.io_ticks))
                return refused(_("the I/O is E/D: every E ticks of running, D ticks of I/O, "
                                 "each from 1 to 1000000000"));
            io_given = true;
        } else {
            return refused(form);
        }
    }
    // Reached once every field has passed, so a refused item leaves `jobs` as it was.
    jobs.push_back(j);
    return "";
}

std::string read_job_list(const char *list, std::vector<job> &jobs) {
    std::vector<std::string> items = split_list(list);
    for (size_t k = 0; k < items.size(); k++) {
        std::string why = add_job(jobs, items[k], k + 1);
        if (!why.empty()) return why;
    }
    return "";
}

std::string read_job_file(FILE *file, const std::string &name, std::vector<job> &jobs) {
    size_t items = 0;
    // Messages count items, not lines of the file, so the callback ignores its second argument.
    std::string refusal = read_item_lines(
        file, name, [&](const std::string &text, size_t) { return add_job(jobs, text, ++items); });
    if (refusal.empty() && jobs.empty()) return formatted(_("%s holds no job"), name.c_str());
    return refusal;
}

std::vector<job> random_jobs(size_t count, long long longest, long long latest, uint64_t seed,
                             const drawn_extras &extras) {
    std::vector<job> jobs(count);
    uint64_t state = seed;
    for (size_t k = 0; k < count; k++) {
        // The 26th job is z, the 27th a1 and the 53rd a2, so no two names are equal.
        jobs[k].name.assign(1, (char)('a' + k % 26));
        if (k >= 26) jobs[k].name += std::to_string(k / 26);

        jobs[k].length = 1 + (long long)random_below(state, (uint64_t)longest);
        // With `latest` 0 nothing is drawn here, so the generator moves on by the length alone.
        jobs[k].arrival = latest ? (long long)random_below(state, (uint64_t)latest + 1) : 0;
    }
    // Drawn after the rest, so that the same seed gives the same lengths and arrivals.
    for (size_t k = 0; k < count && extras.priorities >= 0; k++)
        jobs[k].priority = (long long)random_below(state, (uint64_t)extras.priorities + 1);
    for (size_t k = 0; k < count && extras.tickets > 0; k++)
        jobs[k].tickets = 1 + (long long)random_below(state, (uint64_t)extras.tickets);
    // A job that does I/O takes two more draws than one that does not; coming last, this uneven
    // use disturbs no other figure.
    for (size_t k = 0; k < count && extras.io > 0; k++)
        if (random_below(state, 2)) {
            jobs[k].io_every = 1 + (long long)random_below(state, (uint64_t)extras.io);
            jobs[k].io_ticks = 1 + (long long)random_below(state, (uint64_t)extras.io);
        }
    return jobs;
}

} // namespace scheduling
