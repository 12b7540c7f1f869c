// Real threads on this machine's cores: a shared counter guarded six ways (or not at all),
// and the bounded buffer on a mutex and condition variables in the textbook's versions,
// the broken ones with them, each fault counted from the run itself.
//   thread_races counter|buffer [OPTIONS]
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

const char program[] = "thread_races";

static const char usage_text[] =
    N_("usage: thread_races counter|buffer [OPTIONS]\n"
       "Real threads on this machine's CPUs. counter: T threads each add 1 to one counter\n"
       "K times, guarded one way after another; the updates lost, the time per increment\n"
       "and the context switches. buffer: producers and consumers on a bounded buffer, in\n"
       "the textbook's versions; every item carries its producer and number, and is\n"
       "counted when it is taken.\n"
       "  -T, --threads T      counter: threads, 1 to 64 (default: the CPUs it may use)\n"
       "  -k, --increments K   counter: each thread's increments (default 1000000)\n"
       "  -w, --ways LIST      counter: none, atomic, mutex, spin, ticket, local (default\n"
       "                       all): a plain load and store, fetch_add, a pthread mutex, a\n"
       "                       test-and-set lock, a ticket lock, a counter per thread\n"
       "      --runs N         counter: N runs of each way, and the spread of what is lost\n"
       "      --producers N    buffer: producers (default 2), --consumers N (default 2)\n"
       "      --consumers N\n"
       "      --items K        buffer: the items each producer makes (default 100000)\n"
       "  -n N                 buffer: its slots (default 4)\n"
       "  -v, --versions LIST  buffer: while, if, one-cv, sem (default all)\n"
       "      --stall MS       buffer: no progress for MS ms is a stall (default 500)\n"
       "      --csv            only CSV: a row per way or version (and run)\n"
       "  -h, --help           this help\n"
       "      --version        the kit's version\n");

namespace {

const int max_threads = 64;

// A waiter's turn of a spin: a pause, and after some, the CPU given up, so that a holder
// that was preempted (one CPU, more threads than CPUs) runs again soon.
void spin_wait(int &spins) {
    if (++spins % 64 == 0)
        sched_yield();
    else
        __builtin_ia32_pause();
}

long long now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Where this process may run: sched_getaffinity's count (taskset -c 0 makes it 1).
int usable_cpus() {
    cpu_set_t set;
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
    std::vector<start> starts(count);
    int running = 0, error = 0;
    for (; running < count; running++) {
        starts[running] = {&body, running};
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
    if (error) abandon();
    for (int k = 0; k < running; k++) pthread_join(made[k], nullptr);
    if (error) fprintf(stderr, _("%s: cannot make a thread: %s\n"), program, reason(error));
    return error == 0;
}

// ---- counter ----

enum way { none, atomic_add, mutex_lock, spin_lock, ticket_lock, local_count, way_count };
const char *way_names[way_count] = {"none", "atomic", "mutex", "spin", "ticket", "local"};

struct alignas(64) padded {
    long long value = 0;
};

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
    long long guarded = 0;
    padded own[max_threads];
    std::atomic<int> ready{0};
    std::atomic<bool> abandoned{false}; // a thread could not be made
    std::atomic<long long> voluntary{0}, involuntary{0};
};

// The race, as the program means it: a load and a store apart, no lock, no atomic (the
// thread sanitizer reports it, and nothing else of this program).
__attribute__((noinline)) void add_unguarded(volatile long long &x) {
    x = x + 1;
}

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
            if (me == 0) started = now_ns();
            for (long long k = 0; k < increments; k++) switch (w) {
                case none:
                    add_unguarded(s.plain);
                    break;
                case atomic_add:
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
                    s.flag.clear(std::memory_order_release);
                    break;
                case ticket_lock: {
                    long long mine = s.next_ticket.fetch_add(1, std::memory_order_relaxed);
                    int spins = 0;
                    while (s.now_serving.load(std::memory_order_acquire) != mine) spin_wait(spins);
                    s.guarded++;
                    s.now_serving.store(mine + 1, std::memory_order_release);
                    break;
                }
                case local_count:
                    s.own[me].value++;
                    break;
                case way_count:
                    break;
                }
            rusage used;
            if (getrusage(RUSAGE_THREAD, &used) == 0) {
                s.voluntary += used.ru_nvcsw;
                s.involuntary += used.ru_nivcsw;
            }
        },
        [&] { s.abandoned = true; });
    if (!made) exit(1);
    counter_run r;
    const long long took = std::max(1LL, now_ns() - started);
    r.expected = (long long)threads * increments;
    r.final = w == none          ? s.plain
              : w == atomic_add  ? s.counted.load()
              : w == local_count ? 0
                                 : s.guarded;
    if (w == local_count)
        for (int k = 0; k < threads; k++) r.final += s.own[k].value;
    r.ns_per_increment = (double)took / (double)r.expected;
    r.voluntary = s.voluntary;
    r.involuntary = s.involuntary;
    return r;
}

// ---- buffer ----

enum version { while_loop, if_test, one_condition, semaphores, version_count };
const char *version_names[version_count] = {"while", "if", "one-cv", "sem"};

struct item {
    int producer = -1;
    long long number = -1;
};

struct buffer_result {
    long long made = 0, taken = 0, lost = 0, doubled = 0, empty_reads = 0;
    std::string first_empty; // the first consumer to read an empty buffer, and when
    bool stalled = false;
    std::vector<std::string> states; // at a stall: each thread's state, from its record
    double seconds = 0;
};

// What each thread is doing, as it records it itself, for the watchdog.
enum activity { working, waiting_for_room, waiting_for_an_item, finished };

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
    shared_buffer(version v_, int n, int threads, long long total, long long items_)
        : v(v_), slots(n), ring((size_t)n), taken_times((size_t)total),
          activity_of((size_t)threads), done_of((size_t)threads), items(items_) {}
};

void put(shared_buffer &b, const item &it) {
    b.ring[(size_t)b.in] = it;
    b.in = (b.in + 1) % b.slots;
    b.count++;
}

item take(shared_buffer &b) {
    item it = b.ring[(size_t)b.out];
    b.ring[(size_t)b.out] = item{}; // a slot read is empty until written again
    b.out = (b.out + 1) % b.slots;
    b.count--;
    return it;
}

// The producer's loop and the consumer's, in each version as the textbook writes it.
void produce(shared_buffer &b, int me, int producer) {
    for (long long k = 0; k < b.items && !b.giving_up; k++) {
        item it{producer, k};
        if (b.v == semaphores) {
            b.activity_of[me] = waiting_for_room;
            while (sem_wait(&b.empty_slots) != 0) continue;
            pthread_mutex_lock(&b.mutex);
            put(b, it);
            pthread_mutex_unlock(&b.mutex);
            sem_post(&b.full_slots);
        } else {
            pthread_mutex_lock(&b.mutex);
            pthread_cond_t &wait_on = b.v == one_condition ? b.not_empty : b.not_full;
            b.activity_of[me] = waiting_for_room;
            if (b.v == if_test) {
                if (b.count >= b.slots && !b.giving_up) pthread_cond_wait(&wait_on, &b.mutex);
            } else {
                while (b.count >= b.slots && !b.giving_up) pthread_cond_wait(&wait_on, &b.mutex);
            }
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
        b.progress++;
    }
    b.activity_of[me] = finished;
}

void consume(shared_buffer &b, int me, long long share, const std::string &name) {
    for (long long k = 0; k < share && !b.giving_up; k++) {
        item it;
        if (b.v == semaphores) {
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
            if (b.count <= 0 && b.empty_reads++ == 0) // `if` woke it for an item another took
                b.first_empty = formatted(_("%s, at its item %lld"), name.c_str(), k + 1);
            it = take(b);
            pthread_cond_signal(b.v == one_condition ? &b.not_empty : &b.not_full);
            pthread_mutex_unlock(&b.mutex);
        }
        b.activity_of[me] = working;
        if (it.producer >= 0) b.taken_times[(size_t)(it.producer * b.items + it.number)]++;
        b.done_of[me]++;
        b.progress++;
    }
    b.activity_of[me] = finished;
}

// Every thread stops where it is: the waiting ones are woken, and see that they must.
void give_up(shared_buffer &b, int threads) {
    pthread_mutex_lock(&b.mutex);
    b.giving_up = true;
    pthread_cond_broadcast(&b.not_full);
    pthread_cond_broadcast(&b.not_empty);
    pthread_mutex_unlock(&b.mutex);
    for (int k = 0; k < threads; k++) {
        sem_post(&b.empty_slots);
        sem_post(&b.full_slots);
    }
}

buffer_result run_buffer(version v, int producers, int consumers, long long items, int slots,
                         long long stall_ms) {
    const int threads = producers + consumers;
    shared_buffer b(v, slots, threads, (long long)producers * items, items);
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
                return consume(b, me, total / consumers + (c < total % consumers), names[me]);
            }
            long long seen = -1, still_since = now_ns();
            for (;;) {
                bool all_done = true;
                for (int k = 0; k < threads; k++) all_done &= b.activity_of[k] == finished;
                if (all_done) return;
                long long now = b.progress.load();
                if (now != seen) {
                    seen = now;
                    still_since = now_ns();
                } else if (now_ns() - still_since > stall_ms * 1000000) {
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
                struct timespec pause = {0, 1000000};
                nanosleep(&pause, nullptr);
            }
        },
        [&] { give_up(b, threads); });
    if (!made) exit(1);
    r.seconds = (double)(now_ns() - started) / 1e9;
    r.made = 0;
    for (int k = 0; k < producers; k++) r.made += b.done_of[k];
    for (long long k = 0; k < total; k++) {
        int times = b.taken_times[(size_t)k];
        r.taken += times;
        r.doubled += times > 1 ? times - 1 : 0;
        bool was_made = k % items < b.done_of[(size_t)(k / items)];
        r.lost += was_made && times == 0 && !r.stalled;
    }
    r.empty_reads = b.empty_reads;
    r.first_empty = b.first_empty;
    sem_destroy(&b.empty_slots);
    sem_destroy(&b.full_slots);
    return r;
}

// ---- The options and the runs ----

struct options {
    std::string experiment;
    long long threads = 0, increments = 1000000, runs = 1;
    std::vector<int> ways, versions;
    long long producers = 2, consumers = 2, items = 100000, slots = 4, stall_ms = 500;
    bool csv = false;
};

int refuse(const std::string &why) {
    return report_usage_error(program, why);
}

// The names of a list among `names`; why not, or "".
std::string read_names(const char *option, const char *list, const char *const *names, int count,
                       std::vector<int> &chosen) {
    for (const std::string &item : split_list(list)) {
        int found = -1;
        for (int k = 0; k < count; k++)
            if (item == names[k]) found = k;
        if (found < 0 || std::find(chosen.begin(), chosen.end(), found) != chosen.end())
            return formatted(_("invalid value '%s' for %s: each of %s once"),
                             shown_cut(item, 40).c_str(), option,
                             count == way_count ? "none, atomic, mutex, spin, ticket, local"
                                                : "while, if, one-cv, sem");
        chosen.push_back(found);
    }
    return "";
}

int read_options(int argc, char **argv, options &o) {
    enum {
        runs_option = 256,
        producers_option,
        consumers_option,
        items_option,
        stall_option,
        csv_option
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
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, version_option},
        {nullptr, 0, nullptr, 0}};
    auto number = [&](const char *name, long long low, long long high, long long &value) {
        if (option_number(optarg, low, high, value)) return true;
        refuse(formatted(_("invalid value '%s' for %s: a number from %lld to %lld"),
                         shown_cut(optarg, 40).c_str(), name, low, high));
        return false;
    };
    opterr = 0;
    std::string refusal;
    for (int c; (c = getopt_long(argc, argv, "T:k:w:n:v:h", long_options, nullptr)) != -1;) {
        bool ok = true;
        switch (c) {
        case 'T':
            ok = number("--threads", 1, max_threads, o.threads);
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
            ok = number("-n", 1, 1000000, o.slots);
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
    if (optind == argc) return refuse(_("name the experiment: counter or buffer"));
    o.experiment = argv[optind++];
    if (o.experiment != "counter" && o.experiment != "buffer")
        return refuse(formatted(_("unknown experiment '%s': counter or buffer"),
                                shown_cut(o.experiment, 40).c_str()));
    if (optind < argc)
        return refuse(
            formatted(_("unexpected argument '%s'"), shown_cut(argv[optind], 40).c_str()));
    if (o.producers * o.items > 20000000)
        return refuse(_("--producers × --items: at most 20000000 items"));
    if (o.ways.empty())
        for (int w = 0; w < way_count; w++) o.ways.push_back(w);
    if (o.versions.empty())
        for (int v = 0; v < version_count; v++) o.versions.push_back(v);
    if (o.threads == 0) o.threads = std::min(usable_cpus(), max_threads);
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

} // namespace

int main(int argc, char **argv) {
    start_program(program, english, true);
    options o;
    int status = read_options(argc, argv, o);
    if (status >= 0) return status;
    return o.experiment == "counter" ? run_counters(o) : run_buffers(o);
}
