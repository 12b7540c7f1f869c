// The handouts: tools/handouts.sh makes every student sheet and teacher's key from the
// programs as they are now, and the tracked copies in docs/exercises/ must be what it
// makes, so that a change of a program that changes an answer fails until the key is made
// again (make handouts OUT=docs/exercises). No sheet gives its answers away.
#include "run.h"
#include "text.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(Handouts, TheTrackedSheetsAndKeysAreWhatTheProgramsMakeNow) {
    const std::string out = e2e::temp_dir();
    e2e::Options options;
    options.args = {SOURCE_DIR "/tools/handouts.sh", PROGRAM_DIR, out};
    options.timeout = 120;
    e2e::Result made = e2e::run("/bin/bash", options);
    ASSERT_TRUE(made.exited && made.status == 0) << made.err;
    const fs::path tracked = SOURCE_DIR "/docs/exercises";
    int compared = 0;
    for (const char *subject : {"paging", "deadlock", "processes", "pipes", "memory"})
        for (const std::string &name :
             {std::string(subject) + ".md", std::string(subject) + "-key.md"}) {
            ASSERT_TRUE(fs::exists(tracked / name)) << name;
            EXPECT_EQ(e2e::read_file(out + "/" + name), e2e::read_file(tracked / name))
                << name << " is not what tools/handouts.sh makes now: make handouts "
                << "OUT=docs/exercises, and read the difference";
            compared++;
        }
    EXPECT_EQ(e2e::read_file(out + "/README.md"), e2e::read_file(tracked / "README.md"));
    EXPECT_EQ(compared, 10);
}

TEST(Handouts, NoSheetGivesItsAnswersAway) {
    for (const char *subject : {"paging", "deadlock", "processes", "pipes", "memory"}) {
        std::string sheet =
            e2e::read_file(std::string(SOURCE_DIR "/docs/exercises/") + subject + ".md");
        // No command of a key on a sheet, no state file that names its answer, and no
        // worksheet's answers: its blanks stay blank.
        for (const char *told :
             {"# gen_state", "--safe", "--deadlocked", "Answer", "缺页率：7", "deadlock: "})
            EXPECT_EQ(sheet.find(told), std::string::npos) << subject << ": " << told;
    }
}
