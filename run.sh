#!/usr/bin/env bash
# Installs, builds and runs a generated page through the libraries.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
out="${1:-$PWD/out}"
mkdir -p "$out"
./build/tools/ovpage --demo "$out"
# A scan: pages from the emulated USB scanner through libscandrv.so, then liborvane.so.
if [ -x ./build/tools/scandemo ]; then
  ./build/tools/scandemo "$out/scan" 4
fi
