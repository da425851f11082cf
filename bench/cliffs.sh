#!/usr/bin/env bash
# cliffs.sh [XEB] [SHAPE...]: what writing a function the way a user does
# costs. For each shape of function it times the plain version beside the
# same function with a typed argument, one local, an unused refinement,
# prefix operators (add, lesser? ...) in place of the infix ones, and prints
# each one's ratio to the plain one; then its work under a conditional whose
# condition is all or any (cond), as a ratio to the same conditional with
# the condition alone (the conditional's own work is no cliff). The shapes:
#   fib     recursive Fibonacci of 36 (fib.xeb, fib_typed.xeb, fib_local.xeb,
#           fib_ref.xeb, fib_prefix.xeb, fib_cond.xeb, fib_bare.xeb)
#   method  a method that updates its object's field, called through a path
#           (cliff_method.xeb)
#   float   a small float function called from a loop (cliff_float.xeb)
#   native  a function that calls the natives max and min (cliff_native.xeb)
# Each runs as it is and with XEB_NO_COMPILED=1 (every block in the plain
# walker); MODES picks the ways (default "compiled walker"; infix is
# XEB_NO_INLINE_INFIX=1, every operator a call). A time is the best CPU time (user + system) of RUNS rounds
# (default 3); the runs go round after round, so that a change in the
# machine's load falls on all of them. A variant whose output differs from
# the plain one's is marked with !.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
xeb=$here/../build/release/xeb
if [ $# -gt 0 ] && [ -x "$1" ] && [ ! -d "$1" ]; then xeb=$1; shift; fi
runs=${RUNS:-3}
[ -x "$xeb" ] || { echo "no xeb at $xeb (scripts/build.sh release)" >&2; exit 1; }
if [ $# -gt 0 ]; then shapes=("$@"); else shapes=(fib method float native); fi
variants=(plain typed local refinement prefix cond bare)
read -r -a modes <<< "${MODES:-compiled walker}"
for m in "${modes[@]}"; do
  case "$m" in compiled|walker|infix) ;; *) echo "unknown mode $m (compiled, walker, infix)" >&2; exit 1 ;; esac
done

# script SHAPE VARIANT: the script and its argument.
script() {
  if [ "$1" = fib ]; then
    case "$2" in
      plain) echo "$here/fib.xeb" ;;
      refinement) echo "$here/fib_ref.xeb" ;;
      *) echo "$here/fib_$2.xeb" ;;
    esac
  else
    echo "$here/cliff_$1.xeb $2"
  fi
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# time_once MODE SHAPE VARIANT: CPU nanoseconds of one run; its output is
# kept beside.
time_once() {
  local TIMEFORMAT='%3U %3S' t env=()
  [ "$1" = walker ] && env=(XEB_NO_COMPILED=1)
  [ "$1" = infix ] && env=(XEB_NO_INLINE_INFIX=1)
  # shellcheck disable=SC2046
  t=$( { time env "${env[@]}" "$xeb" $(script "$2" "$3") >"$scratch/$1-$2-$3" 2>&1; } 2>&1 )
  awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.0f", (a[1] + a[2]) * 1e9 }'
}

declare -A best
for _ in $(seq "$runs"); do
  for s in "${shapes[@]}"; do
    for m in "${modes[@]}"; do
      for v in "${variants[@]}"; do
        n=$(time_once "$m" "$s" "$v")
        k=$m-$s-$v
        if [ -z "${best[$k]:-}" ] || [ "$n" -lt "${best[$k]}" ]; then best[$k]=$n; fi
      done
    done
  done
done

echo "xeb: $xeb (best of $runs rounds)"
worst=0
for m in "${modes[@]}"; do
  case "$m" in
    compiled) echo "as it is:" ;;
    walker) echo "XEB_NO_COMPILED=1:" ;;
    infix) echo "XEB_NO_INLINE_INFIX=1:" ;;
  esac
  printf '%-8s %8s %7s %7s %7s %7s %7s\n' shape plain/s typed local refine prefix cond
  for s in "${shapes[@]}"; do
    p=${best[$m-$s-plain]}
    line=$(printf '%-8s %8.3f' "$s" "$(awk -v n="$p" 'BEGIN { print n / 1e9 }')")
    for v in typed local refinement prefix cond; do
      # cond is measured against bare, the rest against plain.
      base=plain
      [ "$v" = cond ] && base=bare
      r=$(awk -v n="${best[$m-$s-$v]}" -v p="${best[$m-$s-$base]}" 'BEGIN { printf "%.2f", n / p }')
      mark=" "
      cmp -s "$scratch/$m-$s-$base" "$scratch/$m-$s-$v" || mark="!"
      line+=$(printf ' %6s%s' "$r" "$mark")
      worst=$(awk -v a="$worst" -v b="$r" 'BEGIN { print (b > a) ? b : a }')
    done
    echo "$line"
  done
done
echo "largest ratio (cond to bare, the rest to plain): $worst (the bound is 1.3)"
