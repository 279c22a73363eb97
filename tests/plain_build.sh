#!/bin/sh
# Configures and builds the source as a user does from source, with no option, in an empty
# folder: it must build the two tools and nothing else (no test, no package build), under the
# policies of the CMake version that CMakeLists.txt asks for at least, with no developer warning
# (a policy of a later version left unset warns). The CMake that runs it is this machine's, newer
# than that minimum: what a later version added is found by reading the build files, not here.
#   plain_build.sh SOURCE_DIR MINIMUM
# MINIMUM is the version the README promises a plain build; CMakeLists.txt must ask no more.
set -eu
source=$1 minimum=$2
work=$(mktemp -d) log=$(mktemp)
trap 'rm -rf "$work" "$log"' EXIT

fail() {
    echo "plain_build.sh: $*" >&2
    exit 1
}

asked=$(sed -n 's/^cmake_minimum_required(VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
[ "$asked" = "$minimum" ] || fail "CMakeLists.txt asks for CMake ${asked:-?}, not $minimum"

cmake -S "$source" -B "$work" -Werror=dev -Werror=deprecated >"$log" 2>&1 || {
    cat "$log"
    fail "configuring failed"
}
cmake --build "$work" -j 2 >"$log" 2>&1 || {
    cat "$log"
    fail "building failed"
}

built=$(cd "$work" && find . -type f -perm -u+x ! -path './CMakeFiles/*' | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$built" = "lane_join lane_split " ] || fail "a plain build made programs other than the tools: $built"
! grep -q '^GTest_DIR\|^GTEST_' "$work/CMakeCache.txt" || fail "a plain build looked for GoogleTest"
[ ! -e "$work/CTestTestfile.cmake" ] || fail "a plain build has tests"
echo "plain_build.sh: asking for CMake $asked, with its policies, the plain build makes the tools alone"
