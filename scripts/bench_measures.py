#!/usr/bin/env python3
"""Prints what the automatic operator measured at each question on each set-up, side by side.

Runs korax-catalogue over the given scenario folders or files (default: scenarios/benches),
keeping each run's transcript, and prints, question by question, every set-up's answer and
measurement, so that each rule's healthy values can be read beside its threshold.

usage: scripts/bench_measures.py [--build DIR] [--question N ...] [SCENARIO ...]
"""
import argparse
import collections
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default=str(ROOT / "build/default"), help="the build folder")
    p.add_argument("--question", type=int, action="append", help="only these questions")
    p.add_argument("scenarios", nargs="*", default=[str(ROOT / "scenarios/benches")])
    a = p.parse_args()
    catalogue = pathlib.Path(a.build) / "host/korax-catalogue"
    with tempfile.TemporaryDirectory() as keep:
        run = subprocess.run([str(catalogue), "-j", "2", "--keep", keep, *a.scenarios],
                             capture_output=True, text=True)
        print(run.stdout.strip().splitlines()[-1] if run.stdout.strip() else run.stderr, file=sys.stderr)
        line = re.compile(r"^--- operator: q(\d+) ([YN]): (.*)$")
        seen = collections.defaultdict(list)
        for transcript in sorted(pathlib.Path(keep).glob("*.transcript.txt")):
            bench = transcript.name[: -len(".transcript.txt")]
            for text in transcript.read_text(errors="replace").splitlines():
                m = line.match(text)
                if m and (not a.question or int(m.group(1)) in a.question):
                    seen[int(m.group(1))].append((bench, m.group(2), m.group(3)))
    for q in sorted(seen):
        print(f"q{q}")
        for bench, answer, note in seen[q]:
            print(f"  {bench:24} {answer}  {note}")
    return run.returncode


if __name__ == "__main__":
    sys.exit(main())
