/*
 * Cuts text apart with getline, and builds CSV rows by cutting the lines first and then each line.
 */
#include "text.h"

#include <gtest/gtest.h>
#include <sstream>

namespace e2e {

Lines split(const std::string &text, char separator) {
    Lines parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

std::vector<Lines> csv_rows(const std::string &out, const std::string &header) {
    Lines lines = lines_of(out);
    if (!header.empty()) {
        EXPECT_EQ(lines.empty() ? "" : lines[0], header);
    }
    std::vector<Lines> rows;
    // getline gives no empty last part, so a comma is added: "a," becomes "a,," and yields "a" and
    // "".
    for (size_t k = 1; k < lines.size(); k++) rows.push_back(split(lines[k] + ",", ','));
    return rows;
}

} // namespace e2e
