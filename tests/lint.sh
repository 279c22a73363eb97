#!/bin/sh
# Checks the project the way each of its ecosystems does, with that ecosystem's own tool.
#   lint.sh format CLANG_FORMAT SOURCE_DIR
#       every C++ file in src/ and tests/ as .clang-format lays it out
#   lint.sh manual MANDOC SOURCE_DIR
#       the manual pages, with no warning from mandoc's lint
#   lint.sh workflows ACTION_VALIDATOR SOURCE_DIR
#       the hosted-CI workflows against their schema
#   lint.sh package LINTIAN DEB
#       the Debian package, with no error or warning from lintian
set -eu
kind=$1 tool=$2 target=$3

case $kind in
format)
    cd "$target"
    find src tests -name '*.cpp' -o -name '*.h' | sort | xargs "$tool" --dry-run --Werror
    ;;
manual)
    cd "$target"
    # mandoc exits non-zero at a warning; its style remarks are not asked for.
    "$tool" -Tlint -W warning man/lane_split.1 man/lane_join.1
    ;;
workflows)
    cd "$target"
    for workflow in .github/workflows/*.yml; do
        "$tool" "$workflow" || { echo "lint.sh: $workflow does not fit the workflow schema" >&2; exit 1; }
    done
    ;;
package)
    "$tool" --fail-on error,warning "$target"
    ;;
*)
    echo "lint.sh: usage: lint.sh format|manual|workflows|package TOOL TARGET" >&2
    exit 2
    ;;
esac
echo "lint.sh: $kind: clean"
