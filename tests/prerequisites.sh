#!/bin/sh
# Installs everything that the test command, sh tests/run.sh, needs on a fresh Debian machine, and
# runs no test. It must run as root. CONTRIBUTING.md tells which tests need what.
#   prerequisites.sh
set -eu
[ "$(id -u)" -eq 0 ] || { echo "prerequisites.sh: run it as root (apt-get and npm install -g)" >&2; exit 1; }

export DEBIAN_FRONTEND=noninteractive
# Another install may hold dpkg's lock for a while: wait for it rather than fail.
apt_get() {
    apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"
}
apt_get update
apt_get install --no-install-recommends cmake make g++ libgtest-dev \
    clang libclang-rt-14-dev libc++-dev libc++abi-dev googletest \
    g++-mingw-w64-x86-64 wine wine64 logisim srecord default-jdk-headless unzip valgrind acl \
    exfatprogs exfat-fuse mount strace clang-format mandoc lintian dpkg-dev gzip \
    binutils-mips-linux-gnu binutils-riscv64-linux-gnu xxd \
    gcc-mips-linux-gnu gcc-mipsel-linux-gnu gcc-riscv64-linux-gnu \
    emscripten chromium firefox-esr
# The workflow files' validator, from the npm registry, with Debian's Node.js where there is none
# (where a Node.js is installed already, Debian's npm would conflict with it); the web page's test
# installs its own npm packages, as tests/web/package-lock.json pins them.
command -v npm >/dev/null || apt_get install --no-install-recommends nodejs npm
npm install -g --no-audit --no-fund @action-validator/cli@0.6.0
