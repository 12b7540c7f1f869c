// A worksheet's round trip: its first line, "# " and the command that made it; the lines a
// program prints, taken as text to mark against; a returned worksheet read; and the marks
// printed, a line a blank and the score, or as CSV, with the status that says how it went.
#pragma once

#include "errors.h"
#include "language.h"
#include "marking.h"
#include "quote.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// An argument as a shell reads it back: as it is, or in single quotes.
inline std::string shell_word(const std::string &word) {
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUV"
                                                "WXYZ0123456789_./,:=+-%@") == std::string::npos)
        return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The worksheet's first line: "# PROGRAM ARGS...", each argument as a shell reads it back.
inline std::string command_comment(const char *program, const std::vector<std::string> &args) {
    std::string line = std::string("# ").append(program);
    for (const std::string &arg : args) line.append(" ").append(shell_word(arg));
    return line;
}

// The words of a command line as command_comment writes them (plain words and single
// quotes); false for a line it could not have written.
inline bool shell_words(const std::string &line, std::vector<std::string> &words) {
    words.clear();
    for (size_t at = 0; at < line.size();) {
        if (line[at] == ' ') {
            at++;
            continue;
        }
        std::string word;
        while (at < line.size() && line[at] != ' ') {
            if (line[at] == '\'') {
                size_t end = line.find('\'', at + 1);
                if (end == std::string::npos) return false;
                word.append(line, at + 1, end - at - 1);
                at = end + 1;
            } else if (line[at] == '\\' && at + 1 < line.size()) {
                word += line[at + 1];
                at += 2;
            } else {
                word += line[at++];
            }
        }
        words.push_back(word);
    }
    return true;
}

// What `print` writes to standard output, as lines, instead of writing it.
template <class Print> std::vector<std::string> printed_lines(Print print) {
    fflush(stdout);
    char *text = nullptr;
    size_t size = 0;
    FILE *memory = open_memstream(&text, &size);
    if (!memory) out_of_memory();
    FILE *saved = stdout;
    stdout = memory;
    print();
    fclose(memory);
    stdout = saved;
    std::vector<std::string> lines;
    for (size_t at = 0; at < size;) {
        size_t end = std::string_view(text, size).find('\n', at);
        if (end == std::string::npos) end = size;
        lines.emplace_back(text + at, end - at);
        at = end + 1;
    }
    free(text);
    return lines;
}

// A returned worksheet's lines, or why it cannot be read.
inline std::string read_returned(const char *path, std::vector<std::string> &lines) {
    FILE *file = fopen(path, "r");
    if (!file) return formatted(_("cannot open %s: %s"), shown(path).c_str(), reason(errno));
    std::string line;
    for (int c; (c = getc(file)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c == '\0') {
            fclose(file);
            return formatted(_("%s: a NUL byte"), shown(path).c_str());
        } else {
            line += (char)c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    std::string why =
        ferror(file) ? formatted(_("cannot read %s: %s"), shown(path).c_str(), reason(errno)) : "";
    fclose(file);
    if (why.empty() && lines.empty()) why = formatted(_("%s is empty"), shown(path).c_str());
    return why;
}

// The marks, a line a blank and then the score (or CSV: line,blank,expected,written,right;
// `expected` left out with `no_key`); returns the status: 0 all right, 1 some wrong.
inline int print_marks(const marking::result &marks, bool no_key, bool csv) {
    auto cell = [](const std::string &text) { // CSV's quoting, where a comma or quote needs it
        if (text.find_first_of(",\"\n") == std::string::npos) return text;
        std::string quoted = "\"";
        for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        return quoted + "\"";
    };
    if (csv) printf("line,blank,expected,written,right\n");
    for (const marking::blank_mark &b : marks.blanks) {
        if (csv) {
            printf("%zu,%s,%s,%s,%s\n", b.line, cell(b.label).c_str(),
                   no_key ? "" : cell(b.expected).c_str(), cell(b.written).c_str(),
                   b.right ? "yes" : "no");
        } else if (b.right) {
            printf(_("line %zu, %s: right\n"), b.line, shown(b.label).c_str());
        } else if (no_key) {
            printf(_("line %zu, %s: wrong: %s\n"), b.line, shown(b.label).c_str(),
                   b.written.empty() ? _("(nothing)") : shown(b.written).c_str());
        } else {
            printf(_("line %zu, %s: wrong: %s, where %s is right\n"), b.line,
                   shown(b.label).c_str(),
                   b.written.empty() ? _("(nothing)") : shown(b.written).c_str(),
                   shown(b.expected).c_str());
        }
    }
    if (!csv) printf(_("%zu of %zu right\n"), marks.right(), marks.blanks.size());
    return marks.right() == marks.blanks.size() ? 0 : 1;
}
