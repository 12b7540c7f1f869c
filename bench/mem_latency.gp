# Nanoseconds per dependent load against the working-set size, from mem_hierarchy
# latency --csv: random order, sequential order, and random order one page apart.
# Variables: random, sequential, pages (the three CSV files), output, caches (a label).
set terminal svg size 900,540 font "sans,12" background "white"
set output output
set datafile separator ","
set logscale x 2
set logscale y
set format x "%.0b%B"
set xlabel "working set (bytes)"
set ylabel "nanoseconds per load"
set title "Latency of one dependent load (" . caches . ")"
set grid
set key top left
plot random using 1:2 skip 1 with linespoints lw 2 title "random order, one load per 64-byte line", \
     sequential using 1:2 skip 1 with linespoints lw 2 title "address order, one load per 64-byte line", \
     pages using 1:2 skip 1 with linespoints lw 2 title "random order, one load per 4 KB page"
