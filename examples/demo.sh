#!/usr/bin/env bash
# Runs each experiment on the shipped examples, under a heading that says what it shows.
#   demo.sh [BIN]   the programs in BIN; by default those built beside the examples
#                   (build/bin), or where the kit is installed, the installed ones
set -uo pipefail
examples=$(cd "$(dirname "$0")" && pwd)
if (($# > 0)); then
    bin=$1
elif [[ -x $examples/../build/bin/lru_list_sim ]]; then
    bin=$examples/../build/bin
elif command -v lru_list_sim >/dev/null; then
    bin=$(dirname "$(command -v lru_list_sim)")
else
    echo "demo.sh: the programs are neither built beside the examples nor on the PATH: build the kit (make programs), install it, or give the folder of the programs" >&2
    exit 1
fi
# Every program is looked for before anything runs: one that is missing stops the demo
# with one line, not an error under every heading.
for program in lru_list_sim lru_stamp_sim page_policies banker_sim lock_graph proc_tree \
    proc_chain fork_count fork_tree pipe_relay pipe_fanin stride_timer mem_hierarchy \
    page_faults pipe_limits sched_policies sched_share sync_sim thread_races disk_sched \
    alloc_sim translate_sim; do
    if [[ ! -x $bin/$program ]]; then
        echo "demo.sh: no $program in $bin: build the kit (make programs), or give the folder of the programs" >&2
        exit 1
    fi
done
bin=$(cd "$bin" && pwd)

heading() { printf '\n\033[1m==== %s ====\033[0m\n' "$*"; }

heading "lru_list_sim: LRU replacement with a recency list and a hash index (3 blocks)"
(cd "$examples/worked" && "$bin/lru_list_sim")
heading "lru_stamp_sim: the same string with timestamps and a victim scan (same narration)"
(cd "$examples/worked" && "$bin/lru_stamp_sim")

heading "page_policies: seven replacement policies on the Belady string 1 2 3 4 1 2 5 1 2 3 4 5, 1 to 6 frames; FIFO gets worse with more memory"
(cd "$examples/belady" && "$bin/page_policies" -f 1-6)
heading "page_policies -t: FIFO at 3 frames, reference by reference (oldest page first)"
(cd "$examples/belady" && "$bin/page_policies" -t -p fifo -f 3)

heading "banker_sim: P2 asks 1 0 2 (granted), P5 asks 3 3 0 (must wait), P1 asks 0 2 0 (unsafe, rolled back); answers from examples/banker/session.txt"
"$bin/banker_sim" < "$examples/banker/session.txt"
echo
heading "banker_sim examples/banker/four_kinds.txt: a state from a file (five processes, four kinds); P2 asks 0 4 2 0 (granted)"
printf '1 2 0 4 2 0\n0\n' | "$bin/banker_sim" "$examples/banker/four_kinds.txt"
echo
heading "banker_sim --detect examples/banker/detection_deadlock.txt: detection; P3 waits for one more unit of the third kind"
"$bin/banker_sim" --detect "$examples/banker/detection_deadlock.txt"
echo
heading "lock_graph -k ofd --recover -A a+1,b+2,a+2,b+1: a real deadlock the kernel does not see, found and broken"
"$bin/lock_graph" -k ofd --recover -A a+1,b+2,a+2,b+1
echo

# On a terminal stdout is line-buffered. `make demo` may itself run without one (from a
# script, in CI), so the first run gets a pseudo-terminal of its own from script(1).
on_terminal() {
    if command -v script >/dev/null; then
        script -qec "$(printf '%q' "$1")" /dev/null </dev/null
    else
        "$1"
    fi
}
if command -v script >/dev/null || [[ -t 1 ]]; then
    where="on a terminal"
else
    where="with stdout wherever make demo writes (script(1) is missing, so no terminal of its own)"
fi

for program in proc_tree proc_chain fork_count; do
    heading "$program $where: every line once, as it is printed"
    on_terminal "$bin/$program"
    heading "$program through a pipe: stdout is block-buffered, so each process writes its lines when it ends, and a child created while its parent had lines pending writes them again"
    "$bin/$program" | cat
done

heading "fork_tree: a script of forks, exits and waits run with real processes; each tree read back from the kernel, with its zombie and its adopted orphan"
"$bin/fork_tree" -A 'a+b,a+c,b+d,b-,a<b'

heading "sched_policies: one long job listed before two short ones, under every policy: FIFO's convoy, SJF's optimum, RR's response at the cost of turnaround"
"$bin/sched_policies" -l a:0:100,b:0:10,c:0:10
heading "sched_policies -t: the same jobs under MLFQ, with I/O for b, decision by decision"
"$bin/sched_policies" -l a:0:100,b:0:10:2/3,c:0:10 -p mlfq --quanta 2,4,8 --boost 50 -t

heading "sync_sim: two threads add 1 to x three times each, as r = x, r = r + 1, x = r, one statement a step: the updates lost, and the step that lost each"
"$bin/sync_sim" --threads 2 --rounds 3 -s 4 -t
heading "sync_sim: 1000 runs of the dining philosophers, each taking the left fork first, then with the lower-numbered fork first"
"$bin/sync_sim" -P philosophers --runs 1000
"$bin/sync_sim" -P philosophers --strategy ordered --runs 1000

heading "thread_races counter: two real threads add 1 to one counter a million times each, unguarded and then guarded five ways: the updates lost, and what each way costs"
"$bin/thread_races" counter -T 2

heading "disk_sched: the textbook's queue, the head at 100 moving up, under every policy: total head movement and average seek length"
"$bin/disk_sched" -r 55,58,39,18,90,160,150,38,184 --start 100

heading "alloc_sim: the textbook's requests in 640 units, the low 40 the system's, under first, next, best and worst fit: what each refuses, examines and leaves free"
"$bin/alloc_sim" -r A=130,B=60,C=100,-B,D=200,-C,-A,E=140,F=60,G=50,-F --os 40

heading "translate_sim: 16-bit addresses, two levels of 4 bits, 16-bit frames, a TLB of two entries: three addresses walked entry by entry, and the access time"
"$bin/translate_sim" --va-bits 16 --split 4,4 --pa-bits 16 -s 3 -n 3 --tlb 2 --tlb-ns 20 --mem-ns 100 -t

heading "sched_share nice: three CPU-bound children on one CPU at nice 0, 0 and 5 for a second: the shares the kernel's weights give, and the shares measured"
"$bin/sched_share" nice --seconds 1

heading "pipe_relay: three children send one 60-byte record each through one pipe; each write is atomic, so the records arrive whole"
"$bin/pipe_relay"
heading "pipe_fanin: fifty children write one line each into one pipe; the parent copies until end of file, which comes once every write end is closed"
"$bin/pipe_fanin"

heading "stride_timer: zero a 20010 x 20010 matrix row by row, then column by column (takes some seconds and 1.6 GB of memory); processor time of each sweep in microseconds"
"$bin/stride_timer"
heading "mem_hierarchy latency: nanoseconds per dependent load, in random order, from 4K to 64M (some seconds)"
"$bin/mem_hierarchy" latency --max 64M
heading "page_faults: the kernel's own paging, counted: first and second touch, huge pages, copy on write after fork, pages given back, a file read before and after it is cached"
"$bin/page_faults" --dir "${TMPDIR:-/tmp}"
heading "pipe_limits: what a pipe holds, which writes stay whole (within PIPE_BUF always; above it, torn), and how each end learns that the other is gone"
"$bin/pipe_limits"
