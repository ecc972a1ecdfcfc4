#!/usr/bin/env bash
# Installs what is missing, builds TalvoUV optimised and starts it, optionally on a mesh file.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD_DIR=${TALVO_BUILD_DIR:-build/release}
APP_DIR=app
if [ -f "$APP_DIR/CMakeLists.txt" ]; then WITH_APP=ON; else WITH_APP=OFF; fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTALVO_BUILD_TESTS=OFF -DTALVO_BUILD_BENCH=ON -DTALVO_BUILD_APP=$WITH_APP >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

if [ "$WITH_APP" = ON ] && [ -x "$BUILD_DIR/app/TalvoUV" ]; then
  exec "$BUILD_DIR/app/TalvoUV" "$@"
fi
echo "Built the core library and the benchmarks in $BUILD_DIR; the application is not part of this tree yet."
