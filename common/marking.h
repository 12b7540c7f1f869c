// Marking a worksheet: the lines a student returns, read against the worksheet that the
// same options make (its answers blank, "____") and against its key (the same lines with
// the answers in place). Each blank's answer is what the student wrote between the
// worksheet's fixed pieces of the line; it is right where it is the key's answer once what
// does not change an answer is forgiven: blanks and tabs, full-width digits, letters and
// punctuation, letters' case, and a number with more or fewer decimals than the key's that
// rounds the same.
#pragma once

#include "language.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace marking {

const std::string_view blank = "____";

struct blank_mark {
    size_t line = 0;   // in the returned file, from 1
    std::string label; // what the blank stands for: its column's heading, or the words before it
    std::string expected, written;
    bool right = false;
};

struct result {
    std::vector<blank_mark> blanks;
    std::string refusal; // why the worksheet cannot be marked, naming its line; "" if it can
    size_t right() const {
        size_t count = 0;
        for (const blank_mark &b : blanks) count += b.right;
        return count;
    }
};

// ---- Comparing answers ----

// The UTF-8 character at `text[at]` (advancing `at`), as a code point.
inline uint32_t next_code_point(std::string_view text, size_t &at) {
    const unsigned char first = (unsigned char)text[at++];
    if (first < 0x80) return first;
    int more = first >= 0xf0 ? 3 : first >= 0xe0 ? 2 : first >= 0xc0 ? 1 : 0;
    uint32_t code = first & (0x3f >> more);
    for (; more > 0 && at < text.size() && ((unsigned char)text[at] & 0xc0) == 0x80; more--)
        code = code << 6 | ((unsigned char)text[at++] & 0x3f);
    return code;
}

// An answer as it is compared: full-width forms as ASCII (U+FF01 to U+FF5E, and the
// ideographic space and comma), an arrow as "->", letters in lower case, each run of blanks one
// space and none at the ends or beside punctuation.
inline std::string normal_form(std::string_view text) {
    std::string ascii;
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        uint32_t code = next_code_point(text, at);
        if (code >= 0xff01 && code <= 0xff5e) code -= 0xfee0; // full-width to ASCII
        if (code == 0x3000) code = ' ';
        if (code == 0x3001) code = ','; // the ideographic comma of a list
        if (code == '\t') code = ' ';
        if (code == 0x2192) { // an arrow, as it is typed
            ascii += "->";
            continue;
        }
        if (code < 0x80)
            ascii += (char)(code >= 'A' && code <= 'Z' ? code + 32 : code);
        else
            ascii.append(text.substr(start, at - start));
    }
    std::string out;
    auto punctuation = [](char c) { return c != '\0' && strchr(",:;()/=", c) != nullptr; };
    for (size_t k = 0; k < ascii.size(); k++) {
        if (ascii[k] != ' ') {
            out += ascii[k];
            continue;
        }
        size_t end = k;
        while (end < ascii.size() && ascii[end] == ' ') end++;
        const char before = out.empty() ? '\0' : out.back();
        const char after = end < ascii.size() ? ascii[end] : '\0';
        if (!out.empty() && after != '\0' && !punctuation(before) && !punctuation(after))
            out += ' ';
        k = end - 1;
    }
    return out;
}

// A decimal number, digits with at most one point and an optional '%' after: its digits
// scaled by 10^decimals into `scaled`; false for anything else (or too many digits).
inline bool decimal_value(const std::string &text, long long &scaled, int &decimals,
                          bool &percent) {
    std::string number = text;
    percent = !number.empty() && number.back() == '%';
    if (percent) number.pop_back();
    bool negative = !number.empty() && number[0] == '-';
    if (negative) number.erase(0, 1);
    size_t point = number.find('.');
    decimals = point == std::string::npos ? 0 : (int)(number.size() - point - 1);
    std::string digits = number;
    if (point != std::string::npos) digits.erase(point, 1);
    if (digits.empty() || digits.size() > 17 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    scaled = std::stoll(digits) * (negative ? -1 : 1);
    return true;
}

// `scaled` (10^from) rounded, half away from zero, to `to` decimals (to <= from).
inline long long rounded(long long scaled, int from, int to) {
    long long divisor = 1;
    for (int k = to; k < from; k++) divisor *= 10;
    long long magnitude = scaled < 0 ? -scaled : scaled;
    long long result = (magnitude + divisor / 2) / divisor;
    return scaled < 0 ? -result : result;
}

// Whether `written` answers as `expected` does.
inline bool same_answer(const std::string &written, const std::string &expected) {
    const std::string w = normal_form(written), e = normal_form(expected);
    if (w == e) return true;
    // A number with decimals (or a percentage), written with more or fewer decimals, is
    // right where the one with more, rounded to the other's, is the other.
    long long wv, ev;
    int wd, ed;
    bool wp, ep;
    if (!decimal_value(w, wv, wd, wp) || !decimal_value(e, ev, ed, ep) || wp != ep) return false;
    if (ed == 0 && !ep) return false; // a count, not a measure: the key's own form only
    return wd <= ed ? rounded(ev, ed, wd) == wv : rounded(wv, wd, ed) == ev;
}

// ---- Reading a line ----

// Where the next blank of `line` from `at` starts (npos where none does), and in `length`
// how long it is: a run of four underscores or more. A blank longer than four stands for a
// list of words (a memory's pages).
inline size_t find_blank(const std::string &line, size_t at, size_t &length) {
    size_t start = line.find(blank, at);
    length = 0;
    if (start == std::string::npos) return start;
    size_t end = line.find_first_not_of('_', start);
    length = (end == std::string::npos ? line.size() : end) - start;
    return start;
}

// The fixed pieces of a worksheet line around its blanks: one more than the blanks.
inline std::vector<std::string> pieces_of(const std::string &line) {
    std::vector<std::string> pieces;
    for (size_t at = 0;;) {
        size_t length, next = find_blank(line, at, length);
        pieces.push_back(
            line.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) return pieces;
        at = next + length;
    }
}

// Whether each blank of `line` is a long one, the room for a list.
inline std::vector<bool> long_blanks(const std::string &line) {
    std::vector<bool> longs;
    size_t length;
    for (size_t at = find_blank(line, 0, length); at != std::string::npos;
         at = find_blank(line, at + length, length))
        longs.push_back(length > blank.size());
    return longs;
}

// `text` with tabs as blanks, each run of blanks one, none at the ends; `origin`, where it
// is given, the place in `text` of each byte kept.
inline std::string squeezed(const std::string &text, std::vector<size_t> *origin = nullptr) {
    std::string out;
    if (origin) origin->clear();
    for (size_t k = 0; k < text.size(); k++) {
        char c = text[k];
        if (c == '\t' || c == '\r') c = ' ';
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
        if (origin) origin->push_back(k);
    }
    if (!out.empty() && out.back() == ' ') {
        out.pop_back();
        if (origin) origin->pop_back();
    }
    return out;
}

// The cells of `text`, parted by two blanks or more (or a tab), each trimmed.
inline std::vector<std::string> cells_of(const std::string &text) {
    std::vector<std::string> cells;
    std::string cell;
    for (size_t k = 0; k <= text.size(); k++) {
        const bool end =
            k == text.size() || text[k] == '\t' ||
            (text[k] == ' ' && k + 1 < text.size() && (text[k + 1] == ' ' || text[k + 1] == '\t'));
        if (!end) {
            cell += text[k];
            continue;
        }
        while (k + 1 < text.size() && (text[k + 1] == ' ' || text[k + 1] == '\t')) k++;
        std::string kept;
        for (char c : cell) kept += c == '\r' ? ' ' : c;
        size_t first = kept.find_first_not_of(' '), last = kept.find_last_not_of(' ');
        if (first != std::string::npos) cells.push_back(kept.substr(first, last - first + 1));
        cell.clear();
    }
    return cells;
}

inline std::string trimmed(const std::string &text) {
    size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// What stands in each blank of `quiz_line` in `written` (the key's line, or the student's),
// both read with runs of blanks as one: false where `written` is not the worksheet's line
// with answers in the blanks, or (`apart` false) where blanks side by side, with only
// blanks between them, cannot be told apart: their answers are parted by two blanks or
// more, or else are a word each (a long blank among them taking the words left over).
inline bool answers_of(const std::string &quiz_line, const std::string &written,
                       std::vector<std::string> &answers, bool &apart) {
    const std::vector<std::string> pieces = pieces_of(squeezed(quiz_line));
    const std::vector<bool> longs = long_blanks(quiz_line);
    std::vector<size_t> origin;
    const std::string text = squeezed(written, &origin);
    auto written_between = [&](size_t from, size_t to) { // text[from, to) as it was written
        if (from >= to) return std::string();
        return written.substr(origin[from], origin[to - 1] + 1 - origin[from]);
    };
    answers.clear();
    apart = true;
    size_t at = 0;
    if (text.starts_with(pieces[0]))
        at = pieces[0].size();
    else if (text.starts_with(trimmed(pieces[0]))) // an empty answer after it
        at = trimmed(pieces[0]).size();
    else
        return false;
    const size_t last = pieces.size() - 1;
    for (size_t k = 1; k <= last;) {
        size_t j = k; // the blanks k to j stand side by side; pieces[j] follows them
        while (j < last && trimmed(pieces[j]).empty()) j++;
        std::string held, as_written;
        if (j == last) { // the rest of the line, less the end's fixed piece
            std::string tail = pieces[j];
            if (!text.ends_with(tail)) tail = trimmed(tail);
            if (!text.ends_with(tail) || text.size() - tail.size() < at) return false;
            held = text.substr(at, text.size() - tail.size() - at);
            as_written = written_between(at, text.size() - tail.size());
            at = text.size();
        } else {
            std::string needle = pieces[j];
            size_t found = text.find(needle, at);
            if (found == std::string::npos) {
                needle = trimmed(needle);
                found = text.find(needle, at);
                if (found == std::string::npos) return false;
            }
            held = text.substr(at, found - at);
            as_written = written_between(at, found);
            at = found + needle.size();
        }
        held = trimmed(held);
        if (j == k) {
            answers.push_back(held);
        } else {
            std::vector<std::string> words;
            for (size_t from = 0; from < held.size();) {
                size_t space = std::min(held.find(' ', from), held.size());
                if (space > from) words.push_back(held.substr(from, space - from));
                from = space + 1;
            }
            // A word each, one long blank among them taking the words the others leave it;
            // else cells parted by two blanks or more.
            const size_t count = j - k + 1;
            size_t list = count;
            for (size_t b = k; b <= j; b++)
                if (longs[b - 1]) list = list == count ? b - k : count + 1;
            if (words.size() == count || (words.size() > count && list < count)) {
                const size_t extra = words.size() - count;
                for (size_t w = 0; w < words.size(); w++) {
                    if (w > list && w <= list + extra)
                        answers.back().append(" ").append(words[w]);
                    else
                        answers.push_back(words[w]);
                }
            } else if (std::vector<std::string> cells = cells_of(as_written);
                       cells.size() == count) {
                answers.insert(answers.end(), cells.begin(), cells.end());
            } else {
                apart = false;
                return false;
            }
        }
        k = j + 1;
    }
    return true;
}

// `quiz_line` with each blank in turn replaced by one of `answers`: a key's line made
// from its answers.
inline std::string filled_in(const std::string &quiz_line,
                             const std::vector<std::string> &answers) {
    const std::vector<std::string> pieces = pieces_of(quiz_line);
    std::string line = pieces[0];
    for (size_t k = 1; k < pieces.size(); k++)
        line.append(k - 1 < answers.size() ? answers[k - 1] : std::string(blank)).append(pieces[k]);
    return line;
}

// ---- Labels ----

// The display columns where the blanks of `line` start.
inline std::vector<int> blank_columns(const std::string &line) {
    std::vector<int> columns;
    size_t length;
    for (size_t at = find_blank(line, 0, length); at != std::string::npos;
         at = find_blank(line, at + length, length))
        columns.push_back(display_width(std::string_view(line).substr(0, at)));
    return columns;
}

// What blank `index` of line `at` of the worksheet stands for: in a column of blanks (set
// apart from the words before it), the words of the heading above that cover its columns;
// else the last words before it on its line.
inline std::string label_of(const std::vector<std::string> &quiz, size_t at, size_t index) {
    const std::string &line = quiz[at];
    size_t position = 0, length = 0;
    for (size_t k = 0; k <= index; k++) position = find_blank(line, position + length, length);
    const int from = blank_columns(line)[index], to = from + (int)length;
    // A blank set apart from the words before it by two blanks or more stands in a column.
    const std::string before = line.substr(0, position);
    const bool in_column = before.find_first_not_of(' ') == std::string::npos ||
                           before.ends_with("  ") || before.ends_with("____ ");
    for (size_t above = at; in_column && above-- > 0;) {
        std::vector<int> columns = blank_columns(quiz[above]);
        if (std::find(columns.begin(), columns.end(), from) != columns.end()) continue;
        if (!columns.empty()) break; // blanks elsewhere: not a column
        // A heading: cells parted by two blanks or more, at least two of them; the cell over
        // the blank names it where it holds a letter (a map or a line of prose does not).
        const std::string &heading = quiz[above];
        std::vector<std::pair<int, std::string>> cells; // each cell's column and text
        int column = 0;
        for (size_t k = 0; k < heading.size();) {
            if (heading.compare(k, 2, "  ") == 0 || (k == 0 && heading[0] == ' ')) {
                while (k < heading.size() && heading[k] == ' ') k++, column++;
                continue;
            }
            size_t end = k;
            while (end < heading.size() && heading.compare(end, 2, "  ") != 0) end++;
            cells.push_back({column, heading.substr(k, end - k)});
            column += display_width(cells.back().second);
            k = end;
        }
        auto lettered = [](const std::string &cell) {
            return std::any_of(cell.begin(), cell.end(), [](char c) {
                return isalpha((unsigned char)c) || (unsigned char)c >= 0x80;
            });
        };
        // A row of given values in the same columns (a trace's first row, "0 ... 2  0  1")
        // is passed over: a cell without a letter starts or ends where a blank of this
        // line does.
        const std::vector<int> starts = blank_columns(line);
        bool given_values = false;
        for (const auto &[at_column, cell] : cells)
            for (size_t b = 0; b < starts.size(); b++) {
                size_t length = 0;
                for (size_t k = 0, at = 0; k <= b; k++, at += length)
                    at = find_blank(line, at, length);
                const int end = starts[b] + display_width(std::string(length, '_'));
                if (!lettered(cell) && cells.size() >= 2 &&
                    (at_column == starts[b] || at_column + display_width(cell) == end))
                    given_values = true;
            }
        if (given_values) continue;
        std::string words;
        for (const auto &[at_column, cell] : cells)
            if (cells.size() >= 2 && lettered(cell) && at_column < to &&
                at_column + display_width(cell) > from)
                words = cell;
        if (!words.empty()) return words;
        break;
    }
    // The words of the clause before the blank (after the last comma, semicolon or colon);
    // where they are no more than a short word ("of"), those after it, to the clause's end.
    auto words_of = [](const std::string &clause) {
        std::vector<std::string> words;
        for (size_t k = 0; k < clause.size();) {
            size_t space = std::min(clause.find(' ', k), clause.size());
            std::string word = clause.substr(k, space - k);
            while (!word.empty() && strchr(",:;()", word.back())) word.pop_back();
            while (!word.empty() && strchr(",:;()", word.front())) word.erase(0, 1);
            if (!word.empty()) words.push_back(word);
            k = space + 1;
        }
        return words;
    };
    // The clause before the blank (after the last comma, semicolon, colon or parenthesis);
    // where it holds no more than a short word ("of"), the clause after the blank; where
    // neither holds a word, the words before it on its line.
    // Where the blank follows a colon ("fault rate: ____"), the clause is the one the colon
    // ends. Chinese punctuation parts clauses as ASCII's does.
    auto ascii_punctuation = [](const std::string &text) {
        std::string out;
        for (size_t at = 0; at < text.size();) {
            const size_t start = at;
            const uint32_t code = next_code_point(text, at);
            const char *ascii = code == 0xff0c || code == 0x3001 ? ","
                                : code == 0xff1a                 ? ":"
                                : code == 0xff1b                 ? ";"
                                : code == 0xff08                 ? "("
                                : code == 0xff09                 ? ")"
                                                                 : nullptr;
            ascii ? out.append(ascii) : out.append(text, start, at - start);
        }
        return out;
    };
    const std::string piece = ascii_punctuation(pieces_of(before).back());
    std::string clause = piece;
    clause.erase(0, std::min(clause.size(), clause.find_last_of(",;:(") + 1));
    std::vector<std::string> words = words_of(clause);
    if (words.empty()) { // the clause a colon ends, less a note in parentheses
        clause = piece.substr(0, piece.find_last_not_of(" ,;:(") + 1);
        if (clause.ends_with(")") && clause.find('(') != std::string::npos)
            clause = trimmed(clause.substr(0, clause.rfind('(')));
        clause.erase(0, std::min(clause.size(), clause.find_last_of(",;:(") + 1));
        words = words_of(clause);
    }
    if (words.empty() || (words.size() == 1 && display_width(words[0]) <= 3)) {
        std::string after = ascii_punctuation(pieces_of(line.substr(position + length)).front());
        after = after.substr(0, after.find_first_of(",;:()"));
        if (std::vector<std::string> next = words_of(after); !next.empty()) {
            next.resize(std::min<size_t>(next.size(), 5));
            words = next;
        }
    }
    if (words.empty()) words = words_of(piece);
    // A blank alone on its line, under a line that ends with a colon: that line's first
    // clause ("Gantt chart, a character a tick:").
    if (words.empty() && at > 0 && trimmed(squeezed(quiz[at - 1])).ends_with(":")) {
        const std::string above = ascii_punctuation(quiz[at - 1]);
        words = words_of(above.substr(0, above.find_first_of(",;:(")));
    }
    size_t first = words.size() > 5 ? words.size() - 5 : 0;
    std::string label;
    for (size_t k = first; k < words.size(); k++)
        label.append(label.empty() ? "" : " ").append(words[k]);
    return label;
}

// ---- Marking ----

// The returned lines against the worksheet and its key, line for line (`first` is the
// returned line number of quiz[0]); trailing empty lines of the returned file passed over.
inline result mark(const std::vector<std::string> &quiz, const std::vector<std::string> &key,
                   std::vector<std::string> returned, size_t first = 1) {
    result r;
    auto refuse = [&](std::string why) {
        r.blanks.clear();
        r.refusal = std::move(why);
        return r;
    };
    while (!returned.empty() && returned.back().find_first_not_of(" \t\r") == std::string::npos)
        returned.pop_back();
    for (std::string &line : returned)
        if (line.ends_with("\r")) line.pop_back();
    for (size_t k = 0; k < quiz.size() || k < returned.size(); k++) {
        const size_t number = first + k;
        if (k >= quiz.size()) {
            return refuse(formatted(_("line %zu: a line the worksheet does not have"), number));
        }
        if (k >= returned.size()) {
            return refuse(formatted(_("line %zu: the worksheet's line is missing: %s"), number,
                                    quiz[k].c_str()));
        }
        std::vector<std::string> written, expected;
        bool apart = true, key_apart = true;
        if (!answers_of(quiz[k], returned[k], written, apart)) {
            return refuse(apart ? formatted(_("line %zu: not the worksheet's line: %s"), number,
                                            quiz[k].c_str())
                                : formatted(_("line %zu: the answers side by side cannot be told "
                                              "apart: part them by two blanks, and write - or ? "
                                              "for one not answered"),
                                            number));
        }
        if (!answers_of(quiz[k], key[k], expected, key_apart)) expected.assign(written.size(), "");
        for (size_t b = 0; b < written.size(); b++) {
            blank_mark m{number, label_of(quiz, k, b), expected[b], written[b], false};
            // "-" is an answer ("no page evicted") where the key's is "-", and else wrong.
            const bool answered =
                written[b].find_first_not_of('_') != std::string::npos && written[b] != "?";
            m.right = answered && same_answer(written[b], expected[b]);
            r.blanks.push_back(m);
        }
    }
    return r;
}

} // namespace marking
