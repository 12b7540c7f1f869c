// What every program of the project would otherwise write again, included by each as the
// one header of a textbook's examples is: the check of standard output at exit, the one
// way a bad token or value is shown in a message, the one way a number is read, and the
// wait for a named child. Header only: each program compiles its own copy, so no two
// programs share any code when they run.
#pragma once

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

// ---- Output that is lost ----

// What a program's lost-output line starts with; the reason follows it.
inline const char *lost_output_prefix = "write error: ";

inline void report_lost_output(int error) {
    fprintf(stderr, "%s%s\n", lost_output_prefix, strerror(error));
}

// Output that never reached standard output is a failure, not a success: checked as every
// process ends, children included, however it leaves. The handler leaves with _exit, since
// calling exit from inside an exit handler is undefined and nothing is left to flush.
inline void check_stdout() {
    if (fflush(stdout) == 0 && !ferror(stdout)) return;
    report_lost_output(errno);
    _exit(1);
}

// Registered first thing in main, so that no way out of the program passes it by; out of
// line, so that every main makes one call here and no store of its own.
[[gnu::noinline]] inline void check_stdout_at_exit(const char *prefix) {
    lost_output_prefix = prefix;
    atexit(check_stdout);
}

// ---- Memory that cannot be had ----

inline const char *out_of_memory_prefix = "";
inline void (*flush_before_out_of_memory)() = nullptr;

// Called by `new` when no memory is left: whatever was printed is written out, then the
// system's reason, status 1. It leaves with _exit, since a worker thread may be the one
// that asked, and the other threads still use what exit would destroy.
inline void out_of_memory() {
    if (flush_before_out_of_memory) flush_before_out_of_memory();
    fflush(stdout);
    fprintf(stderr, "%s%s\n", out_of_memory_prefix, strerror(ENOMEM));
    _exit(1);
}

// Registered first thing in main, by every program that allocates; `flush_first` writes
// out output that a program buffers itself.
[[gnu::noinline]] inline void report_out_of_memory(const char *prefix,
                                                   void (*flush_first)() = nullptr) {
    out_of_memory_prefix = prefix;
    flush_before_out_of_memory = flush_first;
    std::set_new_handler(out_of_memory);
}

// ---- Showing outside text in a message ----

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

// ---- Reading numbers ----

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

inline bool parse_number(std::string_view token, int &value) {
    decimal_scan scan;
    for (char c : token) scan_byte(scan, (unsigned char)c);
    return scanned_number(scan, value);
}

// A number given to an option: decimal digits only (no blank, no sign), within
// [low, high].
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

// A size given to an option: digits, then optionally K, M or G (powers of 1024, either
// case), within [low, high] bytes.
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

// A fraction given to an option: digits, optionally a point and more digits ("0.75",
// ".5", "1"), within [0, 1].
inline bool option_fraction(const char *text, double &value) {
    size_t whole = strspn(text, "0123456789"), point = text[whole] == '.';
    size_t fraction = strspn(text + whole + point, "0123456789");
    if (whole + fraction == 0 || text[whole + point + fraction] != '\0') return false;
    double number = strtod(text, nullptr);
    if (!(number >= 0 && number <= 1)) return false;
    value = number;
    return true;
}

// ---- Random numbers ----

// splitmix64: the same numbers on every machine and library, unlike std:: distributions.
inline uint64_t next_random(uint64_t &state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// A number below `bound`, each as likely as the others.
inline uint64_t random_below(uint64_t &state, uint64_t bound) {
    uint64_t limit = UINT64_MAX - UINT64_MAX % bound, r;
    while ((r = next_random(state)) >= limit) continue;
    return r % bound;
}

// A seed given to an option: 0 to 2^64 - 1, decimal digits only.
inline bool option_seed(const char *text, uint64_t &seed) {
    if (*text == '\0' || strspn(text, "0123456789") != strlen(text)) return false;
    errno = 0;
    unsigned long long value = strtoull(text, nullptr, 10);
    if (errno == ERANGE) return false;
    seed = value;
    return true;
}

// ---- Messages of the English-speaking tools ----

// One line that says what is wrong, then the hint to --help; status 2.
[[noreturn]] inline void usage_error(const char *program, const std::string &message) {
    fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, message.c_str(),
            program);
    exit(2);
}

// The option and the value (shown safely), and what the value should have been.
[[noreturn]] inline void bad_value(const char *program, const char *option, const char *value,
                                   const char *wanted) {
    usage_error(program, std::string("invalid value '") + shown(value) + "' for " + option + " (" +
                             wanted + ")");
}

// An option's number, or its refusal as above.
inline long long number_option(const char *program, const char *option, const char *text,
                               long long low, long long high) {
    long long value;
    if (!option_number(text, low, high, value)) {
        char wanted[96];
        snprintf(wanted, sizeof wanted, "a number from %lld to %lld", low, high);
        bad_value(program, option, text, wanted);
    }
    return value;
}

// An option's size in bytes, or its refusal as above.
inline long long size_option(const char *program, const char *option, const char *text,
                             long long low, long long high) {
    long long bytes;
    if (!option_size(text, low, high, bytes)) {
        char wanted[96];
        snprintf(wanted, sizeof wanted, "a size from %lld to %lld bytes, K, M or G allowed", low,
                 high);
        bad_value(program, option, text, wanted);
    }
    return bytes;
}

// ---- Failed calls and interrupts, in the tools that clean up after themselves ----

inline const char *failing_program = "";
inline void (*clean_up_before_leaving)() = nullptr;

// Every failed call reads the same: the program, what failed, the system's reason; then
// status 1, once the program's clean-up has run.
[[noreturn]] inline void fail(const char *what) {
    int error = errno;
    if (clean_up_before_leaving) clean_up_before_leaving();
    fprintf(stderr, "%s: %s: %s\n", failing_program, what, strerror(error));
    exit(1);
}

// After the clean-up, the program ends as the signal would have ended it.
inline void end_as_signalled(int signal_number) {
    if (clean_up_before_leaving) clean_up_before_leaving();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// `clean_up` (which must be safe in a signal handler) runs before a failure is reported
// and when SIGINT, SIGTERM or SIGHUP arrives.
inline void clean_up_on_failure_and_signals(const char *program, void (*clean_up)()) {
    failing_program = program;
    clean_up_before_leaving = clean_up;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, end_as_signalled);
}

// ---- Children ----

// The status `child` ended with: its exit status, 128 plus the signal number when a
// signal ended it (as shells report it), or -1 when the wait itself fails.
inline int wait_for(pid_t child) {
    int status;
    pid_t waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) continue;
    if (waited != child) return -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
