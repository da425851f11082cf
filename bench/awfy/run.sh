#!/usr/bin/env bash
# run.sh [XEB] [BENCH...]: the Are We Fast Yet? suite on Xeb beside its Lua
# 5.4 and Python 3 ports (lua/ and python/, as published). Prints for each
# benchmark its size (outer x inner iterations), the best CPU time (user +
# system) of RUNS rounds (default 3) of each interpreter, the ratios xeb/lua
# and xeb/py, and the peak memory (max RSS) of each. The interpreters run in
# turn, round after round, so that a change in the machine's load falls on
# all of them. Each size makes both references run half a second or more;
# one whole process is timed, start and load included. A run that fails its
# own verification (or any run that ends in an error) is shown as "fail".
#
# WITH_REFERENCE=1 adds Xeb with XEB_REFERENCE=1 (the plain evaluator, every
# second path off) to each round, with its time, its ratio to Xeb as it is
# and its peak memory. A run that passes LIMIT seconds of CPU (default 900)
# is stopped and shown as >LIMIT; that interpreter then skips the
# benchmark's later rounds. BENCH names pick some of the benchmarks (default
# all). PYTHON and LUA name the references' binaries (default: python3.11
# of pyenv or python3, and lua5.4, each past any version manager's shim).
# CPU=N runs every interpreter on processor N alone: on a virtual machine
# whose processors run at different speeds (a busy neighbour on some), the
# same program took 1.6 times as long on one as on another, and runs left
# free to move met them in turn.
# Needs GNU time (/usr/bin/time) and lua5.4 (apt-get install -y lua5.4).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
xeb=$here/../../build/release/xeb
if [ $# -gt 0 ] && [ -x "$1" ] && [ ! -d "$1" ]; then xeb=$1; shift; fi
xeb=$(cd "$(dirname "$xeb")" && pwd)/$(basename "$xeb")
runs=${RUNS:-3}
limit=${LIMIT:-900}
all=(Bounce List Mandelbrot NBody Permute Queens Sieve Storage Towers
     Richards DeltaBlue Json CD Havlak)
if [ $# -gt 0 ]; then benches=("$@"); else benches=("${all[@]}"); fi

[ -x "$xeb" ] || { echo "no xeb at $xeb (scripts/build.sh release)" >&2; exit 1; }
gnu_time=/usr/bin/time
[ -x "$gnu_time" ] || { echo "run.sh needs GNU time at $gnu_time" >&2; exit 1; }

# real_binary CMD: the interpreter behind CMD, past any shim script.
real_binary() {
  local p
  p=$(command -v "$1" 2>/dev/null) || return 0
  if head -c 2 "$p" 2>/dev/null | grep -q '#!'; then
    case "$1" in
      python*) "$p" -c 'import sys; print(sys.executable)' 2>/dev/null ;;
      *) echo "$p" ;;
    esac
  else
    readlink -f "$p"
  fi
}

py=${PYTHON:-}
if [ -z "$py" ]; then
  for c in /root/.pyenv/versions/3.11.*/bin/python3.11; do [ -x "$c" ] && py=$c; done
  [ -n "$py" ] || py=$(real_binary python3)
fi
lua=${LUA:-$(real_binary lua5.4)}

# size_of BENCH: outer and inner iterations. The inner iterations are those
# the suite verifies (Mandelbrot, NBody, CD and Havlak check a result known
# for given sizes only); the outer ones make up the time. Havlak's smallest
# verified size is one whole run of the loop finder, about 13 s of Lua.
size_of() {
  case "$1" in
    Bounce) echo "1 1000" ;;
    List) echo "1 1500" ;;
    Mandelbrot) echo "3 500" ;;
    NBody) echo "1 250000" ;;
    Permute) echo "1 1000" ;;
    Queens) echo "1 1000" ;;
    Sieve) echo "1 3000" ;;
    Storage) echo "1 400" ;;
    Towers) echo "1 500" ;;
    Richards) echo "1 25" ;;
    DeltaBlue) echo "1 8000" ;;
    Json) echo "1 70" ;;
    CD) echo "10 10" ;;
    Havlak) echo "1 1" ;;
    *) return 1 ;;
  esac
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Python runs a copy of its ports here, so that the bytecode it writes of
# them stays out of the checkout, and the standard library keeps the cache
# it was installed with. (A cache prefix hides that cache: where
# PYTHONDONTWRITEBYTECODE is set, every run compiled the library anew,
# 0.15 s of each Python time.)
cp -r "$here/python" "$scratch/python"

# run_once WAY BENCH OUTER INNER: one run under the CPU limit; prints the
# CPU time in nanoseconds and the peak resident set in KB, "over" when the
# limit stopped it, or "fail" when it ended in an error.
run_once() {
  local way=$1 name=$2 outer=$3 inner=$4 out=$scratch/time status=0
  local cmd dir=$here
  case $way in
    x) cmd=("$xeb" harness.xeb) ;;
    r) cmd=(env XEB_REFERENCE=1 "$xeb" harness.xeb) ;;
    l) cmd=("$lua" harness.lua); dir=$here/lua ;;
    p) cmd=(env -u PYTHONPYCACHEPREFIX -u PYTHONDONTWRITEBYTECODE "$py" harness.py); dir=$scratch/python ;;
  esac
  [ -z "${CPU:-}" ] || cmd=(taskset -c "$CPU" "${cmd[@]}")
  ( cd "$dir"; ulimit -t "$limit"
    "$gnu_time" -o "$out" -f '%U %S %M' "${cmd[@]}" "$name" "$outer" "$inner" \
      >"$scratch/out" 2>&1 ) || status=$?
  if [ "$status" -ne 0 ]; then
    # Killed by the CPU limit (SIGXCPU or SIGKILL) or ended by an error.
    if grep -q 'signal' "$out" 2>/dev/null; then echo over; else echo fail; fi
    return
  fi
  awk 'END { printf "%.0f %d", ($1 + $2) * 1e9, $3 }' "$out"
}

secs() { awk -v n="$1" 'BEGIN { printf "%.3f", n / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
min() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }
shown() { case "$1" in "") echo - ;; over) echo ">$limit" ;; fail) echo fail ;; *) secs "$1" ;; esac; }
rate() {
  case "$1 $2" in
    *over*|*fail*) echo - ;;
    *) if [ -n "$1" ] && [ -n "$2" ]; then ratio "$1" "$2"; else echo -; fi ;;
  esac
}
mb() { case "$1" in ""|0) echo - ;; *) awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }' ;; esac; }

ways=(x l p)
[ "${WITH_REFERENCE:-0}" != 0 ] && ways=(x r l p)

echo "xeb: $xeb"
echo "lua: ${lua:-none}"
echo "python: ${py:-none}"
echo "best CPU seconds of $runs rounds; peak memory in MB"
header=$(printf '%-11s %-9s %8s %8s %8s %7s %7s %7s %7s %7s' bench size xeb lua python \
  xeb/lua xeb/py xebMB luaMB pyMB)
[ "${#ways[@]}" -eq 4 ] && header+=$(printf ' %8s %7s %7s' xeb-ref ref/xeb refMB)
echo "$header"
declare -A t m
for b in "${benches[@]}"; do
  size=$(size_of "$b") || { echo "no benchmark $b" >&2; continue; }
  read -r outer inner <<< "$size"
  for k in "${ways[@]}"; do t[$b.$k]="" m[$b.$k]=""; done
  for _ in $(seq "$runs"); do
    for k in "${ways[@]}"; do
      case $k in l) [ -n "$lua" ] || continue ;; p) [ -n "$py" ] || continue ;; esac
      case "${t[$b.$k]}" in over|fail) continue ;; esac
      r=$(run_once "$k" "$b" "$outer" "$inner")
      case $r in over|fail) t[$b.$k]=$r; continue ;; esac
      t[$b.$k]=$(min "${t[$b.$k]}" "${r% *}")
      m[$b.$k]=$(min "${m[$b.$k]}" "${r#* }")
    done
  done
  line=$(printf '%-11s %-9s %8s %8s %8s %7s %7s %7s %7s %7s' "$b" "${outer}x$inner" \
    "$(shown "${t[$b.x]}")" "$(shown "${t[$b.l]}")" "$(shown "${t[$b.p]}")" \
    "$(rate "${t[$b.x]}" "${t[$b.l]}")" "$(rate "${t[$b.x]}" "${t[$b.p]}")" \
    "$(mb "${m[$b.x]}")" "$(mb "${m[$b.l]}")" "$(mb "${m[$b.p]}")")
  [ "${#ways[@]}" -eq 4 ] && line+=$(printf ' %8s %7s %7s' "$(shown "${t[$b.r]}")" \
    "$(rate "${t[$b.r]}" "${t[$b.x]}")" "$(mb "${m[$b.r]}")")
  echo "$line"
done
exit 0
