#!/usr/bin/env bash
# The simulators of allocation and disk scheduling on 100000 random requests, one policy
# at a time, CSV out to a file, beside cat writing the same bytes: the medians of
# interleaved runs (simulator, cat, simulator, cat ...) and the median of the pairs'
# ratios, into simulators.csv.
# Usage: bench/simulators.sh [--tiny] BUILD_DIR OUT_DIR
set -euo pipefail

tiny=0
if [[ ${1:-} == --tiny ]]; then
    tiny=1
    shift
fi
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
requests=100000 runs=9
((tiny)) && requests=1000 runs=1

wall_us() {
    local start end
    start=$(date +%s%N)
    "$@" >"$work/out.csv"
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Allocation in 2^20 units with requests of 1 to 1000, so that thousands of free partitions
# are searched; disk scheduling over a million cylinders.
echo "program,policy,requests,output_bytes,program_ms,cat_ms,ratio" >"$out/simulators.csv"
runs_of() {
    local program=$1 policy=$2 p c ps=() cs=() ratios=()
    shift 2
    "$build/bin/$program" -p "$policy" "$@" >"$work/out.csv" # a warm-up, and the bytes for cat
    cp "$work/out.csv" "$work/bytes.csv"
    for ((i = 0; i < runs; i++)); do
        p=$(wall_us "$build/bin/$program" -p "$policy" "$@")
        c=$(wall_us cat "$work/bytes.csv")
        ps+=("$p") cs+=("$c")
        ratios+=("$(awk -v a="$p" -v b="$c" 'BEGIN { print a / b }')")
    done
    echo "$program,$policy,$requests,$(wc -c <"$work/bytes.csv"),$(
        printf '%s\n' "${ps[@]}" | median | awk '{ printf "%.1f", $1 / 1000 }'),$(
        printf '%s\n' "${cs[@]}" | median | awk '{ printf "%.1f", $1 / 1000 }'),$(
        printf '%s\n' "${ratios[@]}" | median | awk '{ printf "%.1f", $1 }')" |
        tee -a "$out/simulators.csv"
}
for policy in first next best worst buddy; do
    runs_of alloc_sim "$policy" -n "$requests" -m 1048576 --max 1000 -s 1 --csv
done
for policy in fcfs sstf scan c-scan look c-look; do
    runs_of disk_sched "$policy" -n "$requests" -c 1000000 -s 1 --csv
done
