// The banker's algorithm: five processes share three kinds of resource; a request is
// granted only if, after it, every process can still run to completion in some order.
#include <charconv>
#include <climits>
#include <cstdio>

const int maxn = 6;    // rows: P1..P5, row 0 unused
const int max_res = 4; // columns: kinds 1..3, column 0 unused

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

// Reads the operator's next number after putting everything printed so far, the prompt
// included, in front of the operator. Returns 0 at end of input or on a token that is not
// a signed 32-bit decimal number, which ends the run.
static int read_number(int &value) {
    fflush(stdout);
    char token[32];
    int c = getchar();
    while (is_space(c)) c = getchar();
    if (c == EOF) return 0;
    int len = 0, total = 0;
    for (; c != EOF && !is_space(c); c = getchar(), total++)
        if (len < (int)sizeof token - 1) token[len++] = (char)c;
    token[len] = '\0';
    // from_chars takes a minus sign but not a plus sign, which %d also accepts.
    const char *digits = token + (token[0] == '+');
    bool signed_twice = digits != token && !(digits[0] >= '0' && digits[0] <= '9');
    auto [rest, err] = std::from_chars(digits, token + len, value);
    if (total > len || signed_twice || err != std::errc() || rest != token + len) {
        fprintf(stderr, "[err]输入\"%s%s\"不是32位有符号十进制整数,运行结束\n", token,
                total > len ? "..." : "");
        return 0;
    }
    return 1;
}

int main() {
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
