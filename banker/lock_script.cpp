// lock_graph's script: its reader, its random scripts and prevention by ordering.
#include "lock_script.h"

#include "../common/options.h"
#include "../common/quote.h"
#include "../common/random.h"
#include "../common/script.h"

#include <algorithm>
#include <unordered_map>

namespace deadlock {

// One pass from left to right, keeping for each process what it has asked for and whether it has
// exited. After a refusal `script` still holds the actions accepted before the bad one, so its
// contents count only when the result is "".
std::string read_script(const std::vector<std::string> &items, lock_script &script) {
    script = lock_script();
    std::unordered_map<std::string, int> index_of;
    std::vector<std::vector<bool>> asked;
    std::vector<bool> exited;
    for (size_t k = 0; k < items.size(); k++) {
        size_t number = k + 1;
        // Tested as the loop reaches the item, so a bad item among the first 1000 is reported
        // rather than the length.
        if (number > max_actions) return formatted(_("more than %d actions"), (int)max_actions);
        const std::string &text = items[k];
        size_t letters = 0;
        while (letters < text.size() && text[letters] >= 'a' && text[letters] <= 'z') letters++;
        // '\0' marks an item that is letters to its end. It matches no operator, so "ab" is
        // refused below.
        char op = letters < text.size() ? text[letters] : '\0';
        std::string digits = letters < text.size() ? text.substr(letters + 1) : "";
        long long resource = 0;
        // "c-" is an exit and "c-2" a release. For an exit option_number is not called, and
        // `resource` keeps its 0.
        bool is_exit = op == '-' && digits.empty();
        bool well_formed = letters > 0 && (op == '+' || op == '*' || op == '-') &&
                           (is_exit || option_number(digits.c_str(), 1, max_resources, resource));
        if (!well_formed)
            return action_refusal(number, text,
                                  formatted(_("not of the form P+R, P*R, P-R or P- (P of letters "
                                              "a to z, R from 1 to %d)"),
                                            (int)max_resources));
        std::string who = text.substr(0, letters);
        // A new name takes the next index. `names`, `asked` and `exited` grow together, so `p` is
        // valid in all three.
        if (!index_of.count(who)) {
            if (script.names.size() == max_processes)
                return action_refusal(number, text,
                                      formatted(_("more than %d processes"), (int)max_processes));
            index_of[who] = (int)script.names.size();
            script.names.push_back(who);
            // One slot more than there are resources, so that a resource number indexes it
            // directly.
            asked.emplace_back(max_resources + 1, false);
            exited.push_back(false);
        }
        int p = index_of[who];
        // An exited name stays in `index_of`, so it cannot come back as a new process.
        if (exited[p])
            return action_refusal(number, text,
                                  formatted(_("%s has exited"), shown_cut(who, 40).c_str()));
        // The exit has to be told apart before the release, since both are written with '-'.
        action act = {op == '+'   ? take_exclusive
                      : op == '*' ? take_shared
                      : is_exit   ? exit_action
                                  : release_action,
                      p, (int)resource, text};
        // A request sets `asked` and a release does not clear it: "a+1", "a-1", "a-1" passes,
        // while "a-1" with no request before it is refused.
        if (act.kind == release_action && !asked[p][resource])
            return action_refusal(
                number, text,
                formatted(_("%s never asked for %s"), shown_cut(who, 40).c_str(), digits.c_str()));
        if (act.kind == take_exclusive || act.kind == take_shared) asked[p][resource] = true;
        if (act.kind == exit_action) exited[p] = true;
        script.actions.push_back(act);
    }
    return "";
}

std::string name_for(int number) {
    std::string name; // the number in bijective base 26, written in letters
    // There is no zero digit, hence the 1 taken off before each remainder and division. For 27: it
    // becomes 28, 27 % 26 = 1 gives 'b', 27 / 26 leaves 1, which gives 'a' in front, so "ab". For
    // 25: 26 gives 'z' and leaves 0.
    for (number++; number > 0; number = (number - 1) / 26)
        name.insert(name.begin(), (char)('a' + (number - 1) % 26));
    return name;
}

// Mostly exclusive requests of resources a process does not hold yet, so that the
// processes come to wait for each other; releases of what it asked for, and rare exits.
std::vector<std::string> random_script(uint64_t seed, int processes, int resources, int count) {
    uint64_t state = seed;
    std::vector<std::vector<int>> holding(processes); // asked for and not released since
    std::vector<std::vector<int>> shared(processes);  // of those, the ones asked for shared
    std::vector<bool> exited(processes, false), asked(processes, false);
    // Does nothing when `r` is not in the list, so the callers need not look first.
    auto drop = [](std::vector<int> &list, int r) {
        list.erase(std::remove(list.begin(), list.end(), r), list.end());
    };
    std::vector<std::string> items;
    for (int k = 0; k < count; k++) {
        std::vector<int> able;
        for (int p = 0; p < processes; p++)
            if (!exited[p]) able.push_back(p);
        if (able.empty()) break; // every process has exited
        int p = able[random_below(state, able.size())];
        std::string who = name_for(p);
        // Out of 20: 0 exits, 1 to 4 release, 5 and 6 ask shared, 7 to 18 ask exclusively, and 19
        // upgrades a shared lock. A draw that cannot be met falls through to a later branch: with
        // nothing held, 0 to 4 become shared requests, and with nothing shared, 19 becomes an
        // exclusive one.
        int draw = (int)random_below(state, 20);
        std::vector<int> free;
        for (int r = 1; r <= resources; r++)
            if (std::find(holding[p].begin(), holding[p].end(), r) == holding[p].end())
                free.push_back(r);
        // `asked` stays true after a release, so a process holding nothing may exit, but one that
        // never made a request may not.
        if (draw < 1 && asked[p]) {
            items.push_back(who + "-");
            exited[p] = true;
        } else if ((draw < 5 || free.empty()) && !holding[p].empty()) {
            // Also taken for a higher draw once the process holds every resource, as nothing is
            // left to ask for.
            size_t pick = random_below(state, holding[p].size());
            items.push_back(who + "-" + std::to_string(holding[p][pick]));
            // Must come before the erase below, after which `pick` no longer points at this
            // resource.
            drop(shared[p], holding[p][pick]);
            holding[p].erase(holding[p].begin() + (long)pick);
        } else if (draw == 19 && !shared[p].empty()) { // a shared lock asked for exclusively
            int r = shared[p][random_below(state, shared[p].size())];
            items.push_back(who + "+" + std::to_string(r));
            // The resource stays in `holding`: it can still be released, but not upgraded a second
            // time.
            drop(shared[p], r);
        } else {
            int r = free.empty() ? 1 + (int)random_below(state, (uint64_t)resources)
                                 : free[random_below(state, free.size())];
            items.push_back(who + (draw < 7 ? "*" : "+") + std::to_string(r));
            if (std::find(holding[p].begin(), holding[p].end(), r) == holding[p].end())
                holding[p].push_back(r);
            drop(shared[p], r);
            if (draw < 7) shared[p].push_back(r);
            asked[p] = true;
        }
    }
    return items;
}

// Two processes that hold a shared record lock and both turn it exclusive wait for each
// other, whatever order their requests are made in: an upgrade is a process's exclusive request
// of a resource it holds shared. Said where both shared locks are taken before the first
// of the upgrades.
static bool note_upgrades(const lock_script &script, FILE *notes) {
    // One upgrade as a span of positions in the script, from the shared request to the exclusive
    // one.
    struct upgrade {
        int process;
        size_t shared_at, upgraded_at;
    };
    bool said = false;
    // The script is replayed once for each resource, so that one `shared_since` entry per process
    // is enough.
    for (int r = 1; r <= max_resources; r++) {
        std::vector<upgrade> upgrades;
        std::vector<size_t> shared_since(script.names.size(), SIZE_MAX);
        for (size_t k = 0; k < script.actions.size(); k++) {
            const action &act = script.actions[k];
            // An exit carries resource 0, which equals no `r`, yet it ends the hold on every
            // resource, so it is let in by its kind.
            if (act.kind == exit_action || act.resource == r) {
                size_t &since = shared_since[act.process];
                // A repeated shared request keeps the earlier position, since the lock has been
                // held from there.
                if (act.kind == take_shared && since == SIZE_MAX) since = k;
                if (act.kind == take_exclusive && since != SIZE_MAX)
                    upgrades.push_back({act.process, since, k});
                // Cleared only after the upgrade is recorded. An exclusive request clears it too,
                // so a second "a+1" is not taken for another upgrade.
                if (act.kind != take_shared) since = SIZE_MAX;
            }
        }
        std::vector<std::string> who, where;
        for (const upgrade &u : upgrades) {
            bool crossed = false;
            // Two spans cross when the later shared request comes before the earlier upgrade. "a*1
            // b*1 a+1 b+1" gives spans 0-2 and 1-3, and 1 < 2, so both are reported, as actions 3
            // and 4. "a*1 a+1 b*1 b+1" gives 0-1 and 2-3, and 2 < 1 fails.
            for (const upgrade &other : upgrades)
                crossed = crossed || (other.process != u.process &&
                                      std::max(u.shared_at, other.shared_at) <
                                          std::min(u.upgraded_at, other.upgraded_at));
            if (!crossed) continue;
            who.push_back(script.names[u.process]);
            where.push_back(std::to_string(u.upgraded_at + 1));
        }
        if (who.empty()) continue;
        fprintf(notes,
                _("ordered: %s hold %d shared and then ask for it exclusively (actions %s): "
                  "holders that both do so wait for each other in any order\n"),
                in_words(who).c_str(), r, in_words(where).c_str());
        said = true;
    }
    return said;
}

// Each process's requests with no release or exit of its own between them are made in
// increasing order of resource, in the places the script gives them. Says what was
// reordered, and where a process asks for a lower resource while it still holds a higher
// one, or holders upgrade a shared lock, which no order of its requests can mend.
void order_requests(lock_script &script, bool converted_in_place, FILE *notes) {
    std::vector<action> &actions = script.actions;
    bool said = false;
    // Sorting only moves a process's requests among its own positions, so the indexes gathered
    // here stay right throughout. "a+2 b+1 a+1" becomes "a+1 b+1 a+2", with b's action where it
    // was.
    std::vector<std::vector<size_t>> actions_of(script.names.size()); // each one's, in order
    for (size_t k = 0; k < actions.size(); k++) actions_of[actions[k].process].push_back(k);
    for (int p = 0; p < (int)script.names.size(); p++) {
        const char *name = script.names[p].c_str();
        // What the process holds from its earlier runs; the run being gathered is added when it
        // closes.
        std::vector<int> held;
        std::vector<size_t> run; // where this run of the process's requests stands
        auto close_run = [&] {
            if (run.empty()) return;
            std::vector<action> sorted;
            for (size_t k : run) sorted.push_back(actions[k]);
            // Stable, so that requests of the same resource keep their order: "a*1" then "a+1"
            // must remain an upgrade.
            std::stable_sort(sorted.begin(), sorted.end(), [](const action &x, const action &y) {
                return x.resource < y.resource;
            });
            std::string before, after;
            for (size_t j = 0; j < run.size(); j++) {
                // The old text is read before the slot is overwritten below.
                before += (j ? "," : "") + actions[run[j]].text;
                after += (j ? "," : "") + sorted[j].text;
                actions[run[j]] = sorted[j];
            }
            if (before != after) {
                fprintf(notes, _("ordered: %s's requests %s (actions %zu to %zu) are made as %s\n"),
                        name, before.c_str(), run.front() + 1, run.back() + 1, after.c_str());
                said = true;
            }
            // Only the lowest request of the run is compared, as it is the first made after
            // sorting. Holding 3 and asking for 1 and 4 is reported for 1; asking again for 3
            // itself is not.
            int highest = held.empty() ? 0 : *std::max_element(held.begin(), held.end());
            if (highest > sorted.front().resource) {
                fprintf(notes,
                        _("ordered: %s still holds %d when it asks for %d (action %zu): no order "
                          "of its requests keeps the rule\n"),
                        name, highest, sorted.front().resource, run.front() + 1);
                said = true;
            }
            for (const action &a : sorted) held.push_back(a.resource);
            run.clear();
        };
        for (size_t k : actions_of[p]) {
            const action &act = actions[k];
            if (act.kind == take_exclusive || act.kind == take_shared) {
                run.push_back(k);
                continue;
            }
            // The run is closed first, because its requests were made while this resource was
            // still held. An exit removes nothing from `held`, its resource being 0.
            close_run();
            held.erase(std::remove(held.begin(), held.end(), act.resource), held.end());
        }
        // A script may end on requests, with no release or exit to close the run.
        close_run();
    }
    // Run after the sorting, so that the positions it compares and prints are the final ones.
    if (converted_in_place && note_upgrades(script, notes)) said = true;
    if (!said) fprintf(notes, "%s", _("ordered: every process already asks in increasing order\n"));
    fprintf(notes, "\n");
}

std::string action_text(const lock_script &script, const action &act) {
    const std::string &who = script.names[act.process];
    const char *name = who.c_str();
    if (act.kind == take_exclusive)
        return formatted(_("%s takes %d exclusively"), name, act.resource);
    if (act.kind == take_shared) return formatted(_("%s takes %d shared"), name, act.resource);
    if (act.kind == release_action) return formatted(_("%s releases %d"), name, act.resource);
    // The kind left over is the exit, whose resource 0 is not shown.
    return formatted(_("%s exits"), name);
}

} // namespace deadlock
