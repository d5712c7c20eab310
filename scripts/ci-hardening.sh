#!/usr/bin/env bash
# The hardening stages, after the normal suite:
#   asan  the whole suite in a clang ASan+UBSan build (build-asan/), halting on
#         the first report; the same build holds the fuzz targets;
#   fuzz  every fuzz target for 30 s on its seed corpus, two side by side,
#         each on one core (from build-asan/, else build-fuzz/);
#   tsan  the output, device and player tests in a TSan build (build-tsan/).
# Usage: scripts/ci-hardening.sh [asan|fuzz|tsan ...]   (all three by default)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(asan fuzz tsan)
jobs=$(nproc)
"$top/scripts/install-deps.sh"

# Sanitizer builds: optimised enough for the suite's real-time tests, with
# line tables for the reports' stacks but no full debug information (which
# would double the compile time), and no benchmarks.
configure() {  # dir, extra cmake arguments...
  local dir=$1
  shift
  cmake -S "$top" -B "$top/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELLIX_WERROR=ON -DMELLIX_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" "$@" >/dev/null
}

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$top/scripts/lsan.supp:print_suppressions=0
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$top/scripts/tsan.supp

fuzz_targets() { sed -n 's/^ *mellix_add_fuzzer(\([a-z0-9_]*\) .*/\1/p' "$top/fuzz/CMakeLists.txt"; }

for stage in "${stages[@]}"; do
  start=$(date +%s)
  case $stage in
    asan)
      CC=clang CXX=clang++ configure build-asan -DMELLIX_FUZZ=ON
      ninja -C "$top/build-asan"
      ctest --test-dir "$top/build-asan" --output-on-failure -j"$jobs" --timeout 600
      ;;
    fuzz)
      build=$top/build-asan
      [ -f "$build/build.ninja" ] || build=$top/build-fuzz
      mapfile -t targets < <(fuzz_targets)
      [ -f "$build/build.ninja" ] || CC=clang CXX=clang++ configure build-fuzz -DMELLIX_FUZZ=ON -DMELLIX_TESTS=OFF
      # shellcheck disable=SC2046
      ninja -C "$build" $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null
      work=$(mktemp -d)
      trap 'rm -rf "$work"' EXIT
      pids=()
      for half in 0 1; do
        (
          for i in "${!targets[@]}"; do
            [ $((i % 2)) -eq $half ] || continue
            MELLIX_FUZZ_BUILD=$build MELLIX_FUZZ_WORK=$work MELLIX_FUZZ_PREBUILT=1 "$top/fuzz.sh" "${targets[$i]}" 30
          done
        ) >"$work/runner$half.log" 2>&1 &
        pids+=($!)
      done
      failed=0
      for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
      cat "$work/runner0.log" "$work/runner1.log"
      [ $failed -eq 0 ] || { echo "ci-hardening: a fuzz target reported a finding" >&2; exit 1; }
      ;;
    tsan)
      configure build-tsan -DMELLIX_SANITIZE=thread
      tests=(engine_output_tests engine_player_tests engine_timer_tests dsound_device_test dsound_virtual_test
             dsound_null_test dsound_alsa_test dsound_recovery_test engine_device_fault_tests host_api_tests)
      ninja -C "$top/build-tsan" mellix mellix_cli "${tests[@]}"
      # One program at a time: the real-output tests share one sound server lock.
      for t in "${tests[@]}"; do
        echo "-- $t"
        "$top/build-tsan/bin/tests/$t" --gtest_brief=1
      done
      ;;
    *)
      echo "ci-hardening: unknown stage '$stage' (asan, fuzz, tsan)" >&2
      exit 2
      ;;
  esac
  echo "== $stage passed in $(($(date +%s) - start)) s"
done
