// Intake, run and report of the LRU page-replacement simulators: reads "4_big.in" (or the
// file named by the one argument, "-" for standard input), replays the reference string against the
// linked engine and narrates every reference.
#include "paging.h"

#include "io.h"

#include "../common/errors.h"
#include "../common/options.h"
#include "../common/quote.h"

#include <cstdio>
#include <ctime>

int block_sz;

int solve_rd() {
    say("请输入存储区块数：");
    block_sz = read_block_count();
    say("\n[info]存储区块数:", block_sz, "\n");
    say("请输入作业的页面走向（输入0结束）：\n");
    say("页面号", cnt_works, ":");
    int page;
    while (read_reference(page, cnt_works, maxn - 1)) {
        works[++cnt_works] = page;
        // The echo shows the slot before the one just filled, so the last page is never
        // echoed; the next prompt follows it.
        say(works[cnt_works - 1], "\n页面号", cnt_works, ":");
    }
    say("输入结束！\n");
    return 1;
}

int solve_doit() {
    say("置换情况如下：\n");
    int faults = 0;
    for (int i = 1; i <= cnt_works; i++) {
        int page = works[i];
        // The engine prints nothing, so each reference's debug line and outcome line can
        // be assembled together after the engine has done its part.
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
    char line[160];
    int length = snprintf(line, sizeof line,
                          "\033[34m【结果】作业：%d 个，中断 %d 次，缺页率：%.4f%%\033[0m\n",
                          cnt_works, faults, rate);
    say(std::string_view(line, length));
    return 1;
}

int main(int argc, char **argv) {
    check_stdout_at_exit("[err]写入标准输出失败: ");
    report_out_of_memory("[err]内存不足: ", flush_output);
    clock_t start = clock();
    // One optional file; a name that starts with '-', "-" itself (standard input) apart, is
    // an option, and only -h and --help are taken.
    const char *path = argc > 1 ? argv[1] : "4_big.in";
    if (argc == 2 && (strcmp(path, "-h") == 0 || strcmp(path, "--help") == 0)) {
        printf("用法: %s [文件]\n"
               "以最近最久未使用(LRU)置换算法回放页面走向：逐个页面叙述命中与缺页，最后给出\n"
               "缺页次数、缺页率和处理器时间。\n%s。\n"
               "读入当前目录的 4_big.in，或给出的文件（- 表示标准输入）：存储区块数，页面号，\n"
               "以 0 结束。输出为中文。\n"
               "除 -h、--help、--version 外不接受选项；名字以 - 开头的文件请写成 ./-x。\n",
               program_name, engine_description);
        return 0;
    }
    if (argc == 2 && strcmp(path, "--version") == 0) return print_version(program_name);
    if (path[0] == '-' && path[1] != '\0') {
        fprintf(stderr,
                "[err]未知的选项\"%s\"：只接受 -h 或 --help（名字以 - 开头的文件请写成 ./%s）\n",
                shown(path).c_str(), shown(path).c_str());
        return 2;
    }
    if (argc > 2) {
        fprintf(stderr, "[err]多余的参数\"%s\"：只能给出一个输入文件（默认 4_big.in）\n",
                shown(argv[2]).c_str());
        return 2;
    }
    open_input(path, strcmp(path, "-") == 0 ? "(标准输入)" : path);
    solve_rd();
    solve_doit();
    clock_t end = clock();
    double seconds = (double)(long long)(end - start) / 1000000;
    char line[64];
    int length = snprintf(line, sizeof line, "程序运行时间:%.6f秒\n", seconds);
    say(std::string_view(line, length));
    flush_output();
    return 0;
}
