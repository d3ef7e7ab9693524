#!/usr/bin/env bash
# Builds everything with sanitizers and runs every test under Xvfb.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
build="$root/build-test"
# -O1 -g1: quick to build on small CI machines, still line numbers in reports.
"$root/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DLUMO_SANITIZE=ON -DLUMO_TESTS=ON
export QT_XCB_GL_INTEGRATION=xcb_glx
cd "$build"
status=0
# -noreset: a server that resets whenever its last client leaves drops the
# connections of the test programs starting in that moment.
xvfb-run -a -s "-screen 0 2560x1600x24 -noreset" ctest --output-on-failure -j "$(nproc)" "$@" || status=$?
if [ "$status" -ne 0 ] && [ -f Testing/Temporary/LastTest.log ]; then
    # The failing assertions last, where a truncated log still shows them.
    echo "---- failed assertions and sanitizer reports ----"
    grep -n -E -A4 "^[^ ]*:[0-9]+: Failure|ERROR: (Address|Leak|Undefined)|runtime error:|\[  FAILED  \]|Timeout|Segmentation|Aborted" \
        Testing/Temporary/LastTest.log | cut -c1-300 | head -200 || true
fi
exit "$status"
