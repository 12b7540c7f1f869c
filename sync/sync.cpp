// The threads of each problem as the textbook writes their code, and the step that runs
// one statement of one thread.
#include "sync.h"

#include "../common/language.h"
#include "../common/random.h"

#include <algorithm>
#include <cctype>

namespace synchronisation {

// ---- Building the threads ----

// "p0", "fork3": a name and a number.
static std::string numbered(const char *name, long long number) {
    return std::string(name).append(std::to_string(number));
}

// The world's semaphore `name`, made with `initial` where it is not there yet.
static int semaphore_named(world &w, const std::string &name, long long initial) {
    // The index found here is what statements keep, so an entry must never move. Asking again for
    // a known name returns the same index and ignores `initial`; build_readers relies on this when
    // `leave` looks up rmutex a second time.
    for (size_t k = 0; k < w.semaphores.size(); k++)
        if (w.semaphores[k].name == name) return (int)k;
    // The number goes in twice: P and V move the first copy, while the second stays as the
    // starting value that cs and waits_for compare against. The -1 says that no thread has taken
    // the semaphore yet.
    w.semaphores.push_back({name, initial, initial, {}, -1});
    return (int)w.semaphores.size() - 1;
}

static int variable_named(world &w, const std::string &name) {
    // Names and values sit in two vectors that grow together, so one index serves both. A new
    // variable starts at 0.
    for (size_t k = 0; k < w.variable_names.size(); k++)
        if (w.variable_names[k] == name) return (int)k;
    w.variable_names.push_back(name);
    w.variables.push_back(0);
    return (int)w.variables.size() - 1;
}

// The text is built here from the semaphore's name, so the semaphore must already be in the world.
// Fields that a kind of statement doesn't use hold -1, or 0 for the value.
static statement P(int s, const world &w) {
    return {op::P, s, -1, 0, -1, "P(" + w.semaphores[s].name + ")"};
}
static statement V(int s, const world &w) {
    return {op::V, s, -1, 0, -1, "V(" + w.semaphores[s].name + ")"};
}
// Leaves the semaphore at -1. A test or a cs needs one, and build_philosophers and read_thread
// fill it in afterwards.
static statement plain(op what, const std::string &text, int philosopher = -1) {
    return {what, -1, -1, 0, philosopher, text};
}

// The statements of one round, `rounds` times over; false where the threads together
// would pass the bound on statements.
static bool add_rounds(world &w, const std::string &name, const std::vector<statement> &round,
                       long long rounds, size_t &total) {
    // `total` counts the statements of all threads so far, and this test keeps it at or below
    // max_statements, so the subtraction can't wrap. Testing before the copy means that a refused
    // thread takes no memory and isn't added.
    if (round.size() * (size_t)rounds > max_statements - total) return false;
    thread t;
    t.name = name;
    for (long long k = 0; k < rounds; k++) t.code.insert(t.code.end(), round.begin(), round.end());
    total += t.code.size();
    w.threads.push_back(t);
    return true;
}

// The builders return this text as a refusal; an empty string from them means that the threads
// were built.
static std::string too_long() {
    return formatted(_("the threads would run more than %zu statements"), max_statements);
}

// Adding one to x is split into three statements so that another thread can run between the load
// and the store. If a and b both load 0, both store 1 and one addition is gone. With the lock, P
// and V enclose all three.
static std::string build_counter(const problem_options &o, world &w) {
    int mutex = o.lock ? semaphore_named(w, "mutex", 1) : -1;
    std::vector<statement> round;
    if (o.lock) round.push_back(P(mutex, w));
    round.push_back(plain(op::load, "r = x"));
    round.push_back(plain(op::add, "r = r + 1"));
    round.push_back(plain(op::store, "x = r"));
    if (o.lock) round.push_back(V(mutex, w));
    size_t total = 0;
    for (long long k = 0; k < o.threads; k++)
        if (!add_rounds(w, std::string(1, (char)('a' + k)), round, o.rounds, total))
            return too_long();
    // The value x reaches when no addition is lost: 2 threads of 3 rounds give 6.
    w.expected = o.threads * o.rounds;
    return "";
}

static std::string build_buffer(const problem_options &o, world &w) {
    // `empty` counts the free slots and `full` the filled ones. A producer takes from the first
    // and gives to the second, and a consumer does the reverse, so each side wakes the other.
    int empty = semaphore_named(w, "empty", o.slots), full = semaphore_named(w, "full", 0);
    int mutex = o.no_mutex ? -1 : semaphore_named(w, "mutex", 1);
    w.slots.assign((size_t)o.slots, slot{});
    std::vector<statement> produce, consume;
    // With `swap` the producer takes the mutex before it knows that a slot is free. On a full
    // buffer it then sleeps on `empty` while holding the mutex; the consumer stops at P(mutex) and
    // never reaches the V(empty) that would wake it.
    if (o.swap && !o.no_mutex) produce.push_back(P(mutex, w));
    produce.push_back(P(empty, w));
    if (!o.swap && !o.no_mutex) produce.push_back(P(mutex, w));
    // Writing the slot and moving `in` are separate statements, so without the mutex a second
    // producer can write the same slot before `in` moves. The put in run_step notices this by the
    // slot's full flag.
    produce.push_back(plain(op::put, "buffer[in] = item"));
    produce.push_back(plain(op::advance_in, "in = (in + 1) % n"));
    if (!o.no_mutex) produce.push_back(V(mutex, w));
    produce.push_back(V(full, w));
    consume.push_back(P(full, w));
    if (!o.no_mutex) consume.push_back(P(mutex, w));
    consume.push_back(plain(op::take, "item = buffer[out]"));
    consume.push_back(plain(op::advance_out, "out = (out + 1) % n"));
    if (!o.no_mutex) consume.push_back(V(mutex, w));
    consume.push_back(V(empty, w));
    size_t total = 0;
    for (long long k = 0; k < o.producers; k++)
        if (!add_rounds(w, numbered("p", k), produce, o.items, total)) return too_long();
    // The items are shared among the consumers in turn: the first (total mod C) take one more.
    const long long items = o.producers * o.items;
    for (long long k = 0; k < o.consumers; k++) {
        // 5 items for 2 consumers give 2 + 1 and 2 + 0. The shares add up to the items made, so
        // there are as many P(full) as V(full). A consumer whose share is 0 gets no code, and
        // build marks it done from the start.
        long long share = items / o.consumers + (k < items % o.consumers);
        if (!add_rounds(w, numbered("c", k), consume, share, total)) return too_long();
    }
    return "";
}

// The change happens in one step of run_step, unlike the counter's load, add and store, so no
// other thread can come between reading and writing the variable.
static statement counted(op what, int variable, const world &w) {
    const std::string &name = w.variable_names[variable];
    return {what, -1, variable,
            0,    -1, name + " = " + name + (what == op::increment ? " + 1" : " - 1")};
}
// The comparison is made when the statement runs, not here, and it shares one step with the P or
// V. Where the variable differs, the statement completes without touching the semaphore.
static statement when_equal(op what, int variable, long long value, int s, const world &w) {
    return {what,
            s,
            variable,
            value,
            -1,
            "if (" + w.variable_names[variable] + " == " + std::to_string(value) + ") " +
                (what == op::P_if_equal ? "P(" : "V(") + w.semaphores[s].name + ")"};
}

// The textbook's three solutions: readers first (readcount, rmutex, wmutex), writers first
// (a second count and a semaphore through which readers must try), and the fair one, in
// which readers and writers pass one queue in the order they come.
static std::string build_readers(const problem_options &o, world &w) {
    std::vector<statement> reader, writer;
    const statement begin_read = plain(op::begin_read, "begin reading"),
                    end_read = plain(op::end_read, "end reading"),
                    begin_write = plain(op::begin_write, "begin writing"),
                    end_write = plain(op::end_write, "end writing");
    int readcount = variable_named(w, "readcount");
    // Every solution's reader leaves alike: the last one out lets the writers in.
    auto leave = [&](std::vector<statement> &code, int writers_lock) {
        // The decrement and the test must both lie under rmutex. With two readers leaving, both
        // could otherwise count down before either tests, both would see 0, and the writers' lock
        // would be given back twice.
        const int rmutex = semaphore_named(w, "rmutex", 1);
        code.insert(code.end(),
                    {P(rmutex, w), counted(op::decrement, readcount, w),
                     when_equal(op::V_if_equal, readcount, 0, writers_lock, w), V(rmutex, w)});
    };
    if (o.prefer == "readers") {
        int rmutex = semaphore_named(w, "rmutex", 1), wmutex = semaphore_named(w, "wmutex", 1);
        // The first reader takes wmutex for all of them, and does so while holding rmutex, so
        // readers that come during a write queue on rmutex behind it. While readers overlap,
        // readcount never returns to 0 and the writers go on waiting.
        reader = {P(rmutex, w),
                  counted(op::increment, readcount, w),
                  when_equal(op::P_if_equal, readcount, 1, wmutex, w),
                  V(rmutex, w),
                  begin_read,
                  end_read};
        leave(reader, wmutex);
        writer = {P(wmutex, w), begin_write, end_write, V(wmutex, w)};
    } else if (o.prefer == "writers") {
        int writecount = variable_named(w, "writecount");
        int rmutex = semaphore_named(w, "rmutex", 1), wmutex = semaphore_named(w, "wmutex", 1);
        int read_try = semaphore_named(w, "readtry", 1),
            resource = semaphore_named(w, "resource", 1);
        // A reader passes through readtry before it is counted and gives it back before reading. A
        // writer holding readtry therefore stops new readers, while those already inside can
        // finish.
        reader = {P(read_try, w),
                  P(rmutex, w),
                  counted(op::increment, readcount, w),
                  when_equal(op::P_if_equal, readcount, 1, resource, w),
                  V(rmutex, w),
                  V(read_try, w),
                  begin_read,
                  end_read};
        leave(reader, resource);
        // The first writer takes readtry and the last one returns it, so readers stay out as long
        // as any writer waits or writes. writecount has its own lock, wmutex, and `resource` still
        // admits the writers one at a time.
        writer = {P(wmutex, w),
                  counted(op::increment, writecount, w),
                  when_equal(op::P_if_equal, writecount, 1, read_try, w),
                  V(wmutex, w),
                  P(resource, w),
                  begin_write,
                  end_write,
                  V(resource, w),
                  P(wmutex, w),
                  counted(op::decrement, writecount, w),
                  when_equal(op::V_if_equal, writecount, 0, read_try, w),
                  V(wmutex, w)};
    } else {
        int queue = semaphore_named(w, "queue", 1), rmutex = semaphore_named(w, "rmutex", 1);
        int resource = semaphore_named(w, "resource", 1);
        // The reader keeps `queue` until it is counted and the readers hold `resource`. It then
        // lets go before reading, so the next reader in line can join it.
        reader = {P(queue, w),
                  P(rmutex, w),
                  counted(op::increment, readcount, w),
                  when_equal(op::P_if_equal, readcount, 1, resource, w),
                  V(queue, w),
                  V(rmutex, w),
                  begin_read,
                  end_read};
        leave(reader, resource);
        // The writer waits for `resource` while still holding `queue`, so whoever comes later
        // lines up behind it and can't overtake. It gives `queue` back before writing, since
        // `resource` alone keeps the others out by then.
        writer = {P(queue, w), P(resource, w), V(queue, w), begin_write, end_write, V(resource, w)};
    }
    size_t total = 0;
    for (long long k = 0; k < o.readers; k++)
        if (!add_rounds(w, numbered("r", k), reader, o.rounds, total)) return too_long();
    for (long long k = 0; k < o.writers; k++)
        if (!add_rounds(w, numbered("w", k), writer, o.rounds, total)) return too_long();
    return "";
}

static std::string build_philosophers(const problem_options &o, world &w) {
    const int n = (int)o.philosophers;
    // Only one of the two vectors is filled, depending on the strategy: "both" uses a semaphore
    // per seat, the others one per fork.
    std::vector<int> fork(n), seat_semaphore(n);
    // One place fewer than there are philosophers: with 5, at most 4 reach for forks at once, so
    // the forks can't all be held by philosophers who each wait for a second one.
    int room = o.strategy == "room" ? semaphore_named(w, "room", n - 1) : -1;
    int mutex = o.strategy == "both" ? semaphore_named(w, "mutex", 1) : -1;
    for (int i = 0; i < n; i++) {
        // A seat's semaphore starts at 0, so its philosopher waits there until a test has granted
        // both forks. A fork starts at 1, free to be taken once.
        if (o.strategy == "both")
            seat_semaphore[i] = semaphore_named(w, numbered("s", i), 0);
        else
            fork[i] = semaphore_named(w, numbered("fork", i), 1);
    }
    // Needed under every strategy, even where no statement changes a state: the eat step takes the
    // number of philosophers from the size of this vector.
    w.states.assign((size_t)n, philosopher_state::thinking);
    size_t total = 0;
    for (int i = 0; i < n; i++) {
        const int left = i, right = (i + 1) % n;
        const std::string me = std::to_string(i);
        std::vector<statement> round = {plain(op::work, "think")};
        if (o.strategy == "both") {
            const int before = (i + n - 1) % n, after = (i + 1) % n;
            // The philosopher tests itself under the mutex but waits on its own semaphore only
            // after giving the mutex back; waiting with it would keep the neighbours from ever
            // running the test that wakes it. After eating it tests both neighbours, who may have
            // been waiting for its forks.
            round.insert(round.end(),
                         {P(mutex, w), plain(op::set_hungry, "state[" + me + "] = HUNGRY", i),
                          plain(op::test, "test(" + me + ")", i), V(mutex, w),
                          P(seat_semaphore[i], w), plain(op::eat, "eat", i), P(mutex, w),
                          plain(op::set_thinking, "state[" + me + "] = THINKING", i),
                          plain(op::test, numbered("test(", before) + ")", before),
                          plain(op::test, numbered("test(", after) + ")", after), V(mutex, w)});
            // Each test signals the philosopher it names, not the one that runs it: among 5,
            // philosopher 0 runs test(4), which must give s4.
            for (statement &s : round)
                if (s.what == op::test) s.semaphore = seat_semaphore[s.philosopher];
        } else {
            int first = left, second = right;
            // Everyone then takes the lower-numbered fork first. Of 5, only philosopher 4 changes,
            // from forks 4, 0 to 0, 4. As each waits only for a higher fork than those it holds,
            // no circle of waits can close.
            if (o.strategy == "ordered" && first > second) std::swap(first, second);
            if (room >= 0) round.push_back(P(room, w));
            round.insert(round.end(),
                         {P(fork[first], w), P(fork[second], w), plain(op::eat, "eat", i),
                          V(fork[first], w), V(fork[second], w)});
            if (room >= 0) round.push_back(V(room, w));
        }
        if (!add_rounds(w, "p" + me, round, o.rounds, total)) return too_long();
        // Threads are added in seat order, so a thread's index equals its philosopher's number.
        // The eat and test steps rely on that when they index w.threads by philosopher.
        w.threads.back().seat = i;
    }
    return "";
}

// ---- A class's own script ----

static bool is_name(const std::string &text) {
    // The casts matter because isalpha and isalnum are undefined for negative values, which a
    // plain char may hold. The rule also keeps the separators of the script's syntax out of names.
    if (text.empty() || text.size() > 32 || !(isalpha((unsigned char)text[0]) || text[0] == '_'))
        return false;
    for (char c : text)
        if (!isalnum((unsigned char)c) && c != '_') return false;
    return true;
}

// --sems 'mutex=1,full=0'.
static std::string read_semaphores(const std::string &list, world &w) {
    if (list.empty()) return _("--sems names no semaphore");
    size_t number = 0;
    // The end of the list counts as a last comma and the loop also runs at start == size, so a
    // trailing comma yields an empty item, which is refused below and not passed over.
    for (size_t start = 0; start <= list.size();) {
        size_t comma = std::min(list.find(',', start), list.size());
        std::string item = list.substr(start, comma - start);
        number++;
        size_t equals = item.find('=');
        std::string name = item.substr(0, equals);
        long long value = 0;
        // Only digits, and at most 7 of them, get through, so stoll can't throw. The largest value
        // allowed, 1000000, has exactly 7; 9999999 passes here and is stopped by the range test.
        bool numeric = equals != std::string::npos && equals + 1 < item.size() &&
                       item.size() - equals - 1 <= 7 &&
                       item.find_first_not_of("0123456789", equals + 1) == std::string::npos;
        if (numeric) value = std::stoll(item.substr(equals + 1));
        if (!is_name(name) || !numeric || value > 1000000)
            return formatted(_("semaphore %zu '%s': write NAME=VALUE, VALUE 0 to 1000000"), number,
                             shown_cut(item, 40).c_str());
        // A repeated name must be caught before semaphore_named is called, which would quietly
        // return the first one and drop the new value.
        for (const semaphore &s : w.semaphores)
            if (s.name == name)
                return formatted(_("semaphore %zu '%s': %s is named twice"), number,
                                 shown_cut(item, 40).c_str(), name.c_str());
        semaphore_named(w, name, value);
        start = comma + 1;
    }
    return "";
}

// One thread of --threads: NAME:ITEM,ITEM...[*K].
static std::string read_thread(const std::string &text, size_t number, world &w, size_t &total) {
    size_t colon = text.find(':');
    std::string name = text.substr(0, std::min(colon, text.size()));
    if (colon == std::string::npos || !is_name(name))
        return formatted(_("thread %zu '%s': write NAME:STATEMENT,STATEMENT..."), number,
                         shown_cut(text, 40).c_str());
    for (const thread &t : w.threads)
        if (t.name == name)
            return formatted(_("thread %zu: %s is named twice"), number, name.c_str());
    std::string list = text.substr(colon + 1);
    long long times = 1;
    size_t star = list.rfind('*');
    if (star != std::string::npos) {
        // The tests below run from left to right: the count is known to be 1 to 7 digits before
        // stoll reads it into `times`. Without a star the statements run once.
        std::string count = list.substr(star + 1);
        if (count.empty() || count.size() > 7 ||
            count.find_first_not_of("0123456789") != std::string::npos ||
            (times = std::stoll(count)) < 1 || times > max_rounds)
            return formatted(_("thread %s: '*%s': repeat 1 to %lld times"), name.c_str(),
                             shown_cut(count, 20).c_str(), max_rounds);
        list.erase(star);
    }
    std::vector<statement> round;
    std::vector<int> open; // the semaphores of its P without a V yet, innermost last
    size_t position = 0;
    for (size_t start = 0; start <= list.size();) {
        size_t comma = std::min(list.find(',', start), list.size());
        std::string item = list.substr(start, comma - start);
        position++;
        auto refuse = [&](const std::string &why) {
            return formatted(_("thread %s, statement %zu '%s': %s"), name.c_str(), position,
                             shown_cut(item, 40).c_str(), why.c_str());
        };
        if (item == "cs") {
            if (open.empty()) return refuse(_("a cs needs a P of its thread before it"));
            // The section belongs to the innermost P still open: after P(a),P(b) a cs is checked
            // against b, and once V(b) has come, the next one against a.
            statement s = plain(op::cs, "cs");
            s.semaphore = open.back();
            round.push_back(s);
        } else if (item == "work") {
            round.push_back(plain(op::work, "work"));
        } else if (item.size() > 3 && (item[0] == 'P' || item[0] == 'V') && item[1] == '(' &&
                   item.back() == ')') {
            // For "P(mutex)", 8 characters long, this takes the 5 from position 2. The size test
            // above guarantees a name of at least one character.
            std::string target = item.substr(2, item.size() - 3);
            // Searched by hand because semaphore_named would create a misspelt semaphore where the
            // user should get a refusal.
            int s = -1;
            for (size_t k = 0; k < w.semaphores.size(); k++)
                if (w.semaphores[k].name == target) s = (int)k;
            if (s < 0)
                return refuse(formatted(_("no semaphore %s"), shown_cut(target, 32).c_str()));
            if (item[0] == 'P') {
                round.push_back(P(s, w));
                open.push_back(s);
            } else {
                round.push_back(V(s, w));
                // Closes the latest open P of this semaphore: with a, b, a open, V(a) leaves a, b.
                // std::next(last).base() is the forward iterator to the element that `last` points
                // to, which erase needs. A V with no P before it is allowed, as a signal to
                // another thread, and removes nothing.
                auto last = std::find(open.rbegin(), open.rend(), s);
                if (last != open.rend()) open.erase(std::next(last).base());
            }
        } else {
            return refuse(_("a statement is P(S), V(S), cs or work"));
        }
        start = comma + 1;
    }
    if (!add_rounds(w, name, round, times, total)) return too_long();
    return "";
}

static std::string build_script(const problem_options &o, world &w) {
    // The semaphores come first, since every P and V of the threads is looked up by name among
    // them.
    std::string refusal = read_semaphores(o.sems, w);
    if (!refusal.empty()) return refusal;
    if (o.script.empty()) return _("--threads names no thread");
    size_t total = 0, number = 0;
    for (size_t start = 0; start <= o.script.size();) {
        size_t semicolon = std::min(o.script.find(';', start), o.script.size());
        if (++number > max_threads) return formatted(_("more than %zu threads"), max_threads);
        refusal = read_thread(o.script.substr(start, semicolon - start), number, w, total);
        if (!refusal.empty()) return refusal;
        start = semicolon + 1;
    }
    return "";
}

// Starts from an empty world, so nothing of an earlier run remains. After a refusal the world may
// be partly filled, so the caller must look at the returned text before using it.
std::string build(const problem_options &o, world &w) {
    w = world{};
    w.kind = o.kind;
    std::string refusal;
    switch (o.kind) {
    case problem::counter:
        refusal = build_counter(o, w);
        break;
    case problem::buffer:
        refusal = build_buffer(o, w);
        break;
    case problem::readers:
        refusal = build_readers(o, w);
        break;
    case problem::philosophers:
        refusal = build_philosophers(o, w);
        break;
    case problem::script:
        refusal = build_script(o, w);
        break;
    }
    // This has to follow the builders, because `holding` needs an entry for each semaphore and
    // only now are they all known. A thread without code is done at once; otherwise it would be
    // offered as runnable and run_step would read past its code.
    for (thread &t : w.threads) {
        t.holding.assign(w.semaphores.size(), 0);
        t.done = t.code.empty();
    }
    return refusal;
}

// ---- One step ----

// The thread's current statement is complete: it moves on, and is done after its last.
static void complete(world &w, int t) {
    // Called for the running thread by run_step, and by give for a thread whose waiting P has just
    // been granted.
    thread &me = w.threads[t];
    me.next++;
    if (me.next == me.code.size()) me.done = true;
}

// A P that can go on: the semaphore is the thread's.
static void taken(world &w, int t, int s) {
    // last_taker stays set after a V, so on its own it doesn't prove that the thread still holds
    // the semaphore; waits_for checks `holding` too.
    w.semaphores[s].last_taker = t;
    w.threads[t].holding[s]++;
}

// P(S): value - 1; below 0 the thread waits at the tail of the queue.
static bool take_or_wait(world &w, int t, int s, step_outcome &out) {
    semaphore &sem = w.semaphores[s];
    // A negative value counts the waiting threads. From 1, the first P gives 0 and goes on, the
    // second gives -1 and waits. Returning false makes run_step leave the thread at this P, which
    // is completed later by the V that wakes it.
    if (--sem.value < 0) {
        sem.queue.push_back(t);
        w.threads[t].blocked = true;
        w.threads[t].waiting_on = s;
        out.event = formatted(_("blocked on %s"), sem.name.c_str());
        return false;
    }
    taken(w, t, s);
    return true;
}

// V(S): value + 1; at 0 or below the head of the queue is woken, its P complete.
static void give(world &w, int t, int s, step_outcome &out) {
    semaphore &sem = w.semaphores[s];
    // The count drops only if the thread has taken this semaphore. A producer's V(full) has no P
    // to match, and a test passes t = -1 because it gives on no thread's behalf.
    if (t >= 0 && w.threads[t].holding[s] > 0) w.threads[t].holding[s]--;
    if (++sem.value > 0 || sem.queue.empty()) return;
    int woken = sem.queue.front();
    sem.queue.pop_front();
    thread &other = w.threads[woken];
    other.blocked = false;
    other.waiting_on = -1;
    // The semaphore goes straight to the woken thread and its P is completed here. Were it to run
    // the P again, the value would fall a second time, and another thread could slip in before it.
    taken(w, woken, s);
    complete(w, woken);
    out.event = formatted(_("woke %s"), other.name.c_str());
}

static void broke(step_outcome &out, const std::string &rule, const std::string &what) {
    // Only the first breach of a step is kept: a philosopher who eats between two eating
    // neighbours is reported beside the left one.
    if (!out.broken.empty()) return;
    out.rule = rule;
    out.broken = what;
}

static std::string item_name(const world &w, const slot &s) {
    return w.threads[s.producer].name + "#" + std::to_string(s.number);
}

// Thread `t` must be neither done nor blocked, since its next statement is read without a check. A
// P that blocks counts as a step, and isn't counted again when a V completes it.
step_outcome run_step(world &w, int t) {
    step_outcome out;
    thread &me = w.threads[t];
    const statement &st = me.code[me.next];
    me.steps++;
    if (st.what != op::eat) me.eating = false; // a philosopher eats until its next statement
    bool goes_on = true;
    switch (st.what) {
    case op::P:
        goes_on = take_or_wait(w, t, st.semaphore, out);
        break;
    case op::V:
        give(w, t, st.semaphore, out);
        break;
    case op::P_if_equal:
        if (w.variables[st.variable] == st.value) goes_on = take_or_wait(w, t, st.semaphore, out);
        break;
    case op::V_if_equal:
        if (w.variables[st.variable] == st.value) give(w, t, st.semaphore, out);
        break;
    case op::increment:
        w.variables[st.variable]++;
        break;
    case op::decrement:
        w.variables[st.variable]--;
        break;
    case op::work:
        break;
    case op::cs: {
        // Counts the threads that hold the semaphore, each once however often it took it. Up to
        // the starting value may be inside, and one where that is 0. A stray V can raise a
        // semaphore of 1 to 2; two threads then pass their P, and 2 > 1 breaks the rule.
        int inside = 0;
        for (const thread &other : w.threads) inside += other.holding[st.semaphore] > 0;
        const semaphore &sem = w.semaphores[st.semaphore];
        if (inside > std::max(1LL, sem.initial))
            broke(out, N_("critical section"),
                  formatted(_("%d threads inside the critical section of %s"), inside,
                            sem.name.c_str()));
        break;
    }
    case op::load:
        me.r = w.x;
        me.read_version = w.x_version;
        break;
    case op::add:
        me.r++;
        break;
    case op::store:
        // Versions are compared, not values. If a and b load x at the same version and a stores
        // first, the version moves on and b's store is found to rest on an old x. The store is
        // still carried out, so x shows the loss.
        if (me.read_version != w.x_version) {
            broke(out, N_("lost update"), _("lost an update: x was written after this r = x"));
            out.event = _("lost an update");
        }
        w.x = me.r;
        w.x_version++;
        break;
    case op::put: {
        slot &s = w.slots[(size_t)w.in];
        // The message names the lost item, so it must be made before the slot is overwritten
        // below.
        if (s.full) {
            w.overwritten++;
            broke(out, N_("slot written twice"),
                  formatted(_("slot %lld written twice before it was read (%s lost)"), w.in,
                            item_name(w, s).c_str()));
        }
        s = {true, t, ++me.made};
        out.event = formatted(_("wrote slot %lld"), w.in);
        break;
    }
    case op::advance_in:
        w.in = (w.in + 1) % (long long)w.slots.size();
        break;
    case op::take: {
        slot &s = w.slots[(size_t)w.out];
        // Without the mutex two consumers can read the same slot before `out` moves; the second
        // finds it empty. Such a read doesn't raise `taken`.
        if (!s.full) {
            broke(out, N_("slot read empty"), formatted(_("slot %lld read empty"), w.out));
            out.event = formatted(_("read slot %lld: empty"), w.out);
        } else {
            // Only the flag is cleared. The slot keeps its producer and number, which item_name
            // still reads for the event.
            s.full = false;
            w.taken++;
            out.event = formatted(_("read slot %lld (%s)"), w.out, item_name(w, s).c_str());
        }
        break;
    }
    case op::advance_out:
        w.out = (w.out + 1) % (long long)w.slots.size();
        break;
    case op::begin_read:
        if (w.writers_inside > 0)
            broke(out, N_("writer not alone"),
                  formatted(_("%s reads while a writer writes"), me.name.c_str()));
        w.readers_inside++;
        break;
    case op::end_read:
        w.readers_inside--;
        break;
    case op::begin_write:
        // The count rises even when the rule is broken, so that the end_write that follows brings
        // it back evenly.
        if (w.readers_inside + w.writers_inside > 0)
            broke(out, N_("writer not alone"),
                  formatted(_("%s writes while another is inside"), me.name.c_str()));
        w.writers_inside++;
        break;
    case op::end_write:
        w.writers_inside--;
        break;
    case op::eat: {
        const int n = (int)w.states.size(), left = (st.philosopher + n - 1) % n,
                  right = (st.philosopher + 1) % n;
        // Looks at the threads' `eating` flags, which hold until a philosopher's next statement,
        // and not at w.states, which only the "both" strategy changes. The check thus works for
        // every strategy.
        for (int other : {left, right})
            if (w.threads[other].eating)
                broke(out, N_("neighbours eating"),
                      formatted(_("%s eats beside %s"), me.name.c_str(),
                                w.threads[other].name.c_str()));
        me.eating = true;
        out.event = _("ate");
        break;
    }
    case op::set_hungry:
        w.states[st.philosopher] = philosopher_state::hungry;
        break;
    case op::set_thinking:
        w.states[st.philosopher] = philosopher_state::thinking;
        break;
    case op::test: {
        // `k` is the philosopher being tested, who may be another than the one running. If k
        // already sleeps on its semaphore, the give wakes it; if k tests itself, the semaphore
        // rises to 1 and its coming P goes through.
        const int n = (int)w.states.size(), k = st.philosopher;
        if (w.states[k] == philosopher_state::hungry &&
            w.states[(k + n - 1) % n] != philosopher_state::eating &&
            w.states[(k + 1) % n] != philosopher_state::eating) {
            w.states[k] = philosopher_state::eating;
            give(w, -1, st.semaphore, out);
            // A give that woke someone has already written its event, which is kept.
            if (out.event.empty())
                out.event = formatted(_("%s may eat"), w.threads[k].name.c_str());
        }
        break;
    }
    }
    if (goes_on) complete(w, t);
    // Adds one step of waiting to every thread blocked at this point: one that has just blocked is
    // counted, one that was just woken is not.
    for (thread &other : w.threads) other.waited += other.blocked;
    return out;
}

// ---- Who runs ----

void runnable(const world &w, std::vector<int> &ready) {
    // The indices come out in rising order. The seeded chooser picks by position in this list, so
    // the order must stay fixed for a seed to give the same run again.
    ready.clear();
    for (size_t k = 0; k < w.threads.size(); k++)
        if (!w.threads[k].blocked && !w.threads[k].done) ready.push_back((int)k);
}

// If runnable finds nobody while this is false, every unfinished thread is blocked and no step can
// free one.
bool all_done(const world &w) {
    for (const thread &t : w.threads)
        if (!t.done) return false;
    return true;
}

static int thread_named(const world &w, const std::string &name) {
    // A number is taken as a thread's index. At most 3 digits are accepted, so the conversions
    // can't throw; no script thread's name can clash, as is_name forbids a leading digit.
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
        return name.size() <= 3 && std::stoul(name) < w.threads.size() ? std::stoi(name) : -1;
    for (size_t k = 0; k < w.threads.size(); k++)
        if (w.threads[k].name == name) return (int)k;
    return -1;
}

int choose(const world &w, chooser &c, const std::vector<int> &ready, std::string &refusal) {
    switch (c.how) {
    case chooser::seed:
        // `ready` must not be empty here, or the remainder would be a division by zero.
        return ready[next_random(c.state) % ready.size()];
    case chooser::list: {
        // A list that has run out gives -1 with no refusal, while a bad entry gives -1 with a
        // text, so the caller can tell the end from an error. `refusal` must be empty on entry,
        // because its emptiness decides the result below.
        if (c.at == c.order.size()) return -1;
        const std::string &item = c.order[c.at++];
        int t = thread_named(w, item);
        if (t < 0)
            refusal = formatted(_("step %zu of the interleaving: no thread '%s'"), c.at,
                                shown_cut(item, 32).c_str());
        else if (w.threads[t].done || w.threads[t].blocked)
            refusal = formatted(w.threads[t].done ? _("step %zu of the interleaving: %s is done")
                                                  : _("step %zu of the interleaving: %s waits"),
                                c.at, w.threads[t].name.c_str());
        return refusal.empty() ? t : -1;
    }
    case chooser::turns: {
        const int count = (int)w.threads.size();
        // The current thread keeps its turn until it has used its quantum, and loses the rest as
        // soon as it blocks or ends.
        bool may_go_on = c.current >= 0 && c.used < c.quantum && !w.threads[c.current].done &&
                         !w.threads[c.current].blocked;
        if (!may_go_on) {
            // The search starts after the current thread and comes to it last: with 3 threads and
            // 1 current it tries 2, 0, 1, so a thread that alone can run goes on. At the very
            // start, count - 1 makes thread 0 the first tried. At least one thread must be
            // runnable.
            int from = c.current < 0 ? count - 1 : c.current;
            for (int k = 1; k <= count; k++) {
                int t = (from + k) % count;
                if (!w.threads[t].done && !w.threads[t].blocked) {
                    c.current = t;
                    break;
                }
            }
            c.used = 0;
        }
        c.used++;
        return c.current;
    }
    }
    return -1;
}

// ---- What the trace shows ----

// The thread that a waiting thread waits for, where it waits on a semaphore of 1 used as a
// lock: the thread whose P took it last, if that one has not given it back.
static int waits_for(const world &w, int t) {
    if (!w.threads[t].blocked) return -1;
    const int s = w.threads[t].waiting_on;
    const int holder = w.semaphores[s].last_taker;
    // Only a semaphore that began at 1 is read as a lock. A thread waiting on one that it took
    // last itself gives -1, so it makes no cycle of one.
    if (w.semaphores[s].initial != 1 || holder < 0 || holder == t) return -1;
    return w.threads[holder].holding[s] > 0 ? holder : -1;
}

std::vector<std::string> waits(const world &w) {
    std::vector<std::string> lines;
    for (size_t t = 0; t < w.threads.size(); t++) {
        if (!w.threads[t].blocked) continue;
        const char *name = w.threads[t].name.c_str();
        const semaphore &s = w.semaphores[w.threads[t].waiting_on];
        const int holder = waits_for(w, (int)t);
        // A holder is named only where waits_for can tell one; on a counting semaphore the line
        // says just what is awaited.
        if (holder >= 0)
            lines.push_back(formatted(_("%s waits on %s, taken last by %s"), name, s.name.c_str(),
                                      w.threads[holder].name.c_str()));
        else
            lines.push_back(formatted(_("%s waits on %s"), name, s.name.c_str()));
    }
    return lines;
}

std::string wait_cycle(const world &w) {
    const int count = (int)w.threads.size();
    for (int start = 0; start < count; start++) {
        std::vector<int> path;
        // Each thread waits for at most one other, so from any start there is a single chain,
        // which ends at -1 or meets itself within count + 1 steps. Threads that only lead into the
        // loop are left out: from p0 → p1 → p2 → p1 the text is "p1 → p2 → p1".
        for (int t = start; t >= 0 && (int)path.size() <= count; t = waits_for(w, t)) {
            auto seen = std::find(path.begin(), path.end(), t);
            if (seen != path.end()) {
                std::string text;
                for (auto k = seen; k != path.end(); ++k) text += w.threads[*k].name + " → ";
                return text + w.threads[t].name;
            }
            path.push_back(t);
        }
    }
    return "";
}

std::string semaphore_text(const world &w, const semaphore &s) {
    std::string text = std::to_string(s.value);
    if (s.queue.empty()) return text;
    text += " [";
    // The names follow the queue from its head, so the first is the next to be woken: "-2 [b c]"
    // has two waiting and b goes first.
    for (size_t k = 0; k < s.queue.size(); k++)
        text.append(k ? " " : "").append(w.threads[s.queue[k]].name);
    return text + "]";
}

std::string state_of(const world &w) {
    std::string text;
    switch (w.kind) {
    case problem::counter:
        text = numbered("x = ", w.x);
        for (const thread &t : w.threads) text += ", " + t.name + ".r = " + std::to_string(t.r);
        break;
    case problem::buffer:
        text = "[";
        // An empty slot shows as "-": two slots with the first filled might read "[p0#1 -] in 1
        // out 0".
        for (size_t k = 0; k < w.slots.size(); k++)
            text.append(k ? " " : "").append(w.slots[k].full ? item_name(w, w.slots[k]) : "-");
        text += numbered("] in ", w.in) + numbered(" out ", w.out);
        break;
    case problem::readers:
        for (size_t k = 0; k < w.variables.size(); k++)
            text.append(k ? ", " : "")
                .append(w.variable_names[k])
                .append(" = ")
                .append(std::to_string(w.variables[k]));
        text += formatted(_("; reading %d, writing %d"), w.readers_inside, w.writers_inside);
        break;
    case problem::philosophers: {
        std::string eating;
        for (const thread &t : w.threads)
            if (t.eating) eating.append(eating.empty() ? "" : " ").append(t.name);
        text = formatted(_("eating: %s"), eating.empty() ? "-" : eating.c_str());
        break;
    }
    case problem::script:
        break;
    }
    return text;
}

} // namespace synchronisation
