#!/usr/bin/env bash
# Runs every benchmark program built in build/ (or the folder named by BUILD_DIR).
# Arguments go to each program (e.g. a folder for the cached test recordings).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}

found=0
for program in "$build"/bench/*_bench; do
  [ -x "$program" ] || continue
  found=1
  echo "== $(basename "$program")"
  "$program" "$@"
done

if [ "$found" = 0 ]; then
  echo "No benchmark programs in $build/bench: build first (scripts/build.sh)." >&2
  exit 1
fi
