#!/usr/bin/env bash
# Installs what is missing, builds everything (the application too) with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test in parallel.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD_DIR=${TALVO_TEST_BUILD_DIR:-build/test}
JOBS=$(nproc)

cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DTALVO_SANITIZE=ON \
  -DTALVO_BUILD_TESTS=ON \
  -DTALVO_BUILD_BENCH=ON \
  -DTALVO_BUILD_APP=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The application core's tests once more under ThreadSanitizer: a small build of its own (the
# library and that one test program), run before the whole suite.
TSAN_DIR=${TALVO_TSAN_BUILD_DIR:-build/tsan}
cmake -S . -B "$TSAN_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_C_FLAGS="-fsanitize=thread" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DTALVO_SANITIZE=OFF \
  -DTALVO_BUILD_TESTS=ON \
  -DTALVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$TSAN_DIR" -j "$JOBS" --target talvo_appcore_tests
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  "$TSAN_DIR/tests/app/talvo_appcore_tests" --gtest_brief=1

# Tests that open windows need a display; give them a virtual one when there is none.
RUNNER=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  RUNNER=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi
# Every test runs once; any failure fails the run.
mkdir -p "$BUILD_DIR/Testing"
REPORT="$(cd "$BUILD_DIR/Testing" && pwd)/ctest-results.xml"
rm -f "$REPORT"
"${RUNNER[@]}" ctest --test-dir "$BUILD_DIR" -j "$JOBS" --output-on-failure --timeout 600 \
  --output-junit "$REPORT" --test-output-size-failed 8000000 --test-output-truncation middle
