#!/usr/bin/env bash
# Writes the handouts from their text in handouts/: for each SUBJECT.md there, the student
# sheet SUBJECT.md and the teacher's key SUBJECT-key.md, into OUT in English and into
# OUT/zh_CN in Chinese, with handouts/index.md as each folder's README.md. The lines that
# the text marks run the programs in BIN, in the handout's language, and every block of
# output and every value of a key comes from them as they run now; handouts/README.md
# says how a text is written.
#   tools/handouts.sh BIN OUT      e.g. tools/handouts.sh build/bin build/handouts
set -euo pipefail
export LC_ALL=C.UTF-8 # sort and awk alike on every machine
unset LANGUAGE LC_MESSAGES LANG # the programs' language is chosen below

if (($# != 2)); then
    echo "usage: tools/handouts.sh BIN OUT" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
texts=$root/handouts
bin=$(cd "$1" && pwd)

# Every program that a text runs (a word of its commands that names one of the kit's
# programs, each of which has its page) is there before anything runs.
mapfile -t words < <(sed -n 's/^%%\(run\|print\|let [a-z_0-9]*\|do\) //p' "$texts"/*.md |
    grep -o '[a-z_]*' | sort -u)
speaker=
for program in "${words[@]}"; do
    [[ -e $root/man/$program.1 ]] || continue
    if [[ ! -x $bin/$program ]]; then
        echo "handouts.sh: no $program in $bin (make programs first)" >&2
        exit 1
    fi
    speaker=$program
done
# The Chinese handouts need the programs' Chinese: a program that cannot find its catalog
# says so, and speaks English.
if [[ -n $speaker ]]; then
    said=$(OS_EXPERIMENTS_LANG=zh "$bin/$speaker" --help 2>&1 >/dev/null) ||
        said="$speaker --help failed"
    if [[ -n $said ]]; then
        echo "handouts.sh: the programs in $bin cannot speak Chinese: $said" >&2
        exit 1
    fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" "$work/out"
ln -s "$root/examples" "$work/run/examples" # the paths as a student types them

# The place in a text being read, for a message.
place=
fail() {
    echo "handouts.sh: $place: $1" >&2
    exit 1
}

# A text's values by name, as {{name}} writes them.
declare -A values
expand() {
    local text=$1 name
    while [[ $text =~ \{\{([^{}]*)\}\} ]]; do
        name=${BASH_REMATCH[1]}
        [[ -v values[$name] ]] || fail "no value named {{$name}} (a %%let line sets one)"
        text=${text//"{{$name}}"/"${values[$name]}"}
    done
    printf '%s' "$text"
}

# A command of a text, run in the scratch folder with the programs first on the path;
# what it writes on standard error is shown when it fails.
run() {
    if ! (cd "$work/run" && PATH="$bin:$PATH" bash -o pipefail -ec "$1" </dev/null 2>"$work/err"); then
        cat "$work/err" >&2
        fail "this command failed: $1"
    fi
}

# A program's output as the handouts quote it, in a block of its own. The lock files'
# device and inode differ from run to run: they are masked.
block() {
    echo '```text'
    sed -e 's/device [0-9a-f]*:[0-9a-f]*, inode [0-9]*/device D, inode I/' \
        -e 's/device [0-9a-f]*:[0-9a-f]*, inodes [0-9, ]*/device D, inodes I/' \
        -e 's/设备 [0-9a-f]*:[0-9a-f]*，inode [0-9, ]*/设备 D，inode I/'
    echo '```'
}

# Writes TEXT in LANGUAGE (en or zh): its sheet on descriptor 3, its key on descriptor 4
# (the index has no key).
render() {
    local text=$1 language=$2 line number=0 part=3 only=both kind command name
    values=()
    while IFS= read -r line || [[ -n $line ]]; do
        number=$((number + 1))
        place="${text#"$root"/}:$number"
        case $line in
        %%en%% | %%zh%% | %%both%%)
            only=${line//%/}
            continue
            ;;
        %%key%%)
            part=4 only=both
            continue
            ;;
        %%\#*) continue ;;
        esac
        [[ $only == both || $only == "$language" ]] || continue
        if [[ $line != %%* ]]; then
            expand "$line" >&"$part"
            echo >&"$part"
            continue
        fi
        # A command runs on to the next line while its line ends with a backslash.
        kind=${line%% *}
        command=${line#%%* }
        while [[ $command == *\\ ]] && IFS= read -r line; do
            number=$((number + 1))
            command+=$'\n'$line
        done
        command=$(expand "$command")
        case $kind in
        %%run) run "$command" | block >&"$part" ;;
        %%print) run "$command" >&"$part" ;;
        %%do) run "$command" >/dev/null ;;
        %%let)
            name=${command%% *}
            [[ $name =~ ^[a-z_0-9]+$ ]] || fail "a value's name is lower-case letters, digits and _: $name"
            values[$name]=$(run "${command#"$name" }")
            ;;
        *) fail "not a line of a handout's text: $line" ;;
        esac
    done <"$text"
}

# The first line of every file made: what made it, and how it is made again (a comment,
# which Markdown does not show).
made_from() {
    echo "<!-- Made by tools/handouts.sh from handouts/$1 and the programs: make handouts OUT=docs/exercises. -->"
}

for language in en zh; do
    dir=$work/out
    export OS_EXPERIMENTS_LANG=en
    if [[ $language == zh ]]; then
        dir=$work/out/zh_CN
        export OS_EXPERIMENTS_LANG=zh
    fi
    mkdir -p "$dir"
    for text in "$texts"/*.md; do
        subject=$(basename "$text" .md)
        case $subject in
        README) continue ;;
        index)
            made_from index.md >"$dir/README.md"
            render "$text" $language 3>>"$dir/README.md" 4>/dev/null
            ;;
        *)
            made_from "$subject.md" | tee "$dir/$subject-key.md" >"$dir/$subject.md"
            render "$text" $language 3>>"$dir/$subject.md" 4>>"$dir/$subject-key.md"
            ;;
        esac
    done
done
mkdir -p "$2"
cp -R "$work/out/." "$2"
