// Outside text (a file name, a token, an option's value) as a message can show it: never a
// control byte or an escape sequence on the user's terminal, never a token without end.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// Characters that show nothing: controls of the C1 range, which terminals may obey, and
// the invisible ones (zero widths, direction marks, the byte-order mark).
inline bool is_invisible(unsigned code) {
    return code < 0xA0 || (code >= 0x200B && code <= 0x200F) ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x206F) ||
           code == 0xFEFF;
}

// The length of the well-formed, visible UTF-8 character at `s` (at most `left` bytes),
// or 0.
inline int visible_utf8_length(const unsigned char *s, size_t left) {
    int length = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC2 ? 2 : 0;
    if (length == 0 || s[0] > 0xF4 || (size_t)length > left) return 0;
    for (int k = 1; k < length; k++)
        if ((s[k] & 0xC0) != 0x80) return 0;
    unsigned code = s[0] & (0x7F >> length);
    for (int k = 1; k < length; k++) code = code << 6 | (s[k] & 0x3F);
    static const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
        is_invisible(code))
        return 0;
    return length;
}

// Text as a message can show it: printable ASCII and visible UTF-8 as they are, any other
// byte as \xHH, so that neither a NUL nor an escape sequence reaches the user's terminal.
inline std::string shown(std::string_view text) {
    const unsigned char *bytes = (const unsigned char *)text.data();
    std::string out;
    for (size_t i = 0; i < text.size();) {
        int width = bytes[i] >= 0x80 ? visible_utf8_length(bytes + i, text.size() - i) : 0;
        if (width > 0) {
            out.append(text.data() + i, width);
            i += width;
        } else if (bytes[i] >= 0x20 && bytes[i] < 0x7F) {
            out += text[i++];
        } else {
            char escape[5];
            snprintf(escape, sizeof escape, "\\x%02x", bytes[i++]);
            out += escape;
        }
    }
    return out;
}

// A token shown at most `limit` bytes long: a longer one is cut, never inside a character,
// and marked with "...". `token` may be only the start of a longer token, as long as it
// holds more than `limit` bytes whenever the token does.
inline std::string shown_cut(std::string_view token, size_t limit) {
    if (token.size() <= limit) return shown(token);
    size_t cut = limit;
    while (cut > limit - 3 && (token[cut] & 0xC0) == 0x80) cut--;
    return shown(token.substr(0, cut)) + "...";
}
