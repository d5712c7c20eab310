#!/usr/bin/env bash
# The hardening stages, after the normal suite:
#   1. the whole suite in an ASan+UBSan build (build-asan/), halting on the first report;
#   2. the output, device and player tests in a TSan build (build-tsan/);
#   3. every fuzz target for 30 s on its seed corpus (build-fuzz/, clang).
# Usage: scripts/ci-hardening.sh [asan|tsan|fuzz ...]   (all three by default)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(asan tsan fuzz)
jobs=$(nproc)
"$top/scripts/install-deps.sh"

configure() {  # dir, extra cmake arguments...
  local dir=$1
  shift
  cmake -S "$top" -B "$top/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELLIX_WERROR=ON "$@" >/dev/null
}

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$top/scripts/lsan.supp:print_suppressions=0
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$top/scripts/tsan.supp

for stage in "${stages[@]}"; do
  start=$(date +%s)
  case $stage in
    asan)
      configure build-asan -DMELLIX_SANITIZE=address,undefined
      ninja -C "$top/build-asan"
      ctest --test-dir "$top/build-asan" --output-on-failure -j"$jobs" --timeout 600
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
    fuzz)
      work=$(mktemp -d)
      trap 'rm -rf "$work"' EXIT
      MELLIX_FUZZ_WORK=$work MELLIX_FUZZ_BUILD_JOBS=$jobs "$top/fuzz.sh" all 30
      ;;
    *)
      echo "ci-hardening: unknown stage '$stage' (asan, tsan, fuzz)" >&2
      exit 2
      ;;
  esac
  echo "== $stage passed in $(($(date +%s) - start)) s"
done
