# Time per reference of each engine against the block count, from engines.csv.
set terminal svg size 800,500 font "sans,12" background "white"
set output output
set datafile separator ","
set logscale xy
set format y "%g"
set xlabel "blocks (page frames)"
set ylabel "nanoseconds per reference"
set title "LRU engines: recency list with hash index against timestamp map with scan"
set key top left
set grid
series(engine, trace) = sprintf("< awk -F, '$1 == \"%s\" && $2 == \"%s\"' '%s'", engine, trace, data)
plot series("lru_list_sim", "cycle") using 3:4 with linespoints lw 2 \
         title "recency list, every reference a replacement", \
     series("lru_list_sim", "locality") using 3:4 with linespoints lw 2 \
         title "recency list, locality trace", \
     series("lru_stamp_sim", "cycle") using 3:4 with linespoints lw 2 \
         title "timestamp map, every reference a replacement", \
     series("lru_stamp_sim", "locality") using 3:4 with linespoints lw 2 \
         title "timestamp map, locality trace"
