// Intake, run and report of the LRU page-replacement simulators: reads "4_big.in",
// replays the reference string against the linked engine and narrates every reference.
#include "paging.h"

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

int block_sz;
int works[maxn];
int cnt_works;

static const char input_name[] = "4_big.in";

// A narration line is assembled here and handed to stdout in one call; printf would
// parse its format again for every one of the hundred thousand references. The texts are
// literals, so their lengths are known when the program is built.
template <size_t size> static char *append(char *end, const char (&text)[size]) {
    memcpy(end, text, size - 1);
    return end + size - 1;
}

static char *append(char *end, int number) {
    return std::to_chars(end, end + 11, number).ptr;
}

template <class... Pieces> static void say(const Pieces &...pieces) {
    char line[256];
    char *end = line;
    ((end = append(end, pieces)), ...);
    fwrite_unlocked(line, 1, end - line, stdout); // one thread: the stream needs no lock
}

// Every refusal reads the same: one tagged line on stderr, then exit status 1.
[[gnu::format(printf, 1, 2)]] static void refuse(const char *format, ...) {
    va_list values;
    va_start(values, format);
    fputs("[err]", stderr);
    vfprintf(stderr, format, values);
    fputs("\n", stderr);
    va_end(values);
    exit(1);
}

static bool is_space(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads the next whitespace-separated token as a signed 32-bit decimal number, accepting
// exactly what %d accepts in a whole token: an optional sign, then digits.
// Returns 1 with `value` set, 0 at end of input; refuses anything else, naming the token
// and its place (`ordinal`) in the input.
static int read_number(int &value, int ordinal) {
    FILE *in = stdin;
    int c = getc_unlocked(in);
    while (is_space(c)) c = getc_unlocked(in);
    if (c == EOF && ferror(in)) refuse("无法读取输入文件%s: %s", input_name, strerror(errno));
    if (c == EOF) return 0;

    char token[64];
    int len = 0, total = 0, digits = 0;
    bool negative = c == '-', well_formed = true;
    long long magnitude = 0;
    for (; c != EOF && !is_space(c); c = getc_unlocked(in), total++) {
        if (len < (int)sizeof token - 1) token[len++] = (char)c;
        if (c >= '0' && c <= '9') {
            // Past 2^31 the number is refused anyway; stop growing before it can overflow.
            if (magnitude <= 2147483648LL) magnitude = magnitude * 10 + (c - '0');
            digits++;
        } else if (total > 0 || (c != '-' && c != '+')) {
            well_formed = false;
        }
    }
    token[len] = '\0';
    if (!well_formed || digits == 0 || magnitude > 2147483648LL - !negative)
        refuse("输入的第%d个数\"%s%s\"不是32位有符号十进制整数", ordinal, token,
               total > len ? "..." : "");
    value = (int)(negative ? -magnitude : magnitude);
    return 1;
}

int solve_rd() {
    say("请输入存储区块数：");
    if (!read_number(block_sz, 1)) refuse("输入为空，缺少存储区块数");
    if (block_sz < 1) refuse("存储区块数必须至少为1，读到的是%d", block_sz);
    say("\n[info]存储区块数:", block_sz, "\n");
    say("请输入作业的页面走向（输入0结束）：\n");
    for (;;) {
        say("页面号", cnt_works, ":");
        int page;
        if (!read_number(page, cnt_works + 2)) {
            fputs("[warn]输入在结束标记0之前结束，按已读入的页面继续\n", stderr);
            page = 0;
        }
        if (page == 0) {
            say("输入结束！\n");
            return 1;
        }
        if (cnt_works == maxn - 1) refuse("页面走向过长：最多只能容纳%d个页面", maxn - 1);
        works[++cnt_works] = page;
        // The echo shows the slot before the one just filled, so the last page is never echoed.
        say(works[cnt_works - 1], "\n");
    }
}

int solve_doit() {
    say("置换情况如下：\n");
    int faults = 0;
    for (int i = 1; i <= cnt_works; i++) {
        int page = works[i];
        // The engine prints nothing, so each reference's debug line and outcome line can
        // go out together, in one call, after the engine has done its part.
        if (find_page(page)) {
            say("[debug]新作业页面:", page, "\n\033[32m[info]内存中有", page,
                "号页面，无须中断！\n\033[0m");
            update_page(page);
            continue;
        }
        faults++;
        int victim = 0;
        if (add_page(page, victim) == 1)
            say("[debug]新作业页面:", page, "\n\033[32m[info-int]发生中断，但内存中有空闲区，",
                page, "号页面直接调入！\033[0m\n");
        else
            say("[debug]新作业页面:", page, "\n\033[32m[info-int]发生中断，将", victim,
                "号页面调出，", page, "号装入！\033[0m\n");
    }
    // An empty string has no rate; 0 faults of 0 references is shown as 0 rather than nan.
    double rate = cnt_works ? (double)faults / (double)cnt_works * 100 : 0.0;
    printf("\033[34m【结果】作业：%d 个，中断 %d 次，缺页率：%.4f%%\033[0m\n", cnt_works, faults,
           rate);
    return 1;
}

int main() {
    clock_t start = clock();
    // Sent to a file the narration runs to megabytes: a larger block means fewer writes.
    // A terminal keeps its line buffering.
    static char output_block[1 << 16];
    if (!isatty(1)) setvbuf(stdout, output_block, _IOFBF, sizeof output_block);
    if (!freopen(input_name, "r", stdin))
        refuse("无法打开输入文件%s: %s", input_name, strerror(errno));
    solve_rd();
    solve_doit();
    clock_t end = clock();
    double seconds = (double)(long long)(end - start) / 1000000;
    printf("程序运行时间:%.6f秒\n", seconds);
    return 0;
}
