// The marking of a returned worksheet: any text as the student's file, read against a
// worksheet and its key that hold every kind of blank (a column of blanks under a heading,
// blanks side by side, a long blank that holds a list, blanks within a sentence, a
// percentage): no crash, and where the file is marked at all, a mark for every blank of
// the worksheet, at a line of the file.
#include "harness.h"

#include "../../../common/marking.h"

static const std::vector<std::string> quiz = {
    "Exercise: SSTF; for each step write the cylinder served and the distance moved",
    "step  cylinder  distance",
    "   1      ____      ____",
    "   2      ____      ____",
    "序号  页面  结果  调出  内存（最久未用的在前）",
    "   1     9  ____  ____  ____________",
    "step  thread  statement  event  empty  state",
    "   0                            2      [- -] in 0 out 0",
    "   1  c0      P(full)    ____   ____   ____",
    "total head movement ____, average seek length ____",
    "【结果】页面引用：8 个，缺页 ____ 次，缺页率：____%",
};
static const std::vector<std::string> key = {
    "Exercise: SSTF; for each step write the cylinder served and the distance moved",
    "step  cylinder  distance",
    "   1        105         5",
    "   2        136        31",
    "序号  页面  结果  调出  内存（最久未用的在前）",
    "   1     9  缺页     -  9 8 5",
    "step  thread  statement  event  empty  state",
    "   0                            2      [- -] in 0 out 0",
    "   1  c0      P(full)    blocked on full  2  [- -] in 0 out 0",
    "total head movement 36, average seek length 18.00",
    "【结果】页面引用：8 个，缺页 6 次，缺页率：75.0000%",
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool key_marks_itself = [] {
        marking::result r = marking::mark(quiz, key, key);
        if (!r.refusal.empty() || r.right() != r.blanks.size()) __builtin_trap();
        return true;
    }();
    (void)key_marks_itself;
    std::string text = input_as_argument(data, size);
    std::vector<std::string> returned;
    for (size_t at = 0; at <= text.size();) {
        size_t end = std::min(text.find('\n', at), text.size());
        returned.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    marking::result r = marking::mark(quiz, key, returned);
    if (!r.refusal.empty()) return 0;
    size_t blanks = 0;
    for (const std::string &line : quiz) blanks += marking::pieces_of(line).size() - 1;
    if (r.blanks.size() != blanks) __builtin_trap();
    for (const marking::blank_mark &b : r.blanks)
        if (b.line < 1 || b.line > returned.size()) __builtin_trap();
    return 0;
}
