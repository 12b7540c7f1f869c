// The command line of the tools: a number, a size, a share, a seed or a list given to an
// option, and the one way a bad one is refused (a line naming it, the hint to --help,
// status 2), in English or in the Chinese of the paging and banker programs.
#pragma once

#include "language.h"
#include "quote.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

// ---- Values given to options ----

// A number: decimal digits only (no blank, no sign), within [low, high].
inline bool option_number(const char *text, long long low, long long high, long long &value) {
    long long number = 0;
    if (*text == '\0') return false;
    for (const char *c = text; *c; c++) {
        if (*c < '0' || *c > '9') return false;
        int digit = *c - '0';
        if (number > (LLONG_MAX - digit) / 10) return false; // beyond any range an option has
        number = number * 10 + digit;
    }
    if (number < low || number > high) return false;
    value = number;
    return true;
}

// A size: digits, then optionally K, M or G (powers of 1024, either case), within
// [low, high] bytes.
inline bool option_size(const char *text, long long low, long long high, long long &bytes) {
    std::string digits = text;
    long long unit = 1;
    if (!digits.empty()) {
        const char *units = "KMG", *at = strchr(units, toupper((unsigned char)digits.back()));
        if (at && *at) {
            unit = 1LL << (10 * (at - units + 1));
            digits.pop_back();
        }
    }
    long long count;
    if (!option_number(digits.c_str(), 0, high / unit, count) || count * unit < low) return false;
    bytes = count * unit;
    return true;
}

// A fraction: digits, optionally a point and more digits ("0.75", ".5", "1"), within
// [0, 1].
inline bool option_fraction(const char *text, double &value) {
    size_t whole = strspn(text, "0123456789"), point = text[whole] == '.';
    size_t fraction = strspn(text + whole + point, "0123456789");
    if (whole + fraction == 0 || text[whole + point + fraction] != '\0') return false;
    double number = strtod(text, nullptr);
    if (!(number >= 0 && number <= 1)) return false;
    value = number;
    return true;
}

// A number of seconds: digits and at most one point ("0.5", "2"), within [low, high].
inline bool option_seconds(const char *text, double low, double high, double &value) {
    size_t whole = strspn(text, "0123456789"), point = text[whole] == '.';
    size_t fraction = strspn(text + whole + point, "0123456789");
    if (whole + fraction == 0 || text[whole + point + fraction] != '\0') return false;
    double number = strtod(text, nullptr);
    if (!(number >= low && number <= high)) return false;
    value = number;
    return true;
}

// A seed: 0 to 2^64 - 1, decimal digits only.
inline bool option_seed(const char *text, uint64_t &seed) {
    if (*text == '\0' || strspn(text, "0123456789") != strlen(text)) return false;
    errno = 0;
    unsigned long long value = strtoull(text, nullptr, 10);
    if (errno == ERANGE) return false;
    seed = value;
    return true;
}

// The items of a comma-separated list, as written (an empty item stays, as empty).
inline std::vector<std::string> split_list(const char *list) {
    std::vector<std::string> items;
    const char *start = list;
    for (const char *comma; (comma = strchr(start, ',')); start = comma + 1)
        items.emplace_back(start, comma);
    items.emplace_back(start);
    return items;
}

// ---- The kit's version ----

#ifndef KIT_VERSION
#define KIT_VERSION "unknown" // built without the project's CMake
#endif

// What getopt_long returns for `--version` in every tool: a long option alone, above the
// characters and the tools' own long options (which count up from 256).
const int version_option = 0x1000;

// `--version`: the program's name and the kit's version; returns the status, 0.
[[nodiscard]] inline int print_version(const char *program) {
    printf("%s (os-experiments) %s\n", program, KIT_VERSION);
    return 0;
}

// ---- The nine's command line ----

// The nine demonstrations take no arguments, and run without any as they always have.
// Given -h or --help alone they print `usage`, given --version their version (status 0);
// given anything else, one line that says what was not taken (status 2).
inline void no_arguments(int argc, char **argv, const char *program, const char *usage) {
    if (argc < 2) return;
    if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        fputs(usage, stdout);
        exit(0);
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) exit(print_version(program));
    bool help = strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0;
    const char *first = help ? argv[2] : argv[1]; // what is not taken
    fprintf(
        stderr,
        first[0] == '-'
            ? _("%s: unknown option '%s': it takes no arguments (-h or --help says what it does)\n")
            : _("%s: unexpected argument '%s': it takes no arguments (-h or --help says what it "
                "does)\n"),
        program, shown(first).c_str());
    exit(2);
}

// ---- Refusals ----

// The line that ends every refusal of a command line.
inline void print_try_help(const char *program, message_language language = english) {
    if (language == chinese)
        fprintf(stderr, _("请用 '%s --help' 查看用法\n"), program);
    else
        fprintf(stderr, _("Try '%s --help' for more information.\n"), program);
}

// An option that getopt_long has already named on standard error: the hint, status 2.
[[noreturn]] inline void unknown_option(const char *program, message_language language = english) {
    print_try_help(program, language);
    exit(2);
}

// One line that says what is wrong, then the hint to --help; returns the status, 2.
inline int report_usage_error(const char *program, const std::string &message,
                              message_language language = english) {
    fprintf(stderr, "%s: %s\n", program, message.c_str());
    print_try_help(program, language);
    return 2;
}

// The same, and the program ends with its status.
[[noreturn]] inline void usage_error(const char *program, const std::string &message,
                                     message_language language = english) {
    exit(report_usage_error(program, message, language));
}

// What getopt_long refused (it returned '?', with opterr 0 so that it said nothing), in
// getopt's own words but with the program's name, not the path it was started by.
[[noreturn]] inline void bad_option(const char *program, char **argv, const option *options,
                                    message_language language = english) {
    const char *given = optind > 0 ? argv[optind - 1] : "";
    bool zh = language == chinese;
    auto refuse = [&](const std::string &message) { usage_error(program, message, language); };
    if (strncmp(given, "--", 2) != 0) { // a short option, perhaps among others: -qx
        bool known = optopt > 0 && optopt < 256 && isalnum(optopt);
        std::string letter(1, (char)optopt);
        for (const option *o = options; known && o->name; o++)
            if (o->val == optopt && o->has_arg == required_argument)
                refuse(formatted(zh ? _("选项需要一个参数 -- '%s'")
                                    : _("option requires an argument -- '%s'"),
                                 letter.c_str()));
        refuse(formatted(zh ? _("无效的选项 -- '%s'") : _("invalid option -- '%s'"),
                         shown(letter).c_str()));
    }
    std::string text = given + 2, name = text.substr(0, text.find('='));
    std::vector<const option *> matches;
    for (const option *o = options; o->name; o++) {
        if (o->name == name) {
            matches.assign(1, o);
            break;
        }
        if (!name.empty() && strncmp(o->name, name.c_str(), name.size()) == 0) matches.push_back(o);
    }
    if (matches.empty())
        refuse(formatted(zh ? _("无法识别的选项 '--%s'") : _("unrecognized option '--%s'"),
                         shown_cut(text, 40).c_str()));
    if (matches.size() > 1) {
        std::string possible;
        for (const option *o : matches) possible += std::string(" '--") + o->name + "'";
        refuse(formatted(zh ? _("选项 '--%s' 有歧义；可能是：%s")
                            : _("option '--%s' is ambiguous; possibilities:%s"),
                         shown_cut(name, 40).c_str(), possible.c_str()));
    }
    std::string full = std::string("--") + matches[0]->name;
    if (text.find('=') != std::string::npos)
        refuse(
            formatted(zh ? _("选项 '%s' 不允许带参数") : _("option '%s' doesn't allow an argument"),
                      full.c_str()));
    usage_error(program,
                formatted(zh ? _("选项 '%s' 需要一个参数") : _("option '%s' requires an argument"),
                          full.c_str()),
                language);
}

// An argument beyond those the program takes.
[[noreturn]] inline void extra_argument(const char *program, const char *argument) {
    usage_error(program, formatted(_("unexpected argument '%s'"), shown(argument).c_str()));
}

// The option and the value (shown safely), and what the value should have been.
[[noreturn]] inline void bad_value(const char *program, const char *option, const char *value,
                                   const char *wanted, message_language language = english) {
    if (language == chinese)
        usage_error(
            program,
            formatted(_("选项 %s 的值\"%s\"无效：%s"), option, shown(value).c_str(), wanted),
            chinese);
    usage_error(program, formatted(_("invalid value '%s' for %s (%s)"), shown(value).c_str(),
                                   option, wanted));
}

// Why a value is refused, as the tools whose readers return their refusal word it:
// "invalid value 'X' for --option: what is wanted".
inline std::string value_refusal(const char *option, const std::string &value,
                                 const std::string &wanted) {
    return formatted(_("invalid value '%s' for %s: %s"), shown_cut(value, 40).c_str(), option,
                     wanted.c_str());
}

// A number within [low, high] into `value`; why it is refused, or "".
inline std::string number_refusal(const char *option, const char *text, long long low,
                                  long long high, long long &value) {
    if (option_number(text, low, high, value)) return "";
    return value_refusal(option, text, formatted(_("a number from %lld to %lld"), low, high));
}

// An option's number, or its refusal as above, the bounds written from the ones given.
inline long long number_option(const char *program, const char *option, const char *text,
                               long long low, long long high, message_language language = english) {
    long long value;
    if (!option_number(text, low, high, value)) {
        char wanted[160];
        snprintf(wanted, sizeof wanted,
                 language == chinese ? _("应为 %lld 到 %lld") : _("a number from %lld to %lld"),
                 low, high);
        bad_value(program, option, text, wanted, language);
    }
    return value;
}

// An option's size in bytes, or its refusal as above.
inline long long size_option(const char *program, const char *option, const char *text,
                             long long low, long long high) {
    long long bytes;
    if (!option_size(text, low, high, bytes)) {
        char wanted[160];
        snprintf(wanted, sizeof wanted, _("a size from %lld to %lld bytes, K, M or G allowed"), low,
                 high);
        bad_value(program, option, text, wanted);
    }
    return bytes;
}

// The end of every tool's option switch: -h prints `usage` (already looked up), --version
// the version, both with status 0; anything else is what getopt_long refused (status 2).
[[noreturn]] inline void common_option(int c, const char *program, char **argv,
                                       const option *options, const char *usage,
                                       message_language language = english) {
    if (c == 'h') {
        fputs(usage, stdout);
        exit(0);
    }
    if (c == version_option) exit(print_version(program));
    bad_option(program, argv, options, language);
}
