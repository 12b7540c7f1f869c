// Tables and engine operations shared by the two LRU page-replacement simulators.
#pragma once

extern int block_sz;

// Each simulator's name, and how its engine keeps the pages, for its usage.
extern const char program_name[];
extern const char engine_description[];

// The engine keeps the resident pages; each simulator links exactly one.
int find_page(int page);
int get_size();
// Returns 1 when the page went into a free block, 2 when `victim` was evicted for it.
int add_page(int page, int &victim);
void update_page(int page);

// The two phases of a run, named as the simulators' description names them: the intake
// (read) and the replay (do it). Each returns 1, which its caller ignores.
int solve_rd();
int solve_doit();
