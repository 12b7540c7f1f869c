// The order in which memory is walked changes what the same work costs: a large matrix is
// zeroed row by row (consecutive addresses), then column by column (a whole row apart).
#include "../common/errors.h"
#include "../common/language.h"
#include "../common/options.h"
#include "../common/start.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/mman.h>

const int maxn = 20010;
// The matrix is process-wide, as a table of fixed size would be, but obtained as the
// program starts, so that a process that may not have 1.6 GB says so instead of dying as
// it is loaded. Its pages are zero and unused until the first sweep touches them.
int (*grid)[maxn];

// Out of line, so that main makes no store but the sweeps' own.
[[gnu::noinline]] static bool obtain_grid() {
    void *matrix = mmap(nullptr, sizeof(int[maxn][maxn]), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (matrix == MAP_FAILED) return false;
    grid = (int(*)[maxn])matrix;
    return true;
}

static const char usage_text[] =
    N_("usage: stride_timer\n"
       "Zeroes a 20010 x 20010 matrix of 32-bit integers (1.6 GB) row by row, then\n"
       "column by column, and prints the processor time of each sweep in microseconds.\n"
       "Output is English, or Chinese with\n"
       "OS_EXPERIMENTS_LANG=zh; nothing is read.\n"
       "It takes no options but -h, --help and --version.\n");

int main(int argc, char **argv) {
    start_program("stride_timer", english, false);
    no_arguments(argc, argv, "stride_timer", _(usage_text));
    if (!obtain_grid()) {
        fprintf(stderr, _("stride_timer: cannot have the %zu-byte matrix: %s\n"),
                sizeof(int[maxn][maxn]), reason(errno));
        return 1;
    }
    // Every store goes through a volatile access, so the compiler must make each one, one
    // 32-bit store at a time in the order written: no memset, no vector stores, no
    // interchanged loops, none left out for storing the value already there.
    volatile int(*cells)[maxn] = grid;

    int start = (int)clock();
    for (int row = 0; row < maxn - 1; row++)
        for (int col = 0; col < maxn - 1; col++) cells[row][col] = 0;
    int end = (int)clock();
    // Subtracted as unsigned so that a clock wrapping past the 32-bit range cannot overflow.
    printf("......:%d...\n", (int)((unsigned)end - (unsigned)start));

    start = (int)clock();
    for (int col = 0; col < maxn; col++)
        for (int row = 0; row < maxn; row++) cells[row][col] = 0;
    end = (int)clock();
    printf("......:%d...\n", (int)((unsigned)end - (unsigned)start));
    return 0;
}
