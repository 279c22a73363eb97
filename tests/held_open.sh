#!/bin/sh
# A word image that another program holds open without sharing it, under Wine: lane_split says
# so, and to close it there.
#   held_open.sh WINE_SH LANE_SPLIT_EXE HOLD_OPEN_EXE
set -eu
wine=$1 tool=$2 holder=$3
work=$(mktemp -d)
trap 'touch "$work/done"; wait; rm -rf "$work"' EXIT
cd "$work"
printf 'v2.0 raw\n3c081001\n' >data.hex
sh "$wine" "$holder" data.hex done >held.out 2>&1 &
tries=0
until grep -q held held.out; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || {
        echo "held_open.sh: the holder did not start: $(cat held.out)" >&2
        exit 1
    }
    sleep 0.1
done
status=0
sh "$wine" "$tool" 2>err.txt || status=$?
expected='lane_split: data.hex: another program holds it open and keeps others from it: close it there (in the simulator or an editor) and try again'
if [ "$status" != 1 ] || ! grep -qF "$expected" err.txt; then
    echo "held_open.sh: status $status, and: $(cat err.txt)" >&2
    exit 1
fi
[ ! -e data1.hex ] || {
    echo "held_open.sh: a lane image was written" >&2
    exit 1
}
echo "held_open.sh: a word image held open is told so"
