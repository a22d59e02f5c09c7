#!/usr/bin/env bash
# Installs what is missing, builds Evenset and starts it (arguments go to the program).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/install-deps.sh"
BUILD_DIR=${BUILD_DIR:-$here/build} bash "$here/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo
app=${BUILD_DIR:-$here/build}/Evenset
if [ -x "$app" ]; then
  exec "$app" "$@"
else
  echo "Built the engine, its tests and benchmarks; there is no application program yet."
fi
