#!/usr/bin/env bash
# A soak of the tools that fork: random scripts of fork_tree and lock_graph, and runs of
# pipe_limits and page_faults, one after another for SOAK_SECONDS (default 600), as an
# unprivileged user under a limit of processes, about half of them ended by a random
# signal at a random moment. It fails on any process left behind, any file left in the
# folder the runs use, and any status outside those the tools document.
#   soak.sh [BUILD]     (BUILD: the build folder, default build)
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build}/bin" && pwd)
seconds=${SOAK_SECONDS:-600}
process_limit=${SOAK_PROCESSES:-150}
user=${SOAK_USER:-nobody}

# Root is never held to a limit of processes: the runs are made as another user.
as_user=()
if [[ $(id -u) -eq 0 ]]; then
    as_user=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups --)
    uid=$(id -u "$user")
else
    uid=$(id -u)
fi
folder=$(mktemp -d)
chmod 777 "$folder"
trap 'rm -rf "$folder"' EXIT

signals=(INT TERM HUP QUIT USR1 ALRM KILL PIPE)
declare -A seen
runs=0 failures=0

fail() {
    failures=$((failures + 1))
    echo "FAILED: $*" >&2
}

# What one run may end with: 0, 1 for a call that failed (a fork refused by the limit),
# or, when a signal was sent, the shell's 128 + its number.
allowed() {
    local status=$1 signal=$2 err=$3
    [[ $status -eq 0 ]] && return 0
    [[ $status -eq 1 && $err == *"Resource temporarily unavailable"* ]] && return 0
    [[ -n $signal && $status -eq $((128 + $(kill -l "$signal"))) ]] && return 0
    # A signal that came as the run was ending: it may have been cleaned up and ended by it
    # (above), or finished first (0).
    return 1
}

left_behind() {
    local waited=0
    # A process killed with SIGKILL leaves its children to end on their own: a moment.
    while pgrep -u "$uid" >/dev/null && ((waited < 50)); do
        sleep 0.1
        waited=$((waited + 1))
    done
    pgrep -u "$uid" -a
}

end=$((SECONDS + seconds))
while ((SECONDS < end)); do
    seed=$((RANDOM * 32768 + RANDOM))
    case $((RANDOM % 4)) in
    0) command=("$bin/fork_tree" -s "$seed" -n $((1 + RANDOM % 300)) -f 0.$((RANDOM % 10))) ;;
    1)
        kinds=(posix ofd flock)
        command=("$bin/lock_graph" -s "$seed" -p $((1 + RANDOM % 12)) -r $((1 + RANDOM % 6))
            -n $((1 + RANDOM % 60)) -k "${kinds[RANDOM % 3]}" --dir "$folder")
        ((RANDOM % 2)) && command+=(--recover)
        ;;
    2) command=("$bin/pipe_limits" --records 50) ;;
    3) command=("$bin/page_faults" --size 8M --dir "$folder") ;;
    esac
    signal=""
    ((RANDOM % 2)) && signal=${signals[RANDOM % ${#signals[@]}]}
    (
        ulimit -u "$process_limit"
        cd "$folder" && TMPDIR=$folder exec "${as_user[@]}" "${command[@]}" >/dev/null 2>"$folder.err"
    ) &
    pid=$!
    if [[ -n $signal ]]; then
        sleep "0.$((RANDOM % 300))"
        kill -s "$signal" "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null
    status=$?
    err=$(cat "$folder.err" 2>/dev/null)
    runs=$((runs + 1))
    name=$(basename "${command[0]}")
    seen["$name $status"]=$((${seen["$name $status"]:-0} + 1))
    allowed "$status" "$signal" "$err" ||
        fail "${command[*]} (signal ${signal:-none}): status $status: $err"
    left=$(left_behind)
    [[ -z $left ]] || fail "${command[*]}: left running: $left"
    [[ -z $(ls -A "$folder") ]] || fail "${command[*]}: left in the folder: $(ls -A "$folder")"
    rm -f "$folder"/* 2>/dev/null
done
rm -f "$folder.err"

echo "runs by program and status:"
for key in "${!seen[@]}"; do echo "  $key: ${seen[$key]}"; done | sort
echo "soak: $runs runs in $seconds s"
echo "$((runs - failures)) passed, $failures failed"
((failures == 0))
