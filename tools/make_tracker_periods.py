#!/usr/bin/env python3
"""Writes player/trackerperiods.cpp from ProTracker's period table as text.

    tools/make_tracker_periods.py protracker-periods.txt > player/trackerperiods.cpp

The text holds 16 rows of 36 periods, finetunes 0 to 7 and then -8 to -1,
the notes C-1 (856) to B-3 (113); '#' starts a comment. Run once; the
output is committed and the build reads nothing else.
"""
import sys

ROWS, NOTES = 16, 36


def main():
    rows = []
    with open(sys.argv[1]) as f:
        for line in f:
            line = line.split('#', 1)[0].split()
            if line:
                rows.append([int(v) for v in line])
    if len(rows) != ROWS or any(len(r) != NOTES for r in rows):
        sys.exit(f"{sys.argv[1]}: want {ROWS} rows of {NOTES} periods")
    for r in rows:
        if any(not 1 <= v <= 65535 for v in r) or any(a <= b for a, b in zip(r, r[1:])):
            sys.exit(f"{sys.argv[1]}: a row is not falling periods")
    out = [
        "// ProTracker's finetuned periods of its three octaves, C-1 to B-3, as the",
        "// replayer has them: rows by finetune & 15 (0 to 7, then -8 to -1).",
        "// Written by tools/make_tracker_periods.py; do not edit.",
        '#include "player/tables.h"',
        "",
        '#include "util/helpers.h"',
        "",
        "const std::uint16_t TrackerPeriods[FINETUNES][TRACKERNOTES] = {",
    ]
    for i, r in enumerate(rows):
        fine = i if i < 8 else i - 16
        head = ", ".join(str(v) for v in r[:18])
        tail = ", ".join(str(v) for v in r[18:])
        out.append(f"    // {fine:+d}" if fine else "    // 0")
        out.append(f"    {{{head},")
        out.append(f"     {tail}}},")
    out.append("};")
    print("\n".join(out))


main()
