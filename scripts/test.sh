#!/usr/bin/env bash
# Builds every variant and runs the whole test suite in each, then fuzzes.
# CI runs this: here every compiler warning fails the build (XEB_WERROR),
# while scripts/build.sh on its own prints warnings and goes on.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
echo "=== layers"
python3 scripts/check_layers.py
jobs=$(nproc)
export XEB_WERROR=${XEB_WERROR:-ON}
for v in release gcstress asan; do
  echo "=== $v build"
  scripts/build.sh "$v"
  echo "=== $v tests"
  (cd build/$v && ctest --output-on-failure -j "$jobs")
done
echo "=== fuzz"
XEB_FUZZ_AT_ONCE=$(( jobs > 1 ? jobs / 2 : 1 )) scripts/fuzz.sh 60
