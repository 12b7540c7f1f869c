// The marking of a worksheet, on lines of the kit's own worksheets and keys: each blank read
// from where the student wrote it, what is forgiven and what is not, blanks side by side,
// labels from a column's heading or the words before, and the worksheets that cannot be
// marked, named at their line.
#include "../common/marking.h"

#include <gtest/gtest.h>

using namespace marking;

TEST(Marking, WhatIsForgivenAndWhatIsNot) {
    const struct {
        const char *written, *expected;
        bool right;
    } cases[] = {
        {"40", "40", true},
        {" 40\t", "40", true},                     // blanks and tabs
        {"\xef\xbc\x94\xef\xbc\x90", "40", true},  // full-width 40
        {"\xef\xbc\x94\xef\xbc\x91", "40", false}, // full-width 41 is still 41
        {"1\xef\xbc\x8c 3", "1, 3", true},         // a full-width comma
        {"1,3", "1, 3", true},                     // no blank after it
        {"13", "1, 3", false},
        {"a -> b -> a", "a → b → a", true}, // an arrow as it is typed
        {"a - b - a", "a → b → a", false},
        {"12 3", "123", false},       // a blank that parts digits
        {"Refused", "refused", true}, // case
        {"AT 40", "at 40", true},
        {"0X7010", "0x7010", true},
        {"27.6", "27.56", true}, // fewer decimals, same rounding
        {"27.5", "27.56", false},
        {"27.556", "27.56", true}, // more decimals
        {"27.564", "27.56", true},
        {"27.566", "27.56", false},
        {"28", "27.56", true},
        {"53.3%", "53.33%", true}, // percentages alike
        {"53.3", "53.33%", false}, // a percentage needs its sign
        {"3.0", "3", false},       // a count keeps its own form
        {"0.4444", "0.4444", true},
        {"0.444", "0.4444", true},
        {"0.45", "0.4444", false},
        {"", "40", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(same_answer(c.written, c.expected), c.right)
            << "'" << c.written << "' for '" << c.expected << "'";
}

TEST(Marking, EachBlankIsReadFromWhereItStands) {
    const struct {
        const char *quiz, *written;
        std::vector<std::string> answers;
    } cases[] = {
        {"step  1  A=130  ____, examined ____",
         "step  1  A=130  at 40, examined 1",
         {"at 40", "1"}},
        {"step  1  A=130  ____, examined ____",
         "step 1 A=130 at 40 , examined   1  ",
         {"at 40", "1"}},
        {"step  1  A=130  ____, examined ____", "step  1  A=130  , examined", {"", ""}},
        {"total head movement ____, average seek length ____",
         "total head movement 250, average seek length 27.78",
         {"250", "27.78"}},
        {"  free     ____  ____", "  free     170  470", {"170", "470"}},
        {"           ____  ____", "           -  470", {"-", "470"}},
        {"0x5010: page ____, offset ____; indices ____",
         "0x5010: page 5, offset 16; indices 1, 1",
         {"5", "16", "1, 1"}},
        {"  ____",
         "  frame 7, physical 0x7010; 3 memory references",
         {"frame 7, physical 0x7010; 3 memory references"}},
        // A long blank holds a list: the words the blanks beside it leave.
        {"   4     3  ____  ____  ____________",
         "   4  3  fault  9  8 3 5",
         {"fault", "9", "8 3 5"}},
        {"   7     5  ____  ____  ____________", "   7     5  hit  -  2", {"hit", "-", "2"}},
        {"  ____________  ____  x", "  1 2 3  4  x", {"1 2 3", "4"}},
        // Else cells parted by two blanks or more.
        {"   1  c0  P(full)  ____  ____  ____  ____",
         "   1  c0  P(full)  blocked on full  2   -1 [c0]\t[- -] in 0 out 0",
         {"blocked on full", "2", "-1 [c0]", "[- -] in 0 out 0"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> answers;
        bool apart;
        EXPECT_TRUE(answers_of(c.quiz, c.written, answers, apart)) << c.written;
        EXPECT_EQ(answers, c.answers) << c.written;
    }
    // Not the worksheet's line, and blanks side by side that cannot be told apart.
    std::vector<std::string> answers;
    bool apart;
    EXPECT_FALSE(answers_of("step  1  A=130  ____, examined ____", "step 2 A=130 at 40, examined 1",
                            answers, apart));
    EXPECT_TRUE(apart);
    EXPECT_FALSE(answers_of("  free     ____  ____", "  free     170", answers, apart));
    EXPECT_FALSE(apart);
    EXPECT_FALSE(answers_of("  free     ____  ____", "  free     170 470 12", answers, apart));
    EXPECT_FALSE(apart);
    EXPECT_FALSE(
        answers_of("   1     9  ____  ____  ____________", "   1     9  fault 9", answers, apart));
    EXPECT_FALSE(apart);
    EXPECT_FALSE(answers_of("  ________  ________", "  1 2 3", answers, apart)); // which list?
    EXPECT_FALSE(apart);
    EXPECT_FALSE(answers_of("  ____  ____  ____", "  blocked on full 2  -1 [c0]", answers, apart));
    EXPECT_FALSE(apart);
}

TEST(Marking, ABlankIsNamedByItsColumnOrTheWordsBeforeIt) {
    const std::vector<std::string> quiz = {
        "step  1  A=130  ____, examined ____", "        address  size", "  free     ____  ____",
        "           ____  ____", "total head movement ____, average seek length ____"};
    EXPECT_EQ(label_of(quiz, 0, 0), "step 1 A=130");
    EXPECT_EQ(label_of(quiz, 0, 1), "examined");
    EXPECT_EQ(label_of(quiz, 2, 0), "address");
    EXPECT_EQ(label_of(quiz, 3, 1), "size");
    EXPECT_EQ(label_of(quiz, 4, 0), "total head movement");
    EXPECT_EQ(label_of(quiz, 4, 1), "average seek length");
    // After a colon, the clause it ends; alone under a line that ends with one, that line's.
    const std::vector<std::string> chinese = {
        "【结果】页面引用：8 个，缺页 ____ 次，缺页率：____%"};
    EXPECT_EQ(label_of(chinese, 0, 1), "缺页率");
    const std::vector<std::string> chart = {"Gantt chart, a character a tick:", "__________",
                                            "Deadlock (and who finds it): ____"};
    EXPECT_EQ(label_of(chart, 1, 0), "Gantt chart");
    EXPECT_EQ(label_of(chart, 2, 0), "Deadlock");
    // Words right before a blank name it, though it lies under a column's heading.
    const std::vector<std::string> disk = {"step  cylinder  distance", "   1      ____      ____",
                                           "total head movement ____, average seek length ____"};
    EXPECT_EQ(label_of(disk, 1, 1), "distance");
    EXPECT_EQ(label_of(disk, 2, 0), "total head movement");
    // The clause before a blank, or after it where before it stands only a short word.
    const std::vector<std::string> totals = {
        "free partitions at the end ____, the largest ____ of ____ units free; external "
        "fragmentation ____"};
    EXPECT_EQ(label_of(totals, 0, 0), "free partitions at the end");
    EXPECT_EQ(label_of(totals, 0, 1), "the largest");
    EXPECT_EQ(label_of(totals, 0, 2), "units free");
    EXPECT_EQ(label_of(totals, 0, 3), "external fragmentation");
}

TEST(Marking, AWorksheetIsMarkedBlankByBlank) {
    const std::vector<std::string> quiz = {"Exercise: next fit",
                                           "step 1  A=130  ____, examined ____",
                                           "        address  size", "  free     ____  ____"};
    const std::vector<std::string> key = {"Exercise: next fit", "step 1  A=130  at 0, examined 1",
                                          "        address  size", "  free      130   510"};
    result all_right = mark(quiz, key, key);
    EXPECT_EQ(all_right.refusal, "");
    EXPECT_EQ(all_right.blanks.size(), 4u);
    EXPECT_EQ(all_right.right(), 4u);

    result two_wrong = mark(quiz, key,
                            {"Exercise: next fit", "step 1  A=130  at 0, examined 2",
                             "        address  size", "  free     ?  510", "", "  "},
                            2);
    ASSERT_EQ(two_wrong.refusal, "");
    ASSERT_EQ(two_wrong.blanks.size(), 4u);
    EXPECT_EQ(two_wrong.right(), 2u);
    const blank_mark &examined = two_wrong.blanks[1];
    EXPECT_EQ(examined.line, 3u); // the returned file's line, its first line counted
    EXPECT_EQ(examined.label, "examined");
    EXPECT_EQ(examined.expected, "1");
    EXPECT_EQ(examined.written, "2");
    EXPECT_FALSE(examined.right);
    EXPECT_EQ(two_wrong.blanks[2].label, "address");
    EXPECT_FALSE(two_wrong.blanks[2].right); // "?" for one not answered

    // A changed, a lost or an added line is named, and nothing is marked.
    const struct {
        std::vector<std::string> returned;
        const char *said;
    } refused[] = {
        {{"Exercise: next fit", "step 1  B=130  at 0, examined 1", "        address  size",
          "  free      130   510"},
         "line 2: not the worksheet's line: step 1  A=130  ____, examined ____"},
        {{"Exercise: next fit", "step 1  A=130  at 0, examined 1", "        address  size"},
         "line 4: the worksheet's line is missing"},
        {{"Exercise: next fit", "step 1  A=130  at 0, examined 1", "        address  size",
          "  free      130   510", "extra"},
         "line 5: a line the worksheet does not have"},
        {{"Exercise: next fit", "step 1  A=130  at 0, examined 1", "        address  size",
          "  free      130"},
         "line 4: the answers side by side cannot be told apart"},
    };
    for (const auto &c : refused) {
        result r = mark(quiz, key, c.returned);
        EXPECT_NE(r.refusal.find(c.said), std::string::npos) << r.refusal;
        EXPECT_TRUE(r.blanks.empty());
    }
}
