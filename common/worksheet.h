// A worksheet's round trip: its first line, "# " and the command that made it; the lines a
// program prints, taken as text to mark against; a returned worksheet read; and the marks
// printed, a line a blank and the score, or as CSV, with the status that says how it went.
#pragma once

#include "errors.h"
#include "language.h"
#include "marking.h"
#include "options.h"
#include "quote.h"
#include "student.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

// What -q's first line and --check need of a program's options.
struct worksheet_options {
    bool filled = false; // the worksheet's lines with their answers in, to mark against
    const char *check = nullptr;
    bool no_key = false;
    std::vector<std::string> args; // what made the worksheet, for its first line
    const char *student = nullptr; // --student ID: the seed drawn from ID
    const char *secret = nullptr;  // --class SECRET, the class's (or OS_EXPERIMENTS_CLASS)
};

// The long options of a worksheet, --check FILE, --no-key, --student ID and --class SECRET,
// in every program that takes them (above every program's own, and --version's).
enum { check_option = 0x1100, no_key_option, student_option, class_option };

// getopt_long's `c` into `sheet` where it is one of the worksheet's options; false for any
// other.
inline bool take_sheet_option(int c, worksheet_options &sheet) {
    switch (c) {
    case check_option:
        sheet.check = optarg;
        return true;
    case no_key_option:
        sheet.no_key = true;
        return true;
    case student_option:
        sheet.student = optarg;
        return true;
    case class_option:
        sheet.secret = optarg;
        return true;
    }
    return false;
}

// How many words at args[k] give the class's secret, never written down: 2 for --class
// SECRET, 1 for --class=SECRET, as getopt_long takes them, an abbreviation too (--cla S).
inline size_t secret_words_at(const std::vector<std::string> &args, size_t k) {
    const std::string &arg = args[k];
    const std::string name = arg.substr(0, arg.find('='));
    if (name.size() < 4 || !std::string_view("--class").starts_with(name)) return 0;
    return name.size() < arg.size() || k + 1 == args.size() ? 1 : 2;
}

// With --student, `seed` drawn from the student's ID and the class's secret, as though
// given with -s; refused beside a seed given (`seed_given`), without a secret, or --class
// without --student. Returns the refusal, or "".
inline std::string settle_student(const char *program, const worksheet_options &sheet,
                                  bool seed_given, uint64_t &seed,
                                  message_language language = english) {
    const bool zh = language == chinese; // a program written in Chinese opens no catalog
    if (!sheet.student)
        return !sheet.secret ? std::string()
               : zh          ? _("--class 只能与 --student 同用")
                             : _("--class goes with --student");
    if (seed_given)
        return zh ? _("--student 由学号生成种子，不能再给 --seed")
                  : _("--student draws the seed from the ID: no --seed with it");
    if (!*sheet.student)
        return zh ? _("--student 应为学号或姓名")
                  : _("--student: an ID, a student number or a name");
    const char *secret = sheet.secret ? sheet.secret : getenv("OS_EXPERIMENTS_CLASS");
    if (!secret || !*secret)
        return zh ? _("--student 需要班级的密钥：--class 密钥，或者环境变量 OS_EXPERIMENTS_CLASS")
                  : _("--student needs the class's secret: --class SECRET, or "
                      "OS_EXPERIMENTS_CLASS in the environment");
    seed = student_seed(secret, program, sheet.student);
    return "";
}

// Once the options are read: the command kept for the worksheet's first line; then, unless
// --check (whose worksheet's own options are read when it is marked), --no-key refused
// without it and a student's seed settled. Returns the refusal, or "".
inline std::string settle_sheet(const char *program, worksheet_options &sheet, int argc,
                                char **argv, bool seed_given, uint64_t &seed,
                                message_language language = english) {
    sheet.args.assign(argv + 1, argv + argc);
    if (sheet.check) return "";
    if (sheet.no_key)
        return language == chinese ? _("--no-key 只能与 --check 同用")
                                   : _("--no-key goes with --check");
    return settle_student(program, sheet, seed_given, seed, language);
}

// An argument as a shell reads it back: as it is, or in single quotes.
inline std::string shell_word(const std::string &word) {
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUV"
                                                "WXYZ0123456789_./,:=+-%@") == std::string::npos)
        return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The worksheet's first line: "# PROGRAM ARGS...", each argument as a shell reads it back;
// the class's secret is left out (a student's ID stays: it makes the problem again).
inline std::string command_comment(const char *program, const std::vector<std::string> &args) {
    std::string line = std::string("# ").append(program);
    for (size_t k = 0; k < args.size(); k++) {
        if (size_t secret = secret_words_at(args, k)) {
            k += secret - 1;
            continue;
        }
        line.append(" ").append(shell_word(args[k]));
    }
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

// What `print` writes to standard output, as lines, instead of writing it: standard
// output is a file in memory meanwhile, for stdio and for a program's own writes alike.
template <class Print> std::vector<std::string> printed_lines(Print print) {
    fflush(stdout);
    const int saved = dup(1), memory = memfd_create("worksheet", MFD_CLOEXEC);
    if (saved < 0 || memory < 0 || dup2(memory, 1) < 0) fail("cannot hold a worksheet in memory");
    print();
    fflush(stdout);
    if (dup2(saved, 1) < 0) fail("cannot restore standard output");
    close(saved);
    std::string text;
    char buffer[65536];
    for (off_t at = 0;;) {
        ssize_t count = pread(memory, buffer, sizeof buffer, at);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) fail("cannot read a worksheet back");
        if (count == 0) break;
        text.append(buffer, (size_t)count);
        at += count;
    }
    close(memory);
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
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
        } else {
            // Its place: the line, and what the blank stands for where anything says.
            std::string place = formatted(_("line %zu"), b.line);
            if (!b.label.empty())
                place = formatted(_("%s, %s"), place.c_str(), shown(b.label).c_str());
            const std::string written = b.written.empty() ? _("(nothing)") : shown(b.written);
            if (b.right)
                printf(_("%s: right\n"), place.c_str());
            else if (no_key)
                printf(_("%s: wrong: %s\n"), place.c_str(), written.c_str());
            else
                printf(_("%s: wrong: %s, where %s is right\n"), place.c_str(), written.c_str(),
                       shown(b.expected).c_str());
        }
    }
    if (!csv) printf(_("%zu of %zu right\n"), marks.right(), marks.blanks.size());
    return marks.right() == marks.blanks.size() ? 0 : 1;
}

// The returned worksheet `path`, read into `returned`, and the options that make it, into
// `args` (ending with -q): those `given` (less --check FILE, --no-key, --csv and -q), or
// where none are, those of the file's first line. Returns -1, or the status of a refusal
// it has reported.
inline int worksheet_command(const char *program, const char *path,
                             const std::vector<std::string> &given, message_language language,
                             std::vector<std::string> &returned, std::vector<std::string> &args) {
    std::string why = read_returned(path, returned);
    if (!why.empty()) return report_usage_error(program, why, language);
    args.clear();
    std::vector<std::string> secret; // --class SECRET given: kept beside the first line's
    for (size_t k = 0; k < given.size(); k++) {
        const std::string &arg = given[k];
        if (size_t words = secret_words_at(given, k)) {
            secret.insert(secret.end(), given.begin() + (long)k, given.begin() + (long)(k + words));
            k += words - 1;
        } else if (arg == "--check") {
            k++; // and its file
        } else if (arg != "--no-key" && arg != "--csv" && arg != "-q" && arg != "--quiz" &&
                   !arg.starts_with("--check=")) {
            args.push_back(arg);
        }
    }
    const std::string prefix = std::string("# ") + program + " ";
    if (args.empty()) {
        if (!returned[0].starts_with(prefix) ||
            !shell_words(returned[0].substr(prefix.size()), args))
            return report_usage_error(
                program,
                formatted(_("%s, line 1: not the command that made the worksheet, "
                            "\"%s...\": give its options"),
                          shown(path).c_str(), prefix.c_str()),
                language);
        std::erase_if(args, [](const std::string &a) { return a == "-q" || a == "--quiz"; });
    }
    args.insert(args.end(), secret.begin(), secret.end());
    args.push_back("-q");
    optind = 0; // getopt_long starts afresh on the worksheet's options
    return -1;
}

// `args` as a command line's argv, the program's name first.
inline std::vector<char *> argv_of(const char *program, std::vector<std::string> &args) {
    std::vector<char *> argv = {(char *)program};
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

// Marks the returned worksheet `path` against the worksheet and the key that the options
// make (as worksheet_command settles them). `make(argc, argv, returned, quiz, key)` reads
// the options, as the program's own command line, and prints the worksheet (quiz) and the
// same lines with the answers in (key), where a choice among right answers is the one
// `returned` made; it returns -1, or the status of a refusal it has reported. Returns the
// status: 0 every blank right, 1 some wrong, 2 a worksheet that cannot be marked.
template <class Make>
int check_worksheet(const char *program, const char *path, const std::vector<std::string> &given,
                    bool no_key, bool csv, Make make, message_language language = english) {
    std::vector<std::string> returned, args;
    if (int status = worksheet_command(program, path, given, language, returned, args); status >= 0)
        return status;
    std::vector<char *> argv = argv_of(program, args);
    std::vector<std::string> quiz, key;
    if (int status = make((int)argv.size() - 1, argv.data(), returned, quiz, key); status >= 0)
        return status;
    // The first line is the command, which the options given may write another way.
    auto from_second = [](const std::vector<std::string> &lines) {
        return std::vector<std::string>(lines.begin() + (lines.empty() ? 0 : 1), lines.end());
    };
    marking::result marks =
        marking::mark(from_second(quiz), from_second(key), from_second(returned), 2);
    if (!marks.refusal.empty())
        return report_usage_error(
            program, formatted("%s, %s", shown(path).c_str(), marks.refusal.c_str()), language);
    return print_marks(marks, no_key, csv);
}

// A program's --check, for options that hold `sheet`, `quiz`, `trace` and `csv`: the
// options that `read(argc, argv, o)` reads must make a worksheet (-q; not -t, --csv or
// --check), which `print(o)` prints, with its blanks and then filled in, returning its
// status.
template <class Options, class Read, class Print>
int check_options(const char *program, const Options &given, Read read, Print print) {
    return check_worksheet(
        program, given.sheet.check, given.sheet.args, given.sheet.no_key, given.csv,
        [&](int argc, char **argv, const std::vector<std::string> &, std::vector<std::string> &quiz,
            std::vector<std::string> &key) {
            Options o;
            int status = read(argc, argv, o);
            if (status >= 0) return status;
            if (o.sheet.check || o.trace || o.csv)
                return report_usage_error(
                    program, _("the worksheet's options: a worksheet is made with -q"));
            Options filled = o;
            quiz = printed_lines([&] { status = print(o); });
            if (status > 0) return status;
            filled.quiz = false;
            filled.sheet.filled = true;
            key = printed_lines([&] { print(filled); });
            return -1;
        });
}
