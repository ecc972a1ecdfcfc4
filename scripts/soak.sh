#!/usr/bin/env bash
# Soak test of scripting (not part of CI): random scripts through the remote-control file against a
# loaded mesh for N minutes (default 30), with quits at random times; checks that the program never
# aborts or hangs, that its peak memory stays under 2 GB and that the mesh it loaded is saved intact.
#   bash scripts/soak.sh [minutes] [mesh.obj]      (SOAK_SEED fixes the random choices)
set -euo pipefail
cd "$(dirname "$0")/.."

MINUTES=${1:-${SOAK_MINUTES:-30}}
MESH=${2:-../shared/meshes/boat.obj}
BUILD_DIR=${TALVO_SOAK_BUILD_DIR:-build/release}
if [ ! -x "$BUILD_DIR/app/TalvoUV" ]; then
  bash scripts/setup.sh
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVO_BUILD_APP=ON >/dev/null
  cmake --build "$BUILD_DIR" --target TalvoUV -j "$(nproc)"
fi
if [ ! -f "$MESH" ]; then
  echo "no mesh at $MESH" >&2
  exit 2
fi

WORK=$(mktemp -d)
trap 'kill "$XVFB" 2>/dev/null || true; rm -rf "$WORK"' EXIT
cc -O2 -o "$WORK/xclose" scripts/soak/xclose.c -lX11
# A virtual screen of our own; it tells its display number once it is up.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
read -r -u 3 NUMBER
exec 3>&-

SEED_ARGS=()
if [ -n "${SOAK_SEED:-}" ]; then SEED_ARGS=(--seed "$SOAK_SEED"); fi
python3 scripts/soak/soak.py --program "$BUILD_DIR/app/TalvoUV" --mesh "$MESH" --minutes "$MINUTES" \
  --xclose "$WORK/xclose" --display ":$NUMBER" "${SEED_ARGS[@]}"
