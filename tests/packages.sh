#!/bin/sh
# Checks the packages as a user gets them: each holds the two tools, the README, the license and
# the example, and the tools taken out of it split the example into its lane images, byte for
# byte, and join them back into its words.
#   packages.sh linux CPACK_CONFIG VERSION EXAMPLES
#       makes the Debian package and the .tar.gz with CPACK_CONFIG, lists the .deb and runs the
#       tools extracted from each (nothing is installed)
#   packages.sh windows ZIP VERSION EXAMPLES RUNNER
#       unpacks the zip into an empty directory and runs the .exe files from there with RUNNER
#       (a script around Wine); they must carry VERSION in their version resource
set -eu
kind=$1 package=$2 version=$3 examples=$4 runner=${5-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "packages.sh: $*" >&2
    exit 1
}

# has LISTING PATH...: the listing of a package names every PATH.
has() {
    listing=$1
    shift
    for path in "$@"; do
        grep -q -x -F "$path" "$listing" || fail "the package lacks $path"
    done
}

# try_example BIN DOCS EOL [RUNNER]: runs the tools in BIN in a copy of DOCS/examples and
# compares their output with the example's lane images and words, with EOL ending each line.
try_example() {
    bin=$1 docs=$2 eol=$3 run=${4-}
    [ -f "$docs/README.md" ] && [ -f "$docs/LICENSE" ] || fail "no README.md and LICENSE in $docs"
    rm -rf "$work/run" && mkdir "$work/run"
    cp "$docs/examples/data.hex" "$work/run/"
    (cd "$work/run" && ${run:+"$run"} "$bin/lane_split$exe") || fail "lane_split from the package failed"
    for k in 1 2 3 4; do
        sed "s/\$/$eol/" "$examples/data$k.hex" >"$work/expected"
        cmp "$work/run/data$k.hex" "$work/expected" || fail "data$k.hex differs from the example's"
    done
    { printf 'v2.0 raw\n'; awk 'NR > 1 { print tolower(substr($0, 1, 8)) }' "$examples/data.hex"; } |
        sed "s/\$/$eol/" >"$work/expected"
    (cd "$work/run" && ${run:+"$run"} "$bin/lane_join$exe" >"$work/words") || fail "lane_join from the package failed"
    cmp "$work/words" "$work/expected" || fail "lane_join did not give the example's words"
}

doc=share/doc/lane_split
docs_listed="$doc/README.md $doc/LICENSE $doc/docs/example-circuit.png $doc/examples/data.hex $doc/examples/lane_split.circ"
case $kind in
linux)
    exe=
    cpack --config "$package" -G "DEB;TGZ" -B "$work/packages" >"$work/cpack.log" || {
        cat "$work/cpack.log"
        fail "cpack failed"
    }
    deb=$(ls "$work"/packages/*.deb)
    tgz="$work/packages/lane_split-$version-linux-x86_64.tar.gz"
    [ -f "$tgz" ] || fail "no $(basename "$tgz")"

    dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./||' >"$work/listing"
    # shellcheck disable=SC2086
    has "$work/listing" usr/bin/lane_split usr/bin/lane_join $(printf 'usr/%s ' $docs_listed)
    dpkg-deb -x "$deb" "$work/deb"
    try_example "$work/deb/usr/bin" "$work/deb/usr/$doc" ""

    mkdir "$work/tgz"
    tar -xzf "$tgz" -C "$work/tgz"
    top="$work/tgz/lane_split-$version-linux-x86_64"
    try_example "$top/bin" "$top/$doc" ""
    ;;
windows)
    exe=.exe
    [ "$(basename "$package")" = "lane_split-$version-win64.zip" ] || fail "the zip is named $(basename "$package")"
    mkdir "$work/zip"
    unzip -q "$package" -d "$work/zip"
    top="$work/zip/lane_split-$version-win64"
    (cd "$top" && find . -type f | sed 's|^\./||' | sort) >"$work/listing"
    has "$work/listing" lane_split.exe lane_join.exe README.md LICENSE docs/example-circuit.png examples/data.hex \
        examples/lane_split.circ
    for tool in lane_split lane_join; do
        strings -e l "$top/$tool.exe" | grep -q -x -F "$version" || fail "$tool.exe has no version $version"
    done
    try_example "$top" "$top" '\r' "$runner"
    ;;
*)
    fail "usage: packages.sh linux CPACK_CONFIG VERSION EXAMPLES | windows ZIP VERSION EXAMPLES RUNNER"
    ;;
esac
echo "packages.sh: the $kind packages hold the tools, and they split and join the example"
