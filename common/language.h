// The language a program speaks: the one its messages are written in, unless the reader
// chose the other, once, by OS_EXPERIMENTS_LANG=zh or =en, or (in the tools that follow
// it) by the locale's language of messages. The other language comes from the kit's
// catalogs through gettext; only messages change, never numbers (LC_NUMERIC stays "C").
#pragma once

#include "catalog.h"
#include "errors.h"
#include "quote.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// A message as the reader's language has it; N_ marks one kept in a table, looked up where
// it is printed.
#define _(text) gettext(text)
#define N_(text) text

// A message with its values, as text to put in another.
[[gnu::format(printf, 1, 2)]] inline std::string formatted(const char *format, ...) {
    va_list values;
    va_start(values, format);
    char small[256];
    int length = vsnprintf(small, sizeof small, format, values);
    va_end(values);
    if (length < 0) return "";
    if ((size_t)length < sizeof small) return std::string(small, (size_t)length);
    std::string text((size_t)length, '\0');
    va_start(values, format);
    vsnprintf(text.data(), text.size() + 1, format, values);
    va_end(values);
    return text;
}

// How many columns `text` takes on a terminal: two for a Chinese character or a full-width
// sign, one for any other character.
inline int display_width(std::string_view text) {
    int columns = 0;
    for (size_t k = 0; k < text.size(); k++) {
        unsigned char c = (unsigned char)text[k];
        if ((c & 0xc0) == 0x80) continue;          // a continuation byte
        columns += c >= 0xe3 && c <= 0xef ? 2 : 1; // U+3000 to U+FFFF, as the kit's text has them
    }
    return columns;
}

// `text` in a column `columns` wide, with blanks after it (left) or before it (right), as
// printf's "%-Ns" and "%Ns" would pad text of one column a character.
inline std::string left_in(std::string_view text, int columns) {
    return std::string(text) + std::string((size_t)std::max(0, columns - display_width(text)), ' ');
}
inline std::string right_in(std::string_view text, int columns) {
    return std::string((size_t)std::max(0, columns - display_width(text)), ' ') + std::string(text);
}

// The language a program's messages are written in, or the one it speaks.
enum message_language { english, chinese };

inline const char kit_text_domain[] = "os-experiments";

#ifndef KIT_LOCALE_DIR
#define KIT_LOCALE_DIR "/usr/share/locale" // built without the project's CMake
#endif

// The language named by a locale value or a LANGUAGE item: Chinese for zh*, else English.
inline message_language language_of_locale(const char *name) {
    return strncmp(name, "zh", 2) == 0 ? chinese : english;
}

// The locale's language of messages, as gettext reads it: the first zh or en item of
// LANGUAGE, else the first of LC_ALL, LC_MESSAGES and LANG that is set. LANGUAGE counts
// in the "C" locale too, where gettext itself passes it over.
inline message_language locale_language() {
    if (const char *list = getenv("LANGUAGE")) {
        for (const char *item = list; *item; item += strcspn(item, ":"), item += *item == ':')
            if (strncmp(item, "zh", 2) == 0 || strncmp(item, "en", 2) == 0)
                return language_of_locale(item);
    }
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = getenv(name);
        if (value && *value) return language_of_locale(value);
    }
    return english;
}

// Where the catalogs are: share/locale beside the program's own bin/ (the build folder, or
// the prefix it is installed in), else where the kit was configured to install them.
inline std::string catalog_folder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        std::string program(path, (size_t)length);
        std::string folder = program.substr(0, program.rfind('/')) + "/../share/locale";
        struct stat found;
        std::string catalog = folder + "/zh_CN/LC_MESSAGES/" + kit_text_domain + ".mo";
        if (stat(catalog.c_str(), &found) == 0) return folder;
    }
    return KIT_LOCALE_DIR;
}

// The kit's catalog for `language`, where gettext would look for it.
inline std::string catalog_path(message_language language) {
    return catalog_folder() + (language == chinese ? "/zh_CN" : "/en") + "/LC_MESSAGES/" +
           kit_text_domain + ".mo";
}

// gettext passes LANGUAGE over in the "C" locale, and writes what the locale's character
// set cannot hold as '?': messages are looked up in C.UTF-8 (the locale's own if that is
// missing), in UTF-8, for the kit's domain and for the system's reasons (strerror).
// Returns false, binding nothing, where the catalog is missing or damaged.
inline bool speak(message_language language) {
    reserve_standard_descriptors(); // the catalog is opened now, and must not take their place
    if (!catalog_is_sound(catalog_path(language))) return false;
    if (!setlocale(LC_MESSAGES, "C.UTF-8")) setlocale(LC_MESSAGES, "");
    setenv("LANGUAGE", language == chinese ? "zh_CN" : "en", 1);
    bindtextdomain(kit_text_domain, catalog_folder().c_str());
    bind_textdomain_codeset(kit_text_domain, "UTF-8");
    bind_textdomain_codeset("libc", "UTF-8");
    textdomain(kit_text_domain);
    return true;
}

// The language a value of OS_EXPERIMENTS_LANG names, in any case: zh, zh_CN or zh-CN for
// Chinese, en or en_XX (en_US, en-GB...) for English. Returns false for anything else.
inline bool kit_language_named(const char *value, message_language &language) {
    std::string name;
    for (const char *c = value; *c && name.size() < 8; c++)
        name += (char)tolower((unsigned char)*c);
    if (strlen(value) >= 8) return false;
    if (name == "zh" || name == "zh_cn" || name == "zh-cn") {
        language = chinese;
        return true;
    }
    const bool region = name.size() == 5 && (name[2] == '_' || name[2] == '-') &&
                        isalpha((unsigned char)name[3]) && isalpha((unsigned char)name[4]);
    if (name == "en" || (name.starts_with("en") && region)) {
        language = english;
        return true;
    }
    return false;
}

// Called first thing in main. `written`: the language of the program's messages;
// `follows_locale`: whether the locale may choose the other one (not in the programs whose
// output is compared byte for byte). `warning_prefix` starts the line that names a value
// of OS_EXPERIMENTS_LANG that is no language of the kit. Returns the language spoken. Out
// of line, as check_stdout_at_exit: one call in main, and no store of its own there.
[[gnu::noinline]] inline message_language
choose_language(const char *warning_prefix, message_language written, bool follows_locale) {
    message_language language = follows_locale ? locale_language() : written;
    const char *chosen = getenv("OS_EXPERIMENTS_LANG");
    const bool unknown = chosen && *chosen && !kit_language_named(chosen, language);
    if (language != written && !speak(language)) {
        // Said only when the reader asked for the language by name: a locale of the other
        // language without the kit's catalog is the common case of a program built alone.
        if (chosen && *chosen && !unknown)
            fprintf(stderr,
                    written == chinese
                        ? _("%s没有本套件可用的英文消息目录（%s），仍用中文\n")
                        : _("%sno sound catalog of the kit for Chinese (%s): going on in "
                            "English\n"),
                    warning_prefix, catalog_path(language).c_str());
        language = written;
    }
    reasons_in_chinese = language == chinese;
    if (unknown) {
        std::string value = shown_cut(chosen, 40);
        fprintf(stderr,
                written == chinese
                    ? _("%sOS_EXPERIMENTS_LANG=%s 不是本套件的语言（zh 或 en），仍用中文\n")
                    : _("%sOS_EXPERIMENTS_LANG=%s is not a language of the kit (zh or en): "
                        "going on in English\n"),
                warning_prefix, value.c_str());
    }
    return language;
}
