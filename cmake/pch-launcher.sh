#!/bin/sh
# pch-launcher.sh <compiler command...>
# Runs a compile of a test source or of the tests' precompiled header through
# the compiler cache; for the header it also writes its checksum beside it
# (<name>.gch.sum, or .pch.sum from clang).
#
# The precompiled header is about 100 MB. The cache hashes every header a
# source includes, so each test source that uses it read and hashed the whole
# file again (over a second of processor time per source, hit or miss). Told
# to look for a .sum file (CCACHE_PCH_EXTSUM), it hashes the few bytes written
# here instead. The sum is of the header's own bytes, so it changes whenever
# the header does; a cache hit restores the very bytes a build in another
# folder made, and the sources using it hit too.
#
# clang is given the header and its precompiled form behind -Xclang, where the
# cache cannot see a path to make relative to its base folder: such a path in
# the build folder (the compile's working folder) is passed relative to it, so
# the key is the same in every clone. (clang's header carries the files it was
# made from, so one made in another folder is used as it is.)
out=
prev=
n=$#
for arg in "$@"; do
  [ "$prev" = "-o" ] && out="$arg"
  if [ "$prev" = "-Xclang" ]; then
    case "$arg" in
      "$PWD"/*) arg="${arg#"$PWD"/}" ;;
    esac
  fi
  set -- "$@" "$arg"
  prev="$arg"
done
shift "$n"
case "$out" in
  *.gch | *.pch) ;;
  *) exec "$@" ;;
esac
# No stale sum may outlive a failed compile, and the header made before is
# gone too: the compile names the header it makes (-include), so the cache
# would otherwise hash the previous one into the key, and a folder built
# before would never share that key with a fresh clone.
rm -f "$out" "$out.sum"
"$@" || exit $?
sum="$(sha256sum <"$out")" || exit 1
printf '%s\n' "${sum%% *}" >"$out.sum"
