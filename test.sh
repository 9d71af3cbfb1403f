#!/usr/bin/env bash
# Installs, builds and runs every test: once in a plain build, once under ASan+UBSan.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs="$(nproc)"
# ctest runs many programs at once, each with an OpenMP team as wide as the
# machine: threads that spin while they wait would starve the others.
export OMP_WAIT_POLICY=passive

echo "== plain build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

echo "== ASan+UBSan build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_SANITIZE=ON -DOV_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure -LE no-asan

if [ -x scripts/run-fuzz.sh ]; then
  echo "== fuzz targets"
  ./scripts/run-fuzz.sh
fi
