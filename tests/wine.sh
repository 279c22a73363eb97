#!/bin/sh
# Runs Windows programs for the test suite under Wine, quietly, in the prefix named by
# WINEPREFIX.
#   wine.sh --start            make the prefix if it is not there yet, and keep a Wine server
#                              running
#   wine.sh --stop             stop that server
#   wine.sh PROGRAM [ARG...]   run PROGRAM
set -e
: "${WINEPREFIX:?WINEPREFIX names the prefix the tests run in}"
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko: the tests run console programs only, and those would be downloaded.
export WINEDLLOVERRIDES="mscoree,mshtml="

case "${1-}" in
--start)
    # Making a prefix takes seconds: one made before is used again, if it was made whole. One
    # whose making was cut short (a test run stopped, a full disk) is made again: the mark is
    # written only once wineboot has finished.
    # A server left running by a test run that was stopped before --stop would keep a new one
    # from starting (wineserver --persistent fails then) or serve a prefix made anew from the
    # old one's state: it is stopped first.
    wineserver --kill >/dev/null 2>&1 || true
    ready=$WINEPREFIX/lane_split-prefix-ready
    if [ ! -f "$ready" ]; then
        rm -rf "$WINEPREFIX"
        wineboot --init >/dev/null 2>&1
        wineserver --wait
        [ -f "$WINEPREFIX/system.reg" ] || { echo "wine.sh: wineboot made no prefix in $WINEPREFIX" >&2; exit 1; }
        : >"$ready"
    fi
    # Persistent, so that no test starts a server under its own resource limits; and Wine's
    # own services started here, on no terminal, rather than by the first test, whose output
    # they would hold open.
    wineserver --persistent </dev/null >/dev/null 2>&1
    wine cmd /c exit </dev/null >/dev/null 2>&1
    ;;
--stop)
    # Nothing to stop is no failure: a run may have been stopped before --start.
    wineserver --kill >/dev/null 2>&1 || true
    ;;
*)
    exec wine "$@"
    ;;
esac
