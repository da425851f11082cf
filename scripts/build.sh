#!/usr/bin/env bash
# build.sh VARIANT [TARGET...]: configures and builds one variant into
# build/VARIANT, all of it or only the targets named. The target "objects"
# is every object file the compiler makes (and what making a generated
# source needs), not the links nor the tests' listings; "configure" only
# configures the folder.
# Variants: release, gcstress, asan (fuzz: what scripts/fuzz.sh builds).
# XEB_JOBS sets the number of parallel jobs (default: every processor).
# XEB_WERROR=ON (scripts/test.sh, that is CI, sets it) makes every compiler
# warning an error; without it, warnings are printed and the build goes on.
set -euo pipefail
cd "$(dirname "$0")/.."
v=${1:-release}
[ $# -gt 0 ] && shift
jobs=${XEB_JOBS:-$(nproc)}
# Every option of ours is named in each variant, so that none is left in a
# folder's cache from an earlier configure.
clang=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)
case "$v" in
  release)  opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DXEB_GC_STRESS=OFF -DXEB_SANITIZE=OFF -DXEB_FUZZ=OFF) ;;
  gcstress) opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DXEB_GC_STRESS=ON -DXEB_SANITIZE=OFF -DXEB_FUZZ=OFF) ;;
  asan)     opts=(-DCMAKE_BUILD_TYPE=Debug "${clang[@]}" -DXEB_GC_STRESS=OFF -DXEB_SANITIZE=ON -DXEB_FUZZ=OFF) ;;
  fuzz)     opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "${clang[@]}" -DXEB_GC_STRESS=OFF -DXEB_SANITIZE=ON -DXEB_FUZZ=ON) ;;
  *) echo "unknown variant $v" >&2; exit 2 ;;
esac
opts+=(-DXEB_WERROR="${XEB_WERROR:-OFF}")
# The python3 the tests run is the one first on PATH now, not the one an
# earlier configure found.
py=$(command -v python3 || true)
[ -z "$py" ] || opts+=(-DPython3_EXECUTABLE="$py")
# The compiler cache keyed by the source, not by the checkout's folder: a
# fresh clone (CI's) finds what an earlier clone compiled.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
# A miss need not run the preprocessor for a second key (about half a
# second of a compiler's time per file): the cache takes the compiler's own
# dependency list (depend mode) and hits by the command, the source and the
# headers it read. The stress and the release build give every file the same
# command but the few that test XEB_GC_STRESS (CMakeLists.txt), so release
# hits the stress build's objects by that key too.
export CCACHE_DEPEND=1
# The compilers' and linkers' heaps on huge pages, which glibc's malloc then
# asks the system for (it gives them only where asked): a clang compile took
# about 40% less processor time and a GCC one about 35%, spent on the page
# faults and address translations of a heap of hundreds of megabytes.
# (The test script sets it for the whole run already.)
case ":${GLIBC_TUNABLES:-}:" in
  *:glibc.malloc.hugetlb=*) ;;
  *) export GLIBC_TUNABLES=${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1 ;;
esac
# A folder configured with other options is configured afresh (its cache
# dropped, so nothing an earlier configure set stays); its objects are kept,
# and ninja rebuilds those whose command changed. The same options again
# cost no configure at all.
b=build/$v
want="${opts[*]}"
if [ ! -f $b/build.ninja ] || [ ! -f $b/CMakeCache.txt ] || [ "$(cat $b/.xeb-options 2>/dev/null)" != "$want" ]; then
  rm -f $b/CMakeCache.txt $b/.xeb-options
  cmake -S . -B $b -G Ninja "${opts[@]}" >/dev/null
  echo "$want" > $b/.xeb-options
fi
[ "${1:-}" != configure ] || exit 0
[ "${1:-}" != objects ] || set -- $(ninja -C $b -t targets all | sed -n 's/: CX*_COMPILER__.*//p')
cmake --build $b -j "$jobs" ${1:+--target "$@"}
