// Real process trees from a script of forks, exits and waits. Every action is carried out
// by the process it names; every tree shown is read back from the kernel, so the zombies,
// the adoptions and the process IDs are the system's own.
//   fork_tree [-A LIST | -s N -n N -f P] [-R] [--reap] [-q] [--final] [--pids] [--pause]
//             [--csv]
#include "fork_script.h"

#include "../common/errors.h"
#include "../common/options.h"
#include "../common/pause.h"
#include "../common/script.h"
#include "../common/start.h"
#include "../common/worksheet.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <getopt.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace process_tree;

const char program[] = "fork_tree";

// The options: how the kernel's rules are set for the run, and what is shown of it.
static fork_rules rules;
static bool quiz, trees_only, final_only, show_pids, pause_each, csv, plain_print;
static worksheet_options sheet;

static fork_script script;

// ---- The channels between a and every process ----

// Orders from a to a process, and its answers, over the two ends of a socket pair: a
// pipe both ways, and one that can carry the channel of a process about to be created.
enum { order_fork, order_exit, order_wait, answer_ready, answer_done };
struct message {
    int kind;
    int value; // a process ID, or minus the errno of a call that failed
};

const int channel_fd = 3; // where each process keeps its own channel

static bool send_message(int socket, message m, int fd_to_pass = -1) {
    iovec data = {&m, sizeof m};
    msghdr header = {};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd_to_pass >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr *passed = CMSG_FIRSTHDR(&header);
        passed->cmsg_level = SOL_SOCKET;
        passed->cmsg_type = SCM_RIGHTS;
        passed->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(passed), &fd_to_pass, sizeof(int));
    }
    ssize_t sent;
    while ((sent = sendmsg(socket, &header, MSG_NOSIGNAL)) < 0 && errno == EINTR) continue;
    return sent == (ssize_t)sizeof m;
}

// A message, and the descriptor passed with it if any; false at end of file or on error.
static bool receive_message(int socket, message &m, int *passed_fd = nullptr) {
    iovec data = {&m, sizeof m};
    msghdr header = {};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got;
    while ((got = recvmsg(socket, &header, 0)) < 0 && errno == EINTR) continue;
    if (got != (ssize_t)sizeof m) return false;
    cmsghdr *passed = CMSG_FIRSTHDR(&header);
    if (passed_fd) *passed_fd = -1;
    if (passed && passed->cmsg_type == SCM_RIGHTS && passed_fd)
        memcpy(passed_fd, CMSG_DATA(passed), sizeof(int));
    return true;
}

// ---- What a holds of every process, and its clean-up (run by a) ----

struct process_record {
    pid_t pid = 0;    // while the kernel holds it: from its creation until it is reaped
    int channel = -1; // a's end of its channel, -1 once closed
};
static process_record processes[max_processes]; // a, the first, is this program
static volatile sig_atomic_t created;

static bool held(int k) {
    return processes[k].pid != 0;
}

// Every process ends and every zombie is reaped: a is a child subreaper, so whatever
// loses its parent comes to a, and a waits until it has no child left. A process whose
// channel is closed reads end of file next, and exits.
static void end_every_process() {
    end_processes(processes + 1, created - 1);
}

// ---- Creating a process (run by a, and by every process on a's order) ----

[[noreturn]] static void carry_out_orders();

// Forks the process `index`, whose channel end is `channel`; -1 with errno if it fails.
// `by_a`: the creator is a, which records the child before any interrupt can end the run.
static pid_t create_process(int index, int channel, bool by_a) {
    pid_t pid = fork_recorded([&](pid_t child) {
        if (by_a) processes[index].pid = child;
    });
    if (pid != 0) return pid;
    dup2(channel, channel_fd);
    close_range(channel_fd + 1, ~0U, 0); // a's ends of every channel, and the parent's own
    std::string command = std::string(program) + ":" + script.names[index];
    prctl(PR_SET_NAME, command.c_str());
    if (rules.reparent_to_parent && prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) _exit(1);
    if (!send_message(channel_fd, {answer_ready, (int)getpid()})) _exit(1);
    carry_out_orders();
}

// ---- The life of every process but a ----

// Each order from a, carried out and answered, until it is told to exit or a is gone.
[[noreturn]] static void carry_out_orders() {
    for (;;) {
        message order;
        int passed = -1;
        if (!receive_message(channel_fd, order, &passed)) _exit(0);
        message done = {answer_done, 0};
        if (order.kind == order_exit) _exit(0);
        if (order.kind == order_fork) {
            pid_t pid = create_process(order.value, passed, false);
            done.value = pid < 0 ? -errno : (int)pid;
            close(passed);
        } else if (order.kind == order_wait) {
            pid_t waited;
            while ((waited = waitpid(order.value, nullptr, 0)) < 0 && errno == EINTR) continue;
            done.value = waited < 0 ? -errno : (int)waited;
        }
        if (!send_message(channel_fd, done)) _exit(1);
    }
}

// ---- Reading the tree back from the kernel (run by a) ----

const int no_parent = -1;      // a's own parent: the shell's process, not of the script
const int outside_parent = -2; // a parent the kernel gave that is not of the script

struct viewed_process {
    int parent; // the parent's index, or one of the two above
    bool zombie;
    // Its children in the order the kernel lists them, which puts an adopted child after
    // the adopter's own.
    std::vector<int> children;
};
using kernel_view = std::vector<viewed_process>; // by index; only those held are read

// The children of `pid` as /proc/PID/task/PID/children lists them, as indices of the
// script's processes (others are left out).
static std::vector<int> kernel_children(pid_t pid) {
    std::vector<int> children;
    char path[96];
    snprintf(path, sizeof path, "/proc/%d/task/%d/children", (int)pid, (int)pid);
    FILE *file = fopen(path, "re");
    if (!file) return children;
    for (int child; fscanf(file, "%d", &child) == 1;)
        for (int k = 1; k < created; k++)
            if (held(k) && processes[k].pid == child) children.push_back(k);
    fclose(file);
    return children;
}

[[noreturn]] static void fail_about(size_t number, const char *what) {
    fail(action_refusal(number, script.actions[number - 1].text, what).c_str());
}

// State and parent of `pid` from /proc/PID/stat; false if the kernel holds no such process.
static bool read_stat(pid_t pid, char &state, pid_t &parent) {
    char path[64], text[512];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t got;
    while ((got = read(fd, text, sizeof text - 1)) < 0 && errno == EINTR) continue;
    close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    const char *after_name = strrchr(text, ')'); // the command name may hold anything
    int ppid;
    if (!after_name || sscanf(after_name + 1, " %c %d", &state, &ppid) != 2) return false;
    parent = ppid;
    return true;
}

static void read_tree(kernel_view &view) {
    view.assign(created, {no_parent, false, {}});
    for (int k = 0; k < created; k++) {
        if (!held(k)) continue;
        pid_t pid = processes[k].pid;
        char state;
        pid_t parent;
        if (!read_stat(pid, state, parent)) {
            errno = ESRCH;
            fail(formatted(_("process %s (%d)"), script.names[k].c_str(), (int)pid).c_str());
        }
        viewed_process &seen = view[k];
        seen.zombie = state == 'Z';
        seen.parent = k == 0 ? no_parent : outside_parent;
        for (int p = 0; p < created && k > 0; p++)
            if (held(p) && processes[p].pid == parent) seen.parent = p;
        if (!seen.zombie) seen.children = kernel_children(pid);
    }
}

// ---- Carrying out the script (run by a) ----

// Sends an order to the process `actor` and returns its answer's value.
static int order(size_t number, int actor, message m, int fd_to_pass = -1) {
    message answer;
    if (!send_message(processes[actor].channel, m, fd_to_pass) ||
        !receive_message(processes[actor].channel, answer)) {
        errno = EPIPE;
        fail_about(number,
                   formatted(_("%s no longer answers"), script.names[actor].c_str()).c_str());
    }
    return answer.value;
}

// Waits until the kernel shows process `k` as a zombie, which it does only once it has
// given the process's children to their new parent. A process that is still not a zombie
// after some seconds has not obeyed its order to exit: the run fails.
static void become_zombie(size_t number, int k) {
    const int yields = 100, naps = 10000; // then naps of 1 ms: 10 s in all
    for (int tries = 0; tries < yields + naps; tries++) {
        char state;
        pid_t parent;
        if (!read_stat(processes[k].pid, state, parent)) fail_about(number, "exit");
        if (state == 'Z') return;
        if (tries >= yields) {
            timespec nap = {0, 1000000};
            nanosleep(&nap, nullptr);
        } else {
            sched_yield();
        }
    }
    errno = ETIMEDOUT;
    fail_about(number,
               formatted(_("%s did not exit when told to"), script.names[k].c_str()).c_str());
}

static std::string listed(const std::vector<int> &list) {
    std::vector<std::string> words;
    for (int k : list) words.push_back(script.names[k]);
    return in_words(words);
}

// The process `parent` waits for its child `child` and reaps it: a itself, or any other
// on a's order.
static void reap(size_t number, int parent, int child) {
    pid_t pid = processes[child].pid;
    int result =
        parent == 0 ? (int)waitpid(pid, nullptr, 0) : order(number, parent, {order_wait, (int)pid});
    if (result < 0) {
        errno = parent == 0 ? errno : -result;
        fail_about(number, "waitpid");
    }
    processes[child].pid = 0;
}

// The fork of action `number`: the new process gets its channel and says it is ready.
static void carry_out_fork(size_t number, const action &act) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        fail_about(number, "socketpair");
    processes[act.other].channel = pair[0];
    created = created + 1;
    int result;
    if (act.actor == 0) {
        result = create_process(act.other, pair[1], true);
        if (result < 0) result = -errno;
    } else {
        result = order(number, act.actor, {order_fork, act.other}, pair[1]);
    }
    close(pair[1]);
    if (result < 0) {
        errno = -result;
        fail_about(number, "fork");
    }
    message ready;
    if (!receive_message(pair[0], ready)) {
        errno = ECHILD; // it ended before it could say it was ready
        fail_about(number, _("the new process"));
    }
    processes[act.other].pid = ready.value;
}

// The adoptions that the exit of `exited` made, in words: each process's children whose
// parent was `exited` in `before` are grouped by their parent in `after`.
static std::string adoptions(int exited, const kernel_view &before, const kernel_view &after) {
    std::vector<int> adopters;
    for (int k = 0; k < created; k++)
        if (held(k) && before[k].parent == exited &&
            std::find(adopters.begin(), adopters.end(), after[k].parent) == adopters.end())
            adopters.push_back(after[k].parent);
    std::string text;
    for (int adopter : adopters) {
        std::vector<int> children;
        for (int k = 0; k < created; k++)
            if (held(k) && before[k].parent == exited && after[k].parent == adopter)
                children.push_back(k);
        std::string by = adopter >= 0 ? script.names[adopter] : _("a process outside the script");
        text += formatted(children.size() == 1 ? _("; its child %s is adopted by %s")
                                               : _("; its children %s are adopted by %s"),
                          listed(children).c_str(), by.c_str());
    }
    return text;
}

// The exit of action `number`: the process is told to exit, a waits until the kernel
// shows it a zombie, and with --reap its parent reaps it at once. Returns the line that
// says so.
static std::string carry_out_exit(size_t number, const action &act) {
    kernel_view before, after;
    read_tree(before);
    send_message(processes[act.actor].channel, {order_exit, 0});
    become_zombie(number, act.actor);
    close(processes[act.actor].channel);
    processes[act.actor].channel = -1;
    const char *name = script.names[act.actor].c_str();
    std::string said = action_text(script, act);
    int parent = before[act.actor].parent;
    if (rules.reap_at_once) {
        reap(number, parent, act.actor);
        said = formatted(_("%s exits and %s reaps it"), name, script.names[parent].c_str());
    }
    read_tree(after);
    return said + adoptions(act.actor, before, after);
}

// Carries out action `number` for real; returns the line that says what was done.
static std::string carry_out(size_t number) {
    const action &act = script.actions[number - 1];
    if (act.kind == fork_action) {
        carry_out_fork(number, act);
        return action_text(script, act);
    }
    if (act.kind == wait_action) {
        reap(number, act.actor, act.other);
        return formatted(_("%s waits for %s and reaps it"), script.names[act.actor].c_str(),
                         script.names[act.other].c_str());
    }
    return carry_out_exit(number, act);
}

// ---- What is shown (by a) ----

static std::string label(int k, const kernel_view &view) {
    std::string text = script.names[k];
    if (show_pids) text += " [" + std::to_string(processes[k].pid) + "]";
    return view[k].zombie ? formatted(_("%s (zombie)"), text.c_str()) : text;
}

// The processes of the tree in the order it is drawn: each before its children, the
// children in the kernel's order; then any that a process outside the script took in.
static void walk(int k, const kernel_view &view, std::vector<int> &order) {
    order.push_back(k);
    for (int child : view[k].children)
        if (view[child].parent == k) walk(child, view, order);
}

static std::vector<int> tree_order(const kernel_view &view) {
    std::vector<int> order;
    walk(0, view, order);
    for (int k = 1; k < created; k++)
        if (held(k) && view[k].parent == outside_parent) order.push_back(k);
    return order;
}

// The box-drawing tree, or with --print basic each process indented two blanks a generation.
static void draw_children(int parent, const std::string &indent, const kernel_view &view) {
    std::vector<int> children;
    for (int child : view[parent].children)
        if (view[child].parent == parent) children.push_back(child);
    for (size_t j = 0; j < children.size(); j++) {
        int k = children[j];
        bool last = j + 1 == children.size();
        if (plain_print)
            printf("%s  %s\n", indent.c_str(), label(k, view).c_str());
        else
            printf("%s%s%s\n", indent.c_str(), last ? "└── " : "├── ", label(k, view).c_str());
        draw_children(k, indent + (plain_print ? "  " : last ? "    " : "│   "), view);
    }
}

static void draw_tree(const kernel_view &view) {
    printf("%s\n", label(0, view).c_str());
    draw_children(0, "", view);
    for (int k = 1; k < created; k++) // only if something outside the script took one in
        if (held(k) && view[k].parent == outside_parent) printf("? %s\n", label(k, view).c_str());
}

static void csv_rows(size_t step, const kernel_view &view) {
    for (int k : tree_order(view)) {
        int parent_index = view[k].parent;
        const char *parent = parent_index >= 0           ? script.names[parent_index].c_str()
                             : parent_index == no_parent ? "-"
                                                         : "?";
        printf("%zu,%s,%s,%s,%s", step, step ? script.actions[step - 1].text.c_str() : "",
               script.names[k].c_str(), parent, view[k].zombie ? "zombie" : "alive");
        if (show_pids) printf(",%d", (int)processes[k].pid);
        printf("\n");
    }
}

static void print_script() {
    printf("%s", _("Script: "));
    for (size_t k = 0; k < script.actions.size(); k++)
        printf("%s%s", k ? "," : "", script.actions[k].text.c_str());
    printf("\n\n");
}

// The worksheet: the same lines as the answers, with each tree after an action left blank.
// Every blank has the same room, enough for the largest tree of the script, so that its
// size gives no answer away.
static int print_quiz() {
    printf("%s\n", command_comment(program, sheet.args).c_str());
    print_script();
    if (!final_only) printf("%s\na\n\n", _("Start"));
    int largest = 1;
    rules_model replay;
    for (const action &act : script.actions) {
        apply(replay, script, rules, act);
        largest = std::max(largest, replay.held);
    }
    std::string room((size_t)largest, '\n');
    for (size_t k = 0; k < script.actions.size(); k++) {
        const action &act = script.actions[k];
        printf("%s\n",
               formatted(_("Action %zu: %s"), k + 1, action_text(script, act).c_str()).c_str());
        if (!final_only) printf("%s%s", room.c_str(), k + 1 < script.actions.size() ? "\n" : "");
    }
    if (final_only) printf("\n%s\n%s", _("Final tree"), room.c_str());
    return 0;
}

// The reverse worksheet (--trees): each tree shown, the action that made it left blank.
static void show_tree_step(size_t step, const kernel_view &view) {
    if (step == 0) {
        printf("%s\n", _("Start"));
        draw_tree(view);
    } else if (!final_only) {
        printf("\n");
        printf("%s\n", formatted(_("Action %zu: %s"), step, "?").c_str());
        draw_tree(view);
    } else if (step == script.actions.size()) {
        printf("\n");
        printf("%s\n", formatted(_("Actions 1 to %zu: %s"), step, "?").c_str());

        printf("\n%s\n", _("Final tree"));
        draw_tree(view);
    }
    fflush(stdout);
}

static void show_step(size_t step, const std::string &heading, const kernel_view &view) {
    bool last = step == script.actions.size();
    if (trees_only) return show_tree_step(step, view);
    if (csv) {
        if (!final_only || last) csv_rows(step, view);
    } else if (!final_only) {
        printf("%s\n", heading.c_str());
        draw_tree(view);
        if (!last) printf("\n");
    } else {
        if (step > 0) printf("%s\n", heading.c_str());
        if (last) {
            printf("\n%s\n", _("Final tree"));
            draw_tree(view);
        }
    }
    fflush(stdout);
}

static int run_script() {
    processes[0].pid = getpid();
    created = 1;
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) fail("prctl PR_SET_CHILD_SUBREAPER");
    prctl(PR_SET_NAME, (std::string(program) + ":a").c_str());
    signal(SIGCHLD, SIG_DFL); // an ignored SIGCHLD would let the kernel reap every zombie
    if (csv)
        printf("step,action,process,parent,state%s\n", show_pids ? ",pid" : "");
    else if (!trees_only) // the reverse worksheet hides the script: it is the question
        print_script();
    kernel_view view;
    read_tree(view);
    show_step(0, _("Start"), view);
    for (size_t number = 1; number <= script.actions.size(); number++) {
        std::string heading = formatted(_("Action %zu: %s"), number, carry_out(number).c_str());

        read_tree(view);
        show_step(number, heading, view);
        if (pause_each) pause_each = wait_for_enter(number, script.actions.size());
    }
    end_every_process();
    return 0;
}

// ---- Options ----

static const char usage_text[] =
    N_("usage: fork_tree [OPTIONS]\n"
       "Runs a script of forks, exits and waits with real processes, and shows the\n"
       "process tree after each action as the kernel holds it: zombies, orphans and\n"
       "their adoption.\n"
       "  -A, --actions LIST   the script, comma-separated: P+C (P forks a new process\n"
       "                       C), P- (P exits), P<C (P waits for its child C and reaps\n"
       "                       it); names are lower-case letters, and a is this program\n"
       "                       itself\n"
       "  -s, --seed N         without -A, a random script from seed N (default 0)\n"
       "  -n, --count N        its number of actions, 1 to 1000 (default 8)\n"
       "  -f, --forks P        its share of forks, 0 to 1 (default 0.7)\n"
       "  -R, --reparent-to-parent\n"
       "                       an orphan is adopted by its nearest living ancestor\n"
       "                       (default: by a, as orphans are adopted by init)\n"
       "      --reap           each parent waits for a child as soon as it exits: no\n"
       "                       zombies\n"
       "  -L, --leaves-exit    in a random script, only a process without children\n"
       "                       exits\n"
       "  -q, --quiz           a worksheet: the script, with a blank for each tree\n"
       "                       (nothing runs), the first line the command that made it\n"
       "      --student ID     a problem of the student's own: the seed drawn from ID\n"
       "                       and the class's secret\n"
       "      --class SECRET   that secret (default: OS_EXPERIMENTS_CLASS)\n"
       "      --check FILE     mark FILE, a worksheet filled in, against its key (the\n"
       "                       script run); the options from its first line where none\n"
       "                       are given\n"
       "      --no-key         with --check, not what was right where a tree is wrong\n"
       "  -t, --trees          the reverse worksheet: each tree, with a blank for its\n"
       "                       action\n"
       "      --final          only the final tree (the question with -q or -t, else\n"
       "                       the answer)\n"
       "  -P, --print STYLE    fancy (box-drawing lines, the default) or basic (two\n"
       "                       blanks a generation, for printing)\n"
       "      --pids           each process shown with its process ID\n"
       "      --pause          wait for Enter after each action (standard input a\n"
       "                       terminal), so that ps -o pid,ppid,stat,comm shows the\n"
       "                       same tree; ps shows names of 5 letters at most (the\n"
       "                       kernel keeps 15 bytes)\n"
       "      --csv            only CSV: step,action,process,parent,state (and pid with\n"
       "                       --pids)\n"
       "  -h, --help           this help\n"
       "      --version        the kit's version\n"
       "At most 100 processes at once, a included, and 1000 actions.\n");

// Where the script comes from: -A, or the options of a random one.
struct script_source {
    const char *actions = nullptr;
    bool random_options = false, leaves_exit = false;
    uint64_t seed = 0;
    int count = 8;
    double forks = 0.7;
};

// The options into the settings above and `source`, each refused as it is read; then
// those that do nothing beside another.
static script_source read_options(int argc, char **argv) {
    enum {
        reap_option = 256,
        final_option,
        pids_option,
        pause_option,
        csv_option,
    };
    static const option options[] = {{"actions", required_argument, nullptr, 'A'},
                                     {"seed", required_argument, nullptr, 's'},
                                     {"student", required_argument, nullptr, student_option},
                                     {"class", required_argument, nullptr, class_option},
                                     {"count", required_argument, nullptr, 'n'},
                                     {"forks", required_argument, nullptr, 'f'},
                                     {"reparent-to-parent", no_argument, nullptr, 'R'},
                                     {"reap", no_argument, nullptr, reap_option},
                                     {"quiz", no_argument, nullptr, 'q'},
                                     {"trees", no_argument, nullptr, 't'},
                                     {"leaves-exit", no_argument, nullptr, 'L'},
                                     {"print", required_argument, nullptr, 'P'},
                                     {"final", no_argument, nullptr, final_option},
                                     {"pids", no_argument, nullptr, pids_option},
                                     {"pause", no_argument, nullptr, pause_option},
                                     {"csv", no_argument, nullptr, csv_option},
                                     {"check", required_argument, nullptr, check_option},
                                     {"no-key", no_argument, nullptr, no_key_option},
                                     {"version", no_argument, nullptr, version_option},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    script_source source;
    bool print_given = false, seed_given = false;
    opterr = 0; // its refusals name the program, not the path it was started by
    for (int c; (c = getopt_long(argc, argv, "A:s:n:f:RqtLP:h", options, nullptr)) != -1;) {
        switch (c) {
        case 'A':
            check_one_script(program, source.actions);
            source.actions = optarg;
            break;
        case 's':
            seed_given = true;
            if (!option_seed(optarg, source.seed))
                bad_value(program, "--seed", optarg, _("a number from 0 to 2^64 - 1"));
            source.random_options = true;
            break;
        case 'n':
            source.count = (int)number_option(program, "--count", optarg, 1, max_actions);
            source.random_options = true;
            break;
        case 'f':
            if (!option_fraction(optarg, source.forks))
                bad_value(program, "--forks", optarg, _("a share from 0 to 1"));
            source.random_options = true;
            break;
        case 'R':
            rules.reparent_to_parent = true;
            break;
        case reap_option:
            rules.reap_at_once = true;
            break;
        case 'q':
            quiz = true;
            break;
        case 't':
            trees_only = true;
            break;
        case 'L':
            source.leaves_exit = true;
            source.random_options = true;
            break;
        case 'P':
            if (strcmp(optarg, "basic") != 0 && strcmp(optarg, "fancy") != 0)
                bad_value(program, "--print", optarg, _("basic or fancy"));
            plain_print = strcmp(optarg, "basic") == 0;
            print_given = true;
            break;
        case final_option:
            final_only = true;
            break;
        case pids_option:
            show_pids = true;
            break;
        case pause_option:
            pause_each = true;
            break;
        case csv_option:
            csv = true;
            break;
        default:
            if (take_sheet_option(c, sheet)) break;
            common_option(c, program, argv, options, _(usage_text));
        }
    }
    if (optind < argc) extra_argument(program, argv[optind]);
    if (std::string why = settle_sheet(program, sheet, argc, argv, seed_given, source.seed);
        !why.empty())
        usage_error(program, why);
    if (sheet.check) return source; // its options are checked when the worksheet is known
    source.random_options = source.random_options || sheet.student; // a problem drawn
    if (source.actions && source.random_options)
        usage_error(program, _("--actions is a script of its own: no --seed, --count, --forks "
                               "or --leaves-exit"));
    if (quiz && trees_only)
        usage_error(program, _("--quiz and --trees cannot be used together: one leaves the "
                               "trees blank, the other the actions"));
    if (trees_only && csv) usage_error(program, _("--trees draws the trees: no --csv with it"));
    if (print_given && csv) usage_error(program, _("--print draws the trees: no --csv with it"));
    check_quiz_and_pause(program, quiz, csv, show_pids, pause_each);
    return source;
}

static void make_script(const script_source &source) {
    if (source.actions) {
        std::string refusal = read_script(source.actions, rules, script);
        if (!refusal.empty()) usage_error(program, refusal);
    } else {
        script = random_script(source.seed, source.count, source.forks, source.leaves_exit, rules);
    }
}

// ---- Marking a worksheet ----

// A tree as a set of processes, each with its parent and whether it is a zombie: the
// same tree whatever order the siblings are drawn in.
struct tree_entry {
    std::string name, parent;
    std::string label, shown; // "b(zombie)" as compared, and as written: "b (zombie)"
};

// What two trees are compared by: the processes, each with its parent and label, sorted.
static std::vector<std::string> compared(const std::vector<tree_entry> &tree) {
    std::vector<std::string> entries;
    for (const tree_entry &e : tree) entries.push_back(e.name + "\n" + e.parent + "\n" + e.label);
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A tree as one line, each process's children in brackets: "a [b (zombie), c [e]]".
static std::string tree_text(const std::vector<tree_entry> &tree, const std::string &parent) {
    std::string text;
    for (const tree_entry &e : tree) {
        if (e.parent != parent) continue;
        text.append(text.empty() ? "" : ", ").append(e.shown);
        std::string children = tree_text(tree, e.name);
        if (!children.empty()) text.append(" [").append(children).append("]");
    }
    return text;
}

// The tree a student drew, in either style: each generation two blanks further in, or a
// box-drawing branch ("├── ", "└── ", "│   ") of four columns. Its labels as normalised
// for comparing.
static std::vector<tree_entry> tree_drawn(const std::vector<std::string> &lines) {
    bool fancy = false;
    for (const std::string &line : lines)
        for (const char *branch : {"├", "└", "│"})
            fancy = fancy || line.find(branch) != std::string::npos;
    std::vector<tree_entry> tree;
    std::vector<std::string> ancestors; // by depth
    for (const std::string &line : lines) {
        size_t at = 0;
        int columns = 0;
        while (at < line.size()) {
            size_t next = at;
            uint32_t code = marking::next_code_point(line, next);
            if (code != ' ' && code != '\t' && code != 0x2502 && code != 0x251c && code != 0x2514 &&
                code != 0x2500 && code != '|' && code != '`' && code != '-')
                break;
            columns += code == '\t' ? 4 : 1;
            at = next;
        }
        const std::string shown = marking::trimmed(marking::squeezed(line.substr(at)));
        const std::string label = marking::normal_form(shown);
        if (label.empty()) continue;
        size_t depth = (size_t)columns / (fancy ? 4 : 2);
        if (label.starts_with("? ")) depth = 0; // one that a process outside took in
        if (depth > ancestors.size()) depth = ancestors.size();
        ancestors.resize(depth);
        std::string name = label.substr(0, label.find_first_of(" ("));
        if (label.starts_with("? ")) name = label.substr(2, label.find_first_of(" (", 2) - 2);
        tree.push_back({name, depth ? ancestors.back() : "", label, shown});
        ancestors.push_back(name);
    }
    return tree;
}

// The key: each step's tree, from the CSV of a run of the script.
static std::vector<std::vector<tree_entry>> trees_of_run(const std::vector<std::string> &rows) {
    std::vector<std::vector<tree_entry>> trees(script.actions.size() + 1);
    for (size_t k = 1; k < rows.size(); k++) { // after the heading
        std::vector<std::string> cells;
        for (size_t at = 0; at <= rows[k].size();) {
            size_t comma = std::min(rows[k].find(',', at), rows[k].size());
            cells.push_back(rows[k].substr(at, comma - at));
            at = comma + 1;
        }
        if (cells.size() < 5) continue;
        size_t step = (size_t)std::stoul(cells[0]);
        const bool zombie = cells[4] == "zombie";
        const std::string label = zombie ? formatted(_("%s (zombie)"), cells[2].c_str()) : cells[2];
        const std::string shown = cells[3] == "?" ? "? " + label : label;
        trees[step].push_back({cells[2], cells[3] == "-" || cells[3] == "?" ? "" : cells[3],
                               marking::normal_form(shown), shown});
    }
    return trees;
}

// Marks sheet.check: each tree drawn in the room under its action (or under the final
// tree's heading) against the tree of a run of the script.
static int check() {
    const worksheet_options given = sheet;
    const bool marks_as_csv = csv;
    std::vector<std::string> returned, args;
    if (int status = worksheet_command(program, given.check, given.args, english, returned, args);
        status >= 0)
        return status;
    std::vector<char *> argv = argv_of(program, args);
    rules = fork_rules{};
    quiz = trees_only = final_only = show_pids = pause_each = csv = plain_print = false;
    sheet = worksheet_options{};
    script_source source = read_options((int)argv.size() - 1, argv.data());
    if (sheet.check)
        return report_usage_error(program,
                                  _("the worksheet's options: a worksheet is made with -q"));
    make_script(source);
    const std::vector<std::string> sheet_lines = printed_lines(print_quiz);
    quiz = false;
    csv = true;
    const std::vector<std::vector<tree_entry>> trees = trees_of_run(printed_lines(run_script));
    // The worksheet's fixed lines, after its first; a tree's room follows each heading.
    std::vector<std::string> fixed;
    std::vector<size_t> step_after; // the step whose tree follows fixed[k], or 0
    for (size_t k = 1; k < sheet_lines.size(); k++) {
        if (sheet_lines[k].empty()) continue;
        fixed.push_back(sheet_lines[k]);
        step_after.push_back(0);
    }
    for (size_t k = 0; k < fixed.size(); k++)
        for (size_t step = 1; step <= script.actions.size(); step++)
            if (final_only
                    ? fixed[k] == _("Final tree") && step == script.actions.size()
                    : fixed[k] == formatted(_("Action %zu: %s"), step,
                                            action_text(script, script.actions[step - 1]).c_str()))
                step_after[k] = step;
    marking::result marks;
    size_t line = 1; // returned[line] is the next to read
    for (size_t k = 0; k < fixed.size(); k++) {
        while (line < returned.size() &&
               marking::trimmed(marking::squeezed(returned[line])).empty())
            line++;
        if (line >= returned.size())
            return report_usage_error(
                program, formatted("%s, %s", shown(given.check).c_str(),
                                   formatted(_("line %zu: the worksheet's line is missing: %s"),
                                             line + 1, fixed[k].c_str())
                                       .c_str()));
        if (marking::squeezed(returned[line]) != marking::squeezed(fixed[k]))
            return report_usage_error(
                program, formatted("%s, %s", shown(given.check).c_str(),
                                   formatted(_("line %zu: not the worksheet's line: %s"), line + 1,
                                             fixed[k].c_str())
                                       .c_str()));
        line++;
        if (!step_after[k]) continue;
        // The room: every line up to the next heading, known by its words up to the colon
        // ("Action 2:"), so that a heading changed is refused rather than read as a tree.
        std::vector<std::string> room;
        const size_t first = line + 1;
        std::string next = k + 1 < fixed.size() ? marking::squeezed(fixed[k + 1]) : "";
        for (const char *colon : {":", "："})
            if (next.find(colon) != std::string::npos) next = next.substr(0, next.find(colon) + 1);
        for (; line < returned.size() &&
               (next.empty() || !marking::squeezed(returned[line]).starts_with(next));
             line++)
            room.push_back(returned[line]);
        const std::vector<tree_entry> written = tree_drawn(room), &expected = trees[step_after[k]];
        marks.blanks.push_back({first, fixed[k], tree_text(expected, ""), tree_text(written, ""),
                                !written.empty() && compared(written) == compared(expected)});
    }
    for (; line < returned.size(); line++)
        if (!marking::trimmed(marking::squeezed(returned[line])).empty())
            return report_usage_error(
                program,
                formatted("%s, %s", shown(given.check).c_str(),
                          formatted(_("line %zu: a line the worksheet does not have"), line + 1)
                              .c_str()));
    return print_marks(marks, given.no_key, marks_as_csv);
}

int main(int argc, char **argv) {
    start_program(program, english, true, end_every_process);
    script_source source = read_options(argc, argv);
    if (sheet.check) return check();
    make_script(source);
    if (!quiz) warn_of_cut_names(program, script.names);
    return quiz ? print_quiz() : run_script();
}
