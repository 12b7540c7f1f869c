#!/usr/bin/env bash
# Worksheets of each student's own: for every ID of the roster (one a line; blank lines and
# lines starting with # passed over), a folder OUT/ID with a worksheet of each subject, its
# numbers drawn from the ID and the class's secret (OS_EXPERIMENTS_CLASS), and its key
# beside it (SUBJECT.key.txt); the banker's state, its requests and a file for the answers.
# OUT/marks.sh then marks a folder of returned worksheets into one CSV.
#   tools/worksheets.sh BIN ROSTER OUT      e.g. tools/worksheets.sh build/bin roster.txt build/worksheets
set -euo pipefail
export LC_ALL=C.UTF-8

if (($# != 3)); then
    echo "usage: tools/worksheets.sh BIN ROSTER OUT (OS_EXPERIMENTS_CLASS set)" >&2
    exit 2
fi
bin=$(cd "$1" && pwd)
roster=$2
out=$3
if [[ -z ${OS_EXPERIMENTS_CLASS:-} ]]; then
    echo "worksheets.sh: set OS_EXPERIMENTS_CLASS to the class's secret (kept off the command line)" >&2
    exit 2
fi
if [[ ! -r $roster ]]; then
    echo "worksheets.sh: cannot read the roster $roster" >&2
    exit 2
fi

# A subject a line: its name, the program, the options of its worksheet, and what gives the
# key (the options with -t, or the run itself where -t means something else).
subjects='paging page_policies -n 12 -m 6 -p lru -f 3|-t
scheduling sched_policies -j 4 -m 6 --arrivals 6 -p rr -Q 2|-t
processes fork_tree -n 6 -L|
deadlock lock_graph -n 8 -k ofd|
synchronisation sync_sim -P buffer --items 2|-t
allocation alloc_sim -n 8 -p first|-t
disks disk_sched -n 8 -p sstf|-t
translation translate_sim -n 4|-t'

# The IDs, each checked before anything is written: a folder's name, so no slash, no
# leading dot, no control character; and no ID twice.
ids=()
line_number=0
while IFS= read -r line || [[ -n $line ]]; do
    line_number=$((line_number + 1))
    line=${line%$'\r'}
    id=$(printf '%s' "$line" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//')
    [[ -z $id || $id == \#* ]] && continue
    if [[ $id == */* || $id == .* || $id =~ [[:cntrl:]] ]]; then
        echo "worksheets.sh: $roster, line $line_number: '$id' cannot name a folder (no /, no leading dot)" >&2
        exit 2
    fi
    for seen in "${ids[@]+"${ids[@]}"}"; do
        if [[ $seen == "$id" ]]; then
            echo "worksheets.sh: $roster, line $line_number: '$id' is there twice" >&2
            exit 2
        fi
    done
    ids+=("$id")
done <"$roster"
if ((${#ids[@]} == 0)); then
    echo "worksheets.sh: $roster names no student" >&2
    exit 2
fi

mkdir -p "$out"
for id in "${ids[@]}"; do
    folder=$out/$id
    mkdir -p "$folder"
    while IFS='|' read -r sheet key; do
        read -r subject program options <<<"$sheet"
        # shellcheck disable=SC2086 # the options are words
        "$bin/$program" $options --student "$id" -q >"$folder/$subject.txt"
        # shellcheck disable=SC2086
        "$bin/$program" $options --student "$id" $key >"$folder/$subject.key.txt"
    done <<<"$subjects"
    # The banker: a safe state and four requests that meet its four answers.
    "$bin/gen_state" --student "$id" --requests 4 --answers "$folder/banker-requests.txt" \
        --no-command >"$folder/banker-state.txt"
    printf '%s\n' "# Your answers to banker-state.txt and banker-requests.txt, a line each:" \
        "# safe or unsafe; for a safe state a safe sequence (P2 P1 ...); then for each" \
        "# request in order granted, waits, unsafe or beyond." >"$folder/banker-answers.txt"
    "$bin/banker_sim" "$folder/banker-state.txt" <"$folder/banker-requests.txt" \
        >"$folder/banker.key.txt"
done

# The marking: the kit's own programs, where they are now.
cat >"$out/marks.sh" <<EOF
#!/usr/bin/env bash
# Marks the worksheets returned in RETURNED/ID/ (as handed out, filled in; the banker's
# answers in banker-answers.txt) against each student's own problem, with the class's secret
# in OS_EXPERIMENTS_CLASS: one CSV on standard output, student,subject,right,of; a worksheet
# that cannot be marked has its row with right and of empty, and why on standard error.
#   $out/marks.sh RETURNED > marks.csv
set -uo pipefail
EOF
printf 'bin=%q\nhanded_out=%q\n' "$bin" "$(cd "$out" && pwd)" >>"$out/marks.sh"
cat >>"$out/marks.sh" <<'EOF'
if (($# != 1)) || [[ ! -d $1 ]]; then
    echo "usage: marks.sh RETURNED (a folder of ID/ folders)" >&2
    exit 2
fi
cell() { # a CSV cell, quoted where it needs it
    if [[ $1 == *[,\"]* ]]; then
        local quoted=${1//\"/\"\"}
        printf '"%s"' "$quoted"
    else
        printf '%s' "$1"
    fi
}
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
echo "student,subject,right,of"
for folder in "$1"/*/; do
    id=$(basename "$folder")
    for file in "$folder"*.txt; do
        [[ -e $file ]] || continue
        subject=$(basename "$file" .txt)
        case $subject in
        *.key | banker-state | banker-requests) continue ;;
        banker-answers)
            subject=banker
            marks=$("$bin/banker_sim" --check "$file" --csv "$handed_out/$id/banker-state.txt" \
                <"$handed_out/$id/banker-requests.txt" 2>"$errors")
            status=$? ;;
        *)
            program=$(sed -n '1s/^# \([a-z_]*\) .*/\1/p' "$file")
            if [[ -z $program || ! -x $bin/$program ]]; then
                echo "marks.sh: $id/$subject.txt: its first line names no program of the kit" >&2
                printf '%s,%s,,\n' "$(cell "$id")" "$(cell "$subject")"
                continue
            fi
            marks=$("$bin/$program" --check "$file" --csv 2>"$errors")
            status=$? ;;
        esac
        if ((status > 1)); then
            while IFS= read -r why; do echo "marks.sh: $id/$subject: $why" >&2; done <"$errors"
            printf '%s,%s,,\n' "$(cell "$id")" "$(cell "$subject")"
            continue
        fi
        of=$(($(printf '%s\n' "$marks" | wc -l) - 1))
        right=$(printf '%s\n' "$marks" | grep -c ',yes$' || true)
        printf '%s,%s,%s,%s\n' "$(cell "$id")" "$(cell "$subject")" "$right" "$of"
    done
done
EOF
chmod +x "$out/marks.sh"
echo "worksheets.sh: ${#ids[@]} students' worksheets and keys in $out; mark with $out/marks.sh RETURNED" >&2
