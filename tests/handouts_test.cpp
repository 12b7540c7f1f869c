// The handouts: tools/handouts.sh makes every student sheet and teacher's key, in English
// and in Chinese, from the programs as they are now, and the tracked copies in
// docs/exercises/ (and docs/exercises/zh_CN/) must be what it
// makes, so that a change of a program that changes an answer fails until the key is made
// again (make handouts OUT=docs/exercises). No sheet gives its answers away.
#include "run.h"
#include "text.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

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
        for (const char *subject :
             {"paging", "deadlock", "processes", "pipes", "memory", "scheduling"})
            for (const std::string &name :
                 {std::string(subject) + ".md", std::string(subject) + "-key.md"}) {
                ASSERT_TRUE(fs::exists(tracked / name)) << language << name;
                EXPECT_EQ(e2e::read_file(made_here + name), e2e::read_file(tracked / name))
                    << language << name << " is not what tools/handouts.sh makes now: make "
                    << "handouts OUT=docs/exercises, and read the difference";
                compared++;
            }
        EXPECT_EQ(e2e::read_file(made_here + "README.md"), e2e::read_file(tracked / "README.md"));
    }
    EXPECT_EQ(compared, 24);
}

TEST(Handouts, NoSheetGivesItsAnswersAway) {
    for (const char *language : {"", "zh_CN/"})
        for (const char *subject :
             {"paging", "deadlock", "processes", "pipes", "memory", "scheduling"}) {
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
    EXPECT_EQ(files, 26); // sheets, keys and an index, in either language

    fs::create_directory(top + "/empty");
    options.args = {SOURCE_DIR "/tools/handouts.sh", top + "/empty", top + "/refused"};
    e2e::Result refused = e2e::run("/bin/bash", options);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("no page_policies in"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(top + "/refused"));
}
