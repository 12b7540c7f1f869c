# Nanoseconds per load, one load per 4 KiB page, against the pages walked, from
# mem_hierarchy tlb --csv: with 4 KiB pages and with huge pages.
# Variables: data (the CSV file, each kind of page a block), output, caches (a label).
set terminal svg size 900,540 font "sans,12" background "white"
set output output
set datafile separator ","
set logscale x 2
set logscale y
set format x "%.0b%B"
set xlabel "memory walked, one load per 4 KiB page (bytes)"
set ylabel "nanoseconds per load"
set title "The translation buffer's reach (" . caches . ")"
set grid
set key top left
plot data index 0 using 2:4 with linespoints lw 2 title "4 KiB pages", \
     data index 1 using 2:4 with linespoints lw 2 title "huge pages, where the kernel gave them"
