#!/usr/bin/env bash
# Pictures of the program in its main states, for the documentation and for a look before a
# release: the program runs on a virtual screen in a fresh home on a shared mesh (its own UVs in
# the UV view), a Lua script sets the state to show, and the screen is taken. The tests of the main
# window keep further pictures (views alone, a task running, panels open) in their build folder.
#
#   scripts/screenshots.sh [build folder] [mesh]
#
# Writes <build folder>/screenshots/*.png (whole screen, 1600 x 1000) and, with ImageMagick's
# convert, screenshot-small.png: 800 pixels wide, fit for doc/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${1:-build/release}
MESH=${2:-../shared/meshes/boat.obj}
EXE="$BUILD_DIR/app/TalvoUV"
OUT="$BUILD_DIR/screenshots"
[ -x "$EXE" ] || { echo "No program at $EXE: build it first." >&2; exit 1; }
[ -f "$MESH" ] || { echo "No mesh at $MESH." >&2; exit 1; }
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
MESH=$(cd "$(dirname "$MESH")" && pwd)/$(basename "$MESH")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# A stored window size: the whole virtual screen.
printf 'table {UI table {Frame table {Width int 1600 Height int 1000 PosX int 0 PosY int 0 } } ZSentinel string "TheFileIsValidSinceThatStringIsCorrectlyWritten" }' \
  >"$WORK/.TalvoUVPreferences.0.3.33.txt"
chmod 600 "$WORK/.TalvoUVPreferences.0.3.33.txt"
# The state to show, run once the mesh is in (here: the edge mode the program starts in).
cat >"$WORK/state.lua" <<'LUA'
JixSet({Path='Vars.Layout.ViewportsMode', Value=0})
LUA

HOME="$WORK" xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  "$0" "$1" -cfi "$2/state.lua" >"$2/run.log" 2>&1 &
  pid=$!
  sleep 15
  import -window root "$3/mesh-loaded.png"
  kill $pid
  wait $pid || true
' "$EXE" "$MESH" "$WORK" "$OUT"

if command -v convert >/dev/null; then
  convert "$OUT/mesh-loaded.png" -resize 800x -strip -colors 256 "$OUT/screenshot-small.png"
fi
ls -l "$OUT"
