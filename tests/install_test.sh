#!/usr/bin/env bash
# Installs the build into an empty prefix and builds and runs an application
# against the installed tree alone: the README's example over liborvane.so and
# a status read-out over libscandrv.so, once with pkg-config and once as a
# CMake project that calls find_package(orvane). Also checks the tree's
# contents and that no installed file names the build or the source tree.
#
# Usage: install_test.sh <cmake> <build dir> <source dir> <example.c> <C compiler>
set -euo pipefail
cmake=$1
build=$(realpath "$2")
src=$(realpath "$3")
example=$4
cc=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() {
  echo "install test: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

pc=$(find "$prefix" -name orvane.pc)
[ -n "$pc" ] || fail "no orvane.pc"
export PKG_CONFIG_LIBDIR
PKG_CONFIG_LIBDIR=$(dirname "$pc")
unset PKG_CONFIG_PATH
libdir=$(pkg-config --variable=libdir orvane)
includedir=$(pkg-config --variable=includedir orvane)
[ "$(realpath "$libdir")" = "$(realpath "$(pkg-config --variable=libdir scandrv)")" ] ||
  fail "the two pkg-config files name different library folders"
# Both libraries with their sonames' links, the network file beside them, the
# public headers and the package.
for lib in orvane scandrv; do
  [ -f "$libdir/lib$lib.so" ] || fail "no lib$lib.so"
  soname=$(readelf -d "$libdir/lib$lib.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  if [ -z "$soname" ] || [ ! -L "$libdir/$soname" ]; then fail "lib$lib.so: no link by its soname"; fi
  if readelf -d "$libdir/lib$lib.so" | grep -qE 'RPATH|RUNPATH'; then fail "lib$lib.so keeps a run path"; fi
done
[ -f "$libdir/MRDAllDatabase" ] || fail "no network file beside liborvane.so"
for h in orvane.h orvane_barcode.h scandrv.h; do
  [ -f "$includedir/$h" ] || fail "no $h"
done
[ -f "$libdir/cmake/orvane/orvane-config.cmake" ] || fail "no CMake package"
if grep -rlF -e "$build" -e "$src" "$prefix"; then
  fail "installed files name the build or source tree"
fi

mkdir "$work/app"
cp "$example" "$work/app/example.c"
cat >"$work/app/scanner.c" <<'C'
#include <stdio.h>

#include "scandrv.h"

int main(void) {
  long status = 0;
  if (!GetLastStatusCode(NULL, &status)) return 1;
  printf("scanner status %ld\n", status);
  return 0;
}
C
check_runs() { # <program>: runs it, checks its answer and where its libraries came from
  local out
  out=$("$@") || fail "$1 failed: $out"
  case "$(basename "$1")" in
    example) [[ "$out" =~ skew\ -?[0-9.]+\ degrees,\ page\ [0-9]+x[0-9]+ ]] || fail "$1: $out" ;;
    scanner) [[ "$out" =~ scanner\ status\ [0-9]+ ]] || fail "$1: $out" ;;
  esac
  if ldd "$1" | grep -E 'lib(orvane|scandrv)\.so' | grep -vqF "$(realpath "$libdir")"; then
    fail "$1 loads a library from outside the prefix"
  fi
  echo "$1: $out"
}

# pkg-config.
flags=(-std=c11 -Wall -Wextra -Wpedantic -Werror)
cd "$work/app"
# shellcheck disable=SC2046
"$cc" "${flags[@]}" example.c $(pkg-config --cflags --libs orvane) -lm -o example
# shellcheck disable=SC2046
"$cc" "${flags[@]}" scanner.c $(pkg-config --cflags --libs scandrv) -o scanner
LD_LIBRARY_PATH=$libdir check_runs ./example
LD_LIBRARY_PATH=$libdir check_runs ./scanner

# find_package.
cat >"$work/app/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.16)
project(orvane_user C)
find_package(orvane 1 REQUIRED)
add_executable(example example.c)
target_link_libraries(example PRIVATE orvane::orvane m)
add_executable(scanner scanner.c)
target_link_libraries(scanner PRIVATE orvane::scandrv)
CM
"$cmake" -S "$work/app" -B "$work/app/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="${flags[*]}" >/dev/null
"$cmake" --build "$work/app/build" >/dev/null
check_runs "$work/app/build/example"
check_runs "$work/app/build/scanner"
