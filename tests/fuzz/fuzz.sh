#!/usr/bin/env bash
# Coverage-guided fuzzing of every reader of outside input (tests/fuzz/targets), built
# with AddressSanitizer and UndefinedBehaviorSanitizer.
#   fuzz.sh run    fuzz each target for FUZZ_SECONDS (default 60), all at once, one line
#                  of figures per target; any crash or hang fails, naming its input
#   fuzz.sh keep   minimise what the last run found, and its most distinct inputs, into
#                  tests/fixtures/fuzz/TARGET/, which ctest replays in every build
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
work=$build/runs
seconds=${FUZZ_SECONDS:-60}
# A hang is what a user would call one: seconds without an end on a small input. The
# slow but correct paths (a million frames) are not reachable from the input alone.
hang_ms=${FUZZ_HANG_MS:-5000}
kept_per_target=${FUZZ_KEEP:-30}

export AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export AFL_NO_AFFINITY=1 AFL_SKIP_BIN_CHECK=0
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1

install_fuzzer() {
    command -v afl-fuzz >/dev/null && command -v afl-clang-fast++ >/dev/null && return
    echo "installing afl++ (Debian's package, with its clang)"
    local sudo=""
    [[ $(id -u) -eq 0 ]] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq afl++ >/dev/null
}

build_targets() {
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=afl-clang-fast++ \
        -DSANITIZE=ON -DFUZZ_DRIVERS=ON -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF >/dev/null
    cmake --build "$build" -j "$(nproc)" \
        --target page_policies lru_list_sim banker_sim fork_tree_script >/dev/null
}

# Each target as "name input program arguments..."; FUZZ_TARGETS, if set, names the ones
# to take (blank-separated).
targets() {
    grep -v '^#' "$here/targets" | sed "s|EXAMPLES|$root/examples|g" | while read -r name rest; do
        [[ -n $name ]] || continue
        [[ -z ${FUZZ_TARGETS:-} || " $FUZZ_TARGETS " == *" $name "* ]] && echo "$name $rest"
    done
}

# The command afl-fuzz runs for a target, with @@ where the input's path goes.
command_for() {
    local input=$1 program=$2
    shift 2
    local bin=$build/bin/$program args=()
    for word in "$@"; do
        [[ $word == FILE ]] && word=@@
        args+=("$word")
    done
    case $input in
    script) echo "$build/bin/fork_tree_script @@ ${args[*]}" ;;
    *) echo "$bin ${args[*]}" ;;
    esac
}

seed_corpus() {
    local name=$1 input=$2 seeds=$3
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
    banker_state) cp "$root/examples/banker/"{four_kinds,textbook,unsafe}.txt "$seeds/" ;;
    esac
    cp "$root/tests/fixtures/fuzz/$name"/* "$seeds/" 2>/dev/null || true
}

fuzz_one() {
    local name=$1 input=$2
    shift 2
    local out=$work/$name seeds=$work/$name.seeds dir=$work/$name.cwd
    rm -rf "$out" "$seeds" "$dir"
    mkdir -p "$dir"
    seed_corpus "$name" "$input" "$seeds"
    local file_option=()
    [[ $input == 4_big.in ]] && file_option=(-f "$dir/4_big.in")
    # shellcheck disable=SC2046
    (cd "$dir" && afl-fuzz -i "$seeds" -o "$out" -m none -t "$hang_ms" -V "$seconds" \
        "${file_option[@]}" -- $(command_for "$input" "$@") >"$work/$name.log" 2>&1) || {
        echo "$name: afl-fuzz failed; see $work/$name.log" >&2
        tail -5 "$work/$name.log" >&2
        return 1
    }
}

stat_of() {
    sed -n "s/^$2 *: *//p" "$1/default/fuzzer_stats" | head -1
}

run() {
    install_fuzzer
    build_targets
    mkdir -p "$work"
    local pids=() names=()
    while read -r name input rest; do
        [[ -n $name ]] || continue
        # shellcheck disable=SC2086
        fuzz_one "$name" "$input" $rest &
        pids+=($!)
        names+=("$name")
    done < <(targets)
    local failed=0
    for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
    printf '%-24s %12s %10s %7s %8s %6s\n' target executions "execs/s" paths crashes hangs
    for name in "${names[@]}"; do
        local out=$work/$name
        [[ -f $out/default/fuzzer_stats ]] || { failed=1; continue; }
        printf '%-24s %12s %10s %7s %8s %6s\n' "$name" "$(stat_of "$out" execs_done)" \
            "$(stat_of "$out" execs_per_sec)" "$(stat_of "$out" corpus_count)" \
            "$(stat_of "$out" saved_crashes)" "$(stat_of "$out" saved_hangs)"
        for found in "$out"/default/crashes/id:* "$out"/default/hangs/id:*; do
            [[ -e $found ]] || continue
            echo "  found: $found" >&2
            failed=1
        done
    done
    return $failed
}

# Minimised inputs into tests/fixtures/fuzz/TARGET/: everything that crashed or hung, and
# the inputs that reach the most edges, at most FUZZ_KEEP of them.
keep() {
    while read -r name input rest; do
        [[ -n $name ]] || continue
        local out=$work/$name fixtures=$root/tests/fixtures/fuzz/$name dir=$work/$name.cwd
        [[ -d $out/default/queue ]] || continue
        mkdir -p "$fixtures"
        # shellcheck disable=SC2086
        local command=($(command_for "$input" $rest)) file_option=()
        [[ $input == 4_big.in ]] && file_option=(-f "$dir/4_big.in")
        for found in "$out"/default/crashes/id:* "$out"/default/hangs/id:*; do
            [[ -e $found ]] || continue
            local kind=crash
            [[ $found == */hangs/* ]] && kind=hang
            (cd "$dir" && afl-tmin -m none -t "$hang_ms" -i "$found" \
                -o "$fixtures/$kind-$(basename "$found" | cut -c4-9)" "${file_option[@]}" \
                -- "${command[@]}" >/dev/null 2>&1) || cp "$found" "$fixtures/$kind-found"
        done
        local least=$work/$name.cmin
        rm -rf "$least"
        (cd "$dir" && afl-cmin -m none -t "$hang_ms" -i "$out/default/queue" -o "$least" \
            "${file_option[@]}" -- "${command[@]}" >/dev/null 2>&1)
        # The inputs of afl-cmin's set with the most edges; each minimised for those edges.
        local ranked=()
        for file in "$least"/*; do
            local edges
            [[ $input == 4_big.in ]] && cp "$file" "$dir/4_big.in"
            edges=$(cd "$dir" && afl-showmap -q -m none -t "$hang_ms" -o /dev/stdout \
                -- "${command[@]/@@/$file}" <"$file" 2>/dev/null | wc -l)
            ranked+=("$edges $file")
        done
        local k=0
        while read -r _ file; do
            k=$((k + 1))
            (cd "$dir" && afl-tmin -m none -t "$hang_ms" -i "$file" \
                -o "$fixtures/distinct-$(printf %02d $k)" "${file_option[@]}" \
                -- "${command[@]}" >/dev/null 2>&1) || cp "$file" "$fixtures/distinct-$(printf %02d $k)"
        done < <(printf '%s\n' "${ranked[@]}" | sort -rn | head -n "$kept_per_target")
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
