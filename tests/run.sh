#!/bin/sh
# Builds and runs every test: the presets test, libcxx, sanitize and fuzz in turn (see
# CMakePresets.json), each configured, built and tested. Prints a failure in full (a failed
# configure or build with its whole output, a failed test with what it printed), what passed as a
# count per group of tests, and at the end one line that counts every test that ran. Each step's
# whole output is kept in build/logs/. Exits 1 if anything failed.
#   run.sh [PRESET...]    the presets named, or all four
set -u
cd "$(dirname "$0")/.."
logs=build/logs
mkdir -p "$logs"
totals=$logs/totals
: >"$totals"

# step PRESET NAME COMMAND...: runs COMMAND with its output in the log; on failure prints the log
# and counts one failure for PRESET.
step() {
    preset=$1 name=$2
    shift 2
    log=$logs/$preset.$name.log
    "$@" >"$log" 2>&1 && return 0
    echo "$preset: $name failed:"
    cat "$log"
    echo "0 1 0" >>"$totals"
    return 1
}

# count PRESET LOG RECORD: from CTest's log, prints each failed test with its output and a count per
# group (the name up to its first dot) of the tests that passed; adds the totals. A test that runs a
# whole GoogleTest program counts as the cases that the program says passed, from CTest's RECORD of
# each test's output.
count() {
    awk -v preset="$1" -v totals="$totals" -v record="$3" '
        # The key of a test: its name up to the first blank.
        function key_of(name) {
            sub(/ .*/, "", name)
            return name
        }
        # The group of a test: its name up to its first dot.
        function group_of(name) {
            sub(/[. ].*/, "", name)
            return name
        }
        FILENAME == record {
            if ($0 ~ /^[0-9]+\/[0-9]+ Testing: /) {
                name = $0
                sub(/^[0-9]+\/[0-9]+ Testing: /, "", name)
            } else if ($0 ~ /^\[  PASSED  \] [0-9]+ tests?\.$/) {
                cases[key_of(name)] = $4
            }
            next
        }
        /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
            showing = 0
            name = $0
            sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", name)
            group = group_of(name)
            if ($0 ~ / Passed +[0-9.]+ sec$/) {
                n = key_of(name) in cases ? cases[key_of(name)] : 1
                if (!(group in passed)) order[++groups] = group
                passed[group] += n
                total_passed += n
            } else if ($0 ~ /\*\*\*Skipped|Not Run \(Disabled\)/) {
                total_skipped++
            } else {
                gsub(/ \.+ */, " ", name)
                print preset ": " name
                showing = 1
                total_failed++
            }
            next
        }
        /^ +Start +[0-9]+: |^[0-9]+% tests passed/ { showing = 0 }
        showing { print }
        END {
            line = ""
            for (n = 1; n <= groups; n++) line = line (n > 1 ? ", " : "") order[n] " " passed[order[n]]
            printf "%s: %d passed (%s), %d failed, %d skipped\n", preset, total_passed, line, total_failed, total_skipped
            printf "%d %d %d\n", total_passed, total_failed, total_skipped >>totals
        }' "$3" "$2"
}

for preset in ${*:-test libcxx sanitize fuzz}; do
    start=$(date +%s)
    step "$preset" configure cmake --preset "$preset" &&
        step "$preset" build cmake --build --preset "$preset" &&
        {
            ctest --preset "$preset" >"$logs/$preset.test.log" 2>&1
            status=$?
            record=build/$preset/Testing/Temporary/LastTest.log
            [ -f "$record" ] || record=/dev/null
            count "$preset" "$logs/$preset.test.log" "$record"
            # CTest failing with no test failed, or no test run at all: CTest's own complaint.
            if tail -n 1 "$totals" | awk -v status=$status '{ exit !(status != 0 && $2 == 0 || $1 + $2 == 0) }'; then
                echo "$preset: ctest exited with $status:"
                tail -n 20 "$logs/$preset.test.log"
                echo "0 1 0" >>"$totals"
            fi
        }
    echo "$preset: $(( ($(date +%s) - start) / 60 )) min $(( ($(date +%s) - start) % 60 )) s"
done

awk '{ passed += $1; failed += $2; skipped += $3 }
     END { printf "all: %d passed, %d failed, %d skipped\n", passed, failed, skipped; exit failed > 0 }' "$totals"
