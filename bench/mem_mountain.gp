# The memory mountain: read throughput over working-set size and stride, from
# mem_hierarchy mountain --csv with a blank line after each size. Variables: data, output.
set terminal svg size 900,640 font "sans,12" background "white"
set output output
set datafile separator ","
set logscale y 2
set format y "%.0b%B"
set xlabel "stride (8-byte elements)"
set ylabel "working set (bytes)"
set zlabel "MB/s" rotate by 90
set title "The memory mountain: read throughput by working set and stride"
# Seen as the classic picture has it: small working sets and small strides at the top.
set view 55, 125
set ticslevel 0
set xtics 1, 3 offset 0, -0.5
set ytics offset 2, 0
set xlabel offset 0, -1
set ylabel offset 3, 0 rotate parallel
set pm3d depthorder border lc "black" lw 0.5
set palette rgb 33, 13, 10
unset colorbox
unset key
splot data using 2:1:3 with pm3d
