#!/usr/bin/env bash
# Builds lane_split, lane_join and the programs they are measured against (bench/baseline.c, a
# plain C split; bench/floor.c, the least split; bench/protocol.c, lane_split's system calls alone,
# on Linux; bench/nothing.c, the start-up floor) in one
# Release build with the same compiler, flags and static linking, then times them
# (bench/bench.py) and prints the table.
# Needs cmake, a C and C++ compiler, python3, valgrind, GNU time and srec_cat (Debian: cmake g++
# python3 valgrind time srecord), and about 500 MB of space for the lane images.
# Usage: bench/run.sh [--quick]   (--quick: few rounds, to try the script itself)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLANE_SPLIT_TESTS=OFF -DLANE_SPLIT_BENCH=ON >/dev/null
cmake --build "$build" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/bench.py" "$build" "$work" "$@"
