#!/usr/bin/env bash
# Configures and builds into build/ (warnings are errors).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELLIX_WERROR=ON >/dev/null
ninja -C "$top/build"
