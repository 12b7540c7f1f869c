// The reader of state files: the banker's tables read from a file of the operator's own,
// every malformed file refused before anything is shown.
#include "banker.h"

#include "../common/blocks.h"
#include "../common/language.h"
#include "../common/parse.h"
#include "../common/quote.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

static std::string state_name; // as messages show it
static block_input state;      // the file is read a block at a time, never whole
static int state_line = 1;     // the line being read
static int number_line = 1;    // the line of the number read last, which messages name
static size_t line_length;     // the bytes of that line read so far
const size_t longest_line = 4096;

[[noreturn, gnu::format(printf, 1, 2)]] static void refuse_state(const char *format, ...) {
    va_list values;
    va_start(values, format);
    fprintf(stderr, _("[err]状态文件%s第%d行: "), state_name.c_str(), number_line);
    vfprintf(stderr, format, values);
    fputs("\n", stderr);
    va_end(values);
    exit(1);
}

[[noreturn]] static void refuse_unreadable() {
    fprintf(stderr, _("[err]无法读取状态文件%s: %s\n"), state_name.c_str(), reason(errno));
    exit(1);
}

// Reads on after the first `kept` bytes of the block; 0 at the end of the file.
static size_t read_block(size_t kept) {
    ssize_t count = read_more(state, kept);
    if (count < 0) refuse_unreadable();
    return (size_t)count;
}

static void open_state(const char *path) {
    state.fd = open(path, O_RDONLY | O_CLOEXEC);
    if (state.fd < 0) {
        fprintf(stderr, _("[err]无法打开状态文件%s: %s\n"), state_name.c_str(), reason(errno));
        exit(1);
    }
    if (!pass_byte_order_mark(state)) refuse_unreadable();
}

// The next byte, left in place; EOF at the end of the file.
static int peek_byte() {
    if (state.at == state.end) {
        state.at = 0;
        state.end = read_block(0);
        if (state.end == 0) return EOF;
    }
    return state.bytes[state.at];
}

// Moves past the byte peeked, counting lines. No valid line is longer than 4096 bytes:
// a longer one is refused as soon as it is, so that no file, however long, is held.
static void take_byte() {
    if (state.bytes[state.at++] == '\n') {
        state_line++;
        line_length = 0;
    } else if (++line_length > longest_line) {
        number_line = state_line;
        refuse_state(_("这一行超过%zu字节"), longest_line);
    }
}

// Moves past blanks and comments; false at the end of the file.
static bool at_next_token() {
    bool in_comment = false;
    for (int c; (c = peek_byte()) != EOF; take_byte()) {
        if (c == '\n')
            in_comment = false;
        else if (c == '#')
            in_comment = true;
        else if (!in_comment && !is_space(c))
            return true;
    }
    return false;
}

// The token up to a blank or a comment, scanned as a number and its start kept for a
// message; read no further once it is refused and its start is full.
static decimal_scan next_token(token_start<64> &token) {
    decimal_scan scan;
    for (int c; (c = peek_byte()) != EOF && !is_space(c) && c != '#';) {
        take_byte();
        if (token.length < sizeof token.text) token.text[token.length++] = (char)c;
        scan_byte(scan, c);
        if (token.length == sizeof token.text && refused_already(scan)) break;
    }
    return scan;
}

static std::string shown_token(const token_start<64> &token) {
    return shown_cut(std::string_view(token.text, token.length), 63);
}

// The next number, for the table named `table` (refused if the file ends before it).
static int next_state_number(const char *table) {
    if (!at_next_token()) refuse_state(_("文件在%s读完之前结束"), table);
    number_line = state_line;
    token_start<64> token;
    int value;
    if (!scanned_number(next_token(token), value))
        refuse_state(_("\"%s\"不是32位有符号十进制整数"), shown_token(token).c_str());
    return value;
}

// An entry of a table: a count of units, never negative. `process` is 0 for Availiable.
static int next_entry(const char *table, int process, int kind) {
    int value = next_state_number(table);
    if (value < 0 && process)
        refuse_state(_("%s中P%d的第%d种资源为负数%d"), table, process, kind, value);
    if (value < 0) refuse_state(_("%s中第%d种资源为负数%d"), table, kind, value);
    return value;
}

void load_state(const char *path, bool detection) {
    state_name = shown(path);
    open_state(path);
    proc_cnt = next_state_number(_("进程数"));
    if (proc_cnt < 1 || proc_cnt > maxn - 1)
        refuse_state(_("进程数%d超出范围,应为1到%d"), proc_cnt, maxn - 1);
    res_cnt = next_state_number(_("资源种类数"));
    if (res_cnt < 1 || res_cnt > max_res - 1)
        refuse_state(_("资源种类数%d超出范围,应为1到%d"), res_cnt, max_res - 1);
    long long total[max_res] = {0}; // Availiable plus every allocation, per kind
    for (int r = 1; r <= res_cnt; r++)
        total[r] = Availiable[r] = next_entry(_("可用资源向量"), 0, r);
    int(*second)[max_res] = detection ? Request : Max;
    for (int i = 1; i <= proc_cnt; i++)
        for (int r = 1; r <= res_cnt; r++)
            second[i][r] = next_entry(detection ? _("请求矩阵") : _("最大需求矩阵"), i, r);
    for (int i = 1; i <= proc_cnt; i++)
        for (int r = 1; r <= res_cnt; r++) {
            Allocation[i][r] = next_entry(_("分配矩阵"), i, r);
            if (!detection && Allocation[i][r] > Max[i][r])
                refuse_state(_("P%d的第%d种资源分配%d超过其最大需求%d"), i, r, Allocation[i][r],
                             Max[i][r]);
            if (!detection) Need[i][r] = Max[i][r] - Allocation[i][r];
            if ((total[r] += Allocation[i][r]) > INT_MAX)
                refuse_state(_("第%d种资源的总数(可用加全部分配)超出32位有符号整数范围"), r);
        }
    if (at_next_token()) {
        number_line = state_line;
        token_start<64> token;
        next_token(token);
        refuse_state(_("分配矩阵之后还有多余的数\"%s\""), shown_token(token).c_str());
    }
    close(state.fd);
}
