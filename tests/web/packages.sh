#!/bin/sh
# Installs the web page's test's npm packages in WORK/node_modules, as tests/web/package-lock.json
# pins them (puppeteer-core, which drives the system's Chromium and downloads no browser).
#   packages.sh SOURCE_DIR WORK
set -eu
source=$1 work=$2
mkdir -p "$work"
cp "$source/tests/web/package.json" "$source/tests/web/package-lock.json" "$work/"
npm ci --prefix "$work" --no-audit --no-fund --loglevel=error
