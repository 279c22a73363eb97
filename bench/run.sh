#!/usr/bin/env bash
# What a run of lane_split and of lane_join costs, as ratios of medians. The commands of each
# comparison are timed in alternating rounds within one run, so that the machine's drift hits
# both sides.
#   1. lane_split against bench/baseline.c, a plain stdio split that checks nothing (1021 words)
#   2. lane_split against srec_cat making the same four lanes (four runs), same image
#   3. lane_split on a 1 GiB word image against the 1021-word image
#   4. peak resident memory of lane_split and of the baseline
#   5. lane_join against srec_cat -unsplit rebuilding the words from four lanes of 65536 cells
#      that srec_cat's Logisim writer made
#   6. lane_join on four lanes of 2^24 cells: its time, and its peak memory against 2^16 cells
# Needs cmake, cc, hyperfine, srec_cat, GNU time and python3
# (Debian: cmake gcc hyperfine srecord time python3).
# Usage: bench/run.sh [ROUNDS]   (each round times every command 20 times; default 10 rounds)
set -euo pipefail
rounds=${1:-10}
root=$(cd "$(dirname "$0")/.." && pwd)

(cd "$root" && cmake --workflow --preset release >/dev/null)
tool=$root/build/release/lane_split
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/baseline" "$root/bench/baseline.c"

# The same random words for everyone: small.hex holds 1021 of them, words.vmem the same words
# alone for srec_cat, and large.hex the same words followed by more up to 1 GiB. data.hex is
# a link to one or the other.
python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
random.seed(1021)
body = "".join("%08x\n" % random.getrandbits(32) for _ in range(1021))
open(f"{work}/small.hex", "w").write("v2.0 raw\n" + body)
open(f"{work}/words.vmem", "w").write(body)
with open(f"{work}/large.hex", "w") as large:
    large.write("v2.0 raw\n" + body)
    filler = "ffffffff\n" * (1 << 16)
    while large.tell() < 1 << 30:
        large.write(filler)
PY
cat "$work/large.hex" >/dev/null  # into the page cache, like the small image

# Lanes for lane_join: 65536 random cells each in srec_cat's own Logisim form, and 2^24 cells
# each, one a line.
mkdir -p "$work/join16" "$work/join24"
python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
random.seed(65536)
for k in range(1, 5):
    open(f"{work}/join16/lane{k}.bin", "wb").write(random.randbytes(1 << 16))
    digits = random.randbytes(1 << 24).hex().encode()
    lines = bytearray(len(digits) // 2 * 3)
    lines[0::3], lines[1::3], lines[2::3] = digits[0::2], digits[1::2], b"\n" * (len(digits) // 2)
    open(f"{work}/join24/data{k}.hex", "wb").write(b"v2.0 raw\n" + lines)
PY
for k in 1 2 3 4; do
    srec_cat "$work/join16/lane$k.bin" -binary -o "$work/join16/data$k.hex" -logisim
done
unsplit=()
for k in 1 2 3 4; do unsplit+=("data$k.hex" -logisim -unsplit 4 $((k - 1)) 1); done
join_tool=$root/build/release/lane_join
small=(--prepare "ln -sf small.hex data.hex")
large=(--prepare "ln -sf large.hex data.hex")

# compare DIR NAME [hyperfine arguments]: one round of one comparison, run in DIR, its times
# kept under NAME.
compare() {
    local dir=$1 name=$2
    shift 2
    if ! (cd "$dir" && hyperfine -N --warmup 3 --runs 20 --export-json "$work/round.json" "$@" \
        >/dev/null 2>"$work/hyperfine.log"); then
        cat "$work/hyperfine.log" >&2
        exit 1
    fi
    python3 - "$work/round.json" "$work/times.json" "$name" <<'PY'
import json, os, sys
round_, store, name = sys.argv[1:]
times = json.load(open(store)) if os.path.exists(store) else {}
for result in json.load(open(round_))["results"]:
    times.setdefault(name + ": " + result["command"], []).extend(result["times"])
json.dump(times, open(store, "w"))
PY
}

srec=()
for k in 0 1 2 3; do
    srec+=("${small[@]}" -n "srec_cat $k" "srec_cat words.vmem -vmem -split 4 $k 1 -o data$((k + 1)).hex -logisim")
done
for ((r = 0; r < rounds; ++r)); do
    compare "$work" baseline "${small[@]}" -n lane_split "$tool" "${small[@]}" -n baseline "$work/baseline"
    compare "$work" srec_cat "${small[@]}" -n lane_split "$tool" "${srec[@]}"
    compare "$work" size "${small[@]}" -n "1021 words" "$tool" "${large[@]}" -n "1 GiB" "$tool"
    compare "$work/join16" unsplit -n lane_join "$join_tool" -n srec_cat "srec_cat ${unsplit[*]} -o - -vmem 32"
done
(cd "$work/join24" && hyperfine -N --warmup 1 --runs 5 --export-json "$work/join24.json" "$join_tool" \
    >/dev/null 2>"$work/hyperfine.log")
join_peak() { (cd "$1" && /usr/bin/time -f %M "$join_tool" 2>&1 >/dev/null | tail -n 1); }
join16_peak=$(join_peak "$work/join16")
join24_peak=$(join_peak "$work/join24")

ln -sf small.hex "$work/data.hex"
peak() { (cd "$work" && /usr/bin/time -f %M "$1" 2>&1 >/dev/null | tail -n 1); }
tool_peak=$(peak "$tool")
base_peak=$(peak "$work/baseline")

python3 - "$work/times.json" "$tool_peak" "$base_peak" "$work/join24.json" "$join16_peak" "$join24_peak" <<'PY'
import json, statistics, sys
times = json.load(open(sys.argv[1]))
tool_peak, base_peak = int(sys.argv[2]), int(sys.argv[3])
join24 = statistics.median(json.load(open(sys.argv[4]))["results"][0]["times"])
join16_peak, join24_peak = int(sys.argv[5]), int(sys.argv[6])
median = {name: statistics.median(t) for name, t in times.items()}
ms = lambda s: f"{s * 1000:.3f} ms"
def row(what, ratio, target, ok):
    print(f"{what:<44} {ratio:>8}   target {target:<10} {'met' if ok else 'MISSED'}")

tool, base = median["baseline: lane_split"], median["baseline: baseline"]
srec = sum(median[f"srec_cat: srec_cat {k}"] for k in range(4))
tool2 = median["srec_cat: lane_split"]
small, large = median["size: 1021 words"], median["size: 1 GiB"]
print(f"medians: lane_split {ms(tool)}, baseline {ms(base)}, four srec_cat runs {ms(srec)},")
print(f"         lane_split on 1 GiB {ms(large)} against {ms(small)} on 1021 words")
print(f"peak resident memory: lane_split {tool_peak} KiB, baseline {base_peak} KiB")
join, unsplit = median["unsplit: lane_join"], median["unsplit: srec_cat"]
print(f"lane_join on 65536 cells a lane {ms(join)}, srec_cat -unsplit {ms(unsplit)};")
print(f"lane_join on 2^24 cells a lane {join24:.2f} s, peak memory {join24_peak} KiB against {join16_peak} KiB")
print()
row("1. lane_split / baseline (time)", f"{tool / base:.2f}", "<= 1.25", tool / base <= 1.25)
row("2. srec_cat x4 / lane_split (time)", f"{srec / tool2:.1f}", ">= 8", srec / tool2 >= 8)
row("3. 1 GiB image / 1021-word image (time)", f"{large / small:.2f}", "<= 1.25", large / small <= 1.25)
row("4. lane_split - baseline (peak memory)", f"{tool_peak - base_peak} KiB", "<= 1024 KiB",
    tool_peak - base_peak <= 1024)
row("5. srec_cat -unsplit / lane_join (time)", f"{unsplit / join:.1f}", ">= 10", unsplit / join >= 10)
row("6. lane_join 2^24 cells (time)", f"{join24:.2f} s", "a few s", join24 <= 5)
row("   lane_join 2^24 - 2^16 cells (peak memory)", f"{join24_peak - join16_peak} KiB", "the same",
    abs(join24_peak - join16_peak) <= 256)
PY
