# The meeting demo's plot of what a speaker sent against what a late joiner
# heard (pat-sent-ann-heard.png, ann-sent-bob-heard.png) from its data file
# (MeetingAnalysis.h says what the rows are): the sent envelope above the
# heard one on the meeting's clock, each event a vertical line through both,
# labelled above.
#   gnuplot -e "data='pat-sent-ann-heard.tsv'; png='pat-sent-ann-heard.png'" meeting-plot.gp
set datafile separator "\t"
set terminal pngcairo size 1600,700 font "sans,11"
set output png
is(name) = strcol(2) eq name

stats data using 1 nooutput
set xrange [0:STATS_max]
set ytics 0, 20, 80
set lmargin 12
set rmargin 4
set grid xtics ytics
set multiplot title system("head -n 1 '" . data . "' | cut -c3-") noenhanced

# The events: a line through the panel, floor events and the join apart.
events = "'' using 1:(is(\"floor\") ? 125 : NaN) with impulses lw 2 lc rgb \"#606060\" title \"floor event\", " . \
         "'' using 1:(is(\"join\") ? 125 : NaN) with impulses lw 3 lc rgb \"#d00000\" title \"the listener's join\""

set origin 0, 0.47
set size 1, 0.45
set bmargin 0.5
set format x ""
set ylabel "sent (dB)"
set key outside top center horizontal
set yrange [0:125]
# The labels above the envelope, on three rows so that close events stay apart.
eval "plot data using 1:(is(\"sent\") ? $3 : NaN) with impulses lc rgb \"#1e5ac8\" title \"sent envelope (20 ms frames)\", " . \
     "NaN with impulses lc rgb \"#14963c\" title \"heard envelope (20 ms frames)\", " . events . \
     ", '' using 1:(is(\"floor\") || is(\"join\") ? (100 + 9 * (int($0) % 3)) : NaN):4 with labels left offset 0.4, 0 notitle"

set origin 0, 0
set size 1, 0.47
set tmargin 0.5
set bmargin 3.5
set format x "%g"
set xlabel "time on the meeting's clock (s)"
set ylabel "heard (dB)"
set yrange [0:95]
unset key
eval "plot data using 1:(is(\"heard\") ? $3 : NaN) with impulses lc rgb \"#14963c\", " . events
unset multiplot
