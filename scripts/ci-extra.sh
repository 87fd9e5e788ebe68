#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The reliability checks of CI, after the ordinary build and tests:
#  1. the whole test suite built with AddressSanitizer and UBSan (gcc; any
#     finding ends the test that meets it, and so fails this script);
#  2. each libFuzzer target (clang) for a bounded time from its seed corpus.
#
# The ordinary build already holds warnings as errors; these two builds
# leave warnings on but not fatal, since instrumented code (and clang, for
# the fuzz build) brings warnings of its own that say nothing about the code.
#
# Usage: scripts/ci-extra.sh [sanitize|fuzz]   (no argument: both)
# Environment: FUZZ_SECONDS scales the fuzz runs (default 60: keys and range
# 60 s, protocol 40 s, every other target 20 s, run side by side); JOBS the
# build and test
# parallelism (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
what="${1:-all}"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
fuzz_seconds="${FUZZ_SECONDS:-60}"

# Sanitizer settings for every process started below, the programs that the
# end-to-end tests run in a pseudo-terminal included.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The line editor library's own leak at start-up is not ours to report.
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"

sanitize() {
  scripts/install-deps.sh
  echo "== sanitizer build (gcc, ASan + UBSan) in build-asan"
  # -O1, as the sanitizers' own advice goes: the same checks, and about a
  # third less compile time than -O2 on a small machine.
  CC=gcc CXX=g++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
    -DMEMKITE_SANITIZE=ON -DMEMKITE_WERROR=OFF >/dev/null
  ninja -C build-asan -j "$jobs"
  echo "== test suite under ASan + UBSan"
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
}

# Runs one fuzz target for $2 seconds from its seed corpus; new inputs go to a
# scratch folder, never into the repository. Writes its closing lines to $3.
fuzz_one() {
  local name="$1" seconds="$2" log="$3" root scratch rc=0
  root="$(pwd)"
  scratch="$(mktemp -d)"
  local args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1)
  [ -f "fuzz/${name}.dict" ] && args+=("-dict=$root/fuzz/${name}.dict")
  mkdir "$scratch/corpus"
  (cd "$scratch" && "$root/build-fuzz/fuzz/fuzz_${name}" "${args[@]}" \
      "$scratch/corpus" "$root/fuzz/corpus/${name}") >"$log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    # Keep what reproduces the finding, in the folder CI was started in.
    cp "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-* . 2>/dev/null || true
  fi
  rm -rf "$scratch"
  return "$rc"
}

fuzz() {
  scripts/install-deps.sh fuzz
  echo "== fuzz targets (clang, libFuzzer + ASan + UBSan) in build-fuzz"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMEMKITE_FUZZ=ON -DMEMKITE_TESTS=OFF -DMEMKITE_WERROR=OFF >/dev/null
  ninja -C build-fuzz -j "$jobs" fuzzers
  local logs pids=() names=(keys protocol options gdb_server bridge_gdb bridge_pcsxr range session locks hunt lists cheats)
  local third="$((fuzz_seconds / 3))"
  local secs=("$fuzz_seconds" "$((fuzz_seconds * 2 / 3))" "$third" "$third" "$third" "$third" "$fuzz_seconds" "$third" "$third" "$third" "$third" "$third")
  logs="$(mktemp -d)"
  for i in "${!names[@]}"; do
    fuzz_one "${names[$i]}" "${secs[$i]}" "$logs/${names[$i]}.log" &
    pids+=($!)
  done
  local failed=0
  for i in "${!names[@]}"; do
    local rc=0
    wait "${pids[$i]}" || rc=$?
    local execs
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/${names[$i]}.log")"
    if [ "$rc" -eq 0 ]; then
      echo "fuzz_${names[$i]}: ${secs[$i]} s, ${execs:-?} executions, no finding"
    else
      echo "fuzz_${names[$i]}: FINDING (exit $rc) after ${execs:-?} executions:"
      tail -n 60 "$logs/${names[$i]}.log"
      failed=$((failed + 1))
    fi
  done
  rm -rf "$logs"
  [ "$failed" -eq 0 ]
}

case "$what" in
  sanitize) sanitize ;;
  fuzz) fuzz ;;
  all) sanitize; fuzz ;;
  *) echo "usage: $0 [sanitize|fuzz]" >&2; exit 2 ;;
esac
