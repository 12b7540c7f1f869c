// A file of one item a line, as the tools read their lists: an editor's byte-order mark at
// the very start passed over, the blanks (and a carriage return) around an item dropped,
// blank lines and comments (from '#' to the end of the line) passed over, and a line too
// long or holding a NUL byte refused rather than cut or read as two items.
#pragma once

#include "errors.h"
#include "language.h"
#include "parse.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

// `item(text, line_number)` reads each item and returns why it is refused, or "". Returns
// the first refusal, with the file's `name` and the line, or "".
template <class Item>
std::string read_item_lines(FILE *file, const std::string &name, Item item,
                            size_t longest_line = 4096) {
    std::string line;
    for (size_t line_number = 1;; line_number++, line.clear()) {
        int c;
        while ((c = getc(file)) != EOF && c != '\n') {
            if (line.size() == longest_line)
                return formatted(_("%s, line %zu: longer than %zu bytes"), name.c_str(),
                                 line_number, longest_line);
            if (c == '\0') // not the end of the item, as C's strings would have it
                return formatted(_("%s, line %zu: a NUL byte"), name.c_str(), line_number);
            line += (char)c;
        }
        if (ferror(file)) return formatted(_("cannot read %s: %s"), name.c_str(), reason(errno));
        if (line_number == 1 && starts_with_byte_order_mark(line.data(), line.size()))
            line.erase(0, 3);
        line.erase(std::min(line.find('#'), line.size()));
        size_t first = line.find_first_not_of(" \t\r"), last = line.find_last_not_of(" \t\r");
        if (first != std::string::npos) {
            std::string why = item(line.substr(first, last - first + 1), line_number);
            if (!why.empty())
                return formatted(_("%s, line %zu: %s"), name.c_str(), line_number, why.c_str());
        }
        if (c == EOF) return "";
    }
}
