#!/usr/bin/env bash
# Runs every case of every test binary alone: one process per case
# (--gtest_filter), with the environment ctest gives that binary, a scratch
# and working folder of its own and a time limit. Prints the cases that fail
# or time out; exits 1 when there is any.
#
# Usage: scripts/run-cases-alone.sh [-b BUILD_DIR] [-R REGEX] [-j JOBS] [-t SECONDS] [-s SEED]
#   -b  build tree (default: build-test)
#   -R  only the ctest tests whose name matches REGEX
#   -j  cases run side by side (default 3)
#   -t  time limit of one case in seconds (default 600)
#   -s  then also run each binary whole with its cases shuffled (gtest's
#       --gtest_shuffle with this seed), for cases that depend on their order
# Needs an X display for the OpenGL tests: without DISPLAY it starts itself
# under xvfb-run (one server shared by all cases, as ctest -j under xvfb-run).
# Needs jq (Debian package jq), which scripts/setup.sh does not install.
set -euo pipefail

if ! command -v jq > /dev/null; then
  echo "run-cases-alone.sh needs jq to read ctest's list of tests: apt-get install jq" >&2
  exit 2
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-test"
regex=""
jobs=3
limit=600
seed=""
while getopts "b:R:j:t:s:" opt; do
  case "$opt" in
    b) build="$(cd "$OPTARG" && pwd)" ;;
    R) regex="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    t) limit="$OPTARG" ;;
    s) seed="$OPTARG" ;;
    *) sed -n '2,16p' "$0"; exit 2 ;;
  esac
done

if [ -z "${DISPLAY:-}" ]; then
  export QT_XCB_GL_INTEGRATION=xcb_glx
  exec xvfb-run -a -s "-screen 0 2560x1600x24 -noreset" "$0" "$@"
fi

out="$build/cases-alone"
rm -rf "$out"
mkdir -p "$out/logs" "$out/work"

# One line per ctest test: name, program, working folder, environment
# (entries joined by a unit separator).
ctest_args=(--test-dir "$build" --show-only=json-v1)
[ -n "$regex" ] && ctest_args+=(-R "$regex")
ctest "${ctest_args[@]}" | jq -r '
  .tests[] | select(.command != null) |
  [ .name, .command[0],
    ((.properties // []) | map(select(.name == "WORKING_DIRECTORY") | .value) | first // ""),
    ((.properties // []) | map(select(.name == "ENVIRONMENT") | .value) | first // [] | join("\u001f")) ]
  | join("\t")' > "$out/tests.tsv"

# One line per case: test name, case name.
: > "$out/cases.tsv"
while IFS=$'\t' read -r name program workdir environment; do
  IFS=$'\x1f' read -r -a envs <<< "$environment"
  if ! listing="$(cd "${workdir:-$build}" && env "${envs[@]}" QT_QPA_PLATFORM=offscreen "$program" --gtest_list_tests 2>/dev/null)"; then
    printf '%s\t%s\n' "$name" "(listing failed)" >> "$out/cases.tsv"
    continue
  fi
  printf '%s\n' "$listing" | awk -v test="$name" '
    /^[^ ]/ { suite = $1; next }
    /^  [^ ]/ { print test "\t" suite $1 }' > "$out/one.tsv"
  cat "$out/one.tsv" >> "$out/cases.tsv"
done < "$out/tests.tsv"
rm -f "$out/one.tsv"

# Whole binaries with shuffled cases, after the cases alone.
if [ -n "$seed" ]; then
  cut -f1 "$out/tests.tsv" | while read -r name; do printf '%s\t(shuffled)\n' "$name"; done >> "$out/cases.tsv"
fi

export out limit seed
run_case() {
  local index="$1" name="$2" filter="$3"
  local line program workdir environment
  line="$(awk -F'\t' -v n="$name" '$1 == n' "$out/tests.tsv")"
  IFS=$'\t' read -r _ program workdir environment <<< "$line"
  IFS=$'\x1f' read -r -a envs <<< "$environment"
  local log="$out/logs/$index.log" work="$out/work/$index"
  mkdir -p "$work/tmp"
  if [ "$filter" = "(shuffled)" ]; then
    local status=0
    (cd "$work" && timeout -k 20 "$limit" env "${envs[@]}" LUMO_TEST_TMP="$work/tmp" \
        "$program" --gtest_shuffle --gtest_random_seed="$seed" > "$log" 2>&1) || status=$?
    if [ "$status" != 0 ]; then
      echo "FAIL     $name shuffled with seed $seed (exit $status, log: $log)"
    else
      rm -rf "$work"
    fi
    return 0
  fi
  if [ "$filter" = "(listing failed)" ]; then
    echo "FAIL     $name (its cases could not be listed)"
    return 0
  fi
  local status=0
  (cd "$work" && timeout -k 20 "$limit" env "${envs[@]}" LUMO_TEST_TMP="$work/tmp" \
      "$program" --gtest_filter="$filter" > "$log" 2>&1) || status=$?
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    echo "TIMEOUT  $name $filter (log: $log)"
  elif [ "$status" != 0 ]; then
    echo "FAIL     $name $filter (exit $status, log: $log)"
  elif ! grep -a -q -E '^\[  (PASSED  |SKIPPED )\] 1 test' "$log"; then
    echo "FAIL     $name $filter (no single case ran, log: $log)"
  else
    rm -rf "$work"
  fi
}
export -f run_case

total="$(wc -l < "$out/cases.tsv")"
echo "Running $total cases alone (and whole binaries shuffled when asked), $jobs at a time (limit ${limit}s each)..."
n=0
while IFS=$'\t' read -r name filter; do
  n=$((n + 1))
  printf '%s\0%s\0%s\0' "$n" "$name" "$filter"
done < "$out/cases.tsv" | xargs -0 -n 3 -P "$jobs" bash -c 'run_case "$@"' _ | tee "$out/failures.txt"

failed="$(grep -c . "$out/failures.txt" || true)"
echo "$failed of $total cases failed alone."
[ "$failed" = 0 ]
