#!/usr/bin/env bash
# Installs what is missing, builds Evenset and starts it. Arguments go to the program:
# the full path of a recording (WAV, AIFF, FLAC or MP3) opens and measures it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/install-deps.sh"
BUILD_DIR=${BUILD_DIR:-$here/build} bash "$here/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo
app=${BUILD_DIR:-$here/build}/Evenset
exec "$app" "$@"
