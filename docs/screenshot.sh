#!/usr/bin/env bash
# Makes docs/example-circuit.png, the picture of examples/lane_split.circ: opens the circuit in
# Logisim on a display of its own (Xvfb), takes a screenshot of Logisim's window and crops it to
# the circuit. The memories show the bytes of examples/data.hex, which the circuit file holds.
#
# Needs the Debian packages logisim (with a Java runtime), xvfb, xdotool and imagemagick; set
# LOGISIM_JAR where Logisim's jar is elsewhere. Not part of the tests. Run: docs/screenshot.sh
set -euo pipefail
cd "$(dirname "$0")/.."

jar=${LOGISIM_JAR:-/usr/share/logisim/logisim.jar}
out=docs/example-circuit.png
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and writes it once it is ready.
Xvfb -displayfd 3 -screen 0 1400x700x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "$0: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

# Logisim's preferences, fresh and kept in the work directory: the window's place and size, a
# narrow explorer pane, and no grid, so that the canvas is plain white around the circuit.
prefs="$work/.java/.userPrefs/com/cburch/logisim"
mkdir -p "$prefs"
cat >"$prefs/prefs.xml" <<'PREFS'
<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<!DOCTYPE map SYSTEM "http://java.sun.com/dtd/preferences.dtd">
<map MAP_XML_VERSION="1.0">
  <entry key="windowLocation" value="0,0"/>
  <entry key="windowWidth" value="1400"/>
  <entry key="windowHeight" value="700"/>
  <entry key="windowMainSplit" value="0.15"/>
  <entry key="layoutGrid" value="false"/>
  <entry key="layoutZoom" value="1.0"/>
</map>
PREFS

# A copy, so that nothing Logisim does can touch the circuit file itself.
cp examples/lane_split.circ "$work/"
java -Djava.util.prefs.userRoot="$work" -jar "$jar" "$work/lane_split.circ" >"$work/logisim.log" 2>&1 &
pids+=($!)
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Logisim: main of lane_split') || {
    cat "$work/logisim.log" >&2
    echo "$0: Logisim's window did not appear" >&2
    exit 1
}

# Screenshots until two in a row are the same: Logisim has drawn the circuit and settled.
import -window "$window" "$work/window.png"
for _ in $(seq 30); do
    sleep 1
    import -window "$window" "$work/next.png"
    if compare -metric AE "$work/window.png" "$work/next.png" null: 2>/dev/null; then break; fi
    mv "$work/next.png" "$work/window.png"
done

# The canvas is the largest white area of the window; the circuit is what is not white in it.
canvas=$(convert "$work/window.png" -fill black +opaque white \
    -define connected-components:verbose=true -connected-components 4 null: |
    awk '$NF == "srgb(255,255,255)" && $4 > area { area = $4; box = $2 } END { print box }')
[ -n "$canvas" ] || { echo "$0: found no canvas in Logisim's window" >&2; exit 1; }
convert "$work/window.png" -crop "$canvas" +repage -trim +repage -bordercolor white -border 16 -strip "$out"
echo "$out: $(identify -format '%wx%h' "$out")"
