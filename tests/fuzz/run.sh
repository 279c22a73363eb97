#!/bin/sh
# Runs a fuzzer: once on an image with a line of megabytes, made here rather than kept in the
# repository, then on a copy of the seeds for SECONDS seconds. Any finding fails.
#   run.sh FUZZER SEEDS WORK SECONDS
set -eu
fuzzer=$1 seeds=$2 work=$3 seconds=$4

rm -rf "$work"
mkdir -p "$work/corpus"
cp "$seeds"/* "$work/corpus/"
{
    printf 'v2.0 raw\n'
    head -c 4000000 /dev/zero | tr '\0' '0'
    printf 'ff\nDEADBEEF\n'
} > "$work/line-of-megabytes"
"$fuzzer" "$work/line-of-megabytes"

# Long enough for more than 1021 words of nine bytes.
log="$work/fuzz.log"
if ! "$fuzzer" -max_len=16384 -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" >"$log" 2>&1; then
    tail -n 80 "$log"
    exit 1
fi
grep -E '^#[0-9]+' "$log" | tail -n 1
grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$log"
