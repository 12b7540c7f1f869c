# Fault rate of every policy against the frame count, from page_policies --csv with all
# seven policies. Variables: data (the CSV), output (the SVG), refs (references in the
# string), title_text.
set terminal svg size 900,540 font "sans,12" background "white"
set output output
set datafile separator ","
set key outside right top
set xlabel "frames"
set ylabel "fault rate (%)"
set title title_text
set grid
set logscale x 2
rate(column) = 100.0 * column(column) / refs
# FIFO drawn wide and RAND dashed: on a string with locality they run close together.
plot data using 1:(rate(2)) with lines lw 5 title columnhead(2), \
     for [column = 3:6] data using 1:(rate(column)) with lines lw 2 title columnhead(column), \
     data using 1:(rate(7)) with lines lw 2 dt 2 title columnhead(7), \
     data using 1:(rate(8)) with lines lw 2 title columnhead(8)
