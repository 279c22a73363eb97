#!/bin/sh
# Instruction budgets: the instructions of one run of a tool, or of the split alone within it,
# counted by valgrind's callgrind.
# Unlike a clock, the count is the same from run to run for one build and one input, so a test
# can hold the tools to it. A case fails when it takes more than 10 % over its line in
# budgets.txt, beside this script.
#   budget.sh BUILD_DIR CASE      checks CASE with the tools in BUILD_DIR (the tests run this)
#   budget.sh --measure BUILD_DIR prints a new budgets.txt, every case measured
# The budgets hold for the test preset's build only (build/test): another compiler, standard
# library or set of flags counts differently.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cases="lane_split_1021_words split_1021_words lane_join_raw_65536 lane_join_addressed_65536"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "budget.sh: $*" >&2
    exit 1
}

# lanes FORM SEED: a lane image of 65536 cells, as lane_split writes it (raw) or as
# Logisim-evolution's "v3.0 hex words addressed" writer does (tests/logisim_evolution.h). The
# cells come from a small generator whose products stay exact in any awk, so every machine
# makes the same bytes.
lanes() {
    awk -v form="$1" -v x="$2" 'BEGIN {
        print (form == "raw" ? "v2.0 raw" : "v3.0 hex words addressed")
        for (n = 0; n < 65536; n++) {
            x = (x * 75 + 74) % 65537
            if (form == "raw") printf "%02x\n", x % 256
            else printf "%s%02x%s", (n % 16 == 0 ? sprintf("%04x: ", n) : ""), x % 256,
                                    (n % 16 == 15 ? "\n" : " ")
        }
    }'
}

# words: a word image of 1021 words, the most lane_split splits, from the same generator.
words() {
    awk 'BEGIN {
        print "v2.0 raw"
        x = 1021
        for (n = 0; n < 1021; n++) {
            x = (x * 75 + 74) % 65537; high = x % 65536
            x = (x * 75 + 74) % 65537; low = x % 65536
            printf "%04x%04x\n", high, low
        }
    }'
}

# count CASE: makes CASE's input in a directory of its own and prints the instructions of one
# run there: of the whole run, or (split_1021_words) of lane_split's split() alone, the core's
# reading of data.hex into the four lanes. The tool runs with an empty environment, which a static program's start-up reads,
# so that the caller's variables do not move the count.
count() {
    dir=$work/$1 part=
    mkdir "$dir"
    case $1 in
        lane_split_1021_words) tool=lane_split; words >"$dir/data.hex" ;;
        split_1021_words) tool=lane_split part='--toggle-collect=lane_split::split(*'; words >"$dir/data.hex" ;;
        lane_join_raw_65536) tool=lane_join; form=raw ;;
        lane_join_addressed_65536) tool=lane_join; form=addressed ;;
        *) fail "no case $1; the cases are: $cases" ;;
    esac
    if [ "$tool" = lane_join ]; then
        for k in 1 2 3 4; do lanes "$form" "$k" >"$dir/data$k.hex"; done
    fi
    [ -x "$build/$tool" ] || fail "no $tool in $build"
    (cd "$dir" && env -i "$valgrind" --tool=callgrind --callgrind-out-file=/dev/null ${part:+"$part"} "$build/$tool" \
        >/dev/null 2>"$work/log") || { cat "$work/log" >&2; fail "$tool failed on $1"; }
    counted=$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$work/log")
    [ -n "$counted" ] || { cat "$work/log" >&2; fail "no count in callgrind's report"; }
    echo "$counted"
}

valgrind=$(command -v valgrind) || fail "valgrind is needed"
if [ "${1-}" = --measure ]; then
    build=$(cd "${2:?usage: budget.sh --measure BUILD_DIR}" && pwd)
    compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
    echo "# Instructions of one run of each tool, or of its split alone (split_), counted by valgrind's"
    echo "# callgrind (tests/budget.sh)."
    echo "# The test preset's build: GCC, RelWithDebInfo, linked statically. A case fails when it"
    echo "# takes more than 10 % over its line. Measured with: tests/budget.sh --measure build/test"
    echo "# ($("$compiler" --version | head -n 1); $("$valgrind" --version))"
    for name in $cases; do
        counted=$(count "$name")
        echo "$name $counted"
    done
    exit 0
fi

build=$(cd "${1:?usage: budget.sh BUILD_DIR CASE}" && pwd)
name=${2:?usage: budget.sh BUILD_DIR CASE}
budget=$(awk -v name="$name" '$1 == name { print $2 }' "$here/budgets.txt")
[ -n "$budget" ] || fail "budgets.txt has no line for $name"
limit=$((budget + budget / 10))
used=$(count "$name")
echo "$name: $used instructions; budget $budget, at most $limit"
# A budget far above its count no longer guards much: say so, but pass.
[ "$used" -ge $((budget - budget / 10)) ] || echo "$name: more than 10 % under its budget; lower it with --measure"
[ "$used" -le "$limit" ] || fail "$name takes $used instructions, more than 10 % over its budget of $budget.
If the change is worth them, re-measure (tests/budget.sh --measure build/test > tests/budgets.txt)
and say why in the commit."
