#!/usr/bin/env python3
"""Prints what the automatic operator measured at each question on each set-up, side by side.

Runs korax-catalogue over the given scenario folders or files (default: scenarios/benches, the
catalogue's own scenarios and each fault's plain strength), keeping each run's transcript, and
prints, question by question, every set-up's answer and measurement, so that each rule's values
can be read beside its threshold. With --check it also holds each measure of the table below to
its threshold: every value must lie at least the rule's stated distance from it, on whichever
side (the catalogue's own verdict says whether the side was the right one), and the script fails
where one does not.

usage: scripts/bench_measures.py [--build DIR] [--check] [--question N ...] [SCENARIO ...]
"""
import argparse
import collections
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent

# The rules' measures as their notes give them: question, what, the number's pattern in the note,
# the threshold and the least distance kept from it (the README's table of margins).
NUMBER = r"(-?\d+(?:\.\d+)?)"
MARGINS = [
    # The audio questions: loudness in LUFS (the loudest 400 ms), correlations of waveforms.
    (210, "the tune's loudness", r"the tune's waveform at " + NUMBER + " LUFS", -74.0, 5.0),
    (210, "the tune's correlation", r"correlation " + NUMBER, 0.5, 0.3),
    (211, "the tune's loudness", r"the tune's waveform at " + NUMBER + " LUFS", -74.0, 5.0),
    (211, "the tune's correlation", r"correlation " + NUMBER, 0.5, 0.3),
    (220, "the recording's loudness", r"the speakers at " + NUMBER + " LUFS", -74.0, 5.0),
    (221, "the recording's loudness", r"the recording at " + NUMBER + " LUFS", -74.0, 5.0),
    (221, "the playback's loudness", r"in the playback at " + NUMBER + " LUFS", -74.0, 5.0),
    (221, "the playback's correlation", r"correlation " + NUMBER, 0.4, 0.2),
]


def default_scenarios():
    catalogue = ROOT / "scenarios/catalogue"
    return [str(ROOT / "scenarios/benches"), *sorted(str(p) for p in catalogue.glob("*.json")),
            *sorted(str(p) for p in (catalogue / "strengths").glob("*-plain.json"))]


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default=str(ROOT / "build/default"), help="the build folder")
    p.add_argument("--check", action="store_true", help="fail where a measure is too near its threshold")
    p.add_argument("--question", type=int, action="append", help="only these questions")
    p.add_argument("scenarios", nargs="*")
    a = p.parse_args()
    catalogue = pathlib.Path(a.build) / "host/korax-catalogue"
    with tempfile.TemporaryDirectory() as keep:
        run = subprocess.run([str(catalogue), "-j", "2", "--keep", keep, *(a.scenarios or default_scenarios())],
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
    if run.returncode != 0 and run.stdout.strip():
        print("\n".join(l for l in run.stdout.splitlines() if "FAIL" in l), file=sys.stderr)
    if not a.check:
        return run.returncode
    return check(seen) or run.returncode


def check(seen):
    """Each measure's least distance from its threshold; 1 where an answer is too near its rule.

    A Y keeps every measure of its rule at least its distance above the threshold; an N keeps at
    least one of them that far below (the one that decides it; the others may lie anywhere)."""
    rules = collections.defaultdict(list)
    for q, what, pattern, threshold, least in MARGINS:
        rules[q].append((what, pattern, threshold, least))
    kept = collections.defaultdict(list)  # (question, what, side): [(distance, bench)]
    too_near = 0
    for q, measures in rules.items():
        for bench, answer, note in seen.get(q, []):
            got = [(what, float(m.group(1)) - threshold, least)
                   for what, pattern, threshold, least in measures
                   for m in [re.search(pattern, note)] if m]
            if not got:
                continue
            if answer == "Y":
                for what, d, least in got:
                    kept[(q, what, "Y")].append((d, bench))
                    too_near |= d < least
                    if d < least:
                        print(f"  too near: q{q} Y on {bench}: {what} {d:+.2f} from the threshold", file=sys.stderr)
            else:
                what, d, least = max(got, key=lambda g: -g[1] / g[2])
                kept[(q, what, "N")].append((-d, bench))
                if -d < least:
                    too_near = 1
                    print(f"  too near: q{q} N on {bench}: {what} {d:+.2f} from the threshold", file=sys.stderr)
    print("\nmargins: each measure's least distance from its threshold where it says Y, and where it decides N")
    for q, what, pattern, threshold, least in MARGINS:
        said = []
        for side in "YN":
            if kept[(q, what, side)]:
                d, bench = min(kept[(q, what, side)])
                said.append(f"{side} {d:.2f} ({bench})")
        if said:
            print(f"  q{q} {what}: threshold {threshold:g}, kept {least:g}: " + "; ".join(said))
    return too_near


if __name__ == "__main__":
    sys.exit(main())
