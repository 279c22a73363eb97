#!/bin/sh
# Builds the web page from SOURCE_DIR with the web preset, in WORK/page (the page is then
# WORK/page/web/index.html), and installs the browser test's npm packages, as its lock file pins
# them, in WORK/node_modules.
#   build.sh SOURCE_DIR WORK
set -eu
source=$1 work=$2
mkdir -p "$work"
cmake -S "$source" --preset web -B "$work/page" >"$work/page.log" 2>&1 &&
    cmake --build "$work/page" -j 2 >>"$work/page.log" 2>&1 || {
    cat "$work/page.log"
    echo "build.sh: the web page did not build" >&2
    exit 1
}
cp "$source/tests/web/package.json" "$source/tests/web/package-lock.json" "$work/"
npm ci --prefix "$work" --no-audit --no-fund --loglevel=error
echo "build.sh: the page is $(wc -c <"$work/page/web/index.html") + $(wc -c <"$work/page/web/page.js") +" \
     "$(wc -c <"$work/page/web/lane_split.js") bytes (HTML, script, the cores' script with their WebAssembly)"
