# A benchmark's cost ratio against a size (users, rectangles) from the data
# file RosterBench, FloorBench or QuadrelBench writes (BenchPlot.h): each
# size's median ratio with a bar from its blocks' first to third quartile,
# and the goal as a line, labelled with the size it is set for.
#   gnuplot -e "data='roster-at-scale.tsv'; png='roster-at-scale.png'" scaling-plot.gp
set datafile separator "\t"
set terminal pngcairo size 1000,600 font "sans,11"
set output png

# The goal's row is the one row with a goal.
stats data using 1:5 nooutput
goal = STATS_max_y
goalAt = STATS_min_x
stats data using 4 nooutput
top = (STATS_max > goal ? STATS_max : goal) * 1.15
unit = system("sed -n 2p '" . data . "' | cut -f1")
set title system("head -n 1 '" . data . "' | cut -c3-") noenhanced
set xlabel unit noenhanced
set ylabel "cost ratio (median of the blocks)"
set yrange [0:top]
set offsets graph 0.05, graph 0.05, 0, 0
set grid
set key bottom right box opaque
goalText = sprintf("goal at %.0f %s: ratio at most %.2f", goalAt, unit, goal)
set arrow 1 from graph 0, first goal to graph 1, first goal nohead dt 2 lw 2 lc rgb "#c00000"
set label 1 goalText at first goalAt, first goal right offset 0, 0.8 textcolor rgb "#c00000" noenhanced
plot data using 1:2:3:4 with yerrorbars pt 7 lc rgb "#2050d0" title "median ratio, bar from 1st to 3rd quartile", \
     '' using 1:2 with lines lc rgb "#2050d0" notitle, \
     keyentry with lines dt 2 lw 2 lc rgb "#c00000" title goalText
