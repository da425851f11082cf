#!/usr/bin/env bash
# job.sh [-n K] COMMAND...: runs COMMAND holding K (default 1) of the job
# slots that scripts/test.sh shares among everything it runs at once (the
# variants' compilations and links, their tests, the fuzzers), so that
# the whole run keeps to XEB_JOBS processes. Outside such a run (no
# XEB_JOBSERVER), it runs COMMAND as it is.
#
# The slots are bytes in a named pipe, one per free slot: a job reads its
# slots before it starts and writes them back when it ends. A job that wants
# several takes them one at a time under a lock, so that two such jobs never
# each hold a part and wait for the other's.
k=1
if [ "$1" = -n ]; then
  k=$2
  shift 2
fi
[ -p "${XEB_JOBSERVER:-}" ] || exec "$@"
# A test binary listing its tests for the build (gtest_discover_tests) lasts
# a moment, and waiting for a slot behind long tests would outlast the
# listing's time limit.
[ "${2:-}" != --gtest_list_tests ] || exec "$@"
exec {slots}<>"$XEB_JOBSERVER"
got=0
give_back() {
  while [ $got -gt 0 ]; do
    printf + >&$slots
    got=$((got - 1))
  done
}
trap give_back EXIT
trap 'exit 130' INT TERM HUP
if [ "$k" -gt 1 ]; then
  exec {lock}>"$XEB_JOBSERVER.lock"
  flock $lock
fi
# A read that fails (the pool gone) ends the job rather than trying again
# at full speed for ever.
while [ $got -lt "$k" ]; do
  read -r -N1 -u $slots _ || { echo "job.sh: no job slot to be had from $XEB_JOBSERVER" >&2; exit 1; }
  got=$((got + 1))
done
[ "$k" -le 1 ] || exec {lock}>&-
"$@" {slots}>&-
