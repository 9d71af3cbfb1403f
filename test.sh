#!/usr/bin/env bash
# Installs, builds and runs every test: once in a plain build, once under ASan+UBSan,
# and once built for 64-bit Arm and run under qemu's user-mode emulation; then
# the fuzz targets.
#
# While one stage's tests run, the next stage's build goes on beside them at the
# lowest CPU priority: it takes only the cores the tests leave idle (the tail of
# a ctest run, test programs waiting on one another), so the tests keep their
# pace and the build is mostly done when they end.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs="$(nproc)"
# ctest runs many programs at once, each with an OpenMP team as wide as the
# machine: threads that spin while they wait would starve the others.
export OMP_WAIT_POLICY=passive

# lld links the two hundred test programs of each build several times faster
# than the default linker; Ninja starts the next compile the moment a core is
# free.
link=()
command -v ld.lld >/dev/null && link=(-DOV_LINKER=lld)
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
# configure <folder> <cmake options...>: a folder configured before keeps its
# generator (CMake refuses to switch one).
configure() {
  local dir="$1"
  shift
  local g=("${gen[@]}")
  [ -f "$dir/CMakeCache.txt" ] && g=()
  cmake -S . -B "$dir" "${g[@]}" "${link[@]}" "$@" >/dev/null
}
# The sanitizer build compiles with clang (g++ without it) at -O1 with line
# tables only: about half the processor time of -O2 -g, and its reports still
# name file and line. The libFuzzer targets have a build of their own (clang,
# ASan+UBSan, the libraries instrumented for coverage), made beside the Arm
# tests: coverage counters in every pixel loop made the sanitizer tests up to
# four times slower when the two builds were one.
san_flags="-O1 -gline-tables-only -DNDEBUG"
san_test_optimize=-O1
fuzz=0
san_compilers=()
if command -v clang++ >/dev/null; then
  san_compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  [ -x scripts/run-fuzz.sh ] && fuzz=1
else
  san_flags="-O1 -g1 -DNDEBUG"
fi
# A sanitizer folder configured with the other compiler starts afresh (CMake
# keeps a folder's compiler).
if [ -f build-asan/CMakeCache.txt ]; then
  made_by_clang=0
  grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' build-asan/CMakeCache.txt && made_by_clang=1
  want_clang=0
  [ "${#san_compilers[@]}" -gt 0 ] && want_clang=1
  [ "$made_by_clang" -eq "$want_clang" ] || rm -rf build-asan
fi

# Each stage's wall time, and the processor time its finished programs took.
cpu_seconds() {
  local st
  read -ra st < <(sed 's/.*) //' /proc/$$/stat)
  echo $(((st[13] + st[14]) / $(getconf CLK_TCK)))
}
t0=$SECONDS
stage_start=$SECONDS
stage_cpu=$(cpu_seconds)
summary=()
stage_done() {
  local cpu line
  cpu=$(cpu_seconds)
  line="$(printf '%-46s wall %5d s  processor %6d s' "$1" $((SECONDS - stage_start)) $((cpu - stage_cpu)))"
  echo "== $line (total $((SECONDS - t0)) s)"
  summary+=("$line")
  stage_start=$SECONDS
  stage_cpu=$cpu
}
# The ten slowest tests of a build's last ctest run (wall seconds). Lines
# of names with spaces (a parameter's printed value) come back from CTest
# cut at the first space with no runs counted: they are left out.
slowest() {
  local costs="$1/Testing/Temporary/CTestCostData.txt"
  [ -f "$costs" ] || return 0
  echo "   ten slowest tests of $1 (wall s):"
  awk '/^---/ {exit} NF == 3 && $2 > 0 {printf "%10.1f  %s\n", $3, $1}' "$costs" | sort -rn | awk 'NR <= 10'
}

# background <name> <command...>: runs the command at the lowest priority in a
# process group of its own, its output in <name>/background.log; wait_for <name>
# waits for it.
declare -A background_pids=()
background() {
  local name="$1"
  shift
  mkdir -p "$name"
  # A session of its own is also a scheduling group of its own where the kernel
  # groups by session (autogroup): there the group, not its processes, weighs
  # against the tests, so the group is given the lowest priority too.
  setsid sh -c 'echo 19 >/proc/self/autogroup 2>/dev/null; exec nice -n 19 "$@"' background "$@" \
    >"$name/background.log" 2>&1 </dev/null &
  background_pids[$name]=$!
}
wait_for() {
  local pid="${background_pids[$1]}"
  unset "background_pids[$1]"
  # Nothing runs in front of it any more: back to the normal priority (if allowed).
  renice -n 0 -g "$pid" >/dev/null 2>&1 || true
  echo 0 >"/proc/$pid/autogroup" 2>/dev/null || true
  wait "$pid" || { echo "== $1 in the background failed:"; tail -40 "$1/background.log"; return 1; }
}
# A failing stage leaves no build running behind it.
stop_background() {
  local pid
  for pid in "${background_pids[@]}"; do kill -- -"$pid" 2>/dev/null || true; done
}
trap stop_background EXIT

# The plain build is the default build, benchmarks included: its tests run
# each benchmark program once on one case (label bench), so a benchmark that
# no longer builds or runs fails here. They are not built for the sanitizers
# or for Arm. (A folder configured before keeps its options: the plain one is
# told again.)
configure build -DCMAKE_BUILD_TYPE=Release -DOV_BUILD_BENCH=ON
configure build-asan "${san_compilers[@]}" -DOV_FUZZ=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_SANITIZE=ON -DOV_BUILD_BENCH=OFF \
  -DOV_TEST_OPTIMIZE="$san_test_optimize" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$san_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$san_flags"
configure build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=Release -DOV_BUILD_BENCH=OFF

echo "== plain build"
cmake --build build -j"$jobs"
stage_done "plain build"
echo "== plain tests (the ASan+UBSan build goes on beside them)"
# The build runs each sanitizer test program once, to list its cases: a
# listing is no test, and the leak check at its exit (tens of milliseconds
# each, two hundred programs) finds nothing a test case would not.
asan_build=(env ASAN_OPTIONS=detect_leaks=0 cmake --build build-asan -j"$jobs")
background build-asan "${asan_build[@]}"
ctest --test-dir build -j"$jobs" --output-on-failure
stage_done "plain tests"

echo "== ASan+UBSan build"
wait_for build-asan || "${asan_build[@]}"
stage_done "ASan+UBSan build (rest)"
echo "== ASan+UBSan tests (the AArch64 build goes on beside them)"
background build-aarch64 cmake --build build-aarch64 -j"$jobs"
# Locals of a function that has returned stay poisoned (their frames move to
# a heap of their own), so a test that keeps a pointer lent to a callback and
# reads it after the call fails here instead of reading a dead frame.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure -LE no-asan
stage_done "ASan+UBSan tests"

echo "== AArch64 build, tests under user-mode emulation"
wait_for build-aarch64 || cmake --build build-aarch64 -j"$jobs"
stage_done "AArch64 build (rest)"
for lib in build-aarch64/liborvane.so build-aarch64/src/driver/libscandrv.so; do
  file -L "$lib" | grep -q "ARM aarch64" || { echo "$lib is not an AArch64 library"; exit 1; }
done
if [ "$fuzz" -eq 1 ]; then
  background build-fuzz env OV_FUZZ_BUILD_ONLY=1 ./scripts/run-fuzz.sh
fi
ctest --test-dir build-aarch64 -j"$jobs" --output-on-failure -LE no-emulation
stage_done "AArch64 tests (the fuzz build beside them)"

if [ "$fuzz" -eq 1 ]; then
  echo "== fuzz targets"
  wait_for build-fuzz || OV_FUZZ_BUILD_ONLY=1 ./scripts/run-fuzz.sh
  stage_done "fuzz build (rest)"
  ./scripts/run-fuzz.sh
  stage_done "fuzz targets"
fi

echo "== summary"
printf '   %s\n' "${summary[@]}"
echo "   all stages: wall $((SECONDS - t0)) s"
for b in build build-asan build-aarch64; do slowest "$b"; done
