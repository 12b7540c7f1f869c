// Cost per reference of one paging engine alone, on a reference string in the format of
// "4_big.in" (block count, references, 0), as written by gen_refs.
//   engine_bench FILE [benchmark options]
#include "paging.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

int block_sz;

static std::vector<int> trace;
static int page_span; // one more than the largest page of the trace

static void replay(int page) {
    if (find_page(page)) {
        update_page(page);
    } else {
        int victim;
        benchmark::DoNotOptimize(add_page(page, victim));
    }
}

// Each pass over the trace uses fresh page numbers, so that the engine keeps replacing
// pages however many blocks it has: a trace shorter than the blocks would otherwise turn
// into hits only once it wraps around.
static void BM_reference(benchmark::State &state) {
    static int pass = 1; // pass 0 filled the blocks
    size_t next = 0;
    int offset = pass * page_span;
    for (auto _ : state) {
        replay(trace[next] + offset);
        if (++next == trace.size()) {
            next = 0;
            pass = pass % 1000 + 1; // a page 1000 passes old was evicted long ago
            offset = pass * page_span;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE [benchmark options]\n", argv[0]);
        return 2;
    }
    FILE *input = fopen(argv[1], "r");
    if (!input || fscanf(input, "%d", &block_sz) != 1) {
        perror(argv[1]);
        return 1;
    }
    for (int page; fscanf(input, "%d", &page) == 1 && page > 0;) {
        trace.push_back(page);
        if (page >= page_span) page_span = page + 1;
    }
    fclose(input);
    if (trace.empty() || page_span > 2000000) {
        fprintf(stderr, "%s: needs positive pages below 2000000\n", argv[1]);
        return 1;
    }

    // Measure the steady state: the blocks are full before timing starts.
    for (int page : trace) replay(page);

    argv[1] = argv[0];
    benchmark::RegisterBenchmark("reference", BM_reference);
    benchmark::Initialize(&argc, argv + 1);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
