#!/usr/bin/env bash
# Installs what is missing, builds, and plays FILE (or the bundled demo clip).
#   ./run.sh [FILE]    play through the default sound device
#   ./run.sh --gui     start Lyrabox
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
bin="$top/build/bin"
if [ "${1:-}" = "--gui" ]; then
  exec "$bin/lyrabox"
fi
file=${1:-$top/build/media/demo.wav}
exec "$bin/mellix" play "$file"
