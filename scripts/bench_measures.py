#!/usr/bin/env python3
"""Prints what the automatic operator measured at each question on each set-up, and checks that
every rule keeps its margin.

Runs korax-catalogue over the given scenario folders or files (default: scenarios/benches,
scenarios/catalogue and its strengths), keeping each run's transcript, and prints, question by
question, every set-up's answer and measurement, so that each rule's values can be read beside
its threshold. Then it checks the margins the README's table states, on the runs whose codes are
the ones their scenario expects (the answers a person gives):
- at a question answered Y, every measure of its rule lies at least its margin on the passing
  side of its threshold;
- at a question answered N, at least one measure of its rule lies at least its margin on the
  failing side (a fault is plainly seen, not by a hair).
A measure a note does not give is not checked (a rule of another kind of screen, a rule whose
note says no more). The exit status is 1 where a margin is not kept, 2 where the catalogue could
not run.

usage: scripts/bench_measures.py [--build DIR] [--question N ...] [--quiet] [SCENARIO ...]
"""
import argparse
import collections
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent

NUMBER = r"([-+]?\d+(?:\.\d+)?)"


def measure(name, pattern, threshold, passes, margin, when=None, value=float):
    """A measure of a rule: found in the note by `pattern` (each of its groups, each time it
    matches); `passes` is ">=" or "<=" (the side a Y lies on); `when(note)` says whether the rule
    uses it on that note; `value` makes the measure of the number found."""
    return dict(name=name, pattern=re.compile(pattern), threshold=threshold, passes=passes,
                margin=margin, when=when, value=value)


def source_known(note):
    return "picture shown over" in note


def has_colour(note):
    m = re.search(r"on (\d+) blocks", note)
    return m is not None and int(m.group(1)) >= 10


FULL_SCREEN = [
    measure("the source's picture shown", r"picture shown over " + NUMBER, 0.9, ">=", 0.05, source_known),
    measure("gain", r"\(gain " + NUMBER, 0.1, ">=", 0.2, source_known),
    measure("likeness", r"likeness " + NUMBER, 0.3, ">=", 0.1, source_known),
    measure("the largest patch not shown", r"largest patch not shown " + NUMBER, 0.04, "<=", 0.02, source_known),
]
BLACK_AND_WHITE = FULL_SCREEN + [
    measure("chroma kept (black and white)", r"chroma kept " + NUMBER, 0.4, "<=", 0.2,
            lambda n: source_known(n) and has_colour(n)),
]
COLOUR = FULL_SCREEN + [
    measure("blocks with visible colour", r"on (\d+) blocks", 10, ">=", 5, source_known),
    measure("chroma kept", r"chroma kept " + NUMBER, 0.4, ">=", 0.2, lambda n: source_known(n) and has_colour(n)),
]
RULES = {
    40: [measure("rows black but for the grid", NUMBER + r" of the (?:bands' )?rows", 0.25, "<=", 0.1)],
    60: BLACK_AND_WHITE,
    **{q: COLOUR for q in (61, 62, 66, 68, 69, 690, 691, 692, 693)},
    70: [measure("an image's fill", r"fill " + NUMBER, 0.85, ">=", 0.1),
         measure("an image's width off 180", r"(\d+)x\d+ fill", 36, "<=", 12, value=lambda v: abs(float(v) - 180)),
         measure("an image's height off 120", r"\d+x(\d+) fill", 30, "<=", 10, value=lambda v: abs(float(v) - 120))],
    71: [measure("an edge's dots from its line", r"(?<=[\[ ])(\d+)(?=[\] ])", 18, "<=", 6)],
    80: [measure("around the frozen image", r"shown over " + NUMBER + " of the blocks around", 0.9, ">=", 0.05),
         measure("the quarter-size picture", r"a quarter its size on " + NUMBER, 0.8, ">=", 0.1)],
    81: [measure("around the parrot", r"shown over " + NUMBER + " of the blocks around", 0.9, ">=", 0.05),
         measure("the parrot's blocks", r": " + NUMBER + " of its 8x8 blocks", 0.8, ">=", 0.1)],
    90: [measure("inside black", r"inside black " + NUMBER, 0.99, ">=", 0.005),
         measure("edges from the grid", r"edges within (\d+) dots", 6, "<=", 3),
         measure("the source's picture left and right", r"picture left " + NUMBER + " right " + NUMBER,
                 0.8, ">=", 0.1)],
    # The audio questions: loudness in LUFS (the loudest 400 ms), correlations of waveforms.
    210: [measure("the tune's correlation", r"correlation " + NUMBER, 0.5, ">=", 0.3),
          measure("its loudness (LUFS)", r"waveform at " + NUMBER + " LUFS", -74, ">=", 5)],
    220: [measure("the speakers' loudness (LUFS)", r"speakers at " + NUMBER + " LUFS", -74, ">=", 5)],
    221: [measure("the recording's loudness (LUFS)", r"recording at " + NUMBER + " LUFS", -74, ">=", 5),
          measure("its part of the playback (LUFS)", r"playback at " + NUMBER + " LUFS", -74, ">=", 5),
          measure("the playback's correlation", r"correlation " + NUMBER, 0.4, ">=", 0.2)],
}
RULES[91] = RULES[90]
RULES[211] = RULES[210]


def values(m, note):
    if m["when"] is not None and not m["when"](note):
        return []
    out = []
    for found in m["pattern"].findall(note):
        for v in found if isinstance(found, tuple) else (found,):
            out.append(m["value"](v))
    return out


def check(q, answer, note):
    """The margins a Y or N keeps on this note: a list of (ok, text)."""
    out = []
    rule = RULES.get(q)
    if rule is None:
        return out
    measured = []
    for m in rule:
        for v in values(m, note):
            side = v - m["threshold"] if m["passes"] == ">=" else m["threshold"] - v
            measured.append((m, v, side))
    if not measured:
        return out
    if answer == "Y":
        for m, v, side in measured:
            if side < m["margin"]:
                out.append((False, f"{m['name']} {v:g} within {m['margin']:g} of {m['threshold']:g}"))
    else:
        if not any(-side >= m["margin"] for m, v, side in measured):
            near = ", ".join(f"{m['name']} {v:g} (threshold {m['threshold']:g})" for m, v, side in measured)
            out.append((False, f"no measure plainly on the failing side: {near}"))
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default=str(ROOT / "build/default"), help="the build folder")
    p.add_argument("--question", type=int, action="append", help="only these questions")
    p.add_argument("--quiet", action="store_true", help="print only the margins not kept")
    p.add_argument("scenarios", nargs="*", default=[str(ROOT / "scenarios/benches"), str(ROOT / "scenarios/catalogue")])
    a = p.parse_args()
    catalogue = pathlib.Path(a.build) / "host/korax-catalogue"
    with tempfile.TemporaryDirectory() as keep:
        run = subprocess.run([str(catalogue), "-j", "2", "--keep", keep, *a.scenarios],
                             capture_output=True, text=True)
        if not run.stdout.strip():
            print(run.stderr, file=sys.stderr)
            return 2
        # The runs whose codes are the expected ones: their answers are a person's.
        right = set()
        for text in run.stdout.splitlines():
            cols = text.split()
            if len(cols) > 1 and " ok " in f" {text} ":
                right.add(cols[0])
        print(run.stdout.strip().splitlines()[-1], file=sys.stderr)
        line = re.compile(r"^--- operator: q(\d+) ([YN]): (.*)$")
        seen = collections.defaultdict(list)
        for transcript in sorted(pathlib.Path(keep).glob("*.transcript.txt")):
            bench = transcript.name[: -len(".transcript.txt")]
            for text in transcript.read_text(errors="replace").splitlines():
                m = line.match(text)
                if m and (not a.question or int(m.group(1)) in a.question):
                    seen[int(m.group(1))].append((bench, m.group(2), m.group(3)))
    failed = 0
    for q in sorted(seen):
        if not a.quiet:
            print(f"q{q}")
        for bench, answer, note in seen[q]:
            if not a.quiet:
                print(f"  {bench:32} {answer}  {note}")
            if bench not in right:
                continue
            for ok, why in check(q, answer, note):
                if not ok:
                    failed += 1
                    print(f"MARGIN q{q} {bench} {answer}: {why}")
    print(f"{failed} margins not kept" if failed else "every margin kept", file=sys.stderr)
    return 1 if failed else (0 if run.returncode == 0 else 2)


if __name__ == "__main__":
    sys.exit(main())
