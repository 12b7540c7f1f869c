// The reader of state files: the banker's tables read from a file of the operator's own,
// every malformed file refused before anything is shown.
#include "banker.h"

#include "../common/parse.h"
#include "../common/quote.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string state_name; // as messages show it
static std::string state_text;
static size_t state_at;
static int state_line = 1;  // the line being read
static int number_line = 1; // the line of the number read last, which messages name

[[noreturn, gnu::format(printf, 1, 2)]] static void refuse_state(const char *format, ...) {
    va_list values;
    va_start(values, format);
    fprintf(stderr, "[err]状态文件%s第%d行: ", state_name.c_str(), number_line);
    vfprintf(stderr, format, values);
    fputs("\n", stderr);
    va_end(values);
    exit(1);
}

static void load_file(const char *path) {
    FILE *file = fopen(path, "re");
    if (!file) {
        fprintf(stderr, "[err]无法打开状态文件%s: %s\n", state_name.c_str(), strerror(errno));
        exit(1);
    }
    char block[4096];
    size_t count;
    while ((count = fread(block, 1, sizeof block, file)) > 0) state_text.append(block, count);
    if (ferror(file)) {
        fprintf(stderr, "[err]无法读取状态文件%s: %s\n", state_name.c_str(), strerror(errno));
        exit(1);
    }
    fclose(file);
    if (starts_with_byte_order_mark(state_text.data(), state_text.size())) state_at = 3;
}

// Moves past blanks and comments, counting lines; false at the end of the file.
static bool at_next_token() {
    while (state_at < state_text.size()) {
        char c = state_text[state_at];
        if (c == '#')
            while (state_at < state_text.size() && state_text[state_at] != '\n') state_at++;
        else if (is_space(c))
            state_line += state_text[state_at++] == '\n';
        else
            return true;
    }
    return false;
}

static std::string next_token() {
    size_t start = state_at;
    while (state_at < state_text.size() && !is_space(state_text[state_at]) &&
           state_text[state_at] != '#')
        state_at++;
    return state_text.substr(start, state_at - start);
}

// The next number, for the table named `table` (refused if the file ends before it).
static int next_state_number(const char *table) {
    if (!at_next_token()) refuse_state("文件在%s读完之前结束", table);
    number_line = state_line;
    std::string token = next_token();
    int value;
    if (!parse_number(token, value))
        refuse_state("\"%s\"不是32位有符号十进制整数", shown_cut(token, 63).c_str());
    return value;
}

// An entry of a table: a count of units, never negative. `process` is 0 for Availiable.
static int next_entry(const char *table, int process, int kind) {
    int value = next_state_number(table);
    if (value < 0 && process)
        refuse_state("%s中P%d的第%d种资源为负数%d", table, process, kind, value);
    if (value < 0) refuse_state("%s中第%d种资源为负数%d", table, kind, value);
    return value;
}

void load_state(const char *path, bool detection) {
    state_name = shown(path);
    load_file(path);
    proc_cnt = next_state_number("进程数");
    if (proc_cnt < 1 || proc_cnt > maxn - 1)
        refuse_state("进程数%d超出范围,应为1到%d", proc_cnt, maxn - 1);
    res_cnt = next_state_number("资源种类数");
    if (res_cnt < 1 || res_cnt > max_res - 1)
        refuse_state("资源种类数%d超出范围,应为1到%d", res_cnt, max_res - 1);
    long long total[max_res] = {0}; // Availiable plus every allocation, per kind
    for (int r = 1; r <= res_cnt; r++) total[r] = Availiable[r] = next_entry("可用资源向量", 0, r);
    int(*second)[max_res] = detection ? Request : Max;
    for (int i = 1; i <= proc_cnt; i++)
        for (int r = 1; r <= res_cnt; r++)
            second[i][r] = next_entry(detection ? "请求矩阵" : "最大需求矩阵", i, r);
    for (int i = 1; i <= proc_cnt; i++)
        for (int r = 1; r <= res_cnt; r++) {
            Allocation[i][r] = next_entry("分配矩阵", i, r);
            if (!detection && Allocation[i][r] > Max[i][r])
                refuse_state("P%d的第%d种资源分配%d超过其最大需求%d", i, r, Allocation[i][r],
                             Max[i][r]);
            if (!detection) Need[i][r] = Max[i][r] - Allocation[i][r];
            if ((total[r] += Allocation[i][r]) > INT_MAX)
                refuse_state("第%d种资源的总数(可用加全部分配)超出32位有符号整数范围", r);
        }
    if (at_next_token() && (number_line = state_line))
        refuse_state("分配矩阵之后还有多余的数\"%s\"", shown_cut(next_token(), 63).c_str());
}
