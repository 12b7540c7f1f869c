// What the tests read out of a program's output: its lines, the fields of a line, the
// rows of a CSV.
#pragma once

#include <string>
#include <vector>

namespace e2e {

using Lines = std::vector<std::string>;

// The parts of `text` between separators, as getline finds them: a separator at the very
// end starts no part of its own.
Lines split(const std::string &text, char separator);
inline Lines lines_of(const std::string &text) {
    return split(text, '\n');
}

// The rows of a CSV after its header, each cut at every comma, empty cells kept (one at
// the end of a row too). The header is checked against `header` (a failure if it differs)
// unless `header` is empty.
std::vector<Lines> csv_rows(const std::string &out, const std::string &header = "");

} // namespace e2e
