#!/bin/sh
# Checks the packages as a user gets them: each holds the two tools, their manual, the README,
# the license and the example, and the tools taken out of it split the example into its lane
# images, byte for byte, and join them back into its words. Given the web page that the build made
# (its folder, PAGE), the .tar.gz and the zip must hold it too, as it was built.
#   packages.sh linux CPACK_CONFIG VERSION EXAMPLES DEB [PAGE]
#       makes the .tar.gz with CPACK_CONFIG, lists it and the Debian package DEB and runs the
#       tools extracted from each (nothing is installed)
#   packages.sh windows ZIP VERSION EXAMPLES RUNNER [PAGE]
#       unpacks the zip into an empty directory and runs the .exe files from there with RUNNER
#       (a script around Wine); they must carry VERSION in their version resource
set -eu
kind=$1 package=$2 version=$3 examples=$4 page=${6-}
case $kind in
linux) deb=$5 ;;
windows) runner=$5 ;;
esac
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

# web_page DIR: DIR holds the web page as it was built, if one was.
web_page() {
    [ -n "$page" ] || return 0
    for file in index.html page.js lane_split.js; do
        cmp "$1/$file" "$page/$file" || fail "the package's web page lacks $file, or it differs from the build's"
    done
}

# manuals DIR: the manual pages in DIR, as man finds them, each read by mandoc as the page of its
# tool.
manuals() {
    for tool in lane_split lane_join; do
        mandoc -Thtml "$1/$tool.1.gz" | grep -q "<code class=\"Nm\">$tool</code> &#x2014; <span class=\"Nd\">" ||
            fail "$1/$tool.1.gz is no manual page of $tool"
    done
}

# changelog FILE: the changelog's latest entry is this version's.
changelog() {
    gzip -dc "$1" | head -n 1 | grep -q "^lane-split ($version) " || fail "the changelog's latest entry is not $version's"
}

doc=share/doc/lane-split
examples_listed="$doc/docs/example-circuit.png $doc/examples/data.hex $doc/examples/data1.hex $doc/examples/lane_split.circ"
manuals_listed="share/man/man1/lane_split.1.gz share/man/man1/lane_join.1.gz"
case $kind in
linux)
    exe=
    cpack --config "$package" -G TGZ -B "$work" -D CPACK_OUTPUT_FILE_PREFIX="$work/packages" >"$work/cpack.log" || {
        cat "$work/cpack.log"
        fail "cpack failed"
    }
    tgz="$work/packages/lane_split-$version-linux-x86_64.tar.gz"
    [ -f "$tgz" ] || fail "no $(basename "$tgz")"

    # The Debian package: its copyright file holds the license.
    dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./||' >"$work/listing"
    # shellcheck disable=SC2086
    has "$work/listing" usr/bin/lane_split usr/bin/lane_join $(printf 'usr/%s ' $manuals_listed $examples_listed) \
        usr/$doc/README.md usr/$doc/copyright usr/$doc/changelog.gz
    ! grep -q LICENSE "$work/listing" || fail "the Debian package holds the license beside its copyright file"
    dpkg-deb -x "$deb" "$work/deb"
    manuals "$work/deb/usr/share/man/man1"
    changelog "$work/deb/usr/$doc/changelog.gz"
    try_example "$work/deb/usr/bin" "$work/deb/usr/$doc" ""

    mkdir "$work/tgz"
    tar -xzf "$tgz" -C "$work/tgz"
    top="$work/tgz/lane_split-$version-linux-x86_64"
    (cd "$top" && find . -type f | sed 's|^\./||') >"$work/listing"
    # shellcheck disable=SC2086
    has "$work/listing" bin/lane_split bin/lane_join $manuals_listed $examples_listed \
        $doc/README.md $doc/LICENSE $doc/changelog.gz
    ! grep -q copyright "$work/listing" || fail "the .tar.gz holds Debian's copyright file"
    manuals "$top/share/man/man1"
    web_page "$top/$doc/web"
    try_example "$top/bin" "$top/$doc" ""
    ;;
windows)
    exe=.exe
    [ "$(basename "$package")" = "lane_split-$version-win64.zip" ] || fail "the zip is named $(basename "$package")"
    mkdir "$work/zip"
    unzip -q "$package" -d "$work/zip"
    top="$work/zip/lane_split-$version-win64"
    (cd "$top" && find . -type f | sed 's|^\./||' | sort) >"$work/listing"
    has "$work/listing" lane_split.exe lane_join.exe README.md LICENSE lane_split.html lane_join.html \
        docs/example-circuit.png examples/data.hex examples/lane_split.circ
    for tool in lane_split lane_join; do
        strings -e l "$top/$tool.exe" | grep -q -x -F "$version" || fail "$tool.exe has no version $version"
    done
    web_page "$top/web"
    try_example "$top" "$top" '\r' "$runner"
    ;;
*)
    fail "usage: packages.sh linux CPACK_CONFIG VERSION EXAMPLES DEB | windows ZIP VERSION EXAMPLES RUNNER"
    ;;
esac
echo "packages.sh: the $kind packages hold the tools, and they split and join the example"
