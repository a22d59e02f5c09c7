#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite: the
# normal build under CTest, then the tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer. The fuzz programs' committed corpus is replayed by the
# FuzzCorpus tests in both runs; scripts/fuzz.sh searches for new inputs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/install-deps.sh

jobs=${JOBS:-$(nproc)}
# Many tests spend their time waiting (for a child program, a dialog, the X server), so
# twice as many run at once as there are processors; none of them depends on how busy
# the machine is.
tests_at_once=$((2 * jobs))

echo "== build"
BUILD_DIR=build bash scripts/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== tests"
# Tests that paint components need a display; xvfb-run gives them one. Every test program
# connects to it, and an X server resets when its last client goes, closing any connection
# that is being made at that moment: a test program starting then dies of SIGPIPE. The
# server runs without resets.
display_server="-screen 0 1920x1080x24 -noreset"
xvfb-run -a -s "$display_server" \
  ctest --test-dir build --output-on-failure --parallel "$tests_at_once" --timeout 900

if [ "${EVENSET_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  BUILD_DIR=build-asan bash scripts/build.sh -DCMAKE_BUILD_TYPE=Debug -DEVENSET_SANITIZE=ON \
    -DEVENSET_BUILD_BENCH=OFF
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  xvfb-run -a -s "$display_server" \
    ctest --test-dir build-asan --output-on-failure --parallel "$tests_at_once" --timeout 1800 \
      -LE no_sanitizer
fi
