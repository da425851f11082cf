#!/usr/bin/env bash
# build.sh VARIANT [TARGET...]: configures and builds one variant into
# build/VARIANT, all of it or only the targets named.
# Variants: release, gcstress, asan (fuzz: what scripts/fuzz.sh builds).
# XEB_JOBS sets the number of parallel jobs (default: every processor).
# XEB_WERROR=ON (scripts/test.sh, that is CI, sets it) makes every compiler
# warning an error; XEB_WERROR=OFF turns that off again in a build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
v=${1:-release}
[ $# -gt 0 ] && shift
jobs=${XEB_JOBS:-$(nproc)}
case "$v" in
  release)  opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  gcstress) opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DXEB_GC_STRESS=ON) ;;
  asan)     opts=(-DCMAKE_BUILD_TYPE=Debug -DXEB_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang) ;;
  fuzz)     opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DXEB_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang) ;;
  *) echo "unknown variant $v" >&2; exit 2 ;;
esac
[ -n "${XEB_WERROR:-}" ] && opts+=(-DXEB_WERROR="$XEB_WERROR")
# The compiler cache keyed by the source, not by the checkout's folder: a
# fresh clone (CI's) finds what an earlier clone compiled.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
# Configured once; again when an option of ours differs from the folder's
# (a change of XEB_WERROR): a configure costs seconds, a no-op build less.
configure=0
[ -f build/$v/build.ninja ] || configure=1
for o in "${opts[@]}"; do
  case "$o" in
    -DXEB_*) grep -qx "${o#-D}" <(sed -n 's/^\(XEB_[A-Z_]*\):BOOL=/\1=/p' build/$v/CMakeCache.txt 2>/dev/null) || configure=1 ;;
  esac
done
[ $configure = 0 ] || cmake -S . -B build/$v -G Ninja "${opts[@]}" >/dev/null
cmake --build build/$v -j "$jobs" ${1:+--target "$@"}
