#!/usr/bin/env bash
# Coverage-guided fuzzing of every reader of outside input (tests/fuzz/targets), in process
# (libFuzzer, tests/fuzz/harness/), with AddressSanitizer and UndefinedBehaviorSanitizer.
#   fuzz.sh run    fuzz each target for FUZZ_SECONDS (default 60), all at once, one line
#                  of figures per target; any crash or hang fails, naming its input
#   fuzz.sh keep   what the last run found, and its most distinct inputs, into
#                  tests/fixtures/fuzz/TARGET/, which ctest replays in every build
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
work=$build/runs
seconds=${FUZZ_SECONDS:-60}
# A hang is what a user would call one: seconds without an end on a small input.
hang_seconds=${FUZZ_HANG_SECONDS:-5}
kept_per_target=${FUZZ_KEEP:-30}

# The formats of the programs are checked when they are built (gnu::format): the
# sanitizer need not check every printf again, which would take most of the time.
export ASAN_OPTIONS=abort_on_error=1:symbolize=1:detect_leaks=0:check_printf=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1

install_fuzzer() {
    local missing=()
    command -v clang++ >/dev/null || missing+=(clang)
    ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
        missing+=(libclang-rt-14-dev)
    ((${#missing[@]})) || return 0
    echo "installing ${missing[*]} (Debian's clang and its libFuzzer)"
    local sudo=""
    [[ $(id -u) -eq 0 ]] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

build_targets() {
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DFUZZ_HARNESSES=ON -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF >/dev/null
    local names=()
    while read -r name _; do names+=("fuzz_$name"); done < <(targets)
    cmake --build "$build" -j "$(nproc)" --target "${names[@]}" >/dev/null
}

# The targets as "name input program arguments..."; FUZZ_TARGETS, if set, names the ones to
# take (blank-separated).
targets() {
    grep -v '^#' "$here/targets" | while read -r name rest; do
        [[ -n $name ]] || continue
        [[ -z ${FUZZ_TARGETS:-} || " $FUZZ_TARGETS " == *" $name "* ]] && echo "$name $rest"
    done
}

seed_corpus() {
    local name=$1 seeds=$2
    mkdir -p "$seeds"
    cp "$here/seeds/$name"/* "$seeds/" 2>/dev/null || true
    case $name in
    paging_reader | lru_list_sim)
        cp "$root/examples/worked/4_big.in" "$seeds/worked"
        cp "$root/examples/belady/4_big.in" "$seeds/belady"
        head -c 3000 "$root/examples/big/4_big.in" >"$seeds/big_start"
        printf '\n0\n' >>"$seeds/big_start"
        ;;
    banker_answers | banker_answers_on_file) cp "$root/examples/banker/session.txt" "$seeds/session" ;;
    banker_state | banker_detect_state)
        cp "$root/examples/banker/"{four_kinds,textbook,unsafe,detection}.txt "$seeds/" ;;
    plain_reader) cp "$root/examples/belady/pages.txt" "$seeds/belady" ;;
    esac
    cp "$root/tests/fixtures/fuzz/$name"/* "$seeds/" 2>/dev/null || true
}

fuzz_one() {
    local name=$1 corpus=$work/$name seeds=$work/$name.seeds found=$work/$name.found
    rm -rf "$corpus" "$seeds" "$found"
    mkdir -p "$corpus" "$found"
    seed_corpus "$name" "$seeds"
    # A script or a list of options of 1 KiB already holds some 200 actions (the limit of
    # 100 processes is within reach); longer ones only slow each execution down.
    local length=()
    case $name in *_script | *_options) length=(-max_len=1024) ;; esac
    "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout="$hang_seconds" \
        "${length[@]}" -rss_limit_mb=4096 -close_fd_mask=2 -print_final_stats=1 \
        -artifact_prefix="$found/" "$corpus" "$seeds" >"$work/$name.log" 2>&1 || true
}

stat_of() {
    sed -n "s/^stat::$2: *//p" "$1" | tail -1
}

run() {
    install_fuzzer
    build_targets
    mkdir -p "$work"
    local pids=() names=()
    while read -r name _; do
        fuzz_one "$name" &
        pids+=($!)
        names+=("$name")
    done < <(targets)
    for pid in "${pids[@]}"; do wait "$pid"; done
    local failed=0
    printf '%-24s %12s %10s %7s %7s %8s\n' target executions "execs/s" edges inputs found
    for name in "${names[@]}"; do
        local log=$work/$name.log
        local edges
        edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
        printf '%-24s %12s %10s %7s %7s %8s\n' "$name" "$(stat_of "$log" number_of_executed_units)" \
            "$(stat_of "$log" average_exec_per_sec)" "${edges:-?}" \
            "$(ls "$work/$name" | wc -l)" "$(ls "$work/$name.found" | wc -l)"
        [[ -n $(stat_of "$log" number_of_executed_units) ]] || {
            echo "  $name did not run to its end: see $log" >&2
            failed=1
        }
        for input in "$work/$name.found"/*; do
            [[ -e $input ]] || continue
            echo "  found: $input" >&2
            failed=1
        done
    done
    return $failed
}

# Into tests/fixtures/fuzz/TARGET/: everything found, minimised, and the corpus merged to
# the smallest set that reaches every feature, at most FUZZ_KEEP of its inputs.
keep() {
    while read -r name _; do
        local corpus=$work/$name fixtures=$root/tests/fixtures/fuzz/$name least=$work/$name.merged
        [[ -d $corpus ]] || continue
        mkdir -p "$fixtures"
        local k=0
        for input in "$work/$name.found"/*; do
            [[ -e $input ]] || continue
            k=$((k + 1))
            local kind=crash
            [[ $(basename "$input") == timeout-* ]] && kind=hang
            "$build/fuzz/fuzz_$name" -minimize_crash=1 -runs=20000 -close_fd_mask=2 \
                -exact_artifact_path="$fixtures/$kind-$k" "$input" >/dev/null 2>&1 ||
                cp "$input" "$fixtures/$kind-$k"
            [[ -e $fixtures/$kind-$k ]] || cp "$input" "$fixtures/$kind-$k"
        done
        rm -rf "$least"
        mkdir -p "$least"
        # The tool's own words reach the user when it fails, not only a status.
        "$build/fuzz/fuzz_$name" -merge=1 -close_fd_mask=2 "$least" "$corpus" \
            >"$work/$name.merge.log" 2>&1 || {
            echo "$name: the merge failed:" >&2
            tail -5 "$work/$name.merge.log" >&2
            return 1
        }
        rm -f "$fixtures"/distinct-*
        k=0
        # The smallest inputs of the merged set first: each reaches features of its own.
        while read -r _ file; do
            k=$((k + 1))
            cp "$file" "$fixtures/distinct-$(printf %02d $k)"
        done < <(for f in "$least"/*; do echo "$(stat -c %s "$f") $f"; done | sort -n |
            head -n "$kept_per_target")
        echo "$name: $(ls "$fixtures" | wc -l) inputs in tests/fixtures/fuzz/$name"
    done < <(targets)
}

case ${1:-run} in
run) run ;;
keep) keep ;;
*)
    echo "usage: fuzz.sh [run|keep]" >&2
    exit 2
    ;;
esac
