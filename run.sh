#!/usr/bin/env bash
# Builds the workstation and starts it (once the application exists).
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
build="$root/build"
"$root/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DLUMO_TESTS=OFF
export QT_XCB_GL_INTEGRATION=xcb_glx
if [ -x "$build/app/lumo" ]; then
  exec "$build/app/lumo" "$@"
fi
echo "Built. The workstation program is not part of this build yet."
