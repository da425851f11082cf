#!/usr/bin/env bash
# objects.sh [XEB]: 200,000 objects made and kept, from a prototype of 3
# fields and 15 short methods (objects.xeb methods), from one of the 3
# fields alone (objects.xeb plain), and as instances of a Python class of 15
# methods (objects.py). Prints for each the seconds the making took and the
# bytes each object adds (Xeb: memory in use by stats after a collection;
# Python: the growth of its peak resident set), the process's peak memory
# and its CPU time, then the memory per object of the prototype with
# methods over the plain one and the making time over Python's. Each figure
# is the best of RUNS rounds (default 3), the three run in turn each round.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
xeb=$here/../build/release/xeb
if [ $# -gt 0 ] && [ -x "$1" ] && [ ! -d "$1" ]; then xeb=$1; shift; fi
runs=${RUNS:-3}
[ -x "$xeb" ] || { echo "no xeb at $xeb (scripts/build.sh release)" >&2; exit 1; }
gnu_time=/usr/bin/time
[ -x "$gnu_time" ] || { echo "objects.sh needs GNU time at $gnu_time" >&2; exit 1; }
py=${PYTHON:-}
if [ -z "$py" ]; then
  for c in /root/.pyenv/versions/3.11.*/bin/python3.11; do [ -x "$c" ] && py=$c; done
  if [ -z "$py" ] && command -v python3 >/dev/null; then
    py=$(python3 -c 'import sys; print(sys.executable)')
  fi
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# run_once WAY: "seconds bytes-per-object peak-KB cpu-seconds" of one run.
run_once() {
  local cmd
  case $1 in
    methods|plain) cmd=("$xeb" "$here/objects.xeb" "$1") ;;
    python) cmd=("$py" "$here/objects.py") ;;
  esac
  "$gnu_time" -o "$scratch/time" -f '%U %S %M' "${cmd[@]}" >"$scratch/out"
  awk '{ for (i = 1; i < NF; i++) v[$i] = $(i + 1) }
       END { printf "%s %s ", v["seconds:"], v["bytes-per-object:"] }' "$scratch/out"
  awk '{ printf "%d %.2f", $3, $1 + $2 }' "$scratch/time"
}

lesser() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }
ways=(methods plain)
[ -n "$py" ] && ways+=(python)
declare -A secs bytes peak cpu
for _ in $(seq "$runs"); do
  for w in "${ways[@]}"; do
    read -r s b p c <<< "$(run_once "$w")"
    secs[$w]=$(lesser "${secs[$w]:-}" "$s")
    bytes[$w]=$(lesser "${bytes[$w]:-}" "$b")
    peak[$w]=$(lesser "${peak[$w]:-}" "$p")
    cpu[$w]=$(lesser "${cpu[$w]:-}" "$c")
  done
done

echo "xeb: $xeb"
echo "python: ${py:-none}"
echo "200,000 objects made and kept (best of $runs rounds)"
printf '%-9s %10s %12s %9s %8s\n' way make/s bytes/object peakMB cpu/s
for w in "${ways[@]}"; do
  printf '%-9s %10.3f %12d %9.1f %8.2f\n' "$w" "${secs[$w]}" "${bytes[$w]}" \
    "$(awk -v k="${peak[$w]}" 'BEGIN { print k / 1024 }')" "${cpu[$w]}"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
echo "memory per object, methods/plain: $(ratio "${bytes[methods]}" "${bytes[plain]}")"
if [ -n "$py" ]; then
  echo "making time, methods/python: $(ratio "${secs[methods]}" "${secs[python]}")," \
    "plain/python: $(ratio "${secs[plain]}" "${secs[python]}")"
fi
