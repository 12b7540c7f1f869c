// Numbers read from outside input as %d reads them: the blank characters between tokens,
// the byte-order mark an editor may put first, and a token taken whole, however long.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

// The characters that separate tokens, as isspace has them in the C locale.
inline bool is_space(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The UTF-8 byte-order mark that an editor may put at the very start of a file.
inline const unsigned char byte_order_mark[3] = {0xEF, 0xBB, 0xBF};

// Whether `text` (`length` bytes of it at hand) starts with the mark.
inline bool starts_with_byte_order_mark(const void *text, size_t length) {
    const unsigned char *bytes = (const unsigned char *)text;
    return length >= 3 && bytes[0] == byte_order_mark[0] && bytes[1] == byte_order_mark[1] &&
           bytes[2] == byte_order_mark[2];
}

// A token read a byte at a time as %d takes a whole token: an optional sign, then decimal
// digits, however many (leading zeros included), within the signed 32-bit range.
struct decimal_scan {
    long long magnitude = 0;
    int digits = 0;
    size_t length = 0;
    bool negative = false, well_formed = true;
};

inline void scan_byte(decimal_scan &scan, int c) {
    if (c >= '0' && c <= '9') {
        // Past 2^31 the number is refused anyway; stop growing before it can overflow.
        if (scan.magnitude <= 2147483648LL) scan.magnitude = scan.magnitude * 10 + (c - '0');
        scan.digits++;
    } else if (scan.length == 0 && (c == '-' || c == '+')) {
        scan.negative = c == '-';
    } else {
        scan.well_formed = false;
    }
    scan.length++;
}

// Whether the token scanned is a number; if so, its value.
inline bool scanned_number(const decimal_scan &scan, int &value) {
    if (!scan.well_formed || scan.digits == 0 || scan.magnitude > 2147483648LL - !scan.negative)
        return false;
    value = (int)(scan.negative ? -scan.magnitude : scan.magnitude);
    return true;
}

template <size_t size> struct token_start {
    char text[size]; // what a message shows of the token: its first bytes
    size_t length = 0;
};

// Whether what has been scanned can no longer be a 32-bit number, whatever follows.
inline bool refused_already(const decimal_scan &scan) {
    return !scan.well_formed || scan.magnitude > 2147483648LL;
}

// The token that starts with `c`, taken a byte at a time from `next_byte` (which gives EOF
// at the end) up to the next blank, its start kept for a message. A token that is refused
// already is read no further once that start is full: a token without end (/dev/zero) is
// refused at once, and the message is the same.
template <size_t size, class Next>
inline decimal_scan scan_token(int c, Next next_byte, token_start<size> &start) {
    decimal_scan scan;
    for (; c != EOF && !is_space(c); c = next_byte()) {
        if (start.length < size) start.text[start.length++] = (char)c;
        scan_byte(scan, c);
        if (start.length == size && refused_already(scan)) break;
    }
    return scan;
}

inline bool parse_number(std::string_view token, int &value) {
    decimal_scan scan;
    for (char c : token) scan_byte(scan, (unsigned char)c);
    return scanned_number(scan, value);
}
