#!/usr/bin/env bash
# Installs, builds and runs a generated page through the libraries.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
opts=()
# Ninja, when present, for a new build folder (an existing one keeps its generator).
command -v ninja >/dev/null && [ ! -f build/CMakeCache.txt ] && opts+=(-G Ninja)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${opts[@]}" >/dev/null
# Only what the demo runs: the libraries, the page tool and the scan demo.
cmake --build build --target demo -j"$(nproc)"
out="${1:-$PWD/out}"
mkdir -p "$out"
./build/tools/ovpage --demo "$out"
# A scan: pages from the emulated USB scanner through libscandrv.so, then liborvane.so.
if [ -x ./build/tools/scandemo ]; then
  ./build/tools/scandemo "$out/scan" 4
fi
