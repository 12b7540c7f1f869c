// The banker's algorithm: processes share kinds of resource; a request is granted only
// if, after it, every process can still run to completion in some order. The state is the
// textbook's five processes and three kinds, or one read from a state file. With --detect,
// its other half: which processes of a state are deadlocked, given what each one waits for.
//   banker_sim [--detect] [--csv] [STATE]
#include "banker.h"

#include "../common/errors.h"
#include "../common/options.h"
#include "../common/parse.h"
#include "../common/quote.h"
#include "../common/start.h"
#include "../common/worksheet.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <unistd.h>

int proc_cnt = 5;
int res_cnt = 3;

int Availiable[max_res] = {0, 3, 3, 2};
int Max[maxn][max_res] = {{0},          {0, 7, 5, 3}, {0, 3, 2, 2},
                          {0, 9, 0, 2}, {0, 2, 2, 2}, {0, 4, 3, 3}};
int Allocation[maxn][max_res] = {{0},          {0, 0, 1, 0}, {0, 2, 0, 0},
                                 {0, 3, 0, 2}, {0, 2, 1, 1}, {0, 0, 0, 2}};
int Need[maxn][max_res] = {{0},          {0, 7, 4, 3}, {0, 1, 2, 2},
                           {0, 6, 0, 0}, {0, 0, 1, 1}, {0, 4, 3, 1}};

// Wider than the tables: the hand-backs of a check add up allocations, and after requests
// with negative amounts a partial sum can pass the 32-bit range that each entry keeps to.
long long work[max_res];
int over[maxn];

// With --csv, each step of the run as a row, `event,process,vector`, in place of the
// narration, which then goes to /dev/null: the same run, in a form for scripts. The
// verdicts on the whole state (safe, unsafe, deadlocked) name no process.
static FILE *rows;

template <typename T> static void row(const char *event, int process, const T vector[] = nullptr) {
    if (!rows) return;
    fprintf(rows, "%s,P%d,", event, process);
    for (int r = 1; vector && r <= res_cnt; r++)
        fprintf(rows, r > 1 ? " %lld" : "%lld", (long long)vector[r]);
    fprintf(rows, "\n");
}
static void row(const char *event, int process) {
    row<int>(event, process);
}

void print_vector(const char *name, int vector[], int count) {
    printf(_("%s向量:"), name);
    for (int k = 1; k <= count; k++) printf("%d ", vector[k]);
    printf("\n\n");
}

void print_matrix(const char *name, int matrix[][max_res], int rows, int columns) {
    printf(_("%s矩阵:\n"), name);
    for (int i = 1; i <= rows; i++) {
        for (int j = 1; j <= columns; j++) printf("%d ", matrix[i][j]);
        printf("\n");
    }
    printf("\n");
}

void print_sysstate() {
    printf(_("当前系统状态:\n"));
    print_vector(_("可用资源"), Availiable, res_cnt);
    print_matrix(_("最大需求"), Max, proc_cnt, res_cnt);
    print_matrix(_("分配"), Allocation, proc_cnt, res_cnt);
    print_matrix(_("需求"), Need, proc_cnt, res_cnt);
}

int check_need(int process) {
    for (int r = 1; r <= res_cnt; r++)
        if (work[r] < Need[process][r]) {
            printf(_("[安全检查][debug]检查P%d是否可以获得资源:不可以\n"), process);
            return 0;
        }
    printf(_("[安全检查][debug]检查P%d是否可以获得资源:可以\n"), process);
    return 1;
}

int check_is_safe_t0() {
    for (int r = 1; r <= res_cnt; r++) work[r] = Availiable[r];
    for (int j = 1; j <= proc_cnt; j++) over[j] = 0;
    int finished = 0;
    for (int pass = 1; pass <= proc_cnt; pass++) {
        int progressed = 0;
        for (int j = 1; j <= proc_cnt && !progressed; j++) {
            if (over[j] != 0 || !check_need(j)) continue;
            over[j] = ++finished;
            printf(_("[安全检查]进程P%d已分配资源,并且执行完成,归还资源.\n"), j);
            printf(_("[安全检查]目前可用资源:"));
            for (int r = 1; r <= res_cnt; r++) {
                work[r] += Allocation[j][r];
                printf("%lld ", work[r]);
            }
            printf("\n");
            row("finishes", j, work);
            progressed = 1; // the next pass starts again from P1
        }
        if (!progressed) return 0;
    }
    return 1;
}

void print_safe_seq() {
    printf(_("安全序列为:"));
    int sequence[maxn] = {0};
    for (int k = 1; k <= proc_cnt; k++)
        for (int j = 1; j <= proc_cnt; j++)
            if (over[j] == k) {
                printf("P%d ", j);
                sequence[k] = j;
                break;
            }
    printf("\n");
    if (rows) {
        fprintf(rows, "safe,,");
        for (int k = 1; k <= proc_cnt; k++) fprintf(rows, k > 1 ? " P%d" : "P%d", sequence[k]);
        fprintf(rows, "\n");
    }
}

// ---- Deadlock detection ----

int Request[maxn][max_res];

// The textbook's example of detection: five processes, three kinds, no deadlock as given.
static void use_detection_example() {
    const int available[4] = {0, 0, 0, 0};
    const int allocation[6][4] = {{0},          {0, 0, 1, 0}, {0, 2, 0, 0},
                                  {0, 3, 0, 3}, {0, 2, 1, 1}, {0, 0, 0, 2}};
    const int request[6][4] = {{0},          {0, 0, 0, 0}, {0, 2, 0, 2},
                               {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 2}};
    proc_cnt = 5, res_cnt = 3;
    for (int r = 0; r <= res_cnt; r++) Availiable[r] = available[r];
    for (int i = 0; i <= proc_cnt; i++)
        for (int r = 0; r <= res_cnt; r++) {
            Allocation[i][r] = allocation[i][r];
            Request[i][r] = request[i][r];
        }
}

void print_detection_state() {
    printf(_("当前系统状态:\n"));
    print_vector(_("可用资源"), Availiable, res_cnt);
    print_matrix(_("分配"), Allocation, proc_cnt, res_cnt);
    print_matrix(_("请求"), Request, proc_cnt, res_cnt);
}

int check_request(int process) {
    for (int r = 1; r <= res_cnt; r++)
        if (work[r] < Request[process][r]) {
            printf(_("[死锁检测][debug]检查P%d的请求是否可以满足:不可以\n"), process);
            return 0;
        }
    printf(_("[死锁检测][debug]检查P%d的请求是否可以满足:可以\n"), process);
    return 1;
}

// The safety check's search with the requests in place of the needs: a process that holds
// nothing cannot be part of a deadlock and is set aside first; each pass then takes the
// first process whose request the work vector meets, which finishes and hands back what
// it holds. Returns the number of processes left, the deadlocked ones (over[j] == 0).
int detect_deadlock() {
    for (int r = 1; r <= res_cnt; r++) work[r] = Availiable[r];
    int finished = 0;
    for (int j = 1; j <= proc_cnt; j++) {
        int holds = 0;
        for (int r = 1; r <= res_cnt; r++) holds |= Allocation[j][r] != 0;
        over[j] = holds ? 0 : ++finished;
        if (!holds) printf(_("[死锁检测]进程P%d未占有资源,不会陷入死锁\n"), j);
        if (!holds) row("holds-nothing", j);
    }
    for (int progressed = 1; progressed && finished < proc_cnt;) {
        progressed = 0;
        for (int j = 1; j <= proc_cnt && !progressed; j++) {
            if (over[j] != 0 || !check_request(j)) continue;
            over[j] = ++finished;
            printf(_("[死锁检测]进程P%d的请求可以满足,执行完成,归还资源.\n"), j);
            printf(_("[死锁检测]目前可用资源:"));
            for (int r = 1; r <= res_cnt; r++) {
                work[r] += Allocation[j][r];
                printf("%lld ", work[r]);
            }
            printf("\n");
            row("can-finish", j, work);
            progressed = 1; // the next pass starts again from P1
        }
    }
    return proc_cnt - finished;
}

void print_deadlocked(int deadlocked) {
    if (rows) {
        fprintf(rows, "deadlocked,,");
        for (int j = 1, first = 1; j <= proc_cnt; j++)
            if (over[j] == 0) fprintf(rows, first-- > 0 ? "P%d" : " P%d", j);
        fprintf(rows, "\n");
    }
    if (deadlocked == 0) {
        printf(_("系统中没有死锁\n"));
        return;
    }
    printf(_("死锁进程为:"));
    for (int j = 1; j <= proc_cnt; j++)
        if (over[j] == 0) printf("P%d ", j);
    printf("\n");
}

// ---- Requests ----

static int fits_in_entry(long long value) {
    return value >= INT_MIN && value <= INT_MAX;
}

int bank(int process, int request[]) {
    printf(_("进程P%d请求资源:"), process);
    for (int r = 1; r <= res_cnt; r++) printf("%d ", request[r]);
    printf("\n");
    row("request", process, request);
    if (process < 1 || process > proc_cnt) {
        printf(_("[err]请求错误,不存在进程P%d,进程编号应为1到%d\n"), process, proc_cnt);
        row("no-such-process", process);
        return 0;
    }
    for (int r = 1; r <= res_cnt; r++)
        if (request[r] > Need[process][r]) {
            printf(_("[err]请求错误,P%d进程请求资源数超过其最大需求量\n"), process);
            row("beyond-need", process);
            return 0;
        }
    for (int r = 1; r <= res_cnt; r++)
        if (request[r] > Availiable[r]) {
            printf(_("[info]P%d进程请求资源数超过当前可用资源,需等待\n"), process);
            row("waits", process);
            return -1;
        }
    for (int r = 1; r <= res_cnt; r++)
        if (!fits_in_entry((long long)Availiable[r] - request[r]) ||
            !fits_in_entry((long long)Allocation[process][r] + request[r]) ||
            !fits_in_entry((long long)Need[process][r] - request[r])) {
            printf(_("[err]请求错误,P%d进程请求资源数过大,分配后资源数将超出表示范围\n"), process);
            row("too-large", process);
            return 0;
        }
    for (int r = 1; r <= res_cnt; r++) {
        Availiable[r] -= request[r];
        Allocation[process][r] += request[r];
        Need[process][r] -= request[r];
    }
    printf(_("尝试分配后系统状态:\n"));
    print_sysstate();
    if (check_is_safe_t0()) {
        printf(_("[info]P%d进程请求资源后系统仍安全,请求成功\n"), process);
        row("granted", process, Availiable);
        return 1;
    }
    for (int r = 1; r <= res_cnt; r++) {
        Availiable[r] += request[r];
        Allocation[process][r] -= request[r];
        Need[process][r] += request[r];
    }
    printf(_("[info]P%d进程请求资源将导致系统不安全,请求失败\n"), process);
    row("rolled-back", process);
    return -1;
}

// The operator's answers, a byte at a time; bytes taken back after a look for the
// byte-order mark come first.
static unsigned char taken_back[3];
static int taken_back_count;
static bool answers_started; // the mark is looked for before the first answer only

static int next_answer_byte() {
    if (taken_back_count > 0) {
        int c = taken_back[0];
        memmove(taken_back, taken_back + 1, --taken_back_count);
        return c;
    }
    int c = getchar();
    if (c == EOF && ferror(stdin)) {
        fprintf(stderr, _("[err]无法读取输入文件(标准输入): %s\n"), reason(errno));
        exit(1);
    }
    return c;
}

// One UTF-8 byte-order mark at the very start of the answers (an editor's, on a file of
// answers) is passed over; anything else that starts the same way is read as it came.
static void skip_mark() {
    while (taken_back_count < 3) {
        int c = getchar();
        if (c == EOF) break;
        taken_back[taken_back_count++] = (unsigned char)c;
        if (c != byte_order_mark[taken_back_count - 1]) return;
    }
    if (taken_back_count == 3) taken_back_count = 0;
}

// Reads the operator's next number after putting everything printed so far, the prompt
// included, in front of the operator. Returns 0 at end of input. A token that is not a
// signed 32-bit decimal number is named on standard error and ends the run with status 1.
static int read_number(int &value) {
    fflush(stdout);
    if (!answers_started) skip_mark();
    answers_started = true;
    int c = next_answer_byte();
    while (is_space(c)) c = next_answer_byte();
    if (c == EOF) return 0;
    const size_t shown_limit = 31;
    token_start<shown_limit + 1> token;
    if (scanned_number(scan_token(c, next_answer_byte, token), value)) return 1;
    fprintf(stderr, _("[err]输入\"%s\"不是32位有符号十进制整数,运行结束\n"),
            shown_cut(std::string_view(token.text, token.length), shown_limit).c_str());
    exit(1);
}

const char program[] = "banker_sim";

// The rows take standard output's place, and the narration, prompts included, goes to
// /dev/null; the rows are checked at exit as standard output is.
static void start_rows() {
    int to = dup(STDOUT_FILENO);
    if (to < 0 || !(rows = fdopen(to, "w")) || !freopen("/dev/null", "w", stdout)) {
        fprintf(stderr, _("[err]无法输出 CSV: %s\n"), reason(errno));
        exit(1);
    }
    atexit([] {
        if (fflush(rows) != 0 || ferror(rows)) {
            fprintf(stderr, "%s%s\n", _("[err]写入标准输出失败: "), reason(errno));
            _exit(1);
        }
    });
    fprintf(rows, "event,process,vector\n");
}

// ---- Marking a student's answers ----

// The words of an answer, in either language, as marking::normal_form leaves them.
struct answer_word {
    const char *event; // the row's event, or "safe" and "unsafe" for the verdict
    const char *english, *chinese, *also;
};
const answer_word answer_words[] = {
    {"safe", N_("safe"), "安全", "safe"},
    {"unsafe-state", N_("unsafe"), "不安全", "unsafe"},
    {"granted", N_("granted"), "批准", "granted"},
    {"waits", N_("waits"), "等待", "waits"},
    {"rolled-back", N_("unsafe"), "不安全", "unsafe"},
    {"beyond-need", N_("beyond"), "超过需求", "beyond"},
    {"no-such-process", N_("invalid"), "无效", "invalid"},
    {"too-large", N_("invalid"), "无效", "invalid"},
};

static const answer_word &word_for(const std::string &event) {
    for (const answer_word &w : answer_words)
        if (event == w.event) return w;
    return answer_words[0];
}

static bool says(const std::string &written, const answer_word &w) {
    const std::string said = marking::normal_form(written);
    return said == marking::normal_form(w.also) || said == marking::normal_form(w.chinese) ||
           said == marking::normal_form(_(w.english));
}

// A sequence as written ("P2 P1 ...", "2 1 ...", blanks or commas): the processes, or
// an empty list where it is no sequence of P1 to Pn, each once.
static std::vector<int> sequence_of(const std::string &written) {
    std::string text = marking::normal_form(written);
    for (char &c : text)
        if (c == ',') c = ' ';
    std::vector<int> sequence;
    std::vector<bool> seen((size_t)proc_cnt + 1, false);
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.find(' ', at), text.size());
        std::string item = text.substr(at, end - at);
        at = end + 1;
        if (item.empty()) continue;
        if (item[0] == 'p') item.erase(0, 1);
        long long p = 0;
        if (item.empty() || item.size() > 3 ||
            item.find_first_not_of("0123456789") != std::string::npos ||
            (p = std::stoll(item)) < 1 || p > proc_cnt || seen[(size_t)p])
            return {};
        seen[(size_t)p] = true;
        sequence.push_back((int)p);
    }
    return (int)sequence.size() == proc_cnt ? sequence : std::vector<int>{};
}

// Whether the processes can finish in this order: each one's need met by what is free
// once those before it have finished.
static bool finishes_in_order(const std::vector<int> &sequence) {
    long long free_units[max_res];
    for (int r = 1; r <= res_cnt; r++) free_units[r] = Availiable[r];
    for (int p : sequence) {
        for (int r = 1; r <= res_cnt; r++)
            if (Need[p][r] > free_units[r]) return false;
        for (int r = 1; r <= res_cnt; r++) free_units[r] += Allocation[p][r];
    }
    return !sequence.empty();
}

// Marks the answers in `path` (line 1 safe or unsafe; for a safe state, line 2 a safe
// sequence; then a word per request of the operator's input) against the run on the state
// loaded; '#' starts a comment. A safe sequence is right where the state can finish in
// its order. The requests come from standard input as the operator's (none from a
// terminal). Returns 0 all right, 1 some wrong, 2 answers that cannot be marked.
static int check_answers(const char *path, bool no_key, bool csv) {
    // The marks are the kit's words for every program, written in English: in Chinese they
    // come from the catalog, which a program written in Chinese does not otherwise open.
    if (reasons_in_chinese) speak(chinese);
    std::vector<std::string> lines;
    std::string why = read_returned(path, lines);
    if (!why.empty()) return report_usage_error(program, why, chinese);
    std::vector<std::pair<size_t, std::string>> answers; // line number, answer
    for (size_t k = 0; k < lines.size(); k++) {
        std::string line = lines[k].substr(0, lines[k].find('#'));
        if (k == 0 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        line = marking::trimmed(marking::squeezed(line));
        if (!line.empty()) answers.push_back({k + 1, line});
    }
    // The run, its narration dropped, its steps taken from the rows.
    char *text = nullptr;
    size_t size = 0;
    rows = open_memstream(&text, &size);
    if (!rows) out_of_memory();
    bool safe = false;
    std::vector<int> requests_of; // each request's process
    std::vector<std::string> request_texts;
    printed_lines([&] {
        safe = check_is_safe_t0();
        if (safe) print_safe_seq();
        if (!safe || isatty(STDIN_FILENO)) return;
        int request[max_res] = {0};
        for (int choice = 1, process = 0; read_number(choice) && choice != 0;) {
            if (choice != 1 || !read_number(process)) continue;
            int complete = 1;
            for (int r = 1; r <= res_cnt && complete; r++) complete = read_number(request[r]);
            if (!complete) break;
            std::string amounts;
            for (int r = 1; r <= res_cnt; r++)
                amounts.append(r > 1 ? " " : "").append(std::to_string(request[r]));
            request_texts.push_back(formatted("P%d: %s", process, amounts.c_str()));
            if (bank(process, request) == 1) print_safe_seq();
        }
    });
    fclose(rows);
    rows = nullptr;
    std::vector<std::string> events, sequence_given;
    std::string run(text, size);
    free(text);
    for (size_t at = 0; at < run.size();) {
        size_t end = std::min(run.find('\n', at), run.size());
        const std::string row = run.substr(at, end - at);
        at = end + 1;
        const std::string event = row.substr(0, row.find(','));
        if (event == "safe" && sequence_given.empty())
            sequence_given.push_back(row.substr(row.rfind(',') + 1));
        if (event != "request" && event != "safe" && event != "finishes") events.push_back(event);
    }
    marking::result marks;
    size_t next = 0;
    auto take = [&](std::string label, std::string expected, auto right) {
        const bool given = next < answers.size();
        const std::string written = given ? answers[next].second : "";
        const size_t line = given ? answers[next].first : lines.size() + 1;
        marks.blanks.push_back({line, label, expected, written, given && right(written)});
        next += given;
    };
    const answer_word &verdict = word_for(safe ? "safe" : "unsafe-state");
    const bool said_safe = !answers.empty() && says(answers[0].second, word_for("safe"));
    take(_("safe or unsafe"), _(verdict.english),
         [&](const std::string &w) { return says(w, verdict); });
    if (safe) {
        if (said_safe)
            take(_("safe sequence"), sequence_given.empty() ? "" : sequence_given[0],
                 [&](const std::string &w) { return finishes_in_order(sequence_of(w)); });
        else
            marks.blanks.push_back({next < answers.size() ? answers[next].first : lines.size() + 1,
                                    _("safe sequence"),
                                    sequence_given.empty() ? "" : sequence_given[0], "", false});
    } else if (said_safe && next < answers.size()) {
        next++; // a sequence for a state that has none: its verdict is already wrong
    }
    for (size_t k = 0; k < events.size() && k < request_texts.size(); k++) {
        const answer_word &w = word_for(events[k]);
        take(formatted(_("request %zu (%s)"), k + 1, request_texts[k].c_str()), _(w.english),
             [&](const std::string &written) { return says(written, w); });
    }
    if (next < answers.size())
        return report_usage_error(
            program,
            formatted("%s, %s", shown(path).c_str(),
                      formatted(_("line %zu: more answers than the state and its requests ask"),
                                answers[next].first)
                          .c_str()),
            chinese);
    return print_marks(marks, no_key, csv);
}

static const char usage_text[] =
    N_("用法: banker_sim [--detect] [--csv] [状态文件]\n"
       "      banker_sim --check 答案文件 [状态文件] [< 操作员的输入]\n"
       "  不带状态文件: 教科书的初始状态(5个进程,3种资源)\n"
       "  状态文件: 进程数N(1到64) 资源种类数M(1到16), 可用资源向量(M个数),\n"
       "            最大需求矩阵和分配矩阵(各N行M列); 数以空白分隔, #之后到行尾为注释\n"
       "  操作员的输入来自标准输入\n"
       "  输出为中文; 设 OS_EXPERIMENTS_LANG=en 时为英文\n"
       "  --detect  死锁检测: 状态文件的第二个矩阵是请求矩阵(各进程正在等待的资源),\n"
       "            不与最大需求比较(分配超过最大需求的检查不适用); 不带状态文件时是\n"
       "            教科书的死锁检测例子(5个进程,3种资源); 不读操作员的输入,\n"
       "            最后一行列出死锁的进程\n"
       "  --csv     只输出 CSV: event,process,vector, 每一步一行(给脚本用):\n"
       "            need 需求矩阵的行, finishes 安全检查中完成的进程及之后的工作向量,\n"
       "            safe 安全序列, unsafe, request 请求, 其结果 granted(及之后的\n"
       "            可用资源)、waits、rolled-back、beyond-need、no-such-process、\n"
       "            too-large; --detect 时 holds-nothing、can-finish(及之后的工作向量)\n"
       "            和 deadlocked(死锁的进程, 没有时为空)\n"
       "  --check 答案文件  批改学生对这个状态的答案: 第1行 safe 或 unsafe(安全/不安全),\n"
       "            安全时第2行为安全序列(P2 P1 ... 或 2 1 ...), 然后每个请求一行:\n"
       "            granted、waits、unsafe 或 beyond(批准、等待、不安全、超过需求);\n"
       "            #之后为注释; 请求来自标准输入(操作员的输入), 按安全算法检查序列\n"
       "  --no-key  与 --check 同用: 答错处不给出正确答案\n"
       "  -h, --help  显示本帮助\n"
       "  --version   显示版本\n");

int main(int argc, char **argv) {
    start_program(program, chinese, false);
    enum { detect_option = 256, csv_option, check_option, no_key_option };
    static const option options[] = {{"detect", no_argument, nullptr, detect_option},
                                     {"csv", no_argument, nullptr, csv_option},
                                     {"check", required_argument, nullptr, check_option},
                                     {"no-key", no_argument, nullptr, no_key_option},
                                     {"version", no_argument, nullptr, version_option},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    bool detect = false, csv = false, no_key = false;
    const char *answers = nullptr;
    opterr = 0; // its refusals name the program, not the path it was started by
    for (int c; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
        if (c == detect_option)
            detect = true;
        else if (c == csv_option)
            csv = true;
        else if (c == check_option)
            answers = optarg;
        else if (c == no_key_option)
            no_key = true;
        else
            common_option(c, program, argv, options, _(usage_text), chinese);
    }
    if (argc - optind > 1)
        usage_error(program, formatted(_("多余的参数'%s'"), shown(argv[optind + 1]).c_str()),
                    chinese);
    if (no_key && !answers) usage_error(program, _("--no-key 只能与 --check 同用"), chinese);
    if (answers && detect)
        usage_error(program, _("--check 批改银行家算法的答案, 不能与 --detect 同用"), chinese);
    if (answers) {
        if (optind < argc) load_state(argv[optind]);
        return check_answers(answers, no_key, csv);
    }
    if (csv) start_rows();
    if (detect) {
        if (optind < argc)
            load_state(argv[optind], true);
        else
            use_detection_example();
        print_detection_state();
        print_deadlocked(detect_deadlock());
        return 0;
    }
    if (optind < argc) load_state(argv[optind]);
    printf(_("初始时系统状态:\n"));
    print_sysstate();
    for (int i = 1; i <= proc_cnt; i++) row("need", i, Need[i]);
    if (!check_is_safe_t0()) {
        printf(_("系统初始状态不安全\n"));
        if (rows) fprintf(rows, "unsafe,,\n");
        return 0;
    }
    printf(_("系统初始状态安全\n"));
    print_safe_seq();

    int choice = 1, step = 0, process, request[max_res] = {0};
    while (choice != 0) {
        step++;
        printf("----------------T%d----------------\n", step);
        printf(_("请输入选项(0:退出 1:请求资源):"));
        if (!read_number(choice) || choice == 0) break;
        if (choice != 1) {
            printf(_("无效选项,请重新输入\n"));
            continue;
        }
        printf(_("请输入进程编号(从1开始): "));
        if (!read_number(process)) break;
        printf(_("请输入请求的资源量(共%d种资源): "), res_cnt);
        int complete = 1;
        for (int r = 1; r <= res_cnt && complete; r++) complete = read_number(request[r]);
        if (!complete) break;
        if (bank(process, request) == 1) print_safe_seq();
    }
    return 0;
}
