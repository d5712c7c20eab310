#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan, UBSan, libFuzzer) and runs one or all
# of them for SECONDS each (60 by default), one after another on one core.
#   ./fuzz.sh [TARGET|all] [SECONDS]
# New inputs go to $MELLIX_FUZZ_WORK/<target>/corpus (default
# ~/.cache/mellix-fuzz), crashing ones to fuzz/crashes/<target>/. Exits 1 when
# a target reported something.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
target=${1:-all}
seconds=${2:-60}
build=${MELLIX_FUZZ_BUILD:-$top/build-fuzz}
work=${MELLIX_FUZZ_WORK:-${XDG_CACHE_HOME:-$HOME/.cache}/mellix-fuzz}

all_targets() { sed -n 's/^ *mellix_add_fuzzer(\([a-z0-9_]*\) .*/\1/p' "$top/fuzz/CMakeLists.txt"; }
if [ "$target" = all ]; then targets=$(all_targets); else targets=$target; fi
for t in $targets; do
  all_targets | grep -qx "$t" || { echo "fuzz.sh: no target '$t' (have: $(all_targets | xargs))" >&2; exit 2; }
done

# MELLIX_FUZZ_PREBUILT=1: the targets are built already (runs side by side share one build).
if [ -z "${MELLIX_FUZZ_PREBUILT:-}" ]; then
  if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DMELLIX_FUZZ=ON -DMELLIX_TESTS=OFF \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  # shellcheck disable=SC2046
  nice ninja -C "$build" -j"${MELLIX_FUZZ_BUILD_JOBS:-2}" $(for t in $targets; do echo "fuzz_$t"; done) >/dev/null
fi

status=0
for t in $targets; do
  dir=$work/$t
  mkdir -p "$dir/corpus" "$top/fuzz/crashes/$t"
  if [ ! -d "$dir/seeds" ]; then "$top/fuzz/seeds/$t.sh" "$dir/seeds"; fi
  inputs=("$dir/corpus" "$dir/seeds")
  [ -d "$top/tests/fixtures/regress/$t" ] && inputs+=("$top/tests/fixtures/regress/$t")
  options=(-max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$top/fuzz/crashes/$t/")
  [ -f "$top/fuzz/dict/$t.dict" ] && options+=(-dict="$top/fuzz/dict/$t.dict")
  # Flags of the target's own (one per line) come last and win.
  [ -f "$top/fuzz/options/$t" ] && mapfile -t -O ${#options[@]} options < <(grep -v '^#' "$top/fuzz/options/$t")
  echo "== $t: ${seconds}s, corpus $dir/corpus"
  if nice -n 10 "$build/bin/fuzz/fuzz_$t" "${options[@]}" "${inputs[@]}" >"$dir/last.log" 2>&1; then
    result=ok
  else
    result=FAILED status=1
    grep -m1 -A30 "ERROR:\|runtime error\|==ERROR\|deadly signal\|timeout" "$dir/last.log" || tail -30 "$dir/last.log"
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/last.log" | tail -1)
  echo "$(date -u +%FT%TZ) $seconds ${execs:-0} $result" >>"$dir/runs"
  total=$(awk '{ n += $3 } END { print n + 0 }' "$dir/runs")
  echo "== $t: $result, ${execs:-0} executions this run, $total in all runs (log $dir/last.log)"
done
exit $status
