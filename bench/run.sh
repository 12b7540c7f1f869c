#!/usr/bin/env bash
# Benchmarks of the two paging simulators, written as CSV files and a plot:
#   engines.csv       each engine alone (Google Benchmark): time per reference by block
#                     count, on a cycle (every reference a replacement) and a locality trace
#   programs.csv      whole runs with stdout to a file, beside cat writing the same bytes:
#                     medians of interleaved runs and the median ratio of the pairs
#   instructions.csv  instructions per reference of lru_list_sim (callgrind)
#   policies.csv      page_policies on examples/big: the full sweep and one frame count
#   simulators.csv    alloc_sim and disk_sched on 100000 requests, each policy beside cat
#                     (bench/simulators.sh)
#   engines.svg       the engine figures, drawn by gnuplot
# Usage: bench/run.sh [--tiny] BUILD_DIR OUT_DIR
# --tiny runs everything once on small inputs, only to show that it all still works.
set -euo pipefail

tiny=0
if [[ ${1:-} == --tiny ]]; then
    tiny=1
    shift
fi
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
gen=$build/bin/gen_refs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ((tiny)); then
    blocks=(1 16)
    refs=2000
    min_time=0.001
    runs=1
    program_blocks=(16)
    scale_blocks=(16 256)
else
    blocks=(1 4 16 64 256 1024 4096 16384 65536)
    refs=114513
    min_time=0.2
    runs=15
    program_blocks=(16 256 4096)
    scale_blocks=(16 65536)
fi

# A working set as large as the blocks, drifting, with 90% of references inside it.
locality_trace() {
    local b=$1
    "$gen" --blocks "$b" --refs "$refs" --pages $((b * 16 + 64)) --window "$b" --drift 50 \
        --locality 0.9 --seed 1
}

echo "engine,trace,blocks,ns_per_reference" >"$out/engines.csv"
for b in "${blocks[@]}"; do
    "$gen" --cycle --blocks "$b" --refs "$refs" --pages $((b + 1)) >"$work/cycle.in"
    locality_trace "$b" >"$work/locality.in"
    for engine in lru_list_sim lru_stamp_sim; do
        for trace in cycle locality; do
            ns=$("$build/bench/${engine}_bench" "$work/$trace.in" --benchmark_format=csv \
                --benchmark_min_time="$min_time" 2>/dev/null |
                awk -F, '$1 == "\"reference\"" { print $3 }')
            echo "$engine,$trace,$b,$ns" | tee -a "$out/engines.csv"
        done
    done
done

# Wall time in microseconds of one run of a command in folder $1, stdout to the file $2.
wall_us() {
    local dir=$1 target=$2 start end
    shift 2
    start=$(date +%s%N)
    (cd "$dir" && "$@" >"$target")
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# A simulator on the input in folder $1 and cat writing the same bytes, both into a file,
# in turns (simulator, cat, simulator, cat, ...) so that a drift of the machine's speed
# reaches both alike: prints the median of each in milliseconds and the median of the
# ratios of the pairs.
interleaved() {
    local dir=$1 program=$2 p c ratios=() ps=() cs=()
    (cd "$dir" && "$program" >"$work/out.txt") # a warm-up, and the bytes for cat
    for ((i = 0; i < runs; i++)); do
        p=$(wall_us "$dir" "$work/out.txt" "$program")
        c=$(wall_us "$work" "$work/copy.txt" cat "$work/out.txt")
        ps+=("$p") cs+=("$c")
        ratios+=("$(awk -v a="$p" -v b="$c" 'BEGIN { print a / b }')")
    done
    printf '%s %s %s\n' \
        "$(printf '%s\n' "${ps[@]}" | median | awk '{ printf "%.3f", $1 / 1000 }')" \
        "$(printf '%s\n' "${cs[@]}" | median | awk '{ printf "%.3f", $1 / 1000 }')" \
        "$(printf '%s\n' "${ratios[@]}" | median | awk '{ printf "%.2f", $1 }')"
}

echo "program,input,output_bytes,program_ms,cat_ms,ratio" >"$out/programs.csv"
mkdir -p "$work/big" "$work/cycle"
if ((tiny)); then
    locality_trace 16 >"$work/big/4_big.in"
else
    cp "$here/../examples/big/4_big.in" "$work/big/4_big.in"
fi
# Three references in four a fault: a working set of 200 pages among 5000, 64 blocks.
mkdir -p "$work/heavy"
"$gen" --refs "$refs" --pages 5000 --window 200 >"$work/heavy/4_big.in"
inputs=(big heavy)
for b in "${program_blocks[@]}"; do
    mkdir -p "$work/cycle-$b"
    "$gen" --cycle --blocks "$b" --refs "$refs" --pages $((b + 1)) >"$work/cycle-$b/4_big.in"
    inputs+=("cycle-$b")
done
# One trace of mostly distinct pages, replayed with few and with many blocks: the recency
# list does the same work per reference at both sizes (the timestamp map is left out: with
# many blocks its scans take minutes).
for b in "${scale_blocks[@]}"; do
    mkdir -p "$work/scale-$b"
    "$gen" --blocks "$b" --refs "$refs" --pages 1000000 --window 50000 --drift 1 \
        --locality 0.3 --seed 7 >"$work/scale-$b/4_big.in"
    inputs+=("scale-$b")
done
for input in "${inputs[@]}"; do
    programs=(lru_list_sim lru_stamp_sim)
    [[ $input == scale-* ]] && programs=(lru_list_sim)
    for program in "${programs[@]}"; do
        read -r program_ms cat_ms ratio < <(interleaved "$work/$input" "$build/bin/$program")
        bytes=$(wc -c <"$work/out.txt")
        echo "$program,$input,$bytes,$program_ms,$cat_ms,$ratio" | tee -a "$out/programs.csv"
    done
done

# page_policies on examples/big: the whole sweep of every policy over 1 to 1024 frames,
# and one run at the file's 64 frames, on every core and on two; medians of the runs.
echo "run,cores,median_ms" >"$out/policies.csv"
policy_runs=("full sweep|-f 1-1024 -p all" "64 frames|")
((tiny)) && policy_runs=("full sweep|-f 1-16 -p all" "64 frames|")
for cores in all 2; do
    pin=()
    [[ $cores == 2 ]] && pin=(taskset -c 0,1)
    for entry in "${policy_runs[@]}"; do
        name=${entry%%|*}
        read -r -a options <<<"${entry#*|}"
        times=()
        for ((i = 0; i < runs; i++)); do
            times+=("$(wall_us "$work/big" /dev/null "${pin[@]}" "$build/bin/page_policies" \
                "${options[@]}" --csv)")
        done
        ms=$(printf '%s\n' "${times[@]}" | median | awk '{ printf "%.1f", $1 / 1000 }')
        echo "$name,$cores,$ms" | tee -a "$out/policies.csv"
    done
done

# Instructions per reference, counted by callgrind: the same for every run of one binary
# on one input, whatever else the machine is doing.
instructions() {
    local dir=$1
    (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file=/dev/null \
        "$build/bin/lru_list_sim" 2>&1 >/dev/null | awk '/Collected :/ { print $4 }')
}
if command -v valgrind >/dev/null; then
    echo "input,blocks,references,instructions,per_reference" >"$out/instructions.csv"
    count() {
        local name=$1 dir=$2 ir n
        ir=$(instructions "$dir")
        n=$(awk 'NR == 1 { next } { for (i = 1; i <= NF; i++) if ($i != 0) n++ } END { print n }' \
            "$dir/4_big.in")
        echo "$name,$(head -1 "$dir/4_big.in"),$n,$ir,$(awk -v a="$ir" -v b="$n" \
            'BEGIN { printf "%.1f", a / b }')" | tee -a "$out/instructions.csv"
    }
    count big "$work/big"
    count heavy "$work/heavy"
    for b in "${scale_blocks[@]}"; do count scale "$work/scale-$b"; done
else
    echo "valgrind is missing (Debian package valgrind): no instruction counts" >&2
    ((tiny)) || exit 1
fi

if ((tiny)); then
    "$here/simulators.sh" --tiny "$build" "$out"
else
    "$here/simulators.sh" "$build" "$out"
fi

if command -v gnuplot >/dev/null; then
    gnuplot -e "data='$out/engines.csv'; output='$out/engines.svg'" "$here/engines.gp"
    echo "plot: $out/engines.svg"
else
    echo "gnuplot is missing (Debian package gnuplot-nox): no plot drawn" >&2
    ((tiny)) || exit 1
fi
