#!/bin/sh
# A campaign, not run by the test command: lane_split killed with SIGKILL at random moments, ROUNDS
# times, each run followed by lane_join in the same folder, which must finish or undo the killed
# run and then join lanes that are all old or all new, with nothing of the killed run left beside
# them once its journal was begun. The kills come within SECONDS of the start (default 0.0015,
# about a native run here). Prints a line of counts; exits 1 on the first round that broke.
#   random_kills.sh BUILD_DIR FOLDER [ROUNDS [SECONDS]]
# FOLDER is emptied and used for the runs: a tmpfs, or an exFAT mount for a file system with
# neither links nor an exchange of names.
set -eu
build=$1 folder=$2 rounds=${3:-1000} span=${4:-0.0015}
split=$(cd "$build" && pwd)/lane_split join=$(cd "$build" && pwd)/lane_join
cd "$folder"

words() { # COUNT SEED: a word image
    awk -v count="$1" -v x="$2" 'BEGIN {
        print "v2.0 raw"
        for (n = 0; n < count; n++) { x = (x * 75 + 74) % 65537; printf "%04x%04x\n", x, (x * 3) % 65536 }
    }'
}

words 1021 1 >old.words
words 1021 2 >new.words
begun=0 before=0 finished=0 undone=0 over=0
round=0
while [ "$round" -lt "$rounds" ]; do
    round=$((round + 1))
    find . -mindepth 1 ! -name old.words ! -name new.words -exec rm -rf {} +
    cp old.words data.hex && "$split" && cp new.words data.hex
    delay=$(awk -v seed="$round" -v span="$span" 'BEGIN { srand(seed); printf "%.4f", rand() * span }')
    timeout -s KILL "$delay" "$split" 2>/dev/null || true
    journal=no
    if [ -f .lane_split.journal ] && grep -q '^begun$' .lane_split.journal; then journal=yes; fi
    "$join" >joined 2>said || { echo "round $round: lane_join failed: $(cat said)"; exit 1; }
    if cmp -s joined new.words; then now=new; elif cmp -s joined old.words; then now=old; else
        echo "round $round (killed after ${delay}s): lanes of two runs"; exit 1
    fi
    left=$(find . -mindepth 1 ! -name old.words ! -name new.words ! -name data.hex ! -name 'data[1-4].hex' \
        ! -name joined ! -name said | wc -l)
    if [ "$journal" = yes ]; then
        begun=$((begun + 1))
        [ "$left" -eq 0 ] || { echo "round $round: $left files left after the recovery"; exit 1; }
        if [ "$now" = new ]; then finished=$((finished + 1)); else undone=$((undone + 1)); fi
    elif [ "$now" = old ]; then
        before=$((before + 1))
    else
        over=$((over + 1))
        [ "$left" -eq 0 ] || { echo "round $round: $left files left by a run that was over"; exit 1; }
    fi
done
echo "rounds $rounds: killed before the journal $before, with the journal begun $begun" \
    "(finished $finished, undone $undone), after the run $over"
