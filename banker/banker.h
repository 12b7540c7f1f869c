// The banker's state tables, shared by the program and the reader of state files. Their
// names, `maxn` and `Availiable` with its spelling among them, are the ones the program's
// description gives them, and are kept as they are.
#pragma once

const int maxn = 65;    // rows: P1..P64 at most, row 0 unused
const int max_res = 17; // columns: kinds 1..16 at most, column 0 unused

extern int proc_cnt;
extern int res_cnt;

extern int Availiable[max_res];
extern int Max[maxn][max_res];
extern int Allocation[maxn][max_res];
extern int Need[maxn][max_res];
// Deadlock detection only: what each process is waiting for now, in place of Max and Need.
extern int Request[maxn][max_res];

// Fills the tables from the state file at `path`: N and M, then Availiable (M numbers), Max
// and Allocation (N rows of M each), whitespace-separated decimal integers, '#' starting a
// comment to the end of its line; Need is Max - Allocation. A file that cannot be read or
// holds anything else is refused before anything is shown: one line naming the file and
// the line, status 1. With `detection`, the second matrix is the request matrix, read into
// Request, and has no bound against Max (there is none).
void load_state(const char *path, bool detection = false);
