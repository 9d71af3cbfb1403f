#!/usr/bin/env bash
# Installs, builds and runs every test: once in a plain build, once under ASan+UBSan,
# and once built for 64-bit Arm and run under qemu's user-mode emulation.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs="$(nproc)"
# ctest runs many programs at once, each with an OpenMP team as wide as the
# machine: threads that spin while they wait would starve the others.
export OMP_WAIT_POLICY=passive

stage_start=$SECONDS
stage_done() { echo "== $1 took $((SECONDS - stage_start)) s"; stage_start=$SECONDS; }

echo "== plain build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure
stage_done "plain build and tests"

echo "== ASan+UBSan build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_SANITIZE=ON -DOV_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure -LE no-asan
stage_done "ASan+UBSan build and tests"

echo "== AArch64 build, tests under user-mode emulation"
cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=Release -DOV_BUILD_BENCH=OFF >/dev/null
cmake --build build-aarch64 -j"$jobs"
for lib in build-aarch64/liborvane.so build-aarch64/src/driver/libscandrv.so; do
  file -L "$lib" | grep -q "ARM aarch64" || { echo "$lib is not an AArch64 library"; exit 1; }
done
ctest --test-dir build-aarch64 -j"$jobs" --output-on-failure -LE no-emulation
stage_done "AArch64 build and tests"

if [ -x scripts/run-fuzz.sh ]; then
  echo "== fuzz targets"
  ./scripts/run-fuzz.sh
fi
