#!/usr/bin/env bash
# Builds the workstation, writes the sample study (only the parts that are
# missing) and starts the program. Arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
build="$root/build"
"$root/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DLUMO_TESTS=OFF
"$build/samples/lumo_sample_study" "$root/sample-study"
export QT_XCB_GL_INTEGRATION=xcb_glx
exec "$build/app/lumo" "$@"
