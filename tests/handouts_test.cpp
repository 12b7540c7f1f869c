// The handouts: tools/handouts.sh makes every student sheet and teacher's key, in English
// and in Chinese, from their texts in handouts/ and the programs as they are now, and the
// tracked copies in docs/exercises/ (and docs/exercises/zh_CN/) must be what it makes, so
// that a change of a program that changes an answer fails until the key is made again
// (make handouts OUT=docs/exercises). No sheet gives its answers away.
#include "run.h"
#include "text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

// Every subject that has a text in handouts/.
static std::vector<std::string> subjects() {
    std::vector<std::string> found;
    for (const auto &entry : fs::directory_iterator(SOURCE_DIR "/handouts")) {
        const std::string name = entry.path().stem();
        if (entry.path().extension() == ".md" && name != "README" && name != "index")
            found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The system's own messages (strerror) in Chinese come from its C library's catalog.
static bool chinese_system_messages() {
    return fs::exists("/usr/share/locale/zh_CN/LC_MESSAGES/libc.mo");
}

TEST(Handouts, TheTrackedSheetsAndKeysAreWhatTheProgramsMakeNow) {
    const std::string out = e2e::temp_dir();
    e2e::Options options;
    options.args = {SOURCE_DIR "/tools/handouts.sh", PROGRAM_DIR, out};
    options.timeout = 120;
    e2e::Result made = e2e::run("/bin/bash", options);
    ASSERT_TRUE(made.exited && made.status == 0) << made.err;
    int compared = 0;
    for (const char *language : {"", "zh_CN/"}) {
        if (*language && !chinese_system_messages()) {
            ADD_FAILURE() << "no Chinese catalog of the C library here (Debian's locales): the "
                             "Chinese handouts quote its messages";
            continue;
        }
        const fs::path tracked = std::string(SOURCE_DIR "/docs/exercises/") + language;
        const std::string made_here = out + "/" + language;
        for (const std::string &subject : subjects())
            for (const std::string &name : {subject + ".md", subject + "-key.md"}) {
                ASSERT_TRUE(fs::exists(tracked / name)) << language << name;
                EXPECT_EQ(e2e::read_file(made_here + name), e2e::read_file(tracked / name))
                    << language << name << " is not what tools/handouts.sh makes now: make "
                    << "handouts OUT=docs/exercises, and read the difference";
                compared++;
            }
        EXPECT_EQ(e2e::read_file(made_here + "README.md"), e2e::read_file(tracked / "README.md"));
    }
    EXPECT_GE(subjects().size(), 6u);
    EXPECT_EQ(compared, 4 * (int)subjects().size());
}

TEST(Handouts, NoSheetGivesItsAnswersAway) {
    for (const char *language : {"", "zh_CN/"})
        for (const std::string &subject : subjects()) {
            std::string sheet = e2e::read_file(std::string(SOURCE_DIR "/docs/exercises/") +
                                               language + subject + ".md");
            // No command of a key on a sheet, no state file that names its answer, and no
            // worksheet's answers: its blanks stay blank.
            for (const char *told : {"# gen_state", "--safe", "--deadlocked", "Answer", "答案。",
                                     "缺页率：7", "deadlock: ", "→"})
                EXPECT_EQ(sheet.find(told), std::string::npos)
                    << language << subject << ": " << told;
        }
}

// Folders with blanks in their names work, the tracked files say what made them, and a
// refusal (no programs where it is told they are) leaves no folder behind.
TEST(Handouts, BlanksInThePathsAndARefusalThatLeavesNothing) {
    const std::string top = e2e::temp_dir();
    fs::create_directory_symlink(PROGRAM_DIR, top + "/bin dir");
    e2e::Options options;
    options.args = {SOURCE_DIR "/tools/handouts.sh", top + "/bin dir", top + "/out dir"};
    options.timeout = 120;
    e2e::Result made = e2e::run("/bin/bash", options);
    ASSERT_TRUE(made.exited && made.status == 0) << made.err;
    int files = 0;
    for (const auto &entry : fs::recursive_directory_iterator(top + "/out dir"))
        if (entry.is_regular_file()) {
            files++;
            EXPECT_EQ(e2e::lines_of(e2e::read_file(entry.path()))
                          .at(0)
                          .rfind("<!-- Made by tools/handouts.sh", 0),
                      0u)
                << entry.path();
        }
    EXPECT_EQ(files, 2 * (2 * (int)subjects().size() + 1)); // sheets, keys, an index

    fs::create_directory(top + "/empty");
    options.args = {SOURCE_DIR "/tools/handouts.sh", top + "/empty", top + "/refused"};
    e2e::Result refused = e2e::run("/bin/bash", options);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("(make programs first)"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(top + "/refused"));
}

// A kit of its own beside a copy of the generator: its texts, its examples and its pages.
static std::string small_kit(const std::string &text) {
    const std::string kit = e2e::temp_dir();
    for (const char *folder : {"/tools", "/handouts", "/examples", "/man"})
        fs::create_directory(kit + folder);
    fs::copy_file(SOURCE_DIR "/tools/handouts.sh", kit + "/tools/handouts.sh");
    e2e::write_file(kit + "/handouts/index.md", "# Index\n");
    e2e::write_file(kit + "/handouts/subject.md", text);
    e2e::write_file(kit + "/examples/refs.txt", "1,2,1\n");
    return kit;
}

static e2e::Result make_handouts(const std::string &kit, const std::string &out) {
    e2e::Options options;
    options.args = {kit + "/tools/handouts.sh", PROGRAM_DIR, out};
    options.timeout = 60;
    return e2e::run("/bin/bash", options);
}

// Every kind of line of a text, in either language: what a teacher who writes one meets.
TEST(Handouts, ATextsLinesMakeTheSheetAndTheKeyInEitherLanguage) {
    const std::string kit = small_kit("%%# a note, not copied\n"
                                      "# Sheet\n"
                                      "%%en%%\n"
                                      "English only.\n"
                                      "%%zh%%\n"
                                      "只有中文。\n"
                                      "%%both%%\n"
                                      "%%run page_policies -a $(cat examples/refs.txt) \\\n"
                                      "    -p lru -f 1 --csv\n"
                                      "%%key%%\n"
                                      "%%do page_policies -a 1,2,1 -p lru -f 1 --csv >faults.csv\n"
                                      "%%let faults awk -F, 'NR == 2 {print $2}' faults.csv\n"
                                      "%%en%%\n"
                                      "%%let said echo faults\n"
                                      "%%zh%%\n"
                                      "%%let said echo 次缺页\n"
                                      "%%both%%\n"
                                      "**{{faults}}** {{said}}\n"
                                      "%%print echo {{faults}}{{faults}}\n");
    const std::string out = e2e::temp_dir() + "/out";
    e2e::Result made = make_handouts(kit, out);
    ASSERT_TRUE(made.exited && made.status == 0) << made.err;
    EXPECT_EQ(made.err, "");
    const std::string block = "```text\nframes,LRU\n1,3\n```\n";
    for (auto [folder, only, said] : {std::tuple{"/", "English only.", "faults"},
                                      std::tuple{"/zh_CN/", "只有中文。", "次缺页"}}) {
        const std::string sheet = e2e::read_file(out + folder + "subject.md");
        const std::string key = e2e::read_file(out + folder + "subject-key.md");
        const std::string made_by = "<!-- Made by tools/handouts.sh from handouts/subject.md and "
                                    "the programs: make handouts OUT=docs/exercises. -->\n";
        EXPECT_EQ(sheet, made_by + "# Sheet\n" + only + "\n" + block);
        EXPECT_EQ(key, made_by + "**3** " + said + "\n33\n");
        EXPECT_EQ(e2e::read_file(out + folder + "README.md"),
                  "<!-- Made by tools/handouts.sh from handouts/index.md and the programs: make "
                  "handouts OUT=docs/exercises. -->\n# Index\n");
    }
}

// A text that cannot be made is named at its line, and nothing is written.
TEST(Handouts, AFaultInATextIsNamedAtItsLineAndNothingIsWritten) {
    const struct {
        const char *text, *said;
    } cases[] = {
        {"# Sheet\n%%run false\n", "handouts/subject.md:2: this command failed: false"},
        {"# Sheet\n%%key%%\n{{nothing}}\n", "handouts/subject.md:3: no value named {{nothing}}"},
        {"# Sheet\n%%let Total echo 1\n", "handouts/subject.md:2: a value's name is lower-case"},
        {"# Sheet\n%%key%%\n{{Total}}\n", "handouts/subject.md:3: no value named {{Total}}"},
        {"%%frobnicate now\n", "handouts/subject.md:1: not a line of a handout's text"},
        {"%%run page_policies -p nothing\n", "page_policies"},
    };
    for (const auto &c : cases) {
        const std::string out = e2e::temp_dir() + "/out dir";
        e2e::Result made = make_handouts(small_kit(c.text), out);
        EXPECT_TRUE(made.exited && made.status == 1) << c.text;
        EXPECT_NE(made.err.find(c.said), std::string::npos) << c.text << made.err;
        EXPECT_FALSE(fs::exists(out)) << c.text;
    }
}

// Programs that cannot find their Chinese catalog would write the Chinese handouts in
// English: the making stops, naming the catalog, and writes nothing.
TEST(Handouts, ProgramsWithoutTheirChineseCatalogAreRefused) {
    const std::string kit = e2e::temp_dir();
    fs::create_directories(kit + "/bin");
    fs::create_directories(kit + "/share/locale/zh_CN/LC_MESSAGES");
    for (const auto &entry : fs::directory_iterator(PROGRAM_DIR))
        fs::copy_file(entry.path(), kit + "/bin/" + entry.path().filename().string());
    e2e::write_file(kit + "/share/locale/zh_CN/LC_MESSAGES/os-experiments.mo", "cut short");
    const std::string out = e2e::temp_dir() + "/out";
    e2e::Options options;
    options.args = {SOURCE_DIR "/tools/handouts.sh", kit + "/bin", out};
    options.timeout = 60;
    e2e::Result refused = e2e::run("/bin/bash", options);
    EXPECT_TRUE(refused.exited && refused.status == 1) << refused.err;
    EXPECT_NE(refused.err.find("cannot speak Chinese"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("/share/locale/zh_CN/LC_MESSAGES/os-experiments.mo"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(out));
}
