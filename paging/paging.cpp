// Intake, run and report of the LRU page-replacement simulators: reads "4_big.in" (or the
// file named by the one argument, "-" for standard input), replays the reference string against the
// linked engine and narrates every reference.
#include "paging.h"

#include "io.h"

#include "../common/errors.h"
#include "../common/language.h"
#include "../common/options.h"
#include "../common/quote.h"
#include "../common/start.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <string>

int block_sz;

// Whether `translated` can stand for `written` in the narration: the same number of %d,
// and no other conversion, which the cut below would print as it stands.
static bool same_conversions(const std::string &written, const std::string &translated) {
    size_t conversions = 0;
    for (size_t k = translated.find('%'); k != std::string::npos; k = translated.find('%', k + 2)) {
        if (k + 1 == translated.size() || translated[k + 1] != 'd') return false;
        conversions++;
    }
    size_t wanted = 0;
    for (size_t k = written.find("%d"); k != std::string::npos; k = written.find("%d", k + 2))
        wanted++;
    return conversions == wanted;
}

// A translation the narration cannot say is named on standard error, once, so that a
// translator learns it at once; the line is said as written.
static void name_unusable_translation(std::initializer_list<const char *> parts) {
    static std::string named;
    std::string messages;
    for (const char *part : parts)
        if (gettext(part) != part) messages += std::string(messages.empty() ? "" : " + ") + part;
    if (named.find(messages) != std::string::npos) return;
    named += messages + "\n";
    fprintf(stderr,
            _("[warn]叙述不能用这条消息的译文（只能有同样多的 %%d，%%d 之间每段至多 %zu "
              "字节），仍用原文：\"%s\"\n"),
            sizeof narration_message::text, messages.c_str());
}

// A line of the narration, cut where its numbers go ("%d"), at most three: `parts` are its
// messages as written and the escape sequences between them, each looked up once here;
// with `then_next`, the start of the next line follows it (one piece fewer to say for each
// reference). A translation with a piece longer than a narration_message holds, or with
// conversions other than the message's, is not used: the line is said as written.
static std::array<narration_message, 4> narration_line(std::initializer_list<const char *> parts,
                                                       bool then_next = false) {
    std::string written, translated;
    for (const char *part : parts) written += part, translated += gettext(part);
    if (then_next) {
        written += written.substr(0, written.find("%d"));
        translated += translated.substr(0, translated.find("%d"));
    }
    std::array<narration_message, 4> cut = {};
    for (const std::string *line : {&translated, &written}) {
        size_t count = 0;
        bool fits = line == &written || same_conversions(written, translated);
        cut = {};
        for (const char *c = line->c_str(); *c && fits; c++) {
            narration_message &piece = cut[count];
            if (c[0] == '%' && c[1] == 'd' && count + 1 < cut.size()) {
                count++, c++;
            } else if ((fits = piece.length < sizeof piece.text)) {
                piece.text[piece.length++] = *c;
            }
        }
        if (fits) break;
        name_unusable_translation(parts);
    }
    return cut;
}

int solve_rd() {
    say(std::string_view(_("请输入存储区块数：")));
    block_sz = read_block_count();
    auto blocks = narration_line({N_("[info]存储区块数:%d")});
    say("\n", blocks[0], block_sz, blocks[1], "\n");
    say(std::string_view(_("请输入作业的页面走向（输入0结束）：")), "\n");
    auto first = narration_line({N_("页面号%d:")});
    say(first[0], cnt_works, first[1]);
    auto prompt = narration_line({"%d\n", N_("页面号%d:")}); // the echo, then the next prompt

    int page;
    while (read_reference(page, cnt_works, maxn - 1)) {
        works[++cnt_works] = page;
        // The echo shows the slot before the one just filled, so the last page is never
        // echoed; the next prompt follows it.
        say(works[cnt_works - 1], prompt[1], cnt_works, prompt[2]);
    }
    say(std::string_view(_("输入结束！")), "\n");
    return 1;
}

int solve_doit() {
    say(std::string_view(_("置换情况如下：")), "\n");
    // Each outcome's two lines as one, with their colours.
    const char *reference = N_("[debug]新作业页面:%d");
    const char *hit_text = N_("[info]内存中有%d号页面，无须中断！"),
               *loaded_text = N_("[info-int]发生中断，但内存中有空闲区，%d号页面直接调入！"),
               *replaced_text = N_("[info-int]发生中断，将%d号页面调出，%d号装入！");
    auto hit = narration_line({reference, "\n\033[32m", hit_text, "\n\033[0m"}, true),
         hit_last = narration_line({reference, "\n\033[32m", hit_text, "\n\033[0m"});
    auto loaded = narration_line({reference, "\n\033[32m", loaded_text, "\033[0m\n"}, true),
         loaded_last = narration_line({reference, "\n\033[32m", loaded_text, "\033[0m\n"});
    auto replaced = narration_line({reference, "\n\033[32m", replaced_text, "\033[0m\n"}, true),
         replaced_last = narration_line({reference, "\n\033[32m", replaced_text, "\033[0m\n"});
    if (cnt_works > 0) say(hit[0]);
    int faults = 0;
    for (int i = 1; i <= cnt_works; i++) {
        int page = works[i];
        bool last = i == cnt_works;
        // The engine prints nothing, so each reference's debug line and outcome line can
        // be assembled together after the engine has done its part.
        if (find_page(page)) {
            const auto &line = last ? hit_last : hit;
            say(page, line[1], page, line[2]);
            update_page(page);
            continue;
        }
        faults++;
        int victim = 0;
        if (add_page(page, victim) == 1) {
            const auto &line = last ? loaded_last : loaded;
            say(page, line[1], page, line[2]);
        } else {
            const auto &line = last ? replaced_last : replaced;
            say(page, line[1], victim, line[2], page, line[3]);
        }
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
    start_program(program_name, chinese, false, nullptr, flush_output);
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
