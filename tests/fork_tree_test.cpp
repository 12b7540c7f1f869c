// fork_tree against a model of the rules it teaches: which process holds which, which are
// zombies, who adopts an orphan. The program reads its trees from the kernel; the model
// here knows only the rules, so the two agree only if the real processes did.
#include "run.h"
#include "terminal.h"
#include "text.h"

#include <gtest/gtest.h>

#include <functional>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <pty.h>
#include <sstream>
#include <unistd.h>

using e2e::Lines;
using e2e::Result;
using e2e::split;

// Runs the real program once and hands back its output, exit status and signal. A fault string
// such as "fork:0:2" goes in through the environment, which is left alone when the string is
// empty, so ordinary runs are not touched by it.
static e2e::Result fork_tree(const Lines &args, const std::string &faults = "") {
    e2e::Options options;
    options.args = args;
    if (!faults.empty()) options.env = e2e::inject_faults(faults);
    return e2e::run(e2e::program_path("fork_tree"), options);
}

// ---- The model ----

struct Modelled {
    // Processes refer to one another by name and not by pointer, so the vector that holds them may
    // grow without breaking a link.
    std::string name, parent;
    // A zombie still stands in its parent's list and is drawn. A reaped process has left that
    // list, so the walk from a no longer reaches it, though its entry stays in the vector.
    bool zombie = false, reaped = false;
    Lines children; // in the kernel's order: its own as forked, then the adopted as adopted
};

// For every step (0 for the start), the rows "process,parent,state" the kernel should show,
// in the order the tree is drawn: each process before its children, in the kernel's order.
static std::vector<Lines> model_steps(const Lines &actions, bool nearest_ancestor, bool reap) {
    // The model starts as the program does, with a alone. Its parent is written "-", the same mark
    // the CSV uses for the root.
    std::vector<Modelled> processes = {{"a", "-", false, false, {}}};
    // The reference returned points into the vector, so it must not be kept across a push_back on
    // processes. Looking the name up again for each use avoids that. An unknown name records a
    // failure and falls back to a, so that the model can go on without a null case.
    auto find = [&](const std::string &name) -> Modelled & {
        for (Modelled &p : processes)
            if (p.name == name) return p;
        ADD_FAILURE() << "the script names an unknown process " << name;
        return processes[0];
    };
    auto rows = [&] {
        Lines out;
        // A lambda cannot call itself by name while its type is being deduced, so it receives
        // itself as the first argument. Each process is written before its children, which gives
        // the order of the drawn tree.
        auto walk = [&](auto &&self, const Modelled &p) -> void {
            out.push_back(p.name + "," + p.parent + "," + (p.zombie ? "zombie" : "alive"));
            for (const std::string &child : p.children) self(self, find(child));
        };
        walk(walk, processes[0]);
        return out;
    };
    // The child must be in the parent's list, since erasing the end iterator is undefined.
    // Removing one name keeps the order of the others, which the comparison with the kernel's
    // order depends on.
    auto leave = [&](Modelled &parent, const std::string &child) {
        parent.children.erase(std::find(parent.children.begin(), parent.children.end(), child));
    };
    // Step 0 is the tree before any action, so the result has one entry more than the script has
    // actions, and steps[k + 1] is the tree after actions[k].
    std::vector<Lines> steps = {rows()};
    for (const std::string &act : actions) {
        // Names consist of letters, so the first of the three signs is the operator. "b+c" gives
        // actor b and other c; "b-" gives actor b and an empty other.
        size_t at = act.find_first_of("+-<");
        std::string actor = act.substr(0, at), other = act.substr(at + 1);
        if (act[at] == '+') {
            // The new entry goes into the vector before find is called, because the push_back may
            // move every element and would leave an earlier reference dangling.
            processes.push_back({other, actor, false, false, {}});
            find(actor).children.push_back(other);
        } else if (act[at] == '<') {
            // A wait takes the zombie out of its parent's list, and with that out of every later
            // tree. It had given away its children when it exited, so nothing below it is lost.
            find(other).reaped = true;
            leave(find(actor), other);
        } else {
            // The actor's recorded parent serves as its nearest living ancestor, because each exit
            // rewrites the parent of all children left behind, so a living process is never
            // recorded under one that has exited.
            std::string adopter = nearest_ancestor ? find(actor).parent : "a";
            // The list is copied before it is cleared, as the loop below still needs the names.
            // Zombies among the children move too. The orphans go behind the adopter's present
            // children: with a holding b and c, and b holding d, the exit of b leaves a with b, c,
            // d.
            Lines orphans = find(actor).children;
            find(actor).children.clear();
            for (const std::string &orphan : orphans) {
                find(orphan).parent = adopter;
                find(adopter).children.push_back(orphan);
            }
            find(actor).zombie = true;
            // With reaping, the exited process disappears in the same step, after its orphans were
            // appended. If b holds c, and c holds d and e, the exit of c under the
            // nearest-ancestor rule makes b's list c, d, e and then d, e.
            if (reap) {
                find(actor).reaped = true;
                leave(find(find(actor).parent), actor);
            }
        }
        steps.push_back(rows());
    }
    return steps;
}

// The CSV's rows grouped by step (without the step and action), and the script it ran.
struct CsvRun {
    std::vector<Lines> steps;
    Lines actions;
    std::map<std::string, int> pids; // with --pids
};

// Reads a full trace, whose rows begin at step 0 and come in ascending steps. A run with --final
// prints the last step alone, so its output is compared as text instead of going through here.
static CsvRun read_csv(const std::string &out, bool with_pids = false) {
    CsvRun run;
    Lines lines = split(out, '\n');
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return run;
    EXPECT_EQ(lines[0], with_pids ? "step,action,process,parent,state,pid"
                                  : "step,action,process,parent,state");
    for (size_t k = 1; k < lines.size(); k++) {
        Lines cell = split(lines[k], ',');
        if (cell.size() == 4) cell.insert(cell.begin() + 1, ""); // step 0: an empty action
        // A wrong cell count is reported without stopping the test, so the check that follows has
        // to skip short rows before their cells are used.
        EXPECT_EQ(cell.size(), with_pids ? 6u : 5u) << lines[k];
        if (cell.size() < 5) continue;
        size_t step = std::stoul(cell[0]);
        // Steps are numbered from 0, so a step number equal to the count of steps read so far
        // means a new step begins. The action repeats on each row of a step and is taken from the
        // first one only; step 0 has none.
        if (step == run.steps.size()) {
            run.steps.emplace_back();
            if (step > 0) run.actions.push_back(cell[1]);
        }
        EXPECT_EQ(step + 1, run.steps.size()) << "steps out of order at " << lines[k];
        run.steps.back().push_back(cell[2] + "," + cell[3] + "," + cell[4]);
        // The map keeps the ID of a process after it was reaped and has left the rows. Since the
        // program refuses a name used before, even that of a reaped process, no entry is
        // overwritten by a different process.
        if (with_pids && cell.size() == 6) run.pids[cell[2]] = std::stoi(cell[5]);
    }
    return run;
}

using e2e::all_gone;

// ---- Random scripts, both reparenting rules, with and without reaping ----

struct Mode {
    // The two flags stand for the options -R and --reap, and are handed to the model in the same
    // sense.
    bool nearest_ancestor, reap;
};

class RandomScripts : public testing::TestWithParam<Mode> {};

// The program chooses the script, and the model is then fed the actions read back from the CSV.
// The test therefore needs no copy of the random generator; it checks only that the trees follow
// from the actions.
TEST_P(RandomScripts, TheKernelShowsWhatTheModelSaysAtEveryStep) {
    const Mode mode = GetParam();
    const char *shares[] = {"0.45", "0.6", "0.8"};
    int exits = 0, waits = 0, adoptions = 0;
    // Twenty-four seeds over three shares try each share eight times: seed 1 runs with 0.6, seed 2
    // with 0.8 and seed 3 with 0.45.
    for (int seed = 1; seed <= 24; seed++) {
        Lines args = {"--csv", "-s", std::to_string(seed), "-n", "30", "-f", shares[seed % 3]};
        if (mode.nearest_ancestor) args.push_back("-R");
        if (mode.reap) args.push_back("--reap");
        e2e::Result r = fork_tree(args);
        ASSERT_TRUE(r.exited && r.status == 0) << "seed " << seed << ": " << r.err;
        CsvRun run = read_csv(r.out);
        // This must stop the test on a mismatch. Thirty actions mean thirty-one steps in the CSV,
        // as many as the model returns, which keeps the indexing below in range.
        ASSERT_EQ(run.actions.size(), 30u) << "seed " << seed;
        std::vector<Lines> expected = model_steps(run.actions, mode.nearest_ancestor, mode.reap);
        for (size_t step = 0; step < expected.size(); step++)
            ASSERT_EQ(run.steps[step], expected[step]) << "seed " << seed << ", step " << step;
        for (size_t k = 0; k < run.actions.size(); k++) {
            // The comparison adds 1 or 0. Of the three forms only an exit ends in a minus sign, as
            // in "b-", while a fork or a wait ends in a name.
            exits += run.actions[k].back() == '-';
            waits += run.actions[k].find('<') != std::string::npos;
            for (const std::string &row : run.steps[k + 1])
                adoptions += std::find(run.steps[k].begin(), run.steps[k].end(), row) ==
                                 run.steps[k].end() &&
                             row.find(",a,") != std::string::npos;
        }
    }
    // The scripts exercised what the model is there to check.
    EXPECT_GT(exits, 50);
    EXPECT_GT(adoptions, 20);
    // With --reap a child is gone as soon as it exits, so a script has no zombie to wait for and
    // must contain no wait at all. Without it the scripts have to contain enough waits to test the
    // rule.
    if (mode.reap)
        EXPECT_EQ(waits, 0);
    else
        EXPECT_GT(waits, 20);
}

INSTANTIATE_TEST_SUITE_P(Rules, RandomScripts,
                         testing::Values(Mode{false, false}, Mode{true, false}, Mode{false, true},
                                         Mode{true, true}),
                         [](const testing::TestParamInfo<Mode> &info) {
                             // Names the four runs, for example ByAZombies for neither option and
                             // NearestReaped for both. GoogleTest needs each name to be unique
                             // within the suite and free of punctuation.
                             return std::string(info.param.nearest_ancestor ? "Nearest" : "ByA") +
                                    (info.param.reap ? "Reaped" : "Zombies");
                         });

TEST(ForkTree, AnOrphanedZombieMovesToItsNewParentStillAZombie) {
    // d exits unwaited for; then its parent c exits: d goes to a, or to b with -R.
    const std::string script = "a+b,b+c,c+d,d-,c-";
    for (bool nearest : {false, true}) {
        Lines args = {"--csv", "--final", "-A", script};
        if (nearest) args.push_back("-R");
        e2e::Result r = fork_tree(args);
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        // With --final the one step printed keeps its own number and action, here 5 and c-. The
        // row order is the same under both rules: d follows c either as b's last child or as a's
        // last child, drawn after everything below b.
        EXPECT_EQ(r.out, std::string("step,action,process,parent,state\n"
                                     "5,c-,a,-,alive\n"
                                     "5,c-,b,a,alive\n") +
                             (nearest ? "5,c-,c,b,zombie\n5,c-,d,b,zombie\n"
                                      : "5,c-,c,b,zombie\n5,c-,d,a,zombie\n"));
    }
}

TEST(ForkTree, DrawsEveryTreeWithItsZombiesAndAdoptions) {
    e2e::Result r = fork_tree({"-A", "a+b,a+c,b+d,b-,d-,a<b"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    // When b exits it keeps its place as the first child, now as a zombie, while d moves from
    // below b to the end of a's list, behind c. The zombie leaves the drawing only when a waits
    // for it.
    EXPECT_EQ(r.out, "Script: a+b,a+c,b+d,b-,d-,a<b\n\n"
                     "Start\na\n\n"
                     "Action 1: a forks b\na\n└── b\n\n"
                     "Action 2: a forks c\na\n├── b\n└── c\n\n"
                     "Action 3: b forks d\na\n├── b\n│   └── d\n└── c\n\n"
                     "Action 4: b exits; its child d is adopted by a\n"
                     "a\n├── b (zombie)\n├── c\n└── d\n\n"
                     "Action 5: d exits\na\n├── b (zombie)\n├── c\n└── d (zombie)\n\n"
                     "Action 6: a waits for b and reaps it\na\n├── c\n└── d (zombie)\n");
    EXPECT_EQ(r.err, "");

    r = fork_tree({"-R", "--reap", "--final", "-A", "a+b,b+c,c+d,c+e,c-"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    // With --final the actions are listed without trees. Under -R the orphans d and e go to b and
    // not to a, and --reap leaves no trace of c, so both appear directly below b.
    EXPECT_EQ(r.out, "Script: a+b,b+c,c+d,c+e,c-\n\n"
                     "Action 1: a forks b\nAction 2: b forks c\nAction 3: c forks d\n"
                     "Action 4: c forks e\n"
                     "Action 5: c exits and b reaps it; its children d and e are adopted by b\n"
                     "\nFinal tree\na\n└── b\n    ├── d\n    └── e\n");
}

TEST(ForkTree, ShowsTheProcessIdsTheKernelGave) {
    e2e::Result csv = fork_tree({"--csv", "--pids", "-A", "a+b,b+c"});
    ASSERT_TRUE(csv.exited && csv.status == 0) << csv.err;
    CsvRun run = read_csv(csv.out, true);
    ASSERT_EQ(run.pids.size(), 3u);
    EXPECT_NE(run.pids["a"], run.pids["b"]);
    // The IDs come from a run that has ended, so every process it showed must be gone by now,
    // including those that never exited in the script.
    EXPECT_TRUE(all_gone(run.pids));

    e2e::Result text = fork_tree({"--pids", "--final", "-A", "a+b,b-"});
    ASSERT_TRUE(text.exited && text.status == 0) << text.err;
    Lines lines = split(text.out, '\n');
    // The eight lines are the script, a blank, two action headings, a blank, the "Final tree"
    // heading and the two processes, which puts the drawn tree at indexes 6 and 7.
    ASSERT_EQ(lines.size(), 8u) << text.out;
    int a = 0, b = 0;
    char rest[32] = "";
    // The second conversion is there to catch text after the expected end of the line: a result of
    // 1 means the ID was read and nothing followed, where a trailing word would make it 2. The
    // width of 31 leaves room for the terminating null in rest.
    EXPECT_EQ(sscanf(lines[6].c_str(), "a [%d]%31s", &a, rest), 1) << lines[6];
    EXPECT_EQ(sscanf(lines[7].c_str(), "└── b [%d] (zombie)%31s", &b, rest), 1) << lines[7];
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_NE(a, b);
}

// ---- The same seed, the same script; worksheets that match their answers ----

TEST(ForkTree, TheSameSeedGivesTheSameScriptEverywhere) {
    // Seed 0 is also what a run without options uses, so the second run must repeat the first
    // exactly, while seed 1 has to give something else.
    e2e::Result first = fork_tree({"-s", "0"}), again = fork_tree({}),
                other = fork_tree({"-s", "1"});
    ASSERT_TRUE(first.exited && first.status == 0) << first.err;
    EXPECT_EQ(first.out, again.out);
    EXPECT_NE(first.out, other.out);
    // The generator is the project's own, so the script is part of the output's contract.
    EXPECT_EQ(split(first.out, '\n')[0], "Script: a+b,a+c,a+d,a+e,a+f,e+g,b+h,h-");
}

// The lines after each "Action" line (or "Final tree") up to the next: a tree, or its blank.
static std::vector<Lines> blocks_after(const std::string &out, const std::string &start) {
    // Lines before the first matching heading are dropped, so the "Start" tree belongs to no
    // block. A block keeps the blank line before the next heading: the first action of "a+b,a+c"
    // gives "a", "└── b" and an empty line. Callers trim or discount that line themselves.
    std::vector<Lines> blocks;
    for (const std::string &line : split(out, '\n')) {
        if (line.starts_with(start)) {
            blocks.emplace_back();
            continue;
        }
        if (!blocks.empty() && !line.starts_with("Final tree")) blocks.back().push_back(line);
    }
    return blocks;
}

TEST(ForkTree, AWorksheetHasTheAnswersActionsAndTheSameRoomForEveryTree) {
    for (int seed : {2, 5, 9}) {
        for (bool final_only : {false, true}) {
            for (bool reap : {false, true}) {
                Lines args = {"-s", std::to_string(seed), "-n", "12"};
                if (final_only) args.push_back("--final");
                if (reap) args.push_back("--reap");
                e2e::Result answers = fork_tree(args);
                args.push_back("-q");
                e2e::Result quiz = fork_tree(args);
                ASSERT_TRUE(answers.status == 0 && quiz.status == 0) << quiz.err << answers.err;
                Lines q = split(quiz.out, '\n'), a = split(answers.out, '\n');
                // The worksheet puts its own command on top, so its script line is at index 1
                // where the trace has it at index 0.
                EXPECT_TRUE(q[0].starts_with("# fork_tree -s ")) << q[0]; // its command
                EXPECT_EQ(q[1], a[0]);                                    // the script
                Lines asked, given;
                for (const std::string &line : q)
                    if (line.starts_with("Action ")) asked.push_back(line);
                for (const std::string &line : a)
                    if (line.starts_with("Action ")) given.push_back(line);
                ASSERT_EQ(asked.size(), given.size()) << quiz.out;
                // The worksheet's heading has to be a prefix of the trace's, because the trace
                // goes on to tell the outcome. "Action 4: b exits" is asked where the answer reads
                // "Action 4: b exits; its child d is adopted by a".
                for (size_t k = 0; k < asked.size(); k++)
                    EXPECT_TRUE(given[k].starts_with(asked[k])) << asked[k] << " / " << given[k];
                // Every blank is as large as the largest tree, and no larger than it needs.
                size_t largest = 0;
                // Only lines with text count towards the size of a tree, since a block may end
                // with the blank line that parts it from the next.
                for (const Lines &tree :
                     blocks_after(answers.out, final_only ? "Final tree" : "Action "))
                    largest = std::max(largest,
                                       (size_t)std::count_if(tree.begin(), tree.end(),
                                                             [](auto &l) { return !l.empty(); }));
                std::vector<Lines> blanks =
                    blocks_after(quiz.out, final_only ? "Final tree" : "Action ");
                if (final_only) blanks = {blanks.back()};
                for (const Lines &blank : blanks) {
                    // A room smaller than the largest tree would tell the student which trees are
                    // small or leave no space to draw. One line more is accepted because the block
                    // can include the blank line before the next heading.
                    EXPECT_GE(blank.size(), largest) << quiz.out;
                    EXPECT_LE(blank.size(), largest + 1) << quiz.out;
                    for (const std::string &line : blank) EXPECT_EQ(line, "") << quiz.out;
                }
            }
        }
    }
}

// ---- Marking a worksheet ----

// The worksheet of `args` with each tree of the trace of the same options (drawn in
// `style`) written into the top lines of its room; `change` may rewrite each tree first.
static std::string filled_worksheet(
    Lines args, const std::string &style = "fancy",
    std::function<void(size_t, Lines &)> change = [](size_t, Lines &) {}) {
    // The copy is taken before -q is added, so the trace and the worksheet come from the same
    // options and their headings match one to one.
    Lines trace_args = args;
    trace_args.insert(trace_args.end(), {"-P", style});
    args.push_back("-q");
    const std::string start =
        std::find(args.begin(), args.end(), "--final") != args.end() ? "Final tree" : "Action ";
    std::vector<Lines> trees = blocks_after(fork_tree(trace_args).out, start);
    if (start == "Final tree") trees = {trees.back()};
    std::string sheet;
    size_t tree = 0;
    Lines lines = split(fork_tree(args).out, '\n');
    for (size_t k = 0; k < lines.size(); k++) {
        sheet.append(lines[k]).append("\n");
        // The bound on tree stops the filling when the trees run out. Lines that are not headings
        // are copied as they are, including what remains of a room below its tree.
        if (!lines[k].starts_with(start) || tree >= trees.size()) continue;
        Lines drawn = trees[tree];
        while (!drawn.empty() && drawn.back().empty()) drawn.pop_back();
        // The callback gets the tree's index from 0, so index 2 is the tree of action 3. It may
        // shorten or empty the tree but must not make it longer than the room, or the lines
        // skipped below would include the next heading.
        change(tree++, drawn);
        for (const std::string &line : drawn) sheet.append(line).append("\n");
        // As many blank lines are skipped as tree lines were written, so the sheet keeps its line
        // count. A tree of two lines in a room of four leaves the last two blank, and an emptied
        // tree leaves all four.
        k += drawn.size(); // the room's top lines, now taken
    }
    return sheet;
}

// Hands a filled sheet back to the program for marking. The tests below expect status 0 when every
// tree is right, 1 when some tree is wrong, and 2 when the sheet itself is refused.
static e2e::Result check(const std::string &sheet, const Lines &more = {}) {
    return e2e::check_returned("fork_tree", e2e::lines_of(sheet), more);
}

TEST(ForkTreeMarking, TheTreesOfTheRunMarkRightInEitherStyle) {
    for (int seed : {1, 4, 7})
        for (const char *style : {"fancy", "basic"})
            for (bool final_only : {false, true}) {
                Lines args = {"-s", std::to_string(seed), "-n", "10"};
                if (final_only) args.push_back("--final");
                // The sheet is all that is passed on for marking, so the rule chosen with -R has
                // to be recovered from the sheet. Marked by the default rule, a tree with an
                // adoption could come out wrong.
                if (seed == 4) args.push_back("-R");
                e2e::Result r = check(filled_worksheet(args, style));
                EXPECT_EQ(r.status, 0) << seed << style << r.out << r.err;
                const std::string all = final_only ? "1 of 1" : "10 of 10";
                EXPECT_TRUE(r.out.ends_with(all + " right\n")) << r.out;
            }
}

TEST(ForkTreeMarking, AWrongTreeIsNamedAndSiblingsMayComeInAnyOrder) {
    const Lines args = {"-A", "a+b,b+c,b-,a+d"};
    // The siblings of the third and fourth trees the other way round: still right.
    e2e::Result swapped = check(filled_worksheet(args, "basic", [](size_t k, Lines &tree) {
        // From the third tree on, b, c and d are all direct children of a, one line each, so
        // reversing the lines below the root only reorders siblings. In the second tree c is below
        // b, and a reversal would change the structure. The basic style has no branch signs that
        // depend on which sibling is last.
        if (k >= 2) std::reverse(tree.begin() + 1, tree.end());
    }));
    EXPECT_EQ(swapped.status, 0) << swapped.out;
    // c not adopted by a after b exits: wrong, and named by its action.
    e2e::Result orphan = check(filled_worksheet(args, "basic", [](size_t k, Lines &tree) {
        // Two spaces are one level in the basic style, so four spaces put c below the zombie b, as
        // if it had not been adopted.
        if (k == 2) tree = {"a", "  b (zombie)", "    c"};
    }));
    EXPECT_EQ(orphan.status, 1);
    EXPECT_NE(orphan.out.find(", Action 3: b exits: wrong: a [b (zombie) [c]], where a [b "
                              "(zombie), c] is right\n"),
              std::string::npos)
        << orphan.out;
    // The fourth tree still counts as right although the third is wrong, because each tree is
    // compared with the run and not with the student's previous tree.
    EXPECT_TRUE(orphan.out.ends_with("3 of 4 right\n")) << orphan.out;
    // A room left empty is wrong, and with --no-key nothing right is said.
    e2e::Result empty = check(filled_worksheet(args, "fancy",
                                               [](size_t k, Lines &tree) {
                                                   if (k == 0) tree.clear();
                                               }),
                              {"--no-key"});
    // The line break directly after "(nothing)" matters: with --no-key the message ends there,
    // without the part that gives the right tree.
    EXPECT_NE(empty.out.find("Action 1: a forks b: wrong: (nothing)\n"), std::string::npos)
        << empty.out;
    EXPECT_EQ(empty.out.find("is right"), std::string::npos);
    // A heading changed is refused at its line.
    std::string sheet = filled_worksheet(args);
    // The heading is 19 characters long and only its last letter changes, so no line moves and the
    // error can be expected at a fixed line number.
    sheet.replace(sheet.find("Action 2: b forks c"), 19, "Action 2: b forks e");
    e2e::Result changed = check(sheet);
    EXPECT_EQ(changed.status, 2);
    EXPECT_NE(changed.err.find("returned.txt, line 13: not the worksheet's line: Action 2: b "
                               "forks c"),
              std::string::npos)
        << changed.err;
}

// ---- Refusals ----

static std::string name_for(int number) {
    // Writes the number in base 26 with a as zero: 1 is b, 25 is z, 26 is ba and 100 is dw, from 3
    // times 26 plus 22. Numbers from 1 up never yield the name a or a name beginning with a, so
    // none collides with the root. Zero gives an empty name.
    std::string name;
    for (; number > 0; number /= 26) name.insert(name.begin(), (char)('a' + number % 26));
    return name;
}

// `count` actions that keep at most two processes: a forks, the child exits, a reaps it.
static std::string long_script(int count) {
    std::string script;
    for (int k = 0; k < count; k++) {
        // Three actions in a row share one child: a+b, b-, a<b, then a+c and so on. A fresh name
        // is needed each time because the program does not allow a reaped name to be used again.
        std::string child = name_for(k / 3 + 1);
        script += (k ? "," : "") + (k % 3 == 0   ? "a+" + child
                                    : k % 3 == 1 ? child + "-"
                                                 : "a<" + child);
    }
    return script;
}

TEST(ForkTree, RefusesAnInvalidScriptOrOptionBeforeAnythingRuns) {
    std::string hundred_forks;
    // Together with a, the first 99 forks make 100 processes, the most allowed, so the hundredth
    // fork, of the child dw, is the one refused.
    for (int k = 1; k <= 100; k++) hundred_forks += (k > 1 ? ",a+" : "a+") + name_for(k);
    const struct {
        Lines args;
        std::string message;
    } cases[] = {
        {{"-A", "a+b,b<a"}, "action 2 'b<a': a is not a child of b"},
        {{"-A", "a-"}, "action 1 'a-': a is this program itself, and runs the script to its end"},
        {{"-A", "a+b,a+b"}, "action 2 'a+b': the name b is taken"},
        {{"-A", "a+b,b-,a<b,a+b"}, "action 4 'a+b': the name b is taken"},
        {{"-A", "a+b,c+d"}, "action 2 'c+d': no process is named c"},
        {{"-A", "a<zz"}, "action 1 'a<zz': no process is named zz"},
        {{"-A", "a+b,b-,b+c"}, "action 3 'b+c': b has exited"},
        {{"-A", "a+b,b-,b-"}, "action 3 'b-': b has exited"},
        {{"-A", "a+b,b+c,a<c"}, "action 3 'a<c': c is not a child of a"},
        {{"-A", "a+b,a<b"}, "action 2 'a<b': b has not exited, so the wait would never end"},
        {{"-A", "a+b,b-,a<b,a<b"}, "action 4 'a<b': b has been reaped already"},
        {{"--reap", "-A", "a+b,b-,a<b"}, "action 3 'a<b': b has been reaped already"},
        {{"-A", "a+b,"}, "action 2 '': not of the form P+C, P- or P<C (names of letters a to z)"},
        {{"-A", "a+B"}, "action 1 'a+B': not of the form P+C, P- or P<C (names of letters a to z)"},
        {{"-A", "a+b,\x1b[2J"},
         "action 2 '\\x1b[2J': not of the form P+C, P- or P<C (names of letters a to z)"},
        {{"-A", hundred_forks}, "action 100 'a+dw': the kernel would hold more than 100 processes"},
        {{"-A", long_script(1001)}, "more than 1000 actions"},
        {{"-n", "0"}, "invalid value '0' for --count (a number from 1 to 1000)"},
        {{"-n", "1001"}, "invalid value '1001' for --count (a number from 1 to 1000)"},
        {{"-f", "1.5"}, "invalid value '1.5' for --forks (a share from 0 to 1)"},
        {{"-s", "-1"}, "invalid value '-1' for --seed (a number from 0 to 2^64 - 1)"},
        {{"-A", "a+b", "-s", "3"},
         "--actions is a script of its own: no --seed, --count, --forks or --leaves-exit"},
        {{"-A", "a+b", "-L"},
         "--actions is a script of its own: no --seed, --count, --forks or --leaves-exit"},
        {{"-q", "-t"},
         "--quiz and --trees cannot be used together: one leaves the trees blank, "
         "the other the actions"},
        {{"-t", "--csv"}, "--trees draws the trees: no --csv with it"},
        {{"-P", "basic", "--csv"}, "--print draws the trees: no --csv with it"},
        {{"-A", "a+b", "-A", "a+c"}, "--actions is given twice: a run has one script"},
        {{"-P", "ascii"}, "invalid value 'ascii' for --print (basic or fancy)"},
        {{"-q", "--csv"}, "--quiz runs nothing: no --csv, --pids or --pause with it"},
        {{"-q", "--pids"}, "--quiz runs nothing: no --csv, --pids or --pause with it"},
        {{"--pause"}, "--pause waits for Enter: standard input must be a terminal"},
        {{"extra"}, "unexpected argument 'extra'"},
    };
    for (const auto &c : cases) {
        e2e::Result r = fork_tree(c.args);
        EXPECT_TRUE(r.exited && r.status == 2) << c.message << ": " << r.status;
        // Empty output shows that the script was checked as a whole beforehand: even where only
        // the last action is invalid, not one of the earlier actions has been printed.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "fork_tree: " + c.message + "\nTry 'fork_tree --help' for more information.\n");
    }
    // For an unknown option only its name is looked for in the message, not the exact wording as
    // in the table above.
    e2e::Result r = fork_tree({"--frobnicate"});
    EXPECT_TRUE(r.exited && r.status == 2);
    EXPECT_NE(r.err.find("frobnicate"), std::string::npos) << r.err;

    // The longest script allowed runs.
    r = fork_tree({"--csv", "--final", "-A", long_script(1000)});
    EXPECT_TRUE(r.exited && r.status == 0) << r.err;
    // Action 1000 has index 999, which starts a new round of three, so it is a fork. Its child has
    // number 334, 12 times 26 plus 22, written mw, and is still alive at the end.
    EXPECT_EQ(r.out,
              "step,action,process,parent,state\n1000,a+mw,a,-,alive\n1000,a+mw,mw,a,alive\n");
}

TEST(ForkTree, HelpDescribesTheScript) {
    e2e::Result r = fork_tree({"--help"});
    EXPECT_TRUE(r.exited && r.status == 0);
    EXPECT_TRUE(r.out.starts_with("usage: fork_tree [OPTIONS]\n")) << r.out;
    EXPECT_NE(r.out.find("P+C"), std::string::npos);
}

// ---- Nothing left behind ----

TEST(ForkTree, AForkThatFailsMidScriptEndsTheRunAndEveryProcess) {
    // As the expected messages show, the first number picks the process, 0 for a, 1 for b and 2
    // for c, and the second says which of its forks fails. "fork:0:2" lets a fork b and stops it
    // at a+d, the third action.
    const struct {
        std::string faults, message;
        size_t steps_shown;
    } cases[] = {
        {"fork:0:2", "fork_tree: action 3 'a+d': fork: Resource temporarily unavailable\n", 3},
        {"fork:1:1", "fork_tree: action 2 'b+c': fork: Resource temporarily unavailable\n", 2},
        {"fork:2:1", "fork_tree: action 4 'c+e': fork: Resource temporarily unavailable\n", 4},
    };
    for (const auto &c : cases) {
        e2e::Result r = fork_tree({"--csv", "--pids", "-A", "a+b,b+c,a+d,c+e,b-"}, c.faults);
        // A failure while the script runs gives status 1, apart from the 2 of a script refused in
        // advance.
        EXPECT_TRUE(r.exited && r.status == 1) << c.faults << ": " << r.status;
        EXPECT_EQ(r.err, c.message);
        CsvRun run = read_csv(r.out, true);
        // Step 0 is printed as well, so a failure at action 3 leaves steps 0, 1 and 2, three in
        // all. The number shown therefore equals the number of the action that failed.
        EXPECT_EQ(run.steps.size(), c.steps_shown) << r.out;
        EXPECT_TRUE(all_gone(run.pids)) << c.faults;
    }
}

using e2e::Terminal;

// What ps would show of a process: its parent's ID, its state letter and its command name.
struct Seen {
    int parent = 0;
    char state = '?';
    std::string command;
};

static Seen kernel_says(int pid) {
    Seen seen;
    std::string stat = e2e::read_file("/proc/" + std::to_string(pid) + "/stat");
    std::string comm = e2e::read_file("/proc/" + std::to_string(pid) + "/comm");
    // The command name stands in parentheses and may itself contain spaces or a closing
    // parenthesis, so the fields are read from after the last one. The state and the parent's ID
    // are the first two there.
    size_t end = stat.rfind(')');
    if (end != std::string::npos)
        sscanf(stat.c_str() + end + 1, " %c %d", &seen.state, &seen.parent);
    // The kernel ends the comm file with a line break, which has to go before the name can be
    // compared.
    seen.command = comm.substr(0, comm.find('\n'));
    return seen;
}

TEST(ForkTree, PausedTheTreeIsTheOneTheKernelShowsAndAnInterruptLeavesNothing) {
    Terminal terminal;
    e2e::Options options;
    // The program refuses --pause unless its standard input is a terminal, so a pseudo-terminal
    // stands in for the keyboard.
    options.input_file = terminal.path;
    options.args = {"--pause", "--csv", "--pids", "-A", "a+b,b+c,c-,b+d"};
    e2e::Session session(e2e::program_path("fork_tree"), options);
    // The text begins with a line break so that it matches only at the start of a row. Waiting for
    // each step before pressing Enter keeps the test in step with the program.
    ASSERT_TRUE(session.expect_text("\n1,a+b,b,a,alive,"));
    terminal.press_enter();
    ASSERT_TRUE(session.expect_text("\n2,b+c,c,b,alive,"));
    terminal.press_enter();
    ASSERT_TRUE(session.expect_text("\n3,c-,c,b,zombie,"));
    // The match above ends before the process ID. Waiting for the line break makes sure the whole
    // number has arrived before the output is parsed.
    ASSERT_TRUE(session.expect_tail("\n"));
    CsvRun run = read_csv(session.output(), true);
    ASSERT_EQ(run.pids.size(), 3u);
    // What ps would show in another terminal: parents, states and names.
    Seen a = kernel_says(run.pids["a"]), b = kernel_says(run.pids["b"]),
         c = kernel_says(run.pids["c"]);
    EXPECT_EQ(a.command, "fork_tree:a");
    EXPECT_EQ(b.command, "fork_tree:b");
    EXPECT_EQ(c.command, "fork_tree:c");
    EXPECT_EQ(b.parent, run.pids["a"]);
    EXPECT_EQ(c.parent, run.pids["b"]);
    // A living process that waits is normally asleep, but it may be caught while running, so both
    // letters are accepted. A zombie has only the one state.
    EXPECT_TRUE(b.state == 'S' || b.state == 'R') << b.state;
    EXPECT_EQ(c.state, 'Z');

    // The signal goes to a alone, yet b and the zombie c must disappear too. The program is
    // expected to die of that same signal, not to turn it into an ordinary exit status.
    kill(run.pids["a"], SIGTERM);
    e2e::Result r = session.finish();
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_TRUE(all_gone(run.pids));
}

TEST(ForkTree, PausedEachEnterCarriesOutTheNextAction) {
    Terminal terminal;
    e2e::Options options;
    options.input_file = terminal.path;
    options.args = {"--pause", "--final", "-A", "a+b,b-"};
    e2e::Session session(e2e::program_path("fork_tree"), options);
    // Both Enters are written without waiting for the prompts, and the terminal holds them until
    // they are read. The first action needs none: one Enter starts action 2 and the other ends the
    // run.
    terminal.press_enter();
    terminal.press_enter();
    e2e::Result r = session.finish();
    EXPECT_TRUE(r.exited && r.status == 0) << r.err;
    EXPECT_EQ(r.out, "Script: a+b,b-\n\nAction 1: a forks b\nAction 2: b exits\n\nFinal tree\n"
                     "a\n└── b (zombie)\n");
    EXPECT_EQ(r.err, "[Enter: action 2 of 2][Enter: end the run, and every process with it]");
}

// A name as long as the script makes it is cut in a refusal as the action is; names that
// ps will cut are named on standard error, and the run itself is right.
TEST(ForkTree, LongNamesAreCutInMessagesAndNamedWherePsWillCutThem) {
    std::string name(60000, 'q');
    Result refused = fork_tree({"-A", "a<" + name});
    EXPECT_TRUE(refused.exited && refused.status == 2);
    // Of the 60000 letters only 40 and three dots may appear, so a run of 100 anywhere in the
    // message means that some part quoted the name uncut.
    EXPECT_EQ(refused.err.find(std::string(100, 'q')), std::string::npos) << refused.err.size();
    EXPECT_NE(refused.err.find("no process is named " + std::string(40, 'q') + "...\n"),
              std::string::npos)
        << refused.err.substr(0, 300);

    // Linux keeps at most 15 characters of a command name, and "fork_tree:" takes 10 of them,
    // leaving 5. Both names would show as "paren", while the drawn tree must still tell them
    // apart.
    Result cut = fork_tree({"--final", "-A", "a+parent,a+parents,parents-"});
    ASSERT_TRUE(cut.exited && cut.status == 0) << cut.err;
    EXPECT_EQ(cut.err, "fork_tree: ps shows only the first 5 letters of a name longer than "
                       "that: parent, parents\n");
    EXPECT_NE(cut.out.find("├── parent\n└── parents (zombie)\n"), std::string::npos) << cut.out;
    // A worksheet starts no processes that ps could show, so the notice about long names must not
    // appear.
    EXPECT_EQ(fork_tree({"-q", "-A", "a+parent"}).err, "");
}

// Under nohup a hang-up does not end a paused run, nor an interrupt ignored by a trap.
TEST(ForkTree, ASignalIgnoredAtStartStaysIgnored) {
    Terminal terminal;
    e2e::Options options;
    options.input_file = terminal.path;
    options.args = {"--pause", "--csv", "-A", "a+b,b+c"};
    // A signal set to be ignored stays ignored across exec and is inherited over fork, so the
    // program must leave these two as it finds them for nohup to work.
    options.ignored_signals = {SIGHUP, SIGINT};
    e2e::Session session(e2e::program_path("fork_tree"), options);
    ASSERT_TRUE(session.expect_text("\n1,a+b,b,a,alive\n"));
    // A negative number sends the signal to the whole process group, as a terminal does, so the
    // forked children are hit as well as a.
    kill(-session.pid(), SIGHUP);
    kill(-session.pid(), SIGINT);
    terminal.press_enter();
    ASSERT_TRUE(session.expect_text("\n2,b+c,c,b,alive\n"));
    // The script has no actions left, so this second Enter ends the run, which must finish
    // normally in spite of the two signals.
    terminal.press_enter();
    Result r = session.finish();
    EXPECT_TRUE(r.exited && r.status == 0) << r.status << " " << r.signal;
}

// ---- What the homework simulators ask ----

TEST(ForkTree, TheReverseWorksheetShowsTheAnswersTreesWithTheActionsLeftBlank) {
    for (int seed : {1, 4, 8}) {
        for (bool final_only : {false, true}) {
            Lines args = {"-s", std::to_string(seed), "-n", "10"};
            if (final_only) args.push_back("--final");
            Result answers = fork_tree(args);
            args.push_back("-t");
            Result trees = fork_tree(args);
            ASSERT_TRUE(answers.status == 0 && trees.status == 0) << trees.err;
            EXPECT_EQ(trees.out.find("Script:"), std::string::npos) << "the script is the answer";
            EXPECT_EQ(trees.out.find(" forks "), std::string::npos);
            // The same trees, in the same places: only the action lines differ.
            Lines t = split(trees.out, '\n'), a = split(answers.out, '\n');
            a.erase(a.begin(), a.begin() + 2); // the script and its blank line
            if (final_only) { // the start, a blank for the whole script, the final tree
                // With --final the trace lists every action before its tree, which would give the
                // answer away. Those lines are replaced by what the worksheet shows instead, the
                // start and one blank for all ten actions.
                auto final_tree = std::find(a.begin(), a.end(), "Final tree");
                a.erase(a.begin(), final_tree);
                a.insert(a.begin(), {"Start", "a", "", "Actions 1 to 10: ?", ""});
            }
            ASSERT_EQ(t.size(), a.size()) << trees.out << "----\n" << answers.out;
            // An action line is cut at its first colon, so "Action 3: b forks d" becomes "Action
            // 3: ?". The line "Actions 1 to 10: ?" does not match the prefix with its space and is
            // compared whole, like the trees.
            for (size_t k = 0; k < t.size(); k++)
                if (a[k].starts_with("Action "))
                    EXPECT_EQ(t[k], a[k].substr(0, a[k].find(':')) + ": ?");
                else
                    EXPECT_EQ(t[k], a[k]) << "line " << k;
        }
    }
}

// If only processes without children exit, no process ever loses its parent. Every process must
// then keep, through all steps, the parent it first appeared with.
TEST(ForkTree, WithLeavesExitARandomScriptNeverMakesAnOrphan) {
    for (int seed = 0; seed < 40; seed++) {
        Result r = fork_tree({"-L", "-s", std::to_string(seed), "-n", "40", "-f", "0.4", "--csv"});
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        EXPECT_EQ(r.out.find("adopted"), std::string::npos);
        CsvRun run = read_csv(r.out);
        std::map<std::string, std::string> first_parent;
        for (const Lines &step : run.steps)
            for (const std::string &row : step) {
                Lines cell = split(row, ',');
                // Inserting leaves an existing entry as it is, so the iterator leads to the parent
                // seen first, whether the process is new or known.
                auto [at, fresh] = first_parent.insert({cell[0], cell[1]});
                EXPECT_EQ(at->second, cell[1]) << cell[0] << " changed parent, seed " << seed;
            }
    }
}

TEST(ForkTree, BothPrintStylesDrawTheSameTree) {
    Result fancy = fork_tree({"--final", "-A", "a+b,b+c,b+d,c+e,a+f"});
    Result basic = fork_tree({"--final", "-P", "basic", "-A", "a+b,b+c,b+d,c+e,a+f"});
    ASSERT_TRUE(fancy.exited && fancy.status == 0 && basic.exited && basic.status == 0);
    // The upright line runs beside c, e and d because b has a later sibling, f. The basic style
    // below shows the same levels by two spaces each and needs no such signs.
    EXPECT_TRUE(fancy.out.ends_with("Final tree\na\n├── b\n│   ├── c\n│   │   └── e\n│   └── d\n"
                                    "└── f\n"))
        << fancy.out;
    EXPECT_TRUE(basic.out.ends_with("Final tree\na\n  b\n    c\n      e\n    d\n  f\n"))
        << basic.out;
}

// After an adoption the kernel lists the adopted children after the adopter's own; the
// tree and the CSV follow the kernel's list, read here from /proc as the run pauses.
TEST(ForkTree, SiblingsAreInTheKernelsOrder) {
    Terminal terminal;
    e2e::Options options;
    options.input_file = terminal.path;
    options.args = {"--pause", "--csv", "--pids", "-A", "a+b,b+c,b+d,a+e,b-"};
    e2e::Session session(e2e::program_path("fork_tree"), options);
    // Each of the first four steps is awaited and then answered with Enter, which leaves the run
    // paused after the fifth action, the exit of b, with all five processes still in the kernel's
    // tables.
    for (int k = 1; k <= 4; k++) {
        ASSERT_TRUE(session.expect_text("\n" + std::to_string(k) + ","));
        terminal.press_enter();
    }
    ASSERT_TRUE(session.expect_text("\n5,b-,"));
    ASSERT_TRUE(session.expect_tail("\n"));
    CsvRun run = read_csv(session.output(), true);
    ASSERT_EQ(run.steps.size(), 6u);
    Lines order;
    for (const std::string &row : run.steps.back()) order.push_back(split(row, ',')[0]);
    // The zombie b stays first, as a has not waited for it. The children c and d follow e in the
    // order b forked them.
    EXPECT_EQ(order, (Lines{"a", "b", "e", "c", "d"})); // e is a's own: before c and d
    // The kernel lists children per thread, and the main thread has the same ID as its process, so
    // a's ID appears twice in the path. It must be read before the last Enter, since the entry
    // vanishes when the run ends.
    std::string listed = e2e::read_file("/proc/" + std::to_string(run.pids["a"]) + "/task/" +
                                        std::to_string(run.pids["a"]) + "/children");
    std::string expected;
    // The kernel writes a space after every ID, the last one included, so the expected text ends
    // in a space too.
    for (const char *name : {"b", "e", "c", "d"}) expected += std::to_string(run.pids[name]) + " ";
    EXPECT_EQ(listed, expected);
    terminal.press_enter();
    Result r = session.finish();
    EXPECT_TRUE(r.exited && r.status == 0);
}
