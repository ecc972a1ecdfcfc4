#!/usr/bin/env bash
# Builds the libFuzzer programs of fuzz/ with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs them. Not part of CI: run it by hand after changing a reader or an import.
#
#   scripts/fuzz.sh                    build, then run every program for 300 s
#   scripts/fuzz.sh ValueText 60       build, then run one program for 60 s
#   TALVO_FUZZ_JOBS=3 scripts/fuzz.sh  build jobs (default 3)
#
# Programs: ObjImport (OBJ reader, then the whole-mesh import), ValueText (value tree text reader
# and writers), PlainImport (whole-mesh import with repair), TriangulatedImport (whole-mesh import
# of given triangles), FbxImport (FBX records, the FBX reader, then the import task over a loaded
# mesh).
# Corpora grow in build/fuzz/corpus/<program>; they start from the inputs kept as regression
# fixtures in tests/lib/io/fuzz_inputs/<program> and, for FbxImport, from the small files of our
# own writer in fuzz/seeds/FbxImport. A finding is written as crash-* in the current folder: copy
# it to tests/lib/io/fuzz_inputs/<program> (it then runs in the normal test suite) once the fault
# is mended.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++ >/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends clang >/dev/null
fi

BUILD_DIR=${TALVO_FUZZ_BUILD_DIR:-build/fuzz}
JOBS=${TALVO_FUZZ_JOBS:-3}
PROGRAMS=(ObjImport ValueText PlainImport TriangulatedImport FbxImport)
if [ $# -ge 1 ]; then PROGRAMS=("$1"); fi
SECONDS_EACH=${2:-300}

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g -fsanitize=fuzzer-no-link" \
  -DTALVO_SANITIZE=ON \
  -DTALVO_BUILD_TESTS=OFF \
  -DTALVO_BUILD_BENCH=OFF \
  -DTALVO_BUILD_FUZZ=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target $(printf 'fuzz_%s ' "${PROGRAMS[@]}")

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for program in "${PROGRAMS[@]}"; do
  corpus="$BUILD_DIR/corpus/$program"
  mkdir -p "$corpus"
  seeds=()
  for kept in "tests/lib/io/fuzz_inputs/$program" "fuzz/seeds/$program"; do
    if [ -d "$kept" ]; then seeds+=("$kept"); fi
  done
  # FBX seeds are files of a few kilobytes.
  max_len=4096
  if [ "$program" = FbxImport ]; then max_len=16384; fi
  echo "== $program for ${SECONDS_EACH} s"
  "$BUILD_DIR/fuzz/fuzz_$program" -max_total_time="$SECONDS_EACH" -max_len="$max_len" -rss_limit_mb=4096 \
    -timeout=20 "$corpus" "${seeds[@]}"
done
