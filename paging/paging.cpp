// Intake, run and report of the LRU page-replacement simulators: reads "4_big.in" (or the
// file named by the one argument, "-" for standard input), replays the reference string against the
// linked engine and narrates every reference.
#include "paging.h"

#include "io.h"

#include "../common/errors.h"
#include "../common/language.h"
#include "../common/options.h"
#include "../common/quote.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

int block_sz;

// A message of the narration in the reader's language, cut where its numbers go ("%d"):
// looked up once, then said piece by piece, a number between two pieces.
static std::vector<std::string> cut_at_numbers(const char *message) {
    std::vector<std::string> pieces(1);
    for (const char *c = message; *c; c++) {
        if (c[0] == '%' && c[1] == 'd') {
            pieces.emplace_back();
            c++;
        } else {
            pieces.back() += *c;
        }
    }
    return pieces;
}

int solve_rd() {
    say(std::string_view(_("请输入存储区块数：")));
    block_sz = read_block_count();
    auto blocks = cut_at_numbers(_("[info]存储区块数:%d"));
    say("\n", blocks[0], block_sz, blocks[1], "\n");
    say(std::string_view(_("请输入作业的页面走向（输入0结束）：")), "\n");
    auto prompt = cut_at_numbers(_("页面号%d:"));
    say(prompt[0], cnt_works, prompt[1]);
    int page;
    while (read_reference(page, cnt_works, maxn - 1)) {
        works[++cnt_works] = page;
        // The echo shows the slot before the one just filled, so the last page is never
        // echoed; the next prompt follows it.
        say(works[cnt_works - 1], "\n", prompt[0], cnt_works, prompt[1]);
    }
    say(std::string_view(_("输入结束！")), "\n");
    return 1;
}

int solve_doit() {
    say(std::string_view(_("置换情况如下：")), "\n");
    auto reference = cut_at_numbers(_("[debug]新作业页面:%d"));
    auto hit = cut_at_numbers(_("[info]内存中有%d号页面，无须中断！"));
    auto loaded = cut_at_numbers(_("[info-int]发生中断，但内存中有空闲区，%d号页面直接调入！"));
    auto replaced = cut_at_numbers(_("[info-int]发生中断，将%d号页面调出，%d号装入！"));
    int faults = 0;
    for (int i = 1; i <= cnt_works; i++) {
        int page = works[i];
        // The engine prints nothing, so each reference's debug line and outcome line can
        // be assembled together after the engine has done its part.
        if (find_page(page)) {
            say(reference[0], page, reference[1], "\n\033[32m", hit[0], page, hit[1], "\n\033[0m");
            update_page(page);
            continue;
        }
        faults++;
        int victim = 0;
        if (add_page(page, victim) == 1)
            say(reference[0], page, reference[1], "\n\033[32m", loaded[0], page, loaded[1],
                "\033[0m\n");
        else
            say(reference[0], page, reference[1], "\n\033[32m", replaced[0], victim, replaced[1],
                page, replaced[2], "\033[0m\n");
    }
    // An empty string has no rate; 0 faults of 0 references is shown as 0 rather than nan.
    double rate = cnt_works ? (double)faults / (double)cnt_works * 100 : 0.0;
    char line[256];
    int length = snprintf(line, sizeof line, _("【结果】作业：%d 个，中断 %d 次，缺页率：%.4f%%"),
                          cnt_works, faults, rate);
    say("\033[34m", std::string_view(line, std::min<int>(length, sizeof line - 1)), "\033[0m\n");
    return 1;
}

int main(int argc, char **argv) {
    choose_language("[warn]", chinese, false);
    check_stdout_at_exit(_("[err]写入标准输出失败: "));
    report_out_of_memory(_("[err]内存不足: "), flush_output);
    clock_t start = clock();
    // One optional file; a name that starts with '-', "-" itself (standard input) apart, is
    // an option, and only -h and --help are taken.
    const char *path = argc > 1 ? argv[1] : "4_big.in";
    if (argc == 2 && (strcmp(path, "-h") == 0 || strcmp(path, "--help") == 0)) {
        printf(_("用法: %s [文件]\n"
                 "以最近最久未使用(LRU)置换算法回放页面走向：逐个页面叙述命中与缺页，最后给出\n"
                 "缺页次数、缺页率和处理器时间。\n%s。\n"
                 "读入当前目录的 4_big.in，或给出的文件（- 表示标准输入）：存储区块数，页面号，\n"
                 "以 0 结束。输出为中文，设 OS_EXPERIMENTS_LANG=en 时为英文。\n"
                 "除 -h、--help、--version 外不接受选项；名字以 - 开头的文件请写成 ./-x。\n"),
               program_name, _(engine_description));
        return 0;
    }
    if (argc == 2 && strcmp(path, "--version") == 0) return print_version(program_name);
    if (path[0] == '-' && path[1] != '\0') {
        fprintf(stderr,
                _("[err]未知的选项\"%s\"：只接受 -h 或 --help（名字以 - 开头的文件请写成 ./%s）\n"),
                shown(path).c_str(), shown(path).c_str());
        return 2;
    }
    if (argc > 2) {
        fprintf(stderr, _("[err]多余的参数\"%s\"：只能给出一个输入文件（默认 4_big.in）\n"),
                shown(argv[2]).c_str());
        return 2;
    }
    open_input(path, strcmp(path, "-") == 0 ? _("(标准输入)") : path);
    solve_rd();
    solve_doit();
    clock_t end = clock();
    double seconds = (double)(long long)(end - start) / 1000000;
    char line[64];
    int length = snprintf(line, sizeof line, _("程序运行时间:%.6f秒\n"), seconds);
    say(std::string_view(line, length));
    flush_output();
    return 0;
}
