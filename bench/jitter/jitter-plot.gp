# JitterBench's plot of one trace (jitter-<trace>.png) from its data file
# (JitterPlot.h says what the rows are): above, the network and playout
# delays against the trace's time; in the middle, the speed at which the
# engine played speech where it played it faster or slower than sent;
# below, the engine's discards, the silence it inserted and the stretches it
# concealed; all on the same time axis.
#   gnuplot -e "data='jitter-spikes.tsv'; png='jitter-spikes.png'" jitter-plot.gp
set datafile separator "\t"
set terminal pngcairo size 1400,1000 font "sans,11"
set output png
is(name) = strcol(2) eq name

stats data using 1 nooutput
set xrange [0:STATS_max]
set lmargin 12
set rmargin 4
set grid
set multiplot title system("head -n 1 '" . data . "' | cut -c3-") noenhanced

set origin 0, 0.45
set size 1, 0.51
set bmargin 1
set format x ""
set ylabel "delay from sending (ms)"
set yrange [0:*]
set key outside top center horizontal samplen 2
# The best fixed delay as points that join into a line: a pair's second
# packet is due 30 ms after the first, so a trace of pairs has two lines.
# Points this small need legend samples of their own (keyentry).
plot data using 1:(is("network") ? $3 : NaN) with points pt 7 ps 0.45 lc rgb "#a0a0a0" notitle, \
     '' using 1:(is("fixed") ? $3 : NaN) with points pt 7 ps 0.3 lc rgb "#10a040" notitle, \
     '' using 1:(is("playout") ? $3 : NaN) with points pt 7 ps 0.45 lc rgb "#2050d0" notitle, \
     keyentry with points pt 7 ps 1.2 lc rgb "#a0a0a0" title "network delay (each delivered packet, at its send time)", \
     keyentry with points pt 7 ps 1.2 lc rgb "#10a040" title "playout delay, best fixed delay in hindsight", \
     keyentry with points pt 7 ps 1.2 lc rgb "#2050d0" \
         title "playout delay, engine's buffer (sending to first sample playing)"

# Each 10 ms tick the engine time-scaled, at the speed it played; ticks
# played as sent have no point, the dashed line marks that speed. The band
# above 1.5, the fastest speed, holds the legend. The speed is read as text:
# other rows leave it empty, and a trace that never scaled would draw a
# warning for a series of missing points.
set origin 0, 0.25
set size 1, 0.21
set tmargin 0.5
set bmargin 0.5
set ylabel "playout speed (x sent)"
set yrange [0.75:1.7]
set ytics 0.8, 0.1, 1.5 format "%.1f"
set key inside top right horizontal samplen 1
plot 1 with lines dt 2 lc rgb "#606060" notitle, \
     data using 1:(is("faster") ? real(strcol(4)) : NaN) with points pt 5 ps 0.4 lc rgb "#b030b0" notitle, \
     '' using 1:(is("slower") ? real(strcol(4)) : NaN) with points pt 5 ps 0.4 lc rgb "#00a0a0" notitle, \
     keyentry with points pt 5 ps 1.2 lc rgb "#b030b0" title "played faster (speech compressed, pitch kept)", \
     keyentry with points pt 5 ps 1.2 lc rgb "#00a0a0" title "played slower (speech stretched, pitch kept)"

set origin 0, 0
set size 1, 0.26
set bmargin 6
set format x "%g"
set xlabel "time in the trace (s)"
set ylabel "engine marks"
set yrange [0.4:3.6]
set ytics ("discard" 1, "silence" 2, "concealed" 3)
set key below horizontal samplen 1
plot data using 1:(is("discard") ? 1 : NaN) with points pt 5 ps 0.6 lc rgb "#d00000" notitle, \
     '' using 1:(is("silence") ? 2 : NaN) with points pt 5 ps 0.4 lc rgb "#f08000" notitle, \
     '' using 1:(is("concealed") ? 3 : NaN) with points pt 5 ps 0.4 lc rgb "#6040c0" notitle, \
     keyentry with points pt 5 ps 1.2 lc rgb "#d00000" title "discarded frame (came in time, never played)", \
     keyentry with points pt 5 ps 1.2 lc rgb "#f08000" title "silence inserted (a 10 ms tick between plays)", \
     keyentry with points pt 5 ps 1.2 lc rgb "#6040c0" title "concealed (a 10 ms tick made up for a missing packet)"
unset multiplot
