#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite: the
# normal build under CTest, then the engine tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz programs over their committed corpus.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/install-deps.sh

jobs=${JOBS:-$(nproc)}

echo "== build"
BUILD_DIR=build bash scripts/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== tests"
# Tests that paint components need a display; xvfb-run gives them one.
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir build --output-on-failure --parallel "$jobs" --timeout 900

if [ "${EVENSET_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== engine tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  BUILD_DIR=build-asan bash scripts/build.sh -DCMAKE_BUILD_TYPE=Debug -DEVENSET_SANITIZE=ON \
    -DEVENSET_BUILD_BENCH=OFF
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir build-asan --output-on-failure --parallel "$jobs" --timeout 1800 \
      -LE no_sanitizer
fi

if [ -x scripts/fuzz.sh ] && [ "${EVENSET_SKIP_FUZZ:-0}" != 1 ]; then
  echo "== fuzz programs over the committed corpus"
  bash scripts/fuzz.sh
fi
