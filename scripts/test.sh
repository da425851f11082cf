#!/usr/bin/env bash
# Builds every variant and runs the whole test suite in each, and fuzzes.
# CI runs this: here every compiler warning fails the build (XEB_WERROR),
# while scripts/build.sh on its own prints warnings and goes on.
# XEB_JOBS (default: every processor) bounds the whole run: every
# compilation, link, test and fuzzer holds a job slot from one pool of that
# many (the job client, tools/job.c) while it runs, whichever variant it
# belongs to.
# The variants are built side by side (release after the stress build has
# compiled its objects), then tested side by side with the fuzz targets
# running beside them: on a machine of few cores, the work of one variant
# fills the waits and serial steps (image making, links, the longest tests)
# of another. Each variant's output is printed whole when it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
echo "=== layers"
python3 scripts/check_layers.py
# python3 by its own path, first on PATH and named to CMake: a version
# manager's shim in its place (pyenv's) spends over a second of processor
# time at each of the tests' python3 starts.
py=$(python3 -c 'import sys; print(sys.executable)')
export PATH="${py%/*}:$PATH"
jobs=${XEB_JOBS:-$(nproc)}
export XEB_JOBS=$jobs
export XEB_WERROR=${XEB_WERROR:-ON}
# glibc's malloc on huge pages for everything the run starts, the tests as
# the builds (scripts/build.sh): a page fault costs this machine's
# virtualization tens of microseconds, and the codec oracle's python and
# tool, making and dropping buffers of a megabyte, took some 80,000 of them
# a run in small pages and 10,000 in huge ones (its processor time 40% less).
export GLIBC_TUNABLES=${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1
# A name lookup that gets no answer is asked again after one second, not
# five: the hostile-input probes hand every built-in a URL of host "x", and
# here the name server drops some of the many queries, each drop a test
# holding its job slot idle for five seconds.
export RES_OPTIONS=${RES_OPTIONS:+$RES_OPTIONS }timeout:1
# ctest starts the longest tests first when it knows their times: each
# variant's from the last run on this machine, kept outside the checkout.
kept=${XDG_CACHE_HOME:-$HOME/.cache}/xeb-ci
mkdir -p "$kept"
start=$(date +%s)
# Every job of the pool logs its wait and its run (tools/job.c) to
# build/jobs.log: scripts/joblog.py lays the run out from it.
mkdir -p build
export XEB_JOB_LOG=$PWD/build/jobs.log
echo "# start $start" >"$XEB_JOB_LOG"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The pool: a named pipe holding one byte per free slot (tools/job.c),
# kept open here for the whole run.
mkfifo "$out/slots"
exec {slots}<>"$out/slots"
printf "%${jobs}s" "" | tr ' ' + >&$slots
export XEB_JOBSERVER=$out/slots
# unpooled_tests: in a build folder, fails naming each test whose command
# does not hold a job slot (does not start with the folder's job client).
unpooled_tests() {
  ctest --show-only=json-v1 | python3 -c '
import json, os, sys
job = os.path.realpath("job")
bad = [t["name"] for t in json.load(sys.stdin)["tests"]
       if not t.get("command") or os.path.realpath(t["command"][0]) != job]
for name in bad:
    print(f"test {name} runs outside the job slots: start its command with ${{XEB_JOB}}")
sys.exit(1 if bad else 0)'
}
# built STEP: marks STEP's build as ended (built or not); all_built: waits
# until every step's has. The tests and the fuzzers start when every build
# has ended: a build is many short jobs, each waiting for a slot anew, and
# behind tests that hold the pool for long it would crawl.
built() { touch "$out/$1.built"; }
all_built() {
  local step
  for step in release gcstress asan fuzz; do
    while [ ! -e "$out/$step.built" ]; do sleep 1; done
  done
}
# variant V: builds V and runs its tests.
variant() {
  local v=$1 costs=build/$1/Testing/Temporary/CTestCostData.txt
  # However the build ends, the others are not left waiting.
  trap "built $v; touch $out/$v.compiled" EXIT
  # The release build waits for the stress build's objects: the two differ
  # only in the files that test XEB_GC_STRESS, and the compiler cache gives
  # release every other object the stress build just compiled (side by side,
  # both would compile each file at once). The stress build's links and
  # test listings go on beside release's build.
  local s=0
  echo "=== $v build"
  # Its configure needs nothing of the stress build's, and runs meanwhile.
  if [ "$v" = release ]; then
    scripts/build.sh "$v" configure || s=$?
    while [ ! -e "$out/gcstress.compiled" ]; do sleep 1; done
  fi
  if [ "$v" = gcstress ]; then
    scripts/build.sh "$v" objects || s=$?
    touch "$out/gcstress.compiled"
  fi
  [ $s != 0 ] || scripts/build.sh "$v" || s=$?
  built "$v"
  [ $s = 0 ] || return $s
  echo "=== $v built at $(( $(date +%s) - start )) s"
  all_built
  echo "=== $v tests at $(( $(date +%s) - start )) s"
  mkdir -p "${costs%/*}"
  [ -f "$costs" ] || [ ! -f "$kept/$v.costs" ] || cp "$kept/$v.costs" "$costs"
  # Each test holds a slot while it runs: ctest may start as many as the
  # pool has, and those beyond wait for one (a wait that counts towards the
  # test's time limit).
  (cd build/$v && unpooled_tests && ctest --output-on-failure -j "$jobs") || return 1
  cp "$costs" "$kept/$v.costs.$$" && mv "$kept/$v.costs.$$" "$kept/$v.costs"
}
fuzz() {
  trap "built fuzz" EXIT
  echo "=== fuzz build"
  local s=0
  scripts/build.sh fuzz $(find tests -name 'fuzz_*.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort) || s=$?
  built fuzz
  [ $s = 0 ] || return $s
  all_built
  echo "=== fuzz"
  # Each fuzzer holds a slot for its whole run: half the pool at most,
  # so that the tests, whose time limits count their wait for a slot, never
  # wait behind fuzzers alone.
  XEB_FUZZ_AT_ONCE=$(( (jobs + 1) / 2 )) scripts/fuzz.sh 50
}
pids=()
for step in release gcstress asan fuzz; do
  ( if [ $step = fuzz ]; then fuzz; else variant $step; fi
    echo "=== $step ended at $(( $(date +%s) - start )) s" ) >"$out/$step" 2>&1 &
  pids+=($!)
done
status=0
i=0
for step in release gcstress asan fuzz; do
  s=0
  wait "${pids[$i]}" || s=$?
  cat "$out/$step"
  [ $s = 0 ] || echo "=== $step FAILED"
  [ $s = 0 ] || status=1
  i=$((i + 1))
done
exit $status
