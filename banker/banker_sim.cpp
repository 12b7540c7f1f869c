// The banker's algorithm: processes share kinds of resource; a request is granted only
// if, after it, every process can still run to completion in some order. The state is the
// textbook's five processes and three kinds, or one read from a state file:
//   banker_sim [STATE]
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <unistd.h>

const int maxn = 65;    // rows: P1..P64 at most, row 0 unused
const int max_res = 17; // columns: kinds 1..16 at most, column 0 unused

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

void print_vector(const char *name, int vector[], int count) {
    printf("%s向量:", name);
    for (int k = 1; k <= count; k++) printf("%d ", vector[k]);
    printf("\n\n");
}

void print_matrix(const char *name, int matrix[][max_res], int rows, int columns) {
    printf("%s矩阵:\n", name);
    for (int i = 1; i <= rows; i++) {
        for (int j = 1; j <= columns; j++) printf("%d ", matrix[i][j]);
        printf("\n");
    }
    printf("\n");
}

void print_sysstate() {
    printf("当前系统状态:\n");
    print_vector("可用资源", Availiable, res_cnt);
    print_matrix("最大需求", Max, proc_cnt, res_cnt);
    print_matrix("分配", Allocation, proc_cnt, res_cnt);
    print_matrix("需求", Need, proc_cnt, res_cnt);
}

int check_need(int process) {
    for (int r = 1; r <= res_cnt; r++)
        if (work[r] < Need[process][r]) {
            printf("[安全检查][debug]检查P%d是否可以获得资源:不可以\n", process);
            return 0;
        }
    printf("[安全检查][debug]检查P%d是否可以获得资源:可以\n", process);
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
            printf("[安全检查]进程P%d已分配资源,并且执行完成,归还资源.\n", j);
            printf("[安全检查]目前可用资源:");
            for (int r = 1; r <= res_cnt; r++) {
                work[r] += Allocation[j][r];
                printf("%lld ", work[r]);
            }
            printf("\n");
            progressed = 1; // the next pass starts again from P1
        }
        if (!progressed) return 0;
    }
    return 1;
}

void print_safe_seq() {
    printf("安全序列为:");
    for (int k = 1; k <= proc_cnt; k++)
        for (int j = 1; j <= proc_cnt; j++)
            if (over[j] == k) {
                printf("P%d ", j);
                break;
            }
    printf("\n");
}

static int fits_in_entry(long long value) {
    return value >= INT_MIN && value <= INT_MAX;
}

int bank(int process, int request[]) {
    printf("进程P%d请求资源:", process);
    for (int r = 1; r <= res_cnt; r++) printf("%d ", request[r]);
    printf("\n");
    if (process < 1 || process > proc_cnt) {
        printf("[err]请求错误,不存在进程P%d,进程编号应为1到%d\n", process, proc_cnt);
        return 0;
    }
    for (int r = 1; r <= res_cnt; r++)
        if (request[r] > Need[process][r]) {
            printf("[err]请求错误,P%d进程请求资源数超过其最大需求量\n", process);
            return 0;
        }
    for (int r = 1; r <= res_cnt; r++)
        if (request[r] > Availiable[r]) {
            printf("[info]P%d进程请求资源数超过当前可用资源,需等待\n", process);
            return -1;
        }
    for (int r = 1; r <= res_cnt; r++)
        if (!fits_in_entry((long long)Availiable[r] - request[r]) ||
            !fits_in_entry((long long)Allocation[process][r] + request[r]) ||
            !fits_in_entry((long long)Need[process][r] - request[r])) {
            printf("[err]请求错误,P%d进程请求资源数过大,分配后资源数将超出表示范围\n", process);
            return 0;
        }
    for (int r = 1; r <= res_cnt; r++) {
        Availiable[r] -= request[r];
        Allocation[process][r] += request[r];
        Need[process][r] -= request[r];
    }
    printf("尝试分配后系统状态:\n");
    print_sysstate();
    if (check_is_safe_t0()) {
        printf("[info]P%d进程请求资源后系统仍安全,请求成功\n", process);
        return 1;
    }
    for (int r = 1; r <= res_cnt; r++) {
        Availiable[r] += request[r];
        Allocation[process][r] -= request[r];
        Need[process][r] += request[r];
    }
    printf("[info]P%d进程请求资源将导致系统不安全,请求失败\n", process);
    return -1;
}

static bool is_space(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A token as a message can show it: printable ASCII and well-formed UTF-8 text as they are,
// every other byte as \xHH, so that neither a NUL nor an escape sequence from the input
// reaches the terminal. Characters that show nothing (C1 controls, which terminals may
// obey, zero widths, direction marks, the byte-order mark) are escaped too.
static std::string shown(const std::string &token) {
    std::string text;
    for (size_t i = 0; i < token.size();) {
        unsigned char c = token[i];
        size_t width = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
        unsigned code = c & (0x7F >> width);
        bool readable = c >= 0x20 && c < 0x7F;
        if (width > 1 && c <= 0xF4 && i + width <= token.size()) {
            readable = true;
            for (size_t k = 1; k < width; k++) {
                readable = readable && (token[i + k] & 0xC0) == 0x80;
                code = code << 6 | (token[i + k] & 0x3F);
            }
            const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
            bool invisible = code < 0xA0 || (code >= 0x200B && code <= 0x200F) ||
                             (code >= 0x2028 && code <= 0x202E) ||
                             (code >= 0x2060 && code <= 0x206F) || code == 0xFEFF;
            readable = readable && code >= least[width] && code <= 0x10FFFF &&
                       !(code >= 0xD800 && code <= 0xDFFF) && !invisible;
        }
        if (readable) {
            text.append(token, i, width);
            i += width;
        } else {
            char escape[5];
            snprintf(escape, sizeof escape, "\\x%02x", c);
            text += escape;
            i++;
        }
    }
    return text;
}

// Whether `token` is what %d takes as a whole: an optional sign, then digits, within the
// signed 32-bit range.
static bool parse_number(const std::string &token, int &value) {
    size_t sign = token[0] == '+' || token[0] == '-';
    if (sign == token.size() || token.find_first_not_of("0123456789", sign) != std::string::npos)
        return false;
    const char *end = token.data() + token.size();
    // from_chars takes a minus sign but not a plus sign.
    auto [rest, err] = std::from_chars(token.data() + (token[0] == '+'), end, value);
    return err == std::errc() && rest == end;
}

// A long token is shown cut at `kept` bytes, never inside a character.
static std::string shown_cut(std::string token, size_t kept) {
    if (token.size() <= kept) return shown(token);
    size_t cut = kept;
    while (cut > kept - 3 && (token[cut] & 0xC0) == 0x80) cut--;
    token.resize(cut);
    return shown(token) + "...";
}

// Reads the operator's next number after putting everything printed so far, the prompt
// included, in front of the operator. Returns 0 at end of input or on a token that is not
// a signed 32-bit decimal number, which ends the run. A byte-order mark at the very start
// of the input (an editor's, on a file of answers) is passed over.
static int read_number(int &value) {
    static bool at_start = true;
    fflush(stdout);
    std::string token;
    for (;;) {
        int c = getchar();
        bool leading_blanks = false;
        while (is_space(c)) c = getchar(), leading_blanks = true;
        if (c == EOF) return 0;
        const size_t kept = 31;
        size_t total = 0;
        token.clear();
        for (; c != EOF && !is_space(c); c = getchar(), total++)
            if (token.size() <= kept + 3) token += (char)c;
        bool marked = at_start && !leading_blanks && token.starts_with("\xEF\xBB\xBF");
        at_start = false;
        if (marked) {
            token.erase(0, 3), total -= 3;
            if (total == 0) continue; // the mark stood alone
        }
        if (total <= kept && parse_number(token, value)) return 1;
        fprintf(stderr, "[err]输入\"%s\"不是32位有符号十进制整数,运行结束\n",
                shown_cut(token, kept).c_str());
        return 0;
    }
}

// The state file: N and M, then Availiable (M numbers), Max and Allocation (N rows of M
// each), as whitespace-separated decimal integers; '#' starts a comment to the end of its
// line. Need is Max - Allocation. Anything else is refused, naming the line, before
// anything is shown.
static const char *state_name;
static std::string state_text;
static size_t state_at;
static int state_line = 1;  // the line being read
static int number_line = 1; // the line of the number read last, which messages name

[[noreturn, gnu::format(printf, 1, 2)]] static void refuse_state(const char *format, ...) {
    va_list values;
    va_start(values, format);
    fprintf(stderr, "[err]状态文件%s第%d行: ", state_name, number_line);
    vfprintf(stderr, format, values);
    fputs("\n", stderr);
    va_end(values);
    exit(1);
}

static void load_file(const char *path) {
    FILE *file = fopen(path, "re");
    if (!file) {
        fprintf(stderr, "[err]无法打开状态文件%s: %s\n", path, strerror(errno));
        exit(1);
    }
    char block[4096];
    size_t count;
    while ((count = fread(block, 1, sizeof block, file)) > 0) state_text.append(block, count);
    if (ferror(file)) {
        fprintf(stderr, "[err]无法读取状态文件%s: %s\n", path, strerror(errno));
        exit(1);
    }
    fclose(file);
    if (state_text.starts_with("\xEF\xBB\xBF")) state_at = 3;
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

void load_state(const char *path) {
    state_name = path;
    load_file(path);
    proc_cnt = next_state_number("进程数");
    if (proc_cnt < 1 || proc_cnt > maxn - 1)
        refuse_state("进程数%d超出范围,应为1到%d", proc_cnt, maxn - 1);
    res_cnt = next_state_number("资源种类数");
    if (res_cnt < 1 || res_cnt > max_res - 1)
        refuse_state("资源种类数%d超出范围,应为1到%d", res_cnt, max_res - 1);
    long long total[max_res] = {0}; // Availiable plus every allocation, per kind
    for (int r = 1; r <= res_cnt; r++) total[r] = Availiable[r] = next_entry("可用资源向量", 0, r);
    for (int i = 1; i <= proc_cnt; i++)
        for (int r = 1; r <= res_cnt; r++) Max[i][r] = next_entry("最大需求矩阵", i, r);
    for (int i = 1; i <= proc_cnt; i++)
        for (int r = 1; r <= res_cnt; r++) {
            Allocation[i][r] = next_entry("分配矩阵", i, r);
            if (Allocation[i][r] > Max[i][r])
                refuse_state("P%d的第%d种资源分配%d超过其最大需求%d", i, r, Allocation[i][r],
                             Max[i][r]);
            Need[i][r] = Max[i][r] - Allocation[i][r];
            if ((total[r] += Allocation[i][r]) > INT_MAX)
                refuse_state("第%d种资源的总数(可用加全部分配)超出32位有符号整数范围", r);
        }
    if (at_next_token() && (number_line = state_line))
        refuse_state("分配矩阵之后还有多余的数\"%s\"", shown_cut(next_token(), 63).c_str());
}

// A transcript that never reached standard output is a failure, not a success, whatever
// the operator did: checked as the program ends.
static void check_stdout() {
    if (fflush(stdout) == 0 && !ferror(stdout)) return;
    fprintf(stderr, "[err]写入标准输出失败: %s\n", strerror(errno));
    _exit(1);
}

static const char usage_text[] =
    "用法: banker_sim [状态文件]\n"
    "  不带状态文件: 教科书的初始状态(5个进程,3种资源)\n"
    "  状态文件: 进程数N(1到64) 资源种类数M(1到16), 可用资源向量(M个数),\n"
    "            最大需求矩阵和分配矩阵(各N行M列); 数以空白分隔, #之后到行尾为注释\n"
    "  操作员的输入来自标准输入\n";

int main(int argc, char **argv) {
    static const option options[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
        if (c == 'h') {
            fputs(usage_text, stdout);
            return 0;
        }
        fputs("请用 'banker_sim --help' 查看用法\n", stderr); // getopt_long has named the option
        return 2;
    }
    if (argc - optind > 1) {
        fprintf(stderr, "banker_sim: 多余的参数'%s'\n请用 'banker_sim --help' 查看用法\n",
                argv[optind + 1]);
        return 2;
    }
    if (optind < argc) load_state(argv[optind]);
    atexit(check_stdout);
    printf("初始时系统状态:\n");
    print_sysstate();
    if (!check_is_safe_t0()) {
        printf("系统初始状态不安全\n");
        return 0;
    }
    printf("系统初始状态安全\n");
    print_safe_seq();

    int choice = 1, step = 0, process, request[max_res] = {0};
    while (choice != 0) {
        step++;
        printf("----------------T%d----------------\n", step);
        printf("请输入选项(0:退出 1:请求资源):");
        if (!read_number(choice) || choice == 0) break;
        if (choice != 1) {
            printf("无效选项,请重新输入\n");
            continue;
        }
        printf("请输入进程编号(从1开始): ");
        if (!read_number(process)) break;
        printf("请输入请求的资源量(共%d种资源): ", res_cnt);
        int complete = 1;
        for (int r = 1; r <= res_cnt && complete; r++) complete = read_number(request[r]);
        if (!complete) break;
        if (bank(process, request) == 1) print_safe_seq();
    }
    return 0;
}
