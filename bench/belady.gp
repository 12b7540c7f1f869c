# Faults against the frame count on a short string, from page_policies --csv with all
# seven policies: only the policies that are not stack algorithms can rise with more frames.
set terminal svg size 900,540 font "sans,12" background "white"
set output output
set datafile separator ","
set key autotitle columnhead outside right top
set xlabel "frames"
set ylabel "faults"
set title "Belady's anomaly on 1 2 3 4 1 2 5 1 2 3 4 5: FIFO makes 9 faults with 3 frames, 10 with 4"
set grid
set xtics 1
# FIFO drawn wide: CLOCK with one bit makes the same faults on this string.
plot data using 1:2 with linespoints lw 6 ps 1.5, \
     for [column = 3:8] data using 1:column with linespoints lw 2 pt column ps 1.3
