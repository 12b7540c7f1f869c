// Intake, run and report of the LRU page-replacement simulators: reads "4_big.in",
// replays the reference string against the linked engine and narrates every reference.
#include "paging.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

int block_sz;
int works[maxn];
int cnt_works;

static const char input_name[] = "4_big.in";

// A narration line is assembled here and handed to stdout in one call; printf would
// parse its format again for every one of the hundred thousand references.
static char *append(char *end, const char *text) {
    size_t len = strlen(text);
    memcpy(end, text, len);
    return end + len;
}

static char *append(char *end, int number) {
    return std::to_chars(end, end + 11, number).ptr;
}

template <class... Pieces> static void say(Pieces... pieces) {
    char line[256];
    char *end = line;
    ((end = append(end, pieces)), ...);
    fwrite(line, 1, end - line, stdout);
}

static void refuse(const char *why) {
    fputs(why, stderr);
    exit(1);
}

// Reads the next whitespace-separated token as a signed 32-bit decimal number, accepting
// exactly what %d accepts in a whole token: an optional sign, then digits.
// Returns 1 with `value` set, 0 at end of input; refuses anything else.
static int read_number(int &value, int ordinal) {
    int c = getc_unlocked(stdin);
    while (c != EOF && (c == ' ' || (c >= '\t' && c <= '\r'))) c = getc_unlocked(stdin);
    if (c == EOF) return 0;

    char token[64];
    int len = 0, total = 0;
    for (; c != EOF && !(c == ' ' || (c >= '\t' && c <= '\r')); c = getc_unlocked(stdin)) {
        if (len < (int)sizeof token - 1) token[len++] = (char)c;
        total++;
    }
    token[len] = '\0';

    const char *digits = token + (token[0] == '+' || token[0] == '-');
    long long parsed = 0;
    auto [rest, err] = std::from_chars(digits, token + len, parsed);
    bool whole = total == len && digits[0] >= '0' && digits[0] <= '9' && rest == token + len;
    if (token[0] == '-') parsed = -parsed;
    if (!whole || err != std::errc() || parsed < -2147483648LL || parsed > 2147483647LL) {
        fprintf(stderr, "[err]输入的第%d个数\"%s%s\"不是32位有符号十进制整数\n", ordinal, token,
                total > len ? "..." : "");
        exit(1);
    }
    value = (int)parsed;
    return 1;
}

int solve_rd() {
    say("请输入存储区块数：");
    if (!read_number(block_sz, 1)) refuse("\n[err]输入为空，缺少存储区块数\n");
    if (block_sz < 1) {
        fprintf(stderr, "\n[err]存储区块数必须至少为1，读到的是%d\n", block_sz);
        exit(1);
    }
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
        if (cnt_works == maxn - 1) {
            fprintf(stderr, "\n[err]页面走向过长：最多只能容纳%d个页面\n", maxn - 1);
            exit(1);
        }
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
        int resident = find_page(page);
        say("[debug]新作业页面:", page, "\n");
        if (resident) {
            say("\033[32m[info]内存中有", page, "号页面，无须中断！\n\033[0m");
            update_page(page);
            continue;
        }
        faults++;
        int victim = 0;
        if (add_page(page, victim) == 1)
            say("\033[32m[info-int]发生中断，但内存中有空闲区，", page,
                "号页面直接调入！\033[0m\n");
        else
            say("\033[32m[info-int]发生中断，将", victim, "号页面调出，", page,
                "号装入！\033[0m\n");
    }
    // An empty string has no rate; 0 faults of 0 references is shown as 0 rather than nan.
    double rate = cnt_works ? (double)faults / (double)cnt_works * 100 : 0.0;
    printf("\033[34m【结果】作业：%d 个，中断 %d 次，缺页率：%.4f%%\033[0m\n", cnt_works, faults,
           rate);
    return 1;
}

int main() {
    clock_t start = clock();
    if (!freopen(input_name, "r", stdin)) {
        fprintf(stderr, "[err]无法打开输入文件%s: %s\n", input_name, strerror(errno));
        return 1;
    }
    solve_rd();
    solve_doit();
    clock_t end = clock();
    double seconds = (double)(long long)(end - start) / 1000000;
    printf("程序运行时间:%.6f秒\n", seconds);
    return 0;
}
