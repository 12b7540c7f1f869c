// tools/worksheets.sh: a folder of worksheets and keys per student of a roster, each
// student's own problems, and the marks.sh it writes, which marks a folder of returned
// worksheets into one CSV.
#include "run.h"
#include "text.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

// Runs the shell script on a roster written to a temporary file, and then the marks.sh it
// generated, and judges both by the folders, CSV and messages they leave. worksheets() makes the
// sheets and marks() runs the script found in that same output folder, so the first must succeed
// before the second can be called. filled_disks() plays the student in between, copying answers
// from a key into a blank sheet. An empty secret leaves OS_EXPERIMENTS_CLASS out of the options,
// which is how the refusal test asks for a run without one.
static e2e::Result worksheets(const std::string &roster_text, const std::string &out,
                              const std::string &secret = "s3cret") {
    const std::string roster = e2e::temp_dir() + "/roster.txt";
    e2e::write_file(roster, roster_text);
    e2e::Options options;
    options.args = {SOURCE_DIR "/tools/worksheets.sh", PROGRAM_DIR, roster, out};
    if (!secret.empty()) options.env = {"OS_EXPERIMENTS_CLASS=" + secret};
    options.timeout = 120;
    return e2e::run("/bin/bash", options);
}

// Passes the value that worksheets() uses by default; the two literals must stay equal, or sheets
// and marking would no longer have the same secret.
static e2e::Result marks(const std::string &out, const std::string &returned) {
    e2e::Options options;
    options.args = {out + "/marks.sh", returned};
    options.env = {"OS_EXPERIMENTS_CLASS=s3cret"};
    options.timeout = 120;
    return e2e::run("/bin/bash", options);
}

// disk_sched's worksheet filled in from its key (the trace): each step's cylinder and
// distance, then the total and the average.
static std::string filled_disks(const std::string &sheet, const std::string &key) {
    std::vector<std::string> answers;
    for (const std::string &line : e2e::lines_of(key)) {
        std::vector<std::string> words = e2e::split(line, ' ');
        // Columns are padded with runs of spaces, which split into empty words; they must go
        // before words are counted or picked by position.
        std::erase(words, "");
        // Four words with a number first mark a row of a step. A heading of four words fails the
        // digit test.
        if (words.size() == 4 && words[0].find_first_not_of("0123456789") == std::string::npos)
            answers.insert(answers.end(), {words[1], words[2]});
        if (line.starts_with("total head movement ")) {
            // The total is followed by a punctuation mark, which is cut off; the average is the
            // last word of the same line.
            answers.push_back(words[3].substr(0, words[3].size() - 1));
            answers.push_back(words.back());
        }
    }
    std::string text = sheet;
    // Each answer goes into the first blank still left, so answers must be gathered in the sheet's
    // order. One too many would make replace throw, as find would return npos.
    for (const std::string &answer : answers) text.replace(text.find("____"), 4, answer);
    return text;
}

TEST(Worksheets, EachStudentGetsTheirOwnAndMarksShMarksThemAll) {
    const std::string out = e2e::temp_dir() + "/worksheets";
    // The roster mixes a comment, an empty line, a carriage return, a space inside a name and
    // letters beyond ASCII. The folder checked below has no carriage return in its name, so the
    // script has to strip it.
    e2e::Result made = worksheets("# the class\n2027001\n\nAna Silva\r\n王小明\n", out);
    ASSERT_EQ(made.status, 0) << made.err;
    for (const char *id : {"2027001", "Ana Silva", "王小明"})
        for (const char *file :
             {"paging.txt", "paging.key.txt", "processes.txt", "deadlock.txt", "banker-state.txt",
              "banker-requests.txt", "banker-answers.txt", "banker.key.txt", "translation.key.txt"})
            EXPECT_TRUE(fs::exists(out + "/" + id + "/" + file)) << id << "/" << file;
    // Each ID its own numbers; the same roster and secret, the same worksheets again.
    EXPECT_NE(e2e::read_file(out + "/2027001/disks.txt"),
              e2e::read_file(out + "/Ana Silva/disks.txt"));
    const std::string again = e2e::temp_dir() + "/again";
    // This roster has only the first ID, so equal sheets also show that a student's problems do
    // not depend on who else is listed.
    ASSERT_EQ(worksheets("2027001\n", again).status, 0);
    EXPECT_EQ(e2e::read_file(again + "/2027001/disks.txt"),
              e2e::read_file(out + "/2027001/disks.txt"));
    EXPECT_EQ(e2e::read_file(out + "/2027001/disks.txt").find("s3cret"), std::string::npos);
    // Returned: 2027001's disks filled in right, Ana's left blank, one worksheet spoilt.
    const std::string returned = e2e::temp_dir() + "/returned";
    for (const char *id : {"2027001", "Ana Silva"}) fs::create_directories(returned + "/" + id);
    e2e::write_file(returned + "/2027001/disks.txt",
                    filled_disks(e2e::read_file(out + "/2027001/disks.txt"),
                                 e2e::read_file(out + "/2027001/disks.key.txt")));
    fs::copy(out + "/Ana Silva/disks.txt", returned + "/Ana Silva/disks.txt");
    std::string spoilt = e2e::read_file(out + "/Ana Silva/paging.txt");
    // The two characters take 6 bytes in UTF-8, and replace counts bytes.
    spoilt.replace(spoilt.find("练习"), 6, "Exercise");
    e2e::write_file(returned + "/Ana Silva/paging.txt", spoilt);
    fs::copy(out + "/Ana Silva/banker-answers.txt", returned + "/Ana Silva/banker-answers.txt");
    // The status stays 0 although one sheet cannot be marked: it gets a row with empty marks and a
    // message on stderr. Blank sheets score 0, and the student who returned nothing has no row.
    e2e::Result r = marks(out, returned);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "student,subject,right,of\n"
                     "2027001,disks,18,18\n"
                     "Ana Silva,banker,0,6\n"
                     "Ana Silva,disks,0,18\n"
                     "Ana Silva,paging,,\n")
        << r.err;
    EXPECT_NE(r.err.find("marks.sh: Ana Silva/paging: "), std::string::npos) << r.err;
}

TEST(Worksheets, ARosterOrASecretThatCannotServeIsRefused) {
    const std::string out = e2e::temp_dir() + "/worksheets";
    const struct {
        std::string roster, secret, said;
    } cases[] = {
        {"2027001\n", "", "set OS_EXPERIMENTS_CLASS"},
        {"2027001\n../up\n", "s3cret", "line 2: '../up' cannot name a folder"},
        {"a/b\n", "s3cret", "line 1: 'a/b' cannot name a folder"},
        {"2027001\n2027001\n", "s3cret", "line 2: '2027001' is there twice"},
        {"# nobody\n\n", "s3cret", "names no student"},
    };
    for (const auto &c : cases) {
        e2e::Result r = worksheets(c.roster, out, c.secret);
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // In two cases a good first line comes before the bad one, so the whole roster has to be
        // checked before any folder is made. The cases share out, so a folder left by one would
        // fail the later ones too.
        EXPECT_FALSE(fs::exists(out)) << c.said;
    }
}
