#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs each for a short
# fixed time on its seed corpus. Any crash or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${OV_FUZZ_SECONDS:-10}"
# OV_FUZZ_BUILD_DIR=<folder>: the targets of a build made elsewhere with
# -DOV_FUZZ=ON; otherwise build-fuzz is configured and
# built here: -O1 with line tables only, as fuzzing builds usually are (quick to
# build, and a crash still names file and line); lld links when present.
dir="${OV_FUZZ_BUILD_DIR:-}"
if [ -z "$dir" ]; then
  dir=build-fuzz
  flags="-O1 -gline-tables-only -DNDEBUG"
  opts=()
  command -v ld.lld >/dev/null && opts+=(-DOV_LINKER=lld)
  command -v ninja >/dev/null && [ ! -f "$dir/CMakeCache.txt" ] && opts+=(-G Ninja)
  CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_FUZZ=ON \
    -DOV_BUILD_BENCH=OFF -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
    "${opts[@]}" >/dev/null
fi
cmake --build "$dir" --target fuzz_all -j"$(nproc)"
# OV_FUZZ_BUILD_ONLY=1: build the targets, run none.
[ -z "${OV_FUZZ_BUILD_ONLY:-}" ] || exit 0
[ -s "$dir/fuzz_targets.txt" ] || { echo "no fuzz targets"; exit 0; }
# The targets run side by side, one per core, each for the same fixed time.
jobs="$(nproc)"
running=0
failed=0
while IFS='|' read -r name corpus; do
  [ -n "$name" ] || continue
  work="$dir/corpus-$name"
  mkdir -p "$work"
  [ -n "$corpus" ] && [ -d "$corpus" ] && cp -n "$corpus"/* "$work"/ 2>/dev/null || true
  bin="$(find "$dir" -type f -name "$name" -perm -u+x | head -1)"
  echo "fuzz $name for ${secs}s"
  (
    ASAN_OPTIONS=detect_leaks=1 "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=4096 \
      -print_final_stats=0 "$work" >"$dir/$name.log" 2>&1 </dev/null \
      || { echo "fuzz $name failed:"; tail -50 "$dir/$name.log"; exit 1; }
  ) &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done < "$dir/fuzz_targets.txt"
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzz targets passed"
