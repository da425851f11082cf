#!/usr/bin/env python3
"""joblog.py LOG [START] [--jobs N] [--top K]: lays out a run's use of the
job pool from the job client's log (XEB_JOB_LOG, tools/job.c; the test
script keeps its run's in build/jobs.log). For each variant and kind of job
(compile, link, image, test, fuzz): how many, when the first started and the
last ended, the slot-seconds held and waited; the busy and idle slots in
each period of the run; the longest jobs. Times are seconds from START (the
run's start: by default the log's "# start" line, else the first job's
request)."""
import argparse
import os
import re


def kind_of(cmd):
    exe = os.path.basename(cmd[0])
    args = cmd[1:]
    if exe == "ccache":
        exe = os.path.basename(args[0]) if args else exe
        args = args[1:]
    if any(a.startswith("-max_total_time") or a.startswith("-merge=") for a in args):
        return "fuzz"
    if re.fullmatch(r"(c\+\+|g\+\+|gcc|cc|clang\+\+|clang)(-\d+)?", exe):
        return "compile" if "-c" in args else "link"
    if exe == "cmake" and any("image" in a for a in args):
        return "image"
    return "test"


def variant_of(cwd):
    m = re.search(r"/build/([^/]+)", cwd)
    return m.group(1) if m else "-"


def name_of(cmd, kind):
    if kind == "compile":
        for i, a in enumerate(cmd):
            if a == "-c" and i + 1 < len(cmd):
                return cmd[i + 1]
    if kind == "link":
        for i, a in enumerate(cmd):
            if a == "-o" and i + 1 < len(cmd):
                return cmd[i + 1]
    words = [os.path.basename(cmd[0])] + [a for a in cmd[1:] if not a.startswith("-") or a.startswith("--gtest_filter")]
    return " ".join(words)[:110]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("log")
    ap.add_argument("start", nargs="?", type=float)
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--top", type=int, default=25)
    ap.add_argument("--period", type=float, default=20)
    a = ap.parse_args()
    jobs = []
    with open(a.log, errors="replace") as f:
        for line in f:
            p = line.split()
            if p[:2] == ["#", "start"] and a.start is None:
                a.start = float(p[2])
                continue
            if len(p) < 7:
                continue
            asked, started, ended = map(float, p[:3])
            held, status, cwd, cmd = int(p[3]), int(p[4]), p[5], p[6:]
            k = kind_of(cmd)
            jobs.append(dict(asked=asked, started=started, ended=ended, held=held, status=status,
                             variant=variant_of(cwd), kind=k, name=name_of(cmd, k)))
    if not jobs:
        print("no jobs")
        return
    t0 = a.start if a.start is not None else min(j["asked"] for j in jobs)
    for j in jobs:
        for key in ("asked", "started", "ended"):
            j[key] -= t0
    end = max(j["ended"] for j in jobs)
    print(f"{len(jobs)} jobs, last ended at {end:.0f} s; {a.jobs} slots")
    groups = {}
    for j in jobs:
        groups.setdefault((j["variant"], j["kind"]), []).append(j)
    print(f"{'variant':9} {'kind':8} {'jobs':>5} {'first':>6} {'last':>6} {'held s':>8} {'waited s':>9} {'longest':>8}")
    for (v, k), js in sorted(groups.items(), key=lambda g: min(j["started"] for j in g[1])):
        print(f"{v:9} {k:8} {len(js):5} {min(j['started'] for j in js):6.0f} {max(j['ended'] for j in js):6.0f}"
              f" {sum((j['ended'] - j['started']) * j['held'] for j in js):8.0f}"
              f" {sum(j['started'] - j['asked'] for j in js):9.0f}"
              f" {max(j['ended'] - j['started'] for j in js):8.1f}")
    total = sum((j["ended"] - j["started"]) * j["held"] for j in jobs)
    print(f"slot-seconds held {total:.0f} of {end * a.jobs:.0f} ({100 * total / (end * a.jobs):.0f}%)")
    print(f"\nbusy slots and waiting jobs, mean over each {a.period:.0f} s:")
    t = 0.0
    while t < end:
        u = t + a.period
        busy = sum(max(0.0, min(u, j["ended"]) - max(t, j["started"])) * j["held"] for j in jobs) / a.period
        wait = sum(max(0.0, min(u, j["started"]) - max(t, j["asked"])) for j in jobs) / a.period
        kinds = {}
        for j in jobs:
            o = max(0.0, min(u, j["ended"]) - max(t, j["started"])) * j["held"]
            if o > 0:
                key = f"{j['variant']}:{j['kind']}"
                kinds[key] = kinds.get(key, 0) + o / a.period
        mix = " ".join(f"{k}={v:.1f}" for k, v in sorted(kinds.items(), key=lambda x: -x[1]) if v >= 0.2)
        print(f"{t:5.0f}-{u:<5.0f} busy {busy:4.1f} waiting {wait:5.1f}  {mix}")
        t = u
    print(f"\nthe {a.top} longest jobs (start, end, seconds):")
    for j in sorted(jobs, key=lambda j: j["started"] - j["ended"])[:a.top]:
        print(f"{j['started']:6.0f} {j['ended']:6.0f} {j['ended'] - j['started']:6.1f}"
              f" x{j['held']} {j['variant']:8} {j['kind']:7} {j['name']}")


main()
