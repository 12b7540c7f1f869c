// fork_tree's script: its reader, the rules it is checked against, its random scripts.
#include "fork_script.h"

#include "../common/options.h"
#include "../common/quote.h"
#include "../common/random.h"
#include "../common/script.h"

#include <unordered_map>

namespace process_tree {

// A name as a refusal shows it: cut as the action is, however long the script made it.
static std::string name_shown(const std::string &name) {
    return shown_cut(name, 40);
}

// Every check comes before the first change, so a refused action leaves the model as it was. A new
// process is always added at the end, which keeps its index the same as that of its name in
// script.names.
std::string apply(rules_model &model, const fork_script &script, const fork_rules &rules,
                  const action &act) {
    std::vector<modelled_process> &process = model.processes;
    const std::string actor = name_shown(script.names[act.actor]);
    if (process[act.actor].life != alive) return formatted(_("%s has exited"), actor.c_str());
    if (act.kind == fork_action) {
        // A zombie still counts here: its exit frees no room until its parent waits for it.
        if (model.held == max_held)
            return formatted(_("the kernel would hold more than %d processes"), max_held);
        process.push_back({act.actor, alive});
        model.held++;
        return "";
    }
    if (act.kind == exit_action) {
        // Since a never exits, index 0 is always a living adopter, and a random script always has
        // a process that can fork.
        if (act.actor == 0) return _("a is this program itself, and runs the script to its end");
        // The parent of an unreaped process is itself alive, because an exit hands on all its
        // unreaped children; so one step up finds the nearest living ancestor. After a+b,b+c,c+d
        // the exit of c gives d to b with reparent_to_parent, and to a without it.
        int adopter = rules.reparent_to_parent ? process[act.actor].parent : 0;
        // Zombie children move too, or nobody could wait for them any more.
        for (modelled_process &p : process)
            if (p.parent == act.actor && p.life != reaped) p.parent = adopter;
        process[act.actor].life = rules.reap_at_once ? reaped : zombie;
        // The flag counts as 1 or 0: a process reaped at once leaves the count, a zombie stays in
        // it.
        model.held -= rules.reap_at_once;
        return "";
    }
    const std::string child = name_shown(script.names[act.other]);
    modelled_process &waited = process[act.other];
    // This comes before the parent test because a reaped process keeps its last parent: a second
    // wait would otherwise pass and lower held twice.
    if (waited.life == reaped) return formatted(_("%s has been reaped already"), child.c_str());
    // This also refuses a wait for oneself or for a, whose parent is -1.
    if (waited.parent != act.actor)
        return formatted(_("%s is not a child of %s"), child.c_str(), actor.c_str());
    if (waited.life == alive)
        return formatted(_("%s has not exited, so the wait would never end"), child.c_str());
    waited.life = reaped;
    model.held--;
    return "";
}

// The script as read so far, with the names it knows and what the rules say of it.
struct reader {
    const fork_rules &rules;
    fork_script script;
    // The inverse of script.names. Both grow together with checked.processes, one entry for each
    // accepted fork, so one index serves all three.
    std::unordered_map<std::string, int> index_of = {{"a", 0}};
    rules_model checked;
};

static size_t name_length(const std::string &text, size_t from) {
    size_t end = from;
    while (end < text.size() && text[end] >= 'a' && text[end] <= 'z') end++;
    return end - from;
}

// Reads one action of the script, checks it against the rules and appends it; returns
// why it is refused, or "".
static std::string add_action(reader &in, const std::string &text) {
    size_t number = in.script.actions.size() + 1;
    // With at most 1000 actions there are at most 1001 names, which is max_processes.
    if (number > max_actions) return formatted(_("more than %d actions"), max_actions);
    size_t first = name_length(text, 0);
    char op = first < text.size() ? text[first] : '\0';
    size_t second = op ? name_length(text, first + 1) : 0;
    // The lengths must add up to the whole text, so anything trailing is refused: "a+bc" has 1 + 1
    // + 2 = 4 characters and passes, while "b-c" fails because an exit must end at its sign.
    bool well_formed = first > 0 && (op == '-' ? first + 1 == text.size()
                                               : (op == '+' || op == '<') && second > 0 &&
                                                     first + 1 + second == text.size());
    if (!well_formed)
        return action_refusal(number, text,
                              _("not of the form P+C, P- or P<C (names of letters a to z)"));
    action act = {op == '+' ? fork_action : op == '-' ? exit_action : wait_action, 0, -1, text};
    // For an exit the second substr starts just at the end of the text, which gives an empty name.
    std::string actor = text.substr(0, first), other = text.substr(first + 1);
    auto known = in.index_of.find(actor);
    if (known == in.index_of.end())
        return action_refusal(number, text,
                              formatted(_("no process is named %s"), name_shown(actor).c_str()));
    act.actor = known->second;
    if (act.kind == fork_action) {
        // Names are not removed when a process is reaped, so a name means one process throughout
        // the script.
        if (in.index_of.count(other))
            return action_refusal(number, text,
                                  formatted(_("the name %s is taken"), name_shown(other).c_str()));
        // The index the child will have once the fork is accepted; its name is added only after
        // apply agrees.
        act.other = (int)in.script.names.size();
    } else if (act.kind == wait_action) {
        auto child = in.index_of.find(other);
        if (child == in.index_of.end())
            return action_refusal(
                number, text, formatted(_("no process is named %s"), name_shown(other).c_str()));
        act.other = child->second;
    }
    // From here the model has changed if why is empty, so the name and the action must be recorded
    // before the next action is read.
    std::string why = apply(in.checked, in.script, in.rules, act);
    if (!why.empty()) return action_refusal(number, text, why);
    if (act.kind == fork_action) {
        in.index_of[other] = act.other;
        in.script.names.push_back(other);
    }
    in.script.actions.push_back(act);
    return "";
}

std::string read_script(const char *list, const fork_rules &rules, fork_script &script) {
    reader in = {rules, {}, {{"a", 0}}, {}};
    for (const std::string &item : split_list(list)) {
        // An item of blanks alone has no start and is passed on as "", which is refused as
        // malformed.
        size_t start = item.find_first_not_of(" \t"), end = item.find_last_not_of(" \t");
        std::string why =
            add_action(in, start == std::string::npos ? "" : item.substr(start, end - start + 1));
        if (!why.empty()) return why;
    }
    // Reached only when every action was accepted; on a refusal the caller's script is left
    // untouched.
    script = in.script;
    return "";
}

// b, c, ... z, then ba, bb, ...: the creation number written in base 26, a for 0.
static std::string name_for(int number) {
    std::string name;
    // The lowest digit comes first, so each is put in front: 27 gives b, then 27 / 26 = 1 gives
    // another b, hence "bb". Past 0 the leading digit is never a, so no two numbers share a name.
    for (; number > 0; number /= 26) name.insert(name.begin(), (char)('a' + number % 26));
    return name.empty() ? "a" : name;
}

fork_script random_script(uint64_t seed, int count, double forks, bool leaves_exit,
                          const fork_rules &rules) {
    reader in = {rules, {}, {{"a", 0}}, {}};
    uint64_t state = seed;
    // Views into the reader, so each round sees what add_action changed in the one before.
    const std::vector<modelled_process> &process = in.checked.processes;
    const std::vector<std::string> &names = in.script.names;
    for (int k = 0; k < count; k++) {
        std::vector<std::string> parents, others;
        // With leaves_exit only a process without children (alive or zombie) exits, so
        // that no orphan is made.
        std::vector<bool> has_children(process.size(), false);
        for (const modelled_process &p : process)
            if (p.parent >= 0 && p.life != reaped) has_children[p.parent] = true;
        for (size_t p = 0; p < process.size(); p++) {
            if (process[p].life == alive) parents.push_back(names[p]);
            if (process[p].life == alive && p > 0 && !(leaves_exit && has_children[p]))
                others.push_back(names[p] + "-");
            // The parent is the present one, so an orphaned zombie is waited for by its adopter.
            if (process[p].life == zombie)
                others.push_back(names[process[p].parent] + "<" + names[p]);
        }
        bool forking = random_fraction(state) < forks;
        // This cannot clash with the next line: when the model is full there is a zombie to wait
        // for or a childless process to exit, so others is not empty.
        if (in.checked.held == max_held) forking = false;
        if (others.empty()) forking = true; // only a is left, and nothing to wait for
        // Each action drawn is valid where it stands, so none is refused.
        if (forking)
            add_action(in, parents[random_below(state, parents.size())] + "+" +
                               name_for((int)names.size()));
        else
            add_action(in, others[random_below(state, others.size())]);
    }
    return in.script;
}

std::string action_text(const fork_script &script, const action &act) {
    const std::string &actor = script.names[act.actor];
    // An exit has no second process and carries -1, which must not be used as an index.
    const char *other = act.other >= 0 ? script.names[act.other].c_str() : "";
    if (act.kind == fork_action) return formatted(_("%s forks %s"), actor.c_str(), other);
    if (act.kind == exit_action) return formatted(_("%s exits"), actor.c_str());
    return formatted(_("%s waits for %s"), actor.c_str(), other);
}

} // namespace process_tree
