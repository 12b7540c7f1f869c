// Real threads on this machine's cores: a shared counter guarded six ways (or not at all),
// and the bounded buffer on a mutex and condition variables in the textbook's versions,
// the broken ones with them, each fault counted from the run itself.
//   thread_races counter|buffer|philosophers|contention [OPTIONS]
#include "../common/errors.h"
#include "../common/language.h"
#include "../common/options.h"
#include "../common/quote.h"
#include "../common/start.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <getopt.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <string>
#include <sys/resource.h>
#include <vector>

// Runs the experiment named on the command line once per chosen variant and prints a table or CSV.
// Control passes from the option reader to one driver per experiment, which calls a run function
// for each variant and prints the result struct it returns. A run function builds new shared state
// on its own stack, hands a body to the thread starter and reads the results only after the joins,
// so it needs no lock for them. The buffer and philosopher runs add one thread that watches for
// progress and ends a run that has stopped; the contention run adds a timer. A thread that cannot
// be made ends the process with status 1.
const char program[] = "thread_races";

// The array needs a literal as its initialiser, so the text goes through _() only where the option
// reader uses it. The defaults and ranges told here are written again in the options struct and in
// read_options, and have to be changed together.
static const char usage_text[] =
    N_("usage: thread_races counter|buffer|philosophers|contention [OPTIONS]\n"
       "Real threads on this machine's CPUs. counter: T threads each add 1 to one\n"
       "counter K times, guarded one way after another; the updates lost, the time per\n"
       "increment and the context switches. buffer: producers and consumers on a bounded\n"
       "buffer, in the textbook's versions; every item carries its producer and number,\n"
       "and is counted when it is taken. philosophers: threads, and mutexes as forks, in\n"
       "four strategies; a deadlock named with its cycle. contention: one lock taken by\n"
       "more and more threads: where spinning wins and where it loses.\n"
       "  -T, --threads T      counter: threads, 1 to 64 (default: the CPUs it may use);\n"
       "                       contention: the most (default: twice the CPUs)\n"
       "  -k, --increments K   counter: each thread's increments (default 1000000)\n"
       "  -w, --ways LIST      counter: none, atomic, mutex, spin, ticket, local\n"
       "                       (default all): a plain load and store, fetch_add, a\n"
       "                       pthread mutex, a test-and-set lock, a ticket lock, a\n"
       "                       counter per thread\n"
       "      --runs N         counter: N runs of each way, and the spread of the loss\n"
       "      --producers N    buffer: producers (default 2), --consumers N (default 2)\n"
       "      --consumers N\n"
       "      --items K        buffer: the items each producer makes (default 100000)\n"
       "  -n N                 buffer: its slots (default 4); philosophers: how many,\n"
       "                       2 to 64 (default 5)\n"
       "  -v, --versions LIST  buffer: while, if, one-cv, sem (default all)\n"
       "      --strategy LIST  philosophers: naive, ordered, room, both (default all)\n"
       "      --meals M        philosophers: each one's meals (default 1000)\n"
       "      --think US       philosophers: microseconds of thinking (default 10)\n"
       "      --eat US         philosophers: microseconds of eating (default 10)\n"
       "      --stall MS       buffer, philosophers: no progress for MS ms is a stall\n"
       "                       (default 500)\n"
       "      --cs NS          contention: the critical section's work in ns (default\n"
       "                       100)\n"
       "      --seconds S      contention: the time of each point (default 0.2)\n"
       "      --csv            only CSV: a row per way, version, strategy or point\n"
       "  -h, --help           this help\n"
       "      --version        the kit's version\n");

namespace {

// Sizes the per-thread array in shared_counter, so no counter run may have more threads than this.
// Producers and consumers may each be half of it.
const int max_threads = 64;

// A waiter's turn of a spin: a pause, and after some, the CPU given up, so that a holder
// that was preempted (one CPU, more threads than CPUs) runs again soon.
void spin_wait(int &spins) {
    // The caller starts the count at zero for each acquisition: turns 1 to 63 pause, turn 64
    // yields, and so does every 64th after it.
    if (++spins % 64 == 0)
        sched_yield();
    else
        __builtin_ia32_pause();
}

// The monotonic clock does not jump when the wall clock is set, so the difference of two readings
// is a duration. One reading alone means nothing.
long long now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Where this process may run: sched_getaffinity's count (taskset -c 0 makes it 1).
int usable_cpus() {
    cpu_set_t set;
    // A mask that cannot be read counts as one CPU, and the max below keeps the result at 1 or
    // more, because callers use it as a number of threads.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

// pthread_create for `count` threads running `body(k)`; false, with the reason said, where
// one cannot be made: `abandon()` then tells the threads made to give up, and they are
// joined.
template <class Body, class Abandon> bool run_threads(int count, Body body, Abandon abandon) {
    struct start {
        Body *body;
        int index;
    };
    std::vector<pthread_t> made(count);
    // Each thread gets a pointer to its own element. Both vectors have their full size before the
    // first thread is made and never grow, so the pointers hold, and the joins below keep `starts`
    // and `body` alive until the last thread has ended.
    std::vector<start> starts(count);
    int running = 0, error = 0;
    for (; running < count; running++) {
        starts[running] = {&body, running};
        // pthread_create returns its error instead of setting errno, so the value is kept for the
        // message after the joins. The lambda captures nothing, which lets it convert to the plain
        // function pointer wanted here; what it needs arrives through `s`.
        error = pthread_create(
            &made[running], nullptr,
            [](void *s) -> void * {
                start *me = (start *)s;
                (*me->body)(me->index);
                return nullptr;
            },
            &starts[running]);
        if (error) break;
    }
    // This must come before the joins: threads waiting for a full set would otherwise never
    // return. Only the first `running` entries were made, so a failure at index 3 leaves 0, 1 and
    // 2 to join.
    if (error) abandon();
    for (int k = 0; k < running; k++) pthread_join(made[k], nullptr);
    if (error) fprintf(stderr, _("%s: cannot make a thread: %s\n"), program, reason(error));
    return error == 0;
}

// ---- counter ----

enum way { none, atomic_add, mutex_lock, spin_lock, ticket_lock, local_count, way_count };
// Indexed by the enum's values, so the order must match it. These are also the words that --ways
// accepts and the CSV prints.
const char *way_names[way_count] = {"none", "atomic", "mutex", "spin", "ticket", "local"};

// The alignment also rounds the size up to 64 bytes, so neighbours in an array never share a
// 64-byte cache line and one thread's writes do not slow another's.
struct alignas(64) padded {
    long long value = 0;
};

// expected - final is the number of lost updates. The two switch counts are sums over all the
// threads of the run.
struct counter_run {
    long long final = 0, expected = 0;
    double ns_per_increment = 0;
    long long voluntary = 0, involuntary = 0;
};

// Every way's shared state, one run's.
struct shared_counter {
    volatile long long plain = 0; // none: a load and a store, the race
    std::atomic<long long> counted{0};
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::atomic_flag flag = ATOMIC_FLAG_INIT;
    std::atomic<long long> next_ticket{0}, now_serving{0};
    // Written under the mutex, the flag or the ticket lock, whichever the run uses; a run uses one
    // way only, so they never guard it together. It can be a plain integer because each lock
    // orders the accesses of successive holders.
    long long guarded = 0;
    padded own[max_threads];
    std::atomic<int> ready{0};
    std::atomic<bool> abandoned{false}; // a thread could not be made
    std::atomic<long long> voluntary{0}, involuntary{0};
};

// The race, as the program means it: a load and a store apart, no lock, no atomic (the
// thread sanitizer reports it, and nothing else of this program).
__attribute__((noinline)) void add_unguarded(volatile long long &x) {
    // volatile demands a real load and a real store in each call, so the loop cannot be folded
    // into one addition. If two threads both load 41, both store 42, and one of the two increments
    // is gone.
    x = x + 1;
}

// Runs one way once, with all its state new, so nothing carries over from an earlier run. It
// returns only if every thread was made.
counter_run run_counter(way w, int threads, long long increments) {
    shared_counter s;
    long long started = 0;
    bool made = run_threads(
        threads,
        [&](int me) {
            // Every thread starts together, so that they overlap from the first increment.
            s.ready.fetch_add(1);
            while (s.ready.load() < threads && !s.abandoned) sched_yield();
            if (s.abandoned) return;
            // Only thread 0 writes this, and its join orders the write before the reading below.
            // Coming after the wait for the others, it leaves the making of the threads out of the
            // measured time.
            if (me == 0) started = now_ns();
            for (long long k = 0; k < increments; k++) switch (w) {
                case none:
                    add_unguarded(s.plain);
                    break;
                case atomic_add:
                    // Relaxed order is enough: the addition is indivisible in any order, no other
                    // data is published through it, and the total is read after the joins.
                    s.counted.fetch_add(1, std::memory_order_relaxed);
                    break;
                case mutex_lock:
                    pthread_mutex_lock(&s.mutex);
                    s.guarded++;
                    pthread_mutex_unlock(&s.mutex);
                    break;
                case spin_lock: {
                    int spins = 0;
                    while (s.flag.test_and_set(std::memory_order_acquire)) spin_wait(spins);
                }
                    s.guarded++;
                    // The release pairs with the acquire of the next test_and_set that succeeds,
                    // so the next holder sees this one's guarded++.
                    s.flag.clear(std::memory_order_release);
                    break;
                case ticket_lock: {
                    // Taking a number only has to be indivisible; the ordering comes from
                    // now_serving. With now_serving at 3, a thread that draws 5 enters after the
                    // holders of 3 and 4 have left, so the lock is granted in the order of asking.
                    long long mine = s.next_ticket.fetch_add(1, std::memory_order_relaxed);
                    int spins = 0;
                    while (s.now_serving.load(std::memory_order_acquire) != mine) spin_wait(spins);
                    s.guarded++;
                    // Only the holder writes now_serving, so a store does instead of a
                    // read-modify-write. The release hands its writes to the thread that loads
                    // mine + 1.
                    s.now_serving.store(mine + 1, std::memory_order_release);
                    break;
                }
                case local_count:
                    s.own[me].value++;
                    break;
                // Not a way to count: the case is here so that the switch names every enumerator.
                case way_count:
                    break;
                }
            rusage used;
            // RUSAGE_THREAD covers the calling thread alone, so each thread has to read its own
            // figures before it ends. They cover its whole life, the wait for the others included.
            if (getrusage(RUSAGE_THREAD, &used) == 0) {
                s.voluntary += used.ru_nvcsw;
                s.involuntary += used.ru_nivcsw;
            }
        },
        [&] { s.abandoned = true; });
    // run_threads has already printed the reason.
    if (!made) exit(1);
    counter_run r;
    const long long took = std::max(1LL, now_ns() - started);
    r.expected = (long long)threads * increments;
    r.final = w == none          ? s.plain
              : w == atomic_add  ? s.counted.load()
              : w == local_count ? 0
                                 : s.guarded;
    // The local way began at 0 above, so that its total can be summed here. Only the first
    // `threads` elements of own were used.
    if (w == local_count)
        for (int k = 0; k < threads; k++) r.final += s.own[k].value;
    // Wall time over the increments of all threads together: 8000000 ns for 4 threads of 1000000
    // each gives 2.00, although each thread spent about 8 ns on each of its own.
    r.ns_per_increment = (double)took / (double)r.expected;
    r.voluntary = s.voluntary;
    r.involuntary = s.involuntary;
    return r;
}

// ---- buffer ----

enum version { while_loop, if_test, one_condition, semaphores, version_count };
// In the enum's order. `while` and `if` differ in whether the condition is tested again after a
// wake; `one-cv` keeps the loop but has both sides wait on a single condition variable; `sem`
// counts free and filled slots with two semaphores.
const char *version_names[version_count] = {"while", "if", "one-cv", "sem"};

// -1 marks a slot that holds nothing. A real item is identified by the pair, such as producer 1's
// number 7.
struct item {
    int producer = -1;
    long long number = -1;
};

// doubled counts the takes of an item beyond its first, and empty_reads the takes made while the
// count was zero or less. The states are filled only when the run stalled.
struct buffer_result {
    long long made = 0, taken = 0, lost = 0, doubled = 0, empty_reads = 0;
    std::string first_empty; // the first consumer to read an empty buffer, and when
    bool stalled = false;
    std::vector<std::string> states; // at a stall: each thread's state, from its record
    double seconds = 0;
};

// What each thread is doing, as it records it itself, for the watchdog.
enum activity { working, waiting_for_room, waiting_for_an_item, finished };

// The ring, its indexes, the count and the two empty-read fields belong to the mutex; the atomics
// are there so that the watchdog can read them without it. `in` is the next slot to fill and `out`
// the next to empty. The constructor leaves the semaphores alone: run_buffer has to initialise
// them before any thread starts.
struct shared_buffer {
    version v;
    int slots;
    std::vector<item> ring;
    long long count = 0, in = 0, out = 0;
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t not_full = PTHREAD_COND_INITIALIZER, not_empty = PTHREAD_COND_INITIALIZER;
    sem_t empty_slots, full_slots;
    std::atomic<long long> progress{0};
    std::atomic<bool> giving_up{false};
    std::vector<std::atomic<unsigned char>> taken_times; // per item: how often it was taken
    std::vector<std::atomic<int>> activity_of;
    std::vector<std::atomic<long long>> done_of;
    long long empty_reads = 0;
    std::string first_empty;
    long long items;
    // Atomics can be neither copied nor moved, so these vectors get their full size here and never
    // grow. `total` counts the items of all producers, `items_` those of one.
    shared_buffer(version v_, int n, int threads, long long total, long long items_)
        : v(v_), slots(n), ring((size_t)n), taken_times((size_t)total),
          activity_of((size_t)threads), done_of((size_t)threads), items(items_) {}
};

// The caller holds the mutex and has seen to it that there is room; nothing is checked here, and
// at count == slots the oldest item would be overwritten. With 4 slots `in` runs 0, 1, 2, 3, 0.
void put(shared_buffer &b, const item &it) {
    b.ring[(size_t)b.in] = it;
    b.in = (b.in + 1) % b.slots;
    b.count++;
}

// The caller holds the mutex. Nothing is checked here either: at count 0 the result is an empty
// item, `out` still moves on and the count drops to -1, which is why the callers test for `<= 0`
// and not for `== 0`.
item take(shared_buffer &b) {
    item it = b.ring[(size_t)b.out];
    b.ring[(size_t)b.out] = item{}; // a slot read is empty until written again
    b.out = (b.out + 1) % b.slots;
    b.count--;
    return it;
}

// The producer's loop and the consumer's, in each version as the textbook writes it.
void produce(shared_buffer &b, int me, int producer) {
    // The flag is read at every turn, so a producer that never has to wait stops too. k becomes
    // the item's number, so a producer's items are numbered in the order it makes them.
    for (long long k = 0; k < b.items && !b.giving_up; k++) {
        item it{producer, k};
        if (b.v == semaphores) {
            // The semaphore comes before the mutex: a producer asleep for room with the mutex in
            // hand would keep out the consumer that has to make the room. The wait is repeated
            // because a signal handler can interrupt it.
            b.activity_of[me] = waiting_for_room;
            while (sem_wait(&b.empty_slots) != 0) continue;
            pthread_mutex_lock(&b.mutex);
            put(b, it);
            pthread_mutex_unlock(&b.mutex);
            // Posted after the put, so a consumer that gets past its own wait finds the item
            // already in the ring.
            sem_post(&b.full_slots);
        } else {
            pthread_mutex_lock(&b.mutex);
            // In one-cv producers sleep on not_empty beside the consumers. A signal meant for a
            // consumer can then wake a producer, which finds the buffer still full and sleeps
            // again; the signal is spent, and in the end every thread may be asleep.
            pthread_cond_t &wait_on = b.v == one_condition ? b.not_empty : b.not_full;
            b.activity_of[me] = waiting_for_room;
            // The wait gives the mutex up and takes it again on waking, and another thread may
            // have filled the room in between. This version does not look again; the loop in the
            // other branch does, which also covers wakes without a signal.
            if (b.v == if_test) {
                if (b.count >= b.slots && !b.giving_up) pthread_cond_wait(&wait_on, &b.mutex);
            } else {
                while (b.count >= b.slots && !b.giving_up) pthread_cond_wait(&wait_on, &b.mutex);
            }
            // The wait returns with the mutex held, so it has to be unlocked before leaving.
            // Nothing was put, and done_of is not raised for this item.
            if (b.giving_up) {
                pthread_mutex_unlock(&b.mutex);
                break;
            }
            put(b, it);
            pthread_cond_signal(&b.not_empty);
            pthread_mutex_unlock(&b.mutex);
        }
        b.activity_of[me] = working;
        b.done_of[me]++;
        // Both sides raise this one sum, so the watchdog takes a move by either as a sign of life.
        b.progress++;
    }
    b.activity_of[me] = finished;
}

// `share` is a number of takes fixed in advance, so no end marker has to pass through the buffer.
// A take that yields an empty item uses up one of them as well.
void consume(shared_buffer &b, int me, long long share, const std::string &name) {
    for (long long k = 0; k < share && !b.giving_up; k++) {
        item it;
        if (b.v == semaphores) {
            // The mirror of the producer: wait for a filled slot, lock, take, unlock, and only
            // then announce the free slot.
            b.activity_of[me] = waiting_for_an_item;
            while (sem_wait(&b.full_slots) != 0) continue;
            pthread_mutex_lock(&b.mutex);
            it = take(b);
            pthread_mutex_unlock(&b.mutex);
            sem_post(&b.empty_slots);
        } else {
            pthread_mutex_lock(&b.mutex);
            b.activity_of[me] = waiting_for_an_item;
            if (b.v == if_test) {
                if (b.count <= 0 && !b.giving_up) pthread_cond_wait(&b.not_empty, &b.mutex);
            } else {
                while (b.count <= 0 && !b.giving_up) pthread_cond_wait(&b.not_empty, &b.mutex);
            }
            if (b.giving_up) {
                pthread_mutex_unlock(&b.mutex);
                break;
            }
            // The count rises at every such read, but its old value is 0 only once, so only the
            // first reader is recorded. The mutex is held, so two consumers cannot both be first.
            if (b.count <= 0 && b.empty_reads++ == 0) // `if` woke it for an item another took
                b.first_empty = formatted(_("%s, at its item %lld"), name.c_str(), k + 1);
            it = take(b);
            // A take makes room, so it wakes a producer; in one-cv not_empty is the only condition
            // that anyone waits on.
            pthread_cond_signal(b.v == one_condition ? &b.not_empty : &b.not_full);
            pthread_mutex_unlock(&b.mutex);
        }
        b.activity_of[me] = working;
        // Every item has a place of its own: with 100000 items each, producer 1's number 7 is at
        // 100007. An empty item has to be skipped, since its -1 would give a negative index.
        if (it.producer >= 0) b.taken_times[(size_t)(it.producer * b.items + it.number)]++;
        b.done_of[me]++;
        b.progress++;
    }
    b.activity_of[me] = finished;
}

// Every thread stops where it is: the waiting ones are woken, and see that they must.
void give_up(shared_buffer &b, int threads) {
    pthread_mutex_lock(&b.mutex);
    // Set under the mutex, so no thread can test the flag, find it false and fall asleep after the
    // broadcast has passed.
    b.giving_up = true;
    pthread_cond_broadcast(&b.not_full);
    pthread_cond_broadcast(&b.not_empty);
    pthread_mutex_unlock(&b.mutex);
    // A semaphore has no broadcast, so each is posted once per worker. That is enough, because a
    // worker that wakes comes to its loop's test of giving_up before it could wait again.
    for (int k = 0; k < threads; k++) {
        sem_post(&b.empty_slots);
        sem_post(&b.full_slots);
    }
}

// Threads are numbered producers first, then consumers, then the watchdog: with 2 and 2, threads 0
// and 1 produce, 2 and 3 consume and 4 watches. names, activity_of and done_of share this
// numbering and have no entry for the watchdog.
buffer_result run_buffer(version v, int producers, int consumers, long long items, int slots,
                         long long stall_ms) {
    const int threads = producers + consumers;
    shared_buffer b(v, slots, threads, (long long)producers * items, items);
    // The free slots start at the capacity and the filled ones at 0, so with 4 slots a fifth put
    // has to wait until a consumer posts.
    sem_init(&b.empty_slots, 0, (unsigned)slots);
    sem_init(&b.full_slots, 0, 0);
    std::vector<std::string> names;
    for (int k = 0; k < producers; k++) names.push_back(std::string("p").append(std::to_string(k)));
    for (int k = 0; k < consumers; k++) names.push_back(std::string("c").append(std::to_string(k)));
    const long long total = (long long)producers * items;
    buffer_result r;
    const long long started = now_ns();
    // One more thread than the workers: the watchdog, which ends a run that has stopped.
    bool made = run_threads(
        threads + 1,
        [&](int me) {
            if (me < producers) return produce(b, me, me);
            if (me < threads) {
                const int c = me - producers;
                // The first consumers take the remainder, one each: 10 items among 3 make 4, 3 and
                // 3. The shares have to add up to the total, or items would stay behind in the
                // buffer.
                return consume(b, me, total / consumers + (c < total % consumers), names[me]);
            }
            // The progress can never be -1, so the first look always differs and starts the clock
            // afresh.
            long long seen = -1, still_since = now_ns();
            for (;;) {
                bool all_done = true;
                for (int k = 0; k < threads; k++) all_done &= b.activity_of[k] == finished;
                if (all_done) return;
                long long now = b.progress.load();
                // Only a sum unchanged for longer than stall_ms is a stall, so a slow run goes on
                // as long as one item moves within that time.
                if (now != seen) {
                    seen = now;
                    still_since = now_ns();
                } else if (now_ns() - still_since > stall_ms * 1000000) {
                    // The records are read before give_up, which wakes the threads and so changes
                    // what they record.
                    r.stalled = true;
                    for (int k = 0; k < threads; k++) {
                        const int a = b.activity_of[k];
                        const char *what = a == waiting_for_room      ? _("waits for room")
                                           : a == waiting_for_an_item ? _("waits for an item")
                                           : a == finished            ? _("is done")
                                                                      : _("works");
                        r.states.push_back(formatted(_("%s %s (%lld done)"), names[k].c_str(), what,
                                                     b.done_of[k].load()));
                    }
                    give_up(b, threads);
                    return;
                }
                // A millisecond between looks leaves the CPUs to the workers. The watchdog is
                // joined like them, so the run's seconds can include about one such pause after
                // the last item, and for a stalled run the whole wait for the stall.
                struct timespec pause = {0, 1000000};
                nanosleep(&pause, nullptr);
            }
        },
        [&] { give_up(b, threads); });
    if (!made) exit(1);
    r.seconds = (double)(now_ns() - started) / 1e9;
    for (int k = 0; k < producers; k++) r.made += b.done_of[k];
    for (long long k = 0; k < total; k++) {
        int times = b.taken_times[(size_t)k];
        r.taken += times;
        r.doubled += times > 1 ? times - 1 : 0;
        // Item k is number k % items of producer k / items, and numbers are made in order, so it
        // was made if that number is below the producer's count. With 100 items each, k = 205 is
        // producer 2's number 5, made once that producer has done 6.
        bool was_made = k % items < b.done_of[(size_t)(k / items)];
        // After a stall, items may still be sitting in the ring, untaken but not lost, so none are
        // counted then.
        r.lost += was_made && times == 0 && !r.stalled;
    }
    r.empty_reads = b.empty_reads;
    r.first_empty = b.first_empty;
    sem_destroy(&b.empty_slots);
    sem_destroy(&b.full_slots);
    return r;
}

// ---- philosophers ----

enum strategy { naive, ordered, room, both, strategy_count };
// In the enum's order. `naive` takes the left fork and then the right, `ordered` the lower number
// first, `room` lets at most n - 1 sit down at once, and `both` starts to eat only when neither
// neighbour is eating.
const char *strategy_names[strategy_count] = {"naive", "ordered", "room", "both"};

// Used by `both` alone; the other strategies leave every seat at thinking.
enum seat_state { thinking, hungry, eating };

// The table, and what each philosopher records of itself for the watchdog: the forks it
// holds, the one it waits for, and its thread's ID, whose kernel word the watchdog reads.
struct table {
    int n;
    strategy how;
    std::vector<pthread_mutex_t> forks;
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER; // both: the state array's
    std::vector<int> state;
    std::vector<sem_t> may_eat; // both: each philosopher's
    sem_t room;
    std::atomic<long long> meals{0};
    std::atomic<bool> giving_up{false};
    // Fork numbers, with -1 for none. Each philosopher writes only its own entries; the watchdog
    // reads them all.
    std::vector<std::atomic<int>> holds_first, holds_second, waits_for;
    std::vector<std::atomic<long long>> longest_wait_ns, eaten;
    std::vector<std::atomic<int>> tid;
    explicit table(int count, strategy s)
        : n(count), how(s), forks((size_t)count), state((size_t)count, thinking),
          may_eat((size_t)count), holds_first((size_t)count), holds_second((size_t)count),
          waits_for((size_t)count), longest_wait_ns((size_t)count), eaten((size_t)count),
          tid((size_t)count) {
        for (int k = 0; k < count; k++) {
            pthread_mutex_init(&forks[k], nullptr);
            sem_init(&may_eat[k], 0, 0);
            holds_first[k] = holds_second[k] = waits_for[k] = -1;
        }
        // With n - 1 seated at n forks, the circle of waits cannot close: one of those seated can
        // always get its second fork. Of 5, four may sit.
        sem_init(&room, 0, (unsigned)(count - 1));
    }
};

// The timed waits want a moment on the real-time clock, not a duration. Nanoseconds past a full
// second are carried: 990 ms into a second plus 20 ms gives the next second and 10 ms.
timespec after_ms(long long ms) {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    long long ns = t.tv_nsec + ms * 1000000;
    t.tv_sec += ns / 1000000000;
    t.tv_nsec = ns % 1000000000;
    return t;
}

// Waits for the lock, or the semaphore, until it is had or the watchdog gives up.
bool lock_or_give_up(pthread_mutex_t &m, const table &t) {
    for (;;) {
        // A plain lock could not be called off, so the wait is cut into slices of 20 ms with a
        // look at the flag after each. On true the caller owns the mutex and has to unlock it.
        timespec until = after_ms(20);
        if (pthread_mutex_timedlock(&m, &until) == 0) return true;
        if (t.giving_up) return false;
    }
}
// The same slices for a semaphore; true means that one unit was taken. An interrupted wait simply
// goes round again.
bool wait_or_give_up(sem_t &s, const table &t) {
    for (;;) {
        timespec until = after_ms(20);
        if (sem_timedwait(&s, &until) == 0) return true;
        if (t.giving_up) return false;
    }
}

// nanosleep refuses a nanosecond part of a full second or more, hence the split: 1500000 µs
// becomes 1 s and 500000000 ns. Zero makes no call at all.
void pause_us(long long us) {
    timespec pause = {(time_t)(us / 1000000), (long)(us % 1000000 * 1000)};
    if (us > 0) nanosleep(&pause, nullptr);
}

// both: a hungry philosopher whose neighbours do not eat starts (under the table's mutex).
void test_seat(table &t, int k) {
    // Adding n keeps the left index from going negative: seat 0 of 5 has 4 on its left.
    const int left = (k + t.n - 1) % t.n, right = (k + 1) % t.n;
    if (t.state[k] == hungry && t.state[left] != eating && t.state[right] != eating) {
        // The state changes along with the post, so a second look at the same seat finds it no
        // longer hungry and does not post again for the same meal.
        t.state[k] = eating;
        sem_post(&t.may_eat[k]);
    }
}

// Fork k lies to the left of philosopher k, so neighbours share one: of 5, p4 uses forks 4 and 0.
// Under `both` no fork is locked at all, and the right to eat comes through the state array and
// may_eat. A failed wait leaves the loop, and it fails only once giving_up is set.
void dine(table &t, int me, long long meals, long long think_us, long long eat_us) {
    // The kernel's number for the thread, not its pthread_t, names its directory under
    // /proc/self/task, where the watchdog looks.
    t.tid[me] = (int)gettid();
    const int left = me, right = (me + 1) % t.n;
    int first = left, second = right;
    // Only the last philosopher changes: of 5, p4 would take 4 and then 0, and now takes 0 and
    // then 4. When every thread locks in rising order, no cycle of waits can form.
    if (t.how == ordered && first > second) std::swap(first, second);
    for (long long meal = 0; meal < meals && !t.giving_up; meal++) {
        pause_us(think_us);
        const long long hungry_since = now_ns();
        if (t.how == both) {
            pthread_mutex_lock(&t.mutex);
            t.state[me] = hungry;
            test_seat(t, me);
            pthread_mutex_unlock(&t.mutex);
            // Waited for with the mutex released, since the neighbour that grants the seat needs
            // it. If test_seat has just granted it, the unit is already there and this returns at
            // once.
            if (!wait_or_give_up(t.may_eat[me], t)) break;
        } else {
            if (t.how == room && !wait_or_give_up(t.room, t)) break;
            // The wish is recorded before the attempt and the holding after its success, so a
            // stuck thread's record shows what it has and what it lacks.
            t.waits_for[me] = first;
            if (!lock_or_give_up(t.forks[first], t)) break;
            t.holds_first[me] = first;
            t.waits_for[me] = second;
            if (!lock_or_give_up(t.forks[second], t)) break;
            t.holds_second[me] = second;
            t.waits_for[me] = -1;
        }
        // Measured from the end of thinking, so the wait for the room or for the neighbours is
        // included.
        const long long waited = now_ns() - hungry_since;
        if (waited > t.longest_wait_ns[me]) t.longest_wait_ns[me] = waited;
        pause_us(eat_us);
        t.eaten[me]++;
        t.meals++;
        if (t.how == both) {
            pthread_mutex_lock(&t.mutex);
            t.state[me] = thinking;
            // The one who stops eating has to look at both neighbours: a hungry one is asleep on
            // its semaphore and cannot test its own seat again.
            test_seat(t, (me + t.n - 1) % t.n);
            test_seat(t, (me + 1) % t.n);
            pthread_mutex_unlock(&t.mutex);
        } else {
            // Cleared before the unlocks. Afterwards a neighbour may already have recorded the
            // same fork, and the watchdog would see two holders.
            t.holds_second[me] = t.holds_first[me] = -1;
            pthread_mutex_unlock(&t.forks[second]);
            pthread_mutex_unlock(&t.forks[first]);
            if (t.how == room) sem_post(&t.room);
        }
    }
    t.waits_for[me] = -1;
}

// The kernel's word for where a thread of this process sleeps, or "".
std::string kernel_word(int tid) {
    FILE *file = fopen(formatted("/proc/self/task/%d/wchan", tid).c_str(), "r");
    if (!file) return "";
    char word[64] = "";
    if (!fgets(word, sizeof word, file)) word[0] = 0;
    fclose(file);
    std::string text = word;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // The kernel writes 0 where it has no place to tell, as for a thread that is not blocked. The
    // caller then adds nothing to its line.
    return text == "0" ? "" : text;
}

// The cycle can be empty even at a deadlock, when no chain of records closes on itself.
struct dinner {
    long long meals = 0;
    double seconds = 0, longest_wait_ms = 0;
    bool deadlocked = false;
    std::vector<std::string> waits; // at a deadlock: each philosopher, from its record
    std::string cycle;
};

// Thread n is the watchdog, the only one to write `d` before the joins. It ends when everyone has
// eaten all their meals, or when the sum of meals has not changed for stall_ms. Only finished
// meals count as progress, so stall_ms has to be longer than a round of thinking and eating.
dinner run_dinner(strategy how, int n, long long meals, long long think_us, long long eat_us,
                  long long stall_ms) {
    table t(n, how);
    dinner d;
    const long long started = now_ns();
    bool made = run_threads(
        n + 1,
        [&](int me) {
            if (me < n) return dine(t, me, meals, think_us, eat_us);
            long long seen = -1, still_since = now_ns();
            for (;;) {
                bool done = true;
                for (int k = 0; k < n; k++) done &= t.eaten[k] == meals;
                if (done) return;
                if (t.meals != seen) {
                    seen = t.meals;
                    still_since = now_ns();
                } else if (now_ns() - still_since > stall_ms * 1000000) {
                    d.deadlocked = true;
                    // Turns the records round, from the forks each philosopher holds to the holder
                    // of each fork, with -1 for a free one. giving_up is set only after this
                    // reading, so stuck threads have not yet let go.
                    std::vector<int> holder(n, -1);
                    for (int k = 0; k < n; k++)
                        for (int f : {t.holds_first[k].load(), t.holds_second[k].load()})
                            if (f >= 0) holder[f] = k;
                    for (int k = 0; k < n; k++) {
                        std::string word = kernel_word(t.tid[k]);
                        std::string line =
                            t.holds_first[k] >= 0
                                ? formatted(_("p%d holds fork %d and waits for fork %d"), k,
                                            t.holds_first[k].load(), t.waits_for[k].load())
                                : formatted(_("p%d waits for fork %d"), k, t.waits_for[k].load());
                        if (!word.empty()) line += formatted(_(" (the kernel: %s)"), word.c_str());
                        d.waits.push_back(line);
                    }
                    // The cycle: each waits for the fork its neighbour holds.
                    for (int start = 0; start < n && d.cycle.empty(); start++) {
                        std::vector<int> path;
                        // Steps from a philosopher to the holder of the fork it waits for. If five
                        // each hold their left fork, p0 waits for fork 1, held by p1, and so on to
                        // p4, which waits for fork 0 and leads back to p0. A free fork or no wish
                        // ends the walk.
                        for (int k = start; k >= 0 && (int)path.size() <= n;) {
                            auto seen_at = std::find(path.begin(), path.end(), k);
                            if (seen_at != path.end()) {
                                // Printed from where the path was met again, not from where the
                                // walk began, so a philosopher that merely leads into the ring is
                                // left out. Five in a ring give p0 → p1 → p2 → p3 → p4 → p0.
                                for (auto p = seen_at; p != path.end(); ++p)
                                    d.cycle += formatted("p%d → ", *p);
                                d.cycle += formatted("p%d", k);
                                break;
                            }
                            path.push_back(k);
                            int f = t.waits_for[k];
                            k = f >= 0 ? holder[f] : -1;
                        }
                    }
                    t.giving_up = true;
                    return;
                }
                pause_us(1000);
            }
        },
        [&] { t.giving_up = true; });
    if (!made) exit(1);
    d.seconds = (double)(now_ns() - started) / 1e9;
    d.meals = t.meals;
    for (int k = 0; k < n; k++)
        d.longest_wait_ms = std::max(d.longest_wait_ms, (double)t.longest_wait_ns[k] / 1e6);
    return d;
}

// ---- contention ----

enum lock_kind { kind_mutex, kind_spin, kind_ticket, kind_count };
const char *kind_names[kind_count] = {"mutex", "spin", "ticket"};

// ns_to_lock is the mean time from asking to having, over the acquisitions of all threads.
struct contended {
    double operations_per_second = 0, ns_to_lock = 0;
};

// Here the time is fixed and the operations are counted, the reverse of a counter run. The timer
// is the last thread to be made, so after any failure to make one there is no timer, and
// `abandoned` has to end the workers' loops instead of `stop`.
contended run_contention(lock_kind kind, int threads, long long cs_ns, double seconds) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::atomic_flag flag = ATOMIC_FLAG_INIT;
    std::atomic<long long> next_ticket{0}, now_serving{0}, operations{0}, waiting_ns{0};
    std::atomic<bool> stop{false}, abandoned{false};
    std::atomic<int> ready{0};
    long long shared = 0;
    bool made = run_threads(
        threads + 1,
        [&](int me) {
            if (me == threads) { // the timer
                while (ready < threads && !abandoned) sched_yield();
                // The sleep begins once every worker has reported ready, so all of them compete
                // for its whole length.
                pause_us((long long)(seconds * 1e6));
                stop = true;
                return;
            }
            ready++;
            // Kept by each thread and added once at its end, so that the totals do not become a
            // second point of contention.
            long long done = 0, waited = 0;
            while (!stop && !abandoned) {
                const long long asked = now_ns();
                long long mine = 0;
                int spins = 0;
                if (kind == kind_mutex) pthread_mutex_lock(&mutex);
                if (kind == kind_spin)
                    while (flag.test_and_set(std::memory_order_acquire)) spin_wait(spins);
                if (kind == kind_ticket) {
                    mine = next_ticket.fetch_add(1, std::memory_order_relaxed);
                    while (now_serving.load(std::memory_order_acquire) != mine) spin_wait(spins);
                }
                // One reading ends the wait and starts the critical section's clock. The work
                // spins on that clock because a sleep could not be as short as 100 ns and would
                // give the CPU up.
                const long long got = now_ns();
                waited += got - asked;
                shared++;
                while (now_ns() - got < cs_ns) continue; // the critical section's work
                if (kind == kind_mutex) pthread_mutex_unlock(&mutex);
                if (kind == kind_spin) flag.clear(std::memory_order_release);
                if (kind == kind_ticket) now_serving.store(mine + 1, std::memory_order_release);
                done++;
            }
            operations += done;
            waiting_ns += waited;
        },
        [&] { abandoned = true; });
    if (!made) exit(1);
    contended c;
    c.operations_per_second = (double)operations / seconds;
    // A run that completed no operation reports 0 instead of dividing by it.
    c.ns_to_lock = operations ? (double)waiting_ns / (double)operations : 0;
    return c;
}

// ---- The options and the runs ----

struct options {
    std::string experiment;
    long long threads = 0, increments = 1000000, runs = 1;
    std::vector<int> ways, versions;
    long long producers = 2, consumers = 2, items = 100000, slots = 4, stall_ms = 500;
    long long philosophers = 5, meals = 1000, think_us = 10, eat_us = 10, cs_ns = 100;
    std::vector<int> strategies;
    double seconds = 0.2;
    bool csv = false, threads_given = false;
};

int refuse(const std::string &why) {
    return report_usage_error(program, why);
}

// The names of a list among `names`; why not, or "".
std::string read_names(const char *option, const char *list, const char *const *names, int count,
                       std::vector<int> &chosen) {
    // Each name becomes its index, in the order given, so `spin,none` runs spin first. `chosen`
    // carries over between calls, so a name repeated by giving the option twice is refused too.
    for (const std::string &item : split_list(list)) {
        int found = -1;
        for (int k = 0; k < count; k++)
            if (item == names[k]) found = k;
        if (found < 0 || std::find(chosen.begin(), chosen.end(), found) != chosen.end()) {
            std::string all;
            for (int k = 0; k < count; k++) all.append(k ? ", " : "").append(names[k]);
            return value_refusal(option, item, formatted(_("each of %s once"), all.c_str()));
        }
        chosen.push_back(found);
    }
    return "";
}

int read_options(int argc, char **argv, options &o) {
    enum {
        // Above 255, so that no long-only option shares its value with the character of a short
        // one.
        runs_option = 256,
        producers_option,
        consumers_option,
        items_option,
        stall_option,
        csv_option,
        strategy_option,
        meals_option,
        think_option,
        eat_option,
        cs_option,
        seconds_option
    };
    static const option long_options[] = {
        {"threads", required_argument, nullptr, 'T'},
        {"increments", required_argument, nullptr, 'k'},
        {"ways", required_argument, nullptr, 'w'},
        {"runs", required_argument, nullptr, runs_option},
        {"producers", required_argument, nullptr, producers_option},
        {"consumers", required_argument, nullptr, consumers_option},
        {"items", required_argument, nullptr, items_option},
        {"versions", required_argument, nullptr, 'v'},
        {"stall", required_argument, nullptr, stall_option},
        {"csv", no_argument, nullptr, csv_option},
        {"strategy", required_argument, nullptr, strategy_option},
        {"meals", required_argument, nullptr, meals_option},
        {"think", required_argument, nullptr, think_option},
        {"eat", required_argument, nullptr, eat_option},
        {"cs", required_argument, nullptr, cs_option},
        {"seconds", required_argument, nullptr, seconds_option},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, version_option},
        {nullptr, 0, nullptr, 0}};
    // Prints the refusal itself and returns false, upon which the loop below returns 2.
    auto number = [&](const char *name, long long low, long long high, long long &value) {
        const std::string why = number_refusal(name, optarg, low, high, value);
        if (!why.empty()) refuse(why);
        return why.empty();
    };
    // Silences getopt_long's own messages. What it cannot read comes back as '?' and falls to the
    // default case.
    opterr = 0;
    std::string refusal;
    // Held aside until the experiment is known, because -n means slots for one and philosophers
    // for another.
    long long n = 0;
    bool n_given = false;
    for (int c; (c = getopt_long(argc, argv, "T:k:w:n:v:h", long_options, nullptr)) != -1;) {
        bool ok = true;
        switch (c) {
        case 'T':
            ok = number("--threads", 1, max_threads, o.threads);
            o.threads_given = true;
            break;
        case 'k':
            ok = number("--increments", 1, 1000000000, o.increments);
            break;
        case 'w':
            refusal = read_names("--ways", optarg, way_names, way_count, o.ways);
            break;
        case 'v':
            refusal = read_names("--versions", optarg, version_names, version_count, o.versions);
            break;
        case runs_option:
            ok = number("--runs", 1, 1000, o.runs);
            break;
        case producers_option:
            ok = number("--producers", 1, max_threads / 2, o.producers);
            break;
        case consumers_option:
            ok = number("--consumers", 1, max_threads / 2, o.consumers);
            break;
        case items_option:
            ok = number("--items", 1, 10000000, o.items);
            break;
        case 'n':
            ok = number("-n", 1, 1000000, n);
            n_given = true;
            break;
        case strategy_option:
            refusal =
                read_names("--strategy", optarg, strategy_names, strategy_count, o.strategies);
            break;
        case meals_option:
            ok = number("--meals", 1, 10000000, o.meals);
            break;
        case think_option:
            ok = number("--think", 0, 1000000, o.think_us);
            break;
        case eat_option:
            ok = number("--eat", 0, 1000000, o.eat_us);
            break;
        case cs_option:
            ok = number("--cs", 0, 10000000, o.cs_ns);
            break;
        case seconds_option:
            if (!option_seconds(optarg, 0.01, 60, o.seconds)) {
                refuse(
                    value_refusal("--seconds", optarg, _("a number of seconds from 0.01 to 60")));
                ok = false;
            }
            break;
        case stall_option:
            ok = number("--stall", 10, 600000, o.stall_ms);
            break;
        case csv_option:
            o.csv = true;
            break;
        default:
            common_option(c, program, argv, long_options, _(usage_text));
        }
        if (!refusal.empty()) return refuse(refusal);
        if (!ok) return 2;
    }
    if (optind == argc)
        return refuse(_("name the experiment: counter, buffer, philosophers or contention"));
    o.experiment = argv[optind++];
    if (o.experiment != "counter" && o.experiment != "buffer" && o.experiment != "philosophers" &&
        o.experiment != "contention")
        return refuse(formatted(_("unknown experiment '%s': counter, buffer, philosophers or "
                                  "contention"),
                                shown_cut(o.experiment, 40).c_str()));
    if (n_given) {
        // One philosopher alone would have the same fork on both sides.
        if (o.experiment == "philosophers" && (n < 2 || n > max_threads))
            return refuse(_("-n: 2 to 64 philosophers"));
        (o.experiment == "philosophers" ? o.philosophers : o.slots) = n;
    }
    if (o.strategies.empty())
        for (int k = 0; k < strategy_count; k++) o.strategies.push_back(k);
    if (optind < argc)
        return refuse(
            formatted(_("unexpected argument '%s'"), shown_cut(argv[optind], 40).c_str()));
    // Both factors have passed their own limits, so the product is at most 32 × 10000000 and
    // cannot overflow. The bound keeps the buffer run's record, one byte per item, to 20 MB.
    if (o.producers * o.items > 20000000)
        return refuse(_("--producers × --items: at most 20000000 items"));
    if (o.ways.empty())
        for (int w = 0; w < way_count; w++) o.ways.push_back(w);
    if (o.versions.empty())
        for (int v = 0; v < version_count; v++) o.versions.push_back(v);
    // Cut to max_threads, since a machine may have more CPUs than a counter run has room for
    // threads.
    if (o.threads == 0) o.threads = std::min(usable_cpus(), max_threads);
    // Negative means go on; main takes 0 and above as the exit status.
    return -1;
}

int run_counters(const options &o) {
    const int cpus = usable_cpus();
    if (o.csv)
        printf("way,run,threads,increments,final,expected,lost,ns_per_increment,voluntary,"
               "involuntary\n");
    else
        printf(_("counter: %lld threads × %lld increments; CPUs this process may use: %d\n"),
               o.threads, o.increments, cpus);
    if (!o.csv)
        printf("%s %s %s %s %s %s %s\n", left_in(_("way"), 8).c_str(),
               right_in(_("final"), 12).c_str(), right_in(_("lost"), 12).c_str(),
               right_in(_("lost %"), 12).c_str(), right_in(_("ns/incr"), 9).c_str(),
               right_in(_("voluntary"), 10).c_str(), right_in(_("involuntary"), 10).c_str());
    for (int w : o.ways) {
        std::vector<double> lost_share;
        for (long long run = 1; run <= o.runs; run++) {
            counter_run r = run_counter((way)w, (int)o.threads, o.increments);
            const long long lost = r.expected - r.final;
            // 3000000 out of 4000000 expected is a loss of 25.00.
            lost_share.push_back(100.0 * (double)lost / (double)r.expected);
            if (o.csv)
                printf("%s,%lld,%lld,%lld,%lld,%lld,%lld,%.2f,%lld,%lld\n", way_names[w], run,
                       o.threads, o.increments, r.final, r.expected, lost, r.ns_per_increment,
                       r.voluntary, r.involuntary);
            else
                printf("%-8s %12lld %12lld %11.2f%% %9.2f %10lld %10lld\n", way_names[w], r.final,
                       lost, lost_share.back(), r.ns_per_increment, r.voluntary, r.involuntary);
        }
        if (!o.csv && o.runs > 1) {
            // Sorted, the ends are the least and the greatest loss. For an even number of runs the
            // median shown is the upper of the two in the middle: index 2 of 4.
            std::sort(lost_share.begin(), lost_share.end());
            printf(_("  %s over %lld runs: lost %.2f%% to %.2f%%, median %.2f%%\n"), way_names[w],
                   o.runs, lost_share.front(), lost_share.back(),
                   lost_share[lost_share.size() / 2]);
        }
    }
    if (!o.csv) {
        printf(_("expected: %lld (threads × increments)\n"), o.threads * o.increments);
        if (cpus == 1 || o.threads == 1)
            printf(_("with one CPU or one thread the threads never run at once: none loses an\n"
                     "update only where a thread is preempted between its load and its store\n"));
        else
            printf(_("none loses the updates that two CPUs load before either stores; every "
                     "other way loses none\n"));
    }
    return 0;
}

// Losses and stalls are results to be shown, not failures, so the status is 0 whatever the
// versions did. The CSV row says that a run stalled but leaves out the threads' states.
int run_buffers(const options &o) {
    if (o.csv)
        printf("version,producers,consumers,items,slots,made,taken,lost,doubled,empty_reads,"
               "stalled,seconds\n");
    else
        printf(_("buffer: %lld producers × %lld items, %lld consumers, %lld slots\n"), o.producers,
               o.items, o.consumers, o.slots);
    for (int v : o.versions) {
        buffer_result r = run_buffer((version)v, (int)o.producers, (int)o.consumers, o.items,
                                     (int)o.slots, o.stall_ms);
        if (o.csv) {
            printf("%s,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%s,%.3f\n", version_names[v],
                   o.producers, o.consumers, o.items, o.slots, r.made, r.taken, r.lost, r.doubled,
                   r.empty_reads, r.stalled ? "yes" : "no", r.seconds);
            continue;
        }
        printf(_("%-7s made %lld, taken %lld, lost %lld, doubled %lld, empty reads %lld, "
                 "%.3f s\n"),
               version_names[v], r.made, r.taken, r.lost, r.doubled, r.empty_reads, r.seconds);
        if (r.empty_reads)
            printf(_("        the first consumer to read an empty buffer: %s\n"),
                   r.first_empty.c_str());
        if (r.stalled) {
            printf(_("        no progress for %lld ms: a stall, every thread as it recorded "
                     "itself:\n"),
                   o.stall_ms);
            for (const std::string &state : r.states) printf("          %s\n", state.c_str());
        }
    }
    return 0;
}

int run_philosophers(const options &o) {
    if (o.csv)
        printf("strategy,philosophers,meals,eaten,deadlocked,seconds,meals_per_second,"
               "longest_wait_ms\n");
    else
        printf(_("philosophers: %lld threads and %lld forks (mutexes), %lld meals each, "
                 "thinking %lld µs and eating %lld µs\n"),
               o.philosophers, o.philosophers, o.meals, o.think_us, o.eat_us);
    for (int s : o.strategies) {
        dinner d =
            run_dinner((strategy)s, (int)o.philosophers, o.meals, o.think_us, o.eat_us, o.stall_ms);
        // For a deadlocked run the seconds include the wait for the stall, which lowers the rate.
        const double rate = d.seconds > 0 ? (double)d.meals / d.seconds : 0;
        if (o.csv) {
            printf("%s,%lld,%lld,%lld,%s,%.3f,%.0f,%.3f\n", strategy_names[s], o.philosophers,
                   o.meals, d.meals, d.deadlocked ? "yes" : "no", d.seconds, rate,
                   d.longest_wait_ms);
            continue;
        }
        printf(_("%-8s %lld meals of %lld in %.3f s, %.0f a second; the longest wait %.3f ms\n"),
               strategy_names[s], d.meals, o.philosophers * o.meals, d.seconds, rate,
               d.longest_wait_ms);
        if (d.deadlocked) {
            printf(
                _("         no meal for %lld ms: a deadlock, as each philosopher recorded it:\n"),
                o.stall_ms);
            for (const std::string &line : d.waits) printf("           %s\n", line.c_str());
            if (!d.cycle.empty()) printf(_("           the cycle: %s\n"), d.cycle.c_str());
        }
    }
    return 0;
}

int run_contentions(const options &o) {
    const int cpus = usable_cpus();
    std::vector<int> counts;
    // By default the counts go to twice the CPUs, so that the table reaches the points where
    // threads outnumber them.
    const int most = o.threads_given ? (int)o.threads : std::min(2 * cpus, max_threads);
    // Doubles from 1, and the line below adds the greatest where it is no power of two: 12 gives
    // 1, 2, 4, 8, 12. `most` is at least 1, so the list is never empty when back() is read.
    for (int t = 1; t <= most; t *= 2) counts.push_back(t);
    if (counts.back() < most) counts.push_back(most);
    if (o.csv)
        printf("threads,lock,operations_per_second,ns_to_lock\n");
    else
        printf(_("contention: one lock around %lld ns of work, %.2f s a point; CPUs this process "
                 "may use: %d\n"),
               o.cs_ns, o.seconds, cpus);
    if (!o.csv)
        printf("%s %s %s %s\n", right_in(_("threads"), 7).c_str(), left_in(_("lock"), 6).c_str(),
               right_in(_("operations/s"), 14).c_str(), right_in(_("ns to lock"), 12).c_str());
    for (int t : counts)
        for (int k = 0; k < kind_count; k++) {
            contended c = run_contention((lock_kind)k, t, o.cs_ns, o.seconds);
            if (o.csv)
                printf("%d,%s,%.0f,%.1f\n", t, kind_names[k], c.operations_per_second,
                       c.ns_to_lock);
            else
                printf("%7d %-6s %14.0f %12.1f\n", t, kind_names[k], c.operations_per_second,
                       c.ns_to_lock);
        }
    if (!o.csv)
        printf(_("spinning wins while every waiter has a CPU of its own; with more threads than "
                 "CPUs\na spinner burns the time slice the holder needs, and sleeping wins\n"));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    start_program(program, english, true);
    options o;
    int status = read_options(argc, argv, o);
    if (status >= 0) return status;
    if (o.experiment == "counter") return run_counters(o);
    if (o.experiment == "buffer") return run_buffers(o);
    if (o.experiment == "philosophers") return run_philosophers(o);
    // read_options lets only the four names through, so contention is what remains.
    return run_contentions(o);
}
