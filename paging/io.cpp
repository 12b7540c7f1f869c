// The reader of reference strings and the narration's output buffer, for every paging
// program: the two simulators and the policy comparison read and refuse alike.
#include "io.h"

#include "../common/blocks.h"
#include "../common/errors.h"
#include "../common/language.h"
#include "../common/parse.h"
#include "../common/quote.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int works[maxn];
int cnt_works;

char output[output_capacity + output_slack];
size_t output_length;
bool output_is_terminal = isatty(1);
bool whole_lines_on_terminal = false;

static std::string input_name;
static block_input input;
static int numbers_read; // counts the numbers of the input, for the messages

void write_output(const char *bytes, size_t length) {
    for (size_t done = 0; done < length;) {
        ssize_t written = write(1, bytes + done, length - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            output_length = 0; // nothing more can be written; the refusal must not retry
            report_lost_output(errno);
            exit(1);
        }
        done += written;
    }
}

void flush_output() {
    size_t length = output_length;
    output_length = 0;
    write_output(output, length);
}

void refuse(const char *format, ...) {
    flush_output();
    va_list values;
    va_start(values, format);
    fputs("[err]", stderr);
    vfprintf(stderr, format, values);
    fputs("\n", stderr);
    va_end(values);
    exit(1);
}

[[noreturn]] static void refuse_unreadable() {
    refuse(_("无法读取输入文件%s: %s"), input_name.c_str(), reason(errno));
}

// Reads what comes next into the block after its first `kept` bytes; 0 at end of input.
static size_t read_block(size_t kept) {
    ssize_t count = read_more(input, kept);
    if (count < 0) refuse_unreadable();
    return (size_t)count;
}

// Refills the input block; false at end of input.
static bool fill() {
    input.at = 0;
    input.end = read_block(0);
    return input.end > 0;
}

static inline int next_byte() {
    if (input.at == input.end && !fill()) return EOF;
    return input.bytes[input.at++];
}

void open_input(const char *path, const char *name) {
    input_name = shown(name);
    if (path[0] == '-' && path[1] == '\0') {
        input.fd = 0;
    } else {
        input.fd = open(path, O_RDONLY | O_CLOEXEC);
        if (input.fd < 0) refuse(_("无法打开输入文件%s: %s"), input_name.c_str(), reason(errno));
    }
    if (!pass_byte_order_mark(input)) refuse_unreadable();
}

// Reads the next whitespace-separated token as a signed 32-bit decimal number, accepting
// exactly what %d accepts in a whole token: an optional sign, then digits. Returns 1 with
// `value` set, 0 at end of input; refuses anything else, naming the token and its place.
static int read_number(int &value) {
    // Nearly every token is a short plain number lying wholly inside the block: taken
    // there directly. Anything else goes the byte-by-byte way below.
    const unsigned char *at = input.bytes + input.at, *end = input.bytes + input.end;
    while (at < end && is_space(*at)) at++;
    input.at = at - input.bytes;
    if (end - at > 12) {
        const unsigned char *digit = at + (*at == '-' || *at == '+');
        long long magnitude = 0;
        const unsigned char *past = digit;
        for (; past < digit + 10 && (unsigned)(*past - '0') < 10; past++)
            magnitude = magnitude * 10 + (*past - '0');
        if (past > digit && is_space(*past) && magnitude <= 2147483647LL + (*at == '-')) {
            numbers_read++;
            value = (int)(*at == '-' ? -magnitude : magnitude);
            input.at = past + 1 - input.bytes;
            return 1;
        }
    }

    int c = next_byte();
    while (is_space(c)) c = next_byte();
    if (c == EOF) return 0;
    numbers_read++;

    token_start<64> token;
    if (!scanned_number(scan_token(c, next_byte, token), value))
        refuse(_("输入的第%d个数\"%s\"不是32位有符号十进制整数"), numbers_read,
               shown_cut(std::string_view(token.text, token.length), 63).c_str());
    return 1;
}

int read_block_count() {
    int blocks;
    if (!read_number(blocks)) refuse(_("输入为空，缺少存储区块数"));
    if (blocks < 1) refuse(_("存储区块数必须至少为1，读到的是%d"), blocks);
    return blocks;
}

int read_reference(int &page, int stored, int capacity) {
    if (!read_number(page)) {
        fprintf(stderr, "[warn]%s\n", _("输入在结束标记0之前结束，按已读入的页面继续"));
        page = 0;
    }
    if (page == 0) return 0;
    if (stored == capacity) refuse(_("页面走向过长：最多只能容纳%d个页面"), capacity);
    return 1;
}

// Appends `page` to the reference table, refusing a string longer than the table holds.
static void store_page(int page) {
    if (cnt_works == maxn - 1) refuse(_("页面走向过长：最多只能容纳%d个页面"), maxn - 1);
    works[++cnt_works] = page;
}

bool parse_page(std::string_view text, int &page) {
    return parse_number(text, page) && page > 0;
}

int store_page_list(const std::vector<std::string> &items) {
    for (size_t k = 0; k < items.size(); k++) {
        int page;
        if (!parse_page(items[k], page)) return (int)k + 1;
        store_page(page);
    }
    return 0;
}

void read_plain_input() {
    const size_t longest_line = 4096;
    int line_number = 1;
    size_t length = 0;       // of the line, so far
    bool started = false;    // a byte other than a blank has come
    bool comment = false;    // and it was '#'
    size_t blanks_after = 0; // blanks after the page so far, which only the line's end may follow
    token_start<64> item;    // the page as a message shows it: its first bytes
    decimal_scan scan;
    auto refuse_item = [&] {
        refuse(_("输入文件%s第%d行\"%s\"不是一个正的32位十进制整数（页面号）"), input_name.c_str(),
               line_number, shown_cut(std::string_view(item.text, item.length), 63).c_str());
    };
    for (int c = next_byte();; c = next_byte()) {
        if (c == '\n' || c == EOF) {
            int page;
            if (started && !comment) {
                if (!scanned_number(scan, page) || page <= 0) refuse_item();
                store_page(page);
            }
            if (c == EOF) return;
            line_number++;
            length = blanks_after = 0;
            started = comment = false;
            item.length = 0;
            scan = decimal_scan();
            continue;
        }
        // No valid line is longer: a longer one is refused once it is, never held whole.
        if (++length > longest_line)
            refuse(_("输入文件%s第%d行超过%zu字节"), input_name.c_str(), line_number, longest_line);
        bool blank = c == ' ' || c == '\t' || c == '\r';
        if (comment || (blank && !started)) continue;
        if (!started) {
            started = true;
            comment = c == '#';
            if (comment) continue;
        }
        if (blank) {
            blanks_after++;
            continue;
        }
        for (; blanks_after > 0; blanks_after--) { // blanks inside the item are part of it
            if (item.length < sizeof item.text) item.text[item.length++] = ' ';
            scan_byte(scan, ' ');
        }
        if (item.length < sizeof item.text) item.text[item.length++] = (char)c;
        scan_byte(scan, c);
        if (item.length == sizeof item.text && refused_already(scan)) refuse_item();
    }
}
