#!/bin/sh
# Stands in for tests whose tools this machine lacks: skipped (exit 77) on a developer's
# machine, failed in CI, which must run them all.
echo "not run: $1"
if [ -n "${CI-}" ]; then exit 1; fi
exit 77
