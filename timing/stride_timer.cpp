// The order in which memory is walked changes what the same work costs: a large matrix is
// zeroed row by row (consecutive addresses), then column by column (a whole row apart).
#include "../common/errors.h"

#include <cstdio>
#include <ctime>

const int maxn = 20010;
int grid[maxn][maxn];

int main() {
    check_stdout_at_exit("write error: ");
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
