#!/usr/bin/env bash
# Builds the benchmarks optimised and runs each of them (or only those named).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
BUILD_DIR=${TALVO_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTALVO_BUILD_TESTS=OFF -DTALVO_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

if [ $# -gt 0 ]; then names=("$@"); else
  mapfile -t names < <(find "$BUILD_DIR/bench" -maxdepth 1 -type f -executable -printf '%f\n' | sort)
fi
for name in "${names[@]}"; do
  echo "== $name"
  "$BUILD_DIR/bench/$name"
done
