#!/usr/bin/env bash
# The pictures of docs/, from runs on this machine:
#   policies.svg         fault rate of every replacement policy on examples/big, 1 to 1024 frames
#   policies_belady.svg  faults on the Belady string, 1 to 7 frames
# Usage: bench/curves.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
docs=$here/../docs
command -v gnuplot >/dev/null || {
    echo "gnuplot is missing (Debian package gnuplot-nox)" >&2
    exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bin/page_policies" --csv -f 1-1024 "$here/../examples/big/4_big.in" >"$work/big.csv"
gnuplot -e "data='$work/big.csv'; output='$docs/policies.svg'; refs=114513" \
    -e "title_text='Seven policies on examples/big (114513 references, a drifting working set of 48 pages)'" \
    "$here/policies.gp"
"$build/bin/page_policies" --csv -f 1-7 "$here/../examples/belady/4_big.in" >"$work/belady.csv"
gnuplot -e "data='$work/belady.csv'; output='$docs/policies_belady.svg'" "$here/belady.gp"
echo "plots: $docs/policies.svg $docs/policies_belady.svg"
