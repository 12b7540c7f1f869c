#!/usr/bin/env bash
# The pictures of docs/, from runs on this machine:
#   policies.svg         fault rate of every replacement policy on examples/big, 1 to 1024 frames
#   policies_belady.svg  faults on the Belady string, 1 to 7 frames
#   mem_latency.svg      mem_hierarchy latency: random and address order, and one load per page
#   mem_mountain.svg     mem_hierarchy mountain
#   mem_tlb.svg          mem_hierarchy tlb: one load per page, with 4K pages and huge pages
# Usage: bench/curves.sh BUILD_DIR [OUT_DIR]
# OUT_DIR defaults to BUILD_DIR/curves; the copies kept in the repository are written only
# when it names docs/ (make curves OUT=docs).
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
command -v gnuplot >/dev/null || {
    echo "gnuplot is missing (Debian package gnuplot-nox)" >&2
    exit 1
}
mkdir -p "${2:-$build/curves}"
docs=$(cd "${2:-$build/curves}" && pwd)
work=$docs # the figures behind each picture are kept beside it, as CSV

"$build/bin/page_policies" --csv -f 1-1024 "$root/examples/big/4_big.in" >"$work/policies.csv"
gnuplot -e "data='$work/policies.csv'; output='$docs/policies.svg'; refs=114513" \
    -e "title_text='Seven policies on examples/big (114513 references, a drifting working set of 48 pages)'" \
    "$here/policies.gp"
"$build/bin/page_policies" --csv -f 1-7 "$root/examples/belady/4_big.in" >"$work/policies_belady.csv"
gnuplot -e "data='$work/policies_belady.csv'; output='$docs/policies_belady.svg'" "$here/belady.gp"

mem=$build/bin/mem_hierarchy
"$mem" latency --csv >"$work/mem_latency_random.csv"
"$mem" latency --order sequential --csv >"$work/mem_latency_sequential.csv"
"$mem" latency --stride 4096 --min 8K --csv >"$work/mem_latency_pages.csv"
caches=$("$mem" latency --max 8K | awk '/^caches:/ { sub(/^caches: /, ""); print }')
gnuplot -e "random='$work/mem_latency_random.csv'; sequential='$work/mem_latency_sequential.csv'; pages='$work/mem_latency_pages.csv'" \
    -e "output='$docs/mem_latency.svg'; caches='$caches'" "$here/mem_latency.gp"
"$mem" mountain --csv | awk -F, 'NR > 1 && $1 != size && size != "" { print "" } NR > 1 { print; size = $1 }' \
    >"$work/mem_mountain.csv"
gnuplot -e "data='$work/mem_mountain.csv'; output='$docs/mem_mountain.svg'" "$here/mem_mountain.gp"
# The two kinds of page as two blocks (each starts at one page), as gnuplot's index reads.
"$mem" tlb --csv | awk -F, 'NR > 2 && $1 == 1 { print ""; print "" } NR > 1' >"$work/mem_tlb.csv"
gnuplot -e "data='$work/mem_tlb.csv'; output='$docs/mem_tlb.svg'; caches='$caches'" "$here/tlb.gp"
echo "plots: $docs/policies.svg $docs/policies_belady.svg $docs/mem_latency.svg $docs/mem_mountain.svg $docs/mem_tlb.svg"
