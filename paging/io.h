// Input and output of every paging program: one reader of reference strings, with one set
// of refusals, and one output buffer of the programs' own for the narration.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// The reference table of every paging program: references in slots 1..cnt_works, at most
// maxn - 1 of them. The generator of example strings keeps to the same capacity.
// `maxn`, `works` and `cnt_works` are the names the simulators' description gives these
// tables; the code written since uses names that explain themselves.
const int maxn = 114514;
extern int works[maxn];
extern int cnt_works;

// Reference strings are read from `path`, "-" meaning standard input, in large blocks.
// One UTF-8 byte-order mark at the very start is skipped. Refuses a file that cannot be
// opened; `name` is how messages call it (shown safely, whatever bytes it holds).
void open_input(const char *path, const char *name);

// The block count, the first number of the input: refused if missing or below 1.
int read_block_count();
// The next reference into `page`; `stored` references came before it. Returns 1 with a
// page, 0 at the end marker. Input that ends without the marker counts as the marker
// after a warning; a bad token, or a reference beyond `capacity`, is refused.
int read_reference(int &page, int stored, int capacity);

// The other forms of a reference string, without a block count or an end marker; each
// page a positive 32-bit decimal integer. A list's items (an option's), stored as the
// references: returns 0, or the position (from 1) of the first item that is no page.
int store_page_list(const std::vector<std::string> &items);
// A file of one page a line, opened with open_input: blank lines and lines that start
// with '#' are passed over; a line that holds anything but one page is refused, naming it.
void read_plain_input();
// Whether `text` is a page number; if so, the page.
bool parse_page(std::string_view text, int &page);

// Every refusal reads the same: what was narrated so far is written out, then one tagged
// line on standard error, then exit status 1.
[[noreturn, gnu::format(printf, 1, 2)]] void refuse(const char *format, ...);

// The narration is assembled here and written in large pieces; on a terminal, after every
// `say`, so that it appears line by line as it is printed (whether standard output is a
// terminal is settled as the program starts).
const size_t output_capacity = 1 << 16;
// Past the capacity: room for one step, which `say` writes before it checks the capacity:
// its literals and numbers (at most 256 bytes) and at most four pieces of the narration
// (see narration_message), each copied whole.
const size_t output_slack = 1024;
extern char output[output_capacity + output_slack];
extern size_t output_length;
extern bool output_is_terminal;
// Set by a program whose output is a table rather than a narration: on a terminal it is
// written a whole line at a time, not after every `say`.
extern bool whole_lines_on_terminal;

// Writes out what is buffered; a write that fails is reported and ends the program (1).
void flush_output();
// Writes `length` bytes straight out, past the buffer, in the same way.
void write_output(const char *bytes, size_t length);

template <size_t size> inline void append(const char (&text)[size]) {
    memcpy(output + output_length, text, size - 1); // literals: lengths known when built
    output_length += size - 1;
}

// Four decimal digits for every number below 10000, "0000" to "9999": a number is written
// a group of four digits at a time instead of a digit at a time.
struct digit_groups {
    char text[4 * 10000 + 4];
    constexpr digit_groups() : text() {
        for (int n = 0; n < 10000; n++) {
            int rest = n;
            for (int k = 3; k >= 0; k--, rest /= 10) text[4 * n + k] = (char)('0' + rest % 10);
        }
    }
};
inline constexpr digit_groups groups;

inline int decimal_length(unsigned value) {
    return value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : 4;
}

[[gnu::always_inline]] inline void append(int number) {
    char *end = output + output_length;
    unsigned value = number < 0 ? 0u - (unsigned)number : (unsigned)number;
    if (number < 0) *end++ = '-';
    // The leading group without its zeros: four bytes copied from where its digits start
    // (the table and the buffer both have room past the end), then the end moved by its length.
    if (value < 10000) {
        int length = decimal_length(value);
        memcpy(end, groups.text + 4 * value + 4 - length, 4);
        output_length = end + length - output;
        return;
    }
    unsigned high = value / 10000, low = value % 10000;
    if (high < 10000) {
        int length = decimal_length(high);
        memcpy(end, groups.text + 4 * high + 4 - length, 4);
        end += length;
    } else {
        end = std::to_chars(end, end + 2, high / 10000).ptr;
        memcpy(end, groups.text + 4 * (high % 10000), 4);
        end += 4;
    }
    memcpy(end, groups.text + 4 * low, 4);
    output_length = end + 4 - output;
}

// Text assembled elsewhere (a formatted line, a file's name): where it would pass the
// room left, what is buffered goes out first, and a text larger than the buffer goes
// straight out after it.
inline void append(std::string_view text) {
    if (output_length + text.size() > output_capacity) {
        flush_output();
        if (text.size() > output_capacity) return write_output(text.data(), text.size());
    }
    memcpy(output + output_length, text.data(), text.size());
    output_length += text.size();
}

// A piece of the narration known only as the program runs (in its reader's language),
// between two numbers: kept in a block of fixed size, so that saying it copies the whole
// block, a constant length, as a literal's copy is, and then counts only its own bytes.
struct narration_message {
    char text[64];
    size_t length;
};

[[gnu::always_inline]] inline void append(const narration_message &message) {
    memcpy(output + output_length, message.text, sizeof message.text);
    output_length += message.length;
}

// One narration step in pieces: literals and numbers of at most 256 bytes in all (the
// room kept past the buffer's capacity), and texts of any length.
template <class... Pieces> [[gnu::always_inline]] inline void say(const Pieces &...pieces) {
    (append(pieces), ...);
    if (output_length >= output_capacity ||
        (output_is_terminal &&
         (!whole_lines_on_terminal || (output_length > 0 && output[output_length - 1] == '\n'))))
        flush_output();
}
