#!/usr/bin/env bash
# cliffs.sh [XEB] [SHAPE|PAIR...]: what writing a function the way a user
# does costs. For each shape of function it times the plain version beside
# the same function with a typed argument, one local, an unused refinement,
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
# Then pairs: a construct against its plain twin doing the same work, the
# construct's time as a ratio to the twin's:
#   dead          fib with a print in a branch never taken (fib_dead.xeb)
#                 against fib (fib.xeb)
#   break-func    a while loop with a break in a branch never taken against
#   break-top     the same while without it, in a function and at top level
#                 (cliff_loop.xeb)
#   until-func    until against while doing the same rounds, in a function
#   until-top     and at top level (cliff_loop.xeb)
#   forever-func  forever left by a break against while doing the same
#   forever-top   rounds, in a function and at top level (cliff_loop.xeb)
#   global-word   repeat k n [s: s + b/:k] with k not local against k local
#                 (cliff_path.xeb)
#   funarg        a function passed as an argument and called in a loop
#                 against a direct call of it (cliff_funarg.xeb)
#   receivers     a method called on a hundred receivers of one prototype
#                 against the same calls on one receiver (cliff_receivers.xeb)
#   self-call     a method calling another method of its object by its plain
#                 word against the same call through self/ (cliff_self.xeb)
#   poke          a loop of poke against its loop of pick (cliff_write.xeb)
#   path-write    a loop of b/:i: writes against its loop of b/:i reads
#                 (cliff_write.xeb)
#   fresh         a func made and called twice each round, as it runs,
#                 against the same under XEB_NO_COMPILED=1, the walker's
#                 call of a function (cliff_fresh.xeb; one ratio, shown with
#                 the first mode)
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
all_shapes=(fib method float native)
all_pairs=(dead break-func break-top until-func until-top forever-func forever-top
           global-word funarg receivers self-call poke path-write fresh)
shapes=() pairs=()
if [ $# -eq 0 ]; then shapes=("${all_shapes[@]}"); pairs=("${all_pairs[@]}"); fi
for a in "$@"; do
  case " ${all_shapes[*]} " in *" $a "*) shapes+=("$a"); continue ;; esac
  case " ${all_pairs[*]} " in *" $a "*) pairs+=("$a"); continue ;; esac
  echo "unknown shape or pair $a" >&2; exit 1
done
variants=(plain typed local refinement prefix cond bare)
read -r -a modes <<< "${MODES:-compiled walker}"
for m in "${modes[@]}"; do
  case "$m" in compiled|walker|infix) ;; *) echo "unknown mode $m (compiled, walker, infix)" >&2; exit 1 ;; esac
done

# script SHAPE VARIANT: the script and its argument.
script() {
  if [ "$1" = fib ]; then
    case "$2" in
      plain) echo "fib.xeb" ;;
      refinement) echo "fib_ref.xeb" ;;
      *) echo "fib_$2.xeb" ;;
    esac
  else
    echo "cliff_$1.xeb $2"
  fi
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# pair PAIR: the pair's twin and construct, each a script and its
# arguments, separated by |.
pair() {
  case "$1" in
    dead) echo "fib.xeb|fib_dead.xeb" ;;
    break-func|break-top) echo "cliff_loop.xeb while ${1#*-}|cliff_loop.xeb break ${1#*-}" ;;
    until-func|until-top) echo "cliff_loop.xeb while ${1#*-}|cliff_loop.xeb until ${1#*-}" ;;
    forever-func|forever-top) echo "cliff_loop.xeb while ${1#*-}|cliff_loop.xeb forever ${1#*-}" ;;
    global-word) echo "cliff_path.xeb local|cliff_path.xeb global" ;;
    funarg) echo "cliff_funarg.xeb direct|cliff_funarg.xeb argument" ;;
    receivers) echo "cliff_receivers.xeb one|cliff_receivers.xeb many" ;;
    self-call) echo "cliff_self.xeb self|cliff_self.xeb word" ;;
    poke) echo "cliff_write.xeb pick|cliff_write.xeb poke" ;;
    path-write) echo "cliff_write.xeb path-read|cliff_write.xeb path-write" ;;
    fresh) echo "cliff_fresh.xeb|cliff_fresh.xeb" ;;
  esac
}

# describe PAIR: what the pair sets against what.
describe() {
  case "$1" in
    dead) echo "print in a branch never taken / fib" ;;
    break-*) echo "while with a break never taken / while" ;;
    until-*) echo "until / while" ;;
    forever-*) echo "forever left by break / while" ;;
    global-word) echo "global loop word in b/:k / local word" ;;
    funarg) echo "call through an argument / direct call" ;;
    receivers) echo "100 receivers / 1 receiver" ;;
    self-call) echo "method by plain word / through self/" ;;
    poke) echo "poke / pick" ;;
    path-write) echo "b/:i: / b/:i" ;;
    fresh) echo "new func called twice, as it runs / in the walker" ;;
  esac
}

# time_run MODE KEY SCRIPT [ARG...]: CPU nanoseconds of one run of the
# script under the mode; its output is kept in the file KEY.
time_run() {
  local TIMEFORMAT='%3U %3S' t env=() mode=$1 key=$2; shift 2
  [ "$mode" = walker ] && env=(XEB_NO_COMPILED=1)
  [ "$mode" = infix ] && env=(XEB_NO_INLINE_INFIX=1)
  t=$( { time env "${env[@]}" "$xeb" "$here/$1" "${@:2}" >"$scratch/$key" 2>&1; } 2>&1 )
  awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.0f", (a[1] + a[2]) * 1e9 }'
}

# time_once MODE SHAPE VARIANT: CPU nanoseconds of one run of a shape's
# variant; its output is kept beside.
time_once() {
  # shellcheck disable=SC2046
  time_run "$1" "$1-$2-$3" $(script "$2" "$3")
}

declare -A best
keep() { if [ -z "${best[$1]:-}" ] || [ "$2" -lt "${best[$1]}" ]; then best[$1]=$2; fi; }
for _ in $(seq "$runs"); do
  for s in "${shapes[@]}"; do
    for m in "${modes[@]}"; do
      for v in "${variants[@]}"; do
        keep "$m-$s-$v" "$(time_once "$m" "$s" "$v")"
      done
    done
  done
  for p in "${pairs[@]}"; do
    IFS='|' read -r twin construct <<< "$(pair "$p")"
    for m in "${modes[@]}"; do
      if [ "$p" = fresh ]; then
        # One ratio: the script as it runs against the walker.
        [ "$m" = "${modes[0]}" ] || continue
        # shellcheck disable=SC2086
        keep "$m-$p-twin" "$(time_run walker "$m-$p-twin" $twin)"
        # shellcheck disable=SC2086
        keep "$m-$p-construct" "$(time_run "$m" "$m-$p-construct" $construct)"
        continue
      fi
      # shellcheck disable=SC2086
      keep "$m-$p-twin" "$(time_run "$m" "$m-$p-twin" $twin)"
      # shellcheck disable=SC2086
      keep "$m-$p-construct" "$(time_run "$m" "$m-$p-construct" $construct)"
    done
  done
done

echo "xeb: $xeb (best of $runs rounds)"
worst=0
[ "${#shapes[@]}" -gt 0 ] && for m in "${modes[@]}"; do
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
[ "${#shapes[@]}" -gt 0 ] &&
  echo "largest ratio (cond to bare, the rest to plain): $worst (the bound is 1.3)"

[ "${#pairs[@]}" -gt 0 ] || exit 0
echo "pairs: the construct's time as a ratio to its plain twin's"
head=$(printf '%-13s' pair)
for m in "${modes[@]}"; do head+=$(printf ' %10s %7s' "$m/s" ratio); done
echo "$head  construct / twin"
worst=0
for p in "${pairs[@]}"; do
  line=$(printf '%-13s' "$p")
  for m in "${modes[@]}"; do
    if [ -z "${best[$m-$p-twin]:-}" ]; then line+=$(printf ' %10s %7s' - -); continue; fi
    r=$(awk -v n="${best[$m-$p-construct]}" -v p="${best[$m-$p-twin]}" 'BEGIN { printf "%.2f", n / p }')
    mark=" "
    cmp -s "$scratch/$m-$p-twin" "$scratch/$m-$p-construct" || mark="!"
    line+=$(printf ' %10.3f %6s%s' "$(awk -v n="${best[$m-$p-twin]}" 'BEGIN { print n / 1e9 }')" "$r" "$mark")
    worst=$(awk -v a="$worst" -v b="$r" 'BEGIN { print (b > a) ? b : a }')
  done
  echo "$line  $(describe "$p")"
done
echo "largest pair ratio: $worst"
