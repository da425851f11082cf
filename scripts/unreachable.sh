#!/usr/bin/env bash
# unreachable.sh: lists the functions of the project's libraries that the
# program never reaches, as the linker sees them: xeb built into
# build/unreachable with a section per function and linked with
# --gc-sections --print-gc-sections. Each line says who still names the
# function, from the objects of build/release (built first when missing):
#   none         no object refers to it: every call in its own file was
#                inlined (the source is alive), or nothing calls it (dead)
#   tests/tools  only tests, benchmarks or the build's tools call it
#   library      only library code the program itself never reaches
set -euo pipefail
cd "$(dirname "$0")/.."
b=build/unreachable
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
[ -f build/release/build.ninja ] || scripts/build.sh release >/dev/null
if [ ! -f $b/build.ninja ]; then
  cmake -S . -B $b -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-ffunction-sections \
        -DXEB_GC_STRESS=OFF -DXEB_SANITIZE=OFF -DXEB_FUZZ=OFF >/dev/null
fi
cmake --build $b -j "${XEB_JOBS:-$(nproc)}" --target xeb >/dev/null
cmake --build build/release -j "${XEB_JOBS:-$(nproc)}" >/dev/null
# The program's own link command, again, with the linker's report.
link=$(cd $b && ninja -t commands xeb | tail -1 | sed 's| -o xeb | -o xeb.gc -Wl,--gc-sections -Wl,--print-gc-sections |')
(cd $b && eval "$link") 2>&1 |
  sed -n "s/.*removing unused section '\.text\.\([^'[]*\)[^']*' in file '\([^']*\)'.*/\2 \1/p" |
  grep -v '^/usr' >$b/dropped.txt || true
find build/release -name '*.o' | xargs nm -A -u 2>/dev/null | awk '{print $1, $NF}' >$b/undefined.txt
python3 - "$b" <<'EOF'
import collections, re, subprocess, sys
b = sys.argv[1]
users = collections.defaultdict(set)
for line in open(f'{b}/undefined.txt'):
    parts = line.split()
    if len(parts) == 2:
        users[parts[1]].add(parts[0].split(':')[0])
dropped = [l.split() for l in open(f'{b}/dropped.txt')]
# Strong functions only: weak ones are inline functions and templates, which
# every file that uses them carries a copy of.
kinds = {}
for archive in sorted({re.sub(r'\(.*', '', a) for a, _ in dropped}):
    out = subprocess.run(['nm', '-A', '--defined-only', f'{b}/{archive}'], capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = re.match(r'.*?:(\S+):\s*\S*\s+(\w)\s+(\S+)$', line)
        if m:
            kinds[(m.group(1), m.group(3))] = m.group(2)
rows = []
for archive, sym in dropped:
    member = re.sub(r'.*\((.*)\)', r'\1', archive)
    if kinds.get((member, sym)) not in ('T', 't'):
        continue
    by = users.get(sym, set())
    if not by:
        who = 'none'
    elif all(re.search(r'/(tests|bench)/|xeb_heap_image\.dir|xeb_boot_image\.dir', u) for u in by):
        who = 'tests/tools'
    else:
        who = 'library'
    name = subprocess.run(['c++filt', sym], capture_output=True, text=True).stdout.strip()
    rows.append((who, member.replace('.cpp.o', '.cpp'), name))
for who, member, name in sorted(rows):
    print(f'{who:12} {member:24} {name}')
print(f'{len(rows)} functions', file=sys.stderr)
EOF
