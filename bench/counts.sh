#!/usr/bin/env bash
# counts.sh [XEB] [NAME...]: how the function calls and loop rounds of real
# programs ran: from a compiled form or in the interpreter (walked). For
# each language case table (tests/language/*.txt) and each program of
# bench/awfy/ at a small size it prints the calls and the rounds by the way
# they ran and the share compiled, then the totals of the tables, of the
# programs and of both. The last column counts the compiled runs handed
# over to the interpreter where a check failed (a word rebound, a value of
# another type), each one walked step.
#
# The tables run through the language tests' own runner with
# XEB_CASE_COUNTS set (each table fed as the tests feed it, in their
# fixtures; a table run by several tests is summed), the programs through
# bench/awfy/harness.xeb, counted from the harness's start (the console's
# start and the library's boot are left out). It builds nothing: it takes
# build/release/xeb and build/release/tests/language/language_test beside it
# (scripts/build.sh release). NAME picks tables (by file name, with or
# without .txt) and programs (Bounce ... Havlak); default all. Havlak's
# smallest verified size, one whole run of its loop finder, takes some
# minutes; the rest take seconds each. A program that fails (its own
# verification or any error) is shown as "fail" and left out of the totals.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
xeb=$here/../build/release/xeb
if [ $# -gt 0 ] && [ -x "$1" ] && [ ! -d "$1" ]; then xeb=$1; shift; fi
xeb=$(cd "$(dirname "$xeb")" && pwd)/$(basename "$xeb")
tests=$(dirname "$xeb")/tests/language/language_test
[ -x "$xeb" ] || { echo "no xeb at $xeb (scripts/build.sh release)" >&2; exit 1; }
[ -x "$tests" ] || { echo "no language_test at $tests (scripts/build.sh release)" >&2; exit 1; }

programs=(Bounce List Mandelbrot NBody Permute Queens Sieve Storage Towers
          Richards DeltaBlue Json CD Havlak)
# size_of PROGRAM: outer and inner iterations, the smallest the program
# verifies or about a second of work.
size_of() {
  case "$1" in
    Bounce) echo "1 100" ;;
    List) echo "1 150" ;;
    Mandelbrot) echo "1 500" ;;
    NBody) echo "1 250000" ;;
    Permute) echo "1 100" ;;
    Queens) echo "1 100" ;;
    Sieve) echo "1 300" ;;
    Storage) echo "1 40" ;;
    Towers) echo "1 50" ;;
    Richards) echo "1 3" ;;
    DeltaBlue) echo "1 800" ;;
    Json) echo "1 7" ;;
    CD) echo "1 10" ;;
    Havlak) echo "1 1" ;;
    *) return 1 ;;
  esac
}

# What to run: the names given, each a table or a program (default all).
tables=() want=()
for n in "$@"; do
  if size_of "$n" >/dev/null; then want+=("$n")
  elif [ -f "$here/../tests/language/${n%.txt}.txt" ]; then tables+=("${n%.txt}.txt")
  else echo "no table or program $n" >&2; exit 1
  fi
done
[ $# -gt 0 ] || want=("${programs[@]}")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A line a table or program: table|program NAME compiled-calls walked-calls
# compiled-rounds walked-rounds handed-over [SIZE], or table|program NAME fail.
rows=$scratch/rows

if [ $# -eq 0 ] || [ ${#tables[@]} -gt 0 ]; then
  # The runner counts each table over its cases; the tests' own files and
  # servers go where the tests put them.
  status=0
  ( cd "$(dirname "$tests")" && XEB_CASE_COUNTS=$scratch/tables "$tests" --gtest_brief=1 \
      >"$scratch/tests.log" 2>&1 ) || status=$?
  [ "$status" -eq 0 ] || echo "language_test failed: counts are of its run as it went" >&2
  # A table run by several tests (once per mode or part) is summed.
  awk -v only="${tables[*]}" '
    BEGIN { n = split(only, o, " "); for (i = 1; i <= n; i++) pick[o[i]] = 1 }
    only != "" && !($1 in pick) { next }
    { if (!($1 in c)) order[m++] = $1; c[$1] += $2; w[$1] += $3; cr[$1] += $4; wr[$1] += $5; h[$1] += $6 }
    END { for (i = 0; i < m; i++) { t = order[i]; print "table", t, c[t], w[t], cr[t], wr[t], h[t] } }' \
    "$scratch/tables" >>"$rows"
fi

# The programs: the harness run from a script that reads the counts before
# and after it (run from the suite's directory, as run.sh runs it).
cat >"$scratch/count.xeb" <<'EOF'
Xeb []
counts-before: _compiled-counts
args: system/options/args
change-dir to-xeb-file take args
system/options/args: args
do %harness.xeb
counts-after: _compiled-counts
print ["counts:" (pick counts-after 3) - (pick counts-before 3) (pick counts-after 4) - (pick counts-before 4)
    (pick counts-after 5) - (pick counts-before 5) (pick counts-after 6) - (pick counts-before 6)
    (pick counts-after 7) - (pick counts-before 7)]
EOF
for p in "${want[@]}"; do
  read -r outer inner <<<"$(size_of "$p")"
  line=$("$xeb" "$scratch/count.xeb" "$here/awfy" "$p" "$outer" "$inner" 2>&1 </dev/null | grep '^counts:') || true
  if [ -n "$line" ]; then echo "program $p ${line#counts: } ${outer}x$inner"; else echo "program $p fail"; fi
done >>"$rows"

awk '
  function pct(a, b) { return a + b > 0 ? sprintf("%.1f", 100 * a / (a + b)) : "-" }
  function row(name, c, w, cr, wr, h) {
    printf "%-20s %11d %10d %6s %11d %10d %6s %6s %9d\n", name, c, w, pct(c, w), cr, wr, pct(cr, wr), pct(c + cr, w + wr), h
  }
  function total(name, k) { row(name, C[k], W[k], CR[k], WR[k], H[k]) }
  BEGIN {
    printf "%-20s %29s %29s %6s %9s\n", "", "calls", "rounds", "both", "handed"
    printf "%-20s %11s %10s %6s %11s %10s %6s %6s %9s\n", "", "compiled", "walked", "%", "compiled", "walked", "%", "%", "over"
  }
  $1 != kind {
    if (kind == "table") total("tables", "table")
    kind = $1
  }
  $3 == "fail" { printf "%-20s fail\n", $2; next }
  {
    if ($1 == "table") row($2, $3, $4, $5, $6, $7)
    else row($2 " " $8, $3, $4, $5, $6, $7)
    C[$1] += $3; W[$1] += $4; CR[$1] += $5; WR[$1] += $6; H[$1] += $7
    C["all"] += $3; W["all"] += $4; CR["all"] += $5; WR["all"] += $6; H["all"] += $7
  }
  END {
    if (kind == "table") total("tables", "table")
    if (kind == "program") total("programs", "program")
    total("total", "all")
  }
' "$rows"
exit 0
