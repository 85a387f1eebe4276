#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the table of every page's conversions against their limit kernels.

Each conversion of 16 MiB of prose (copy/pages/* of copy_path_bench.cpp) is
given as a fraction of its limit kernel's speed on the same text in the same
run (the same bytes moved with no lookup: bench/limit_kernels.h); the limit
kernels themselves beside the streaming copy and memcpy of 16 MiB. With more
than one run, each figure is the range over the runs, and the verdict is that
of its lower end; the load of each run is given.

usage: report_pages.py RESULTS_DIR...  (each holding a copy.json)
"""
import json
import os
import sys

TEXTS = [("ascii", "ASCII", 1252), ("french", "French", 1252), ("german", "German", 1252),
         ("russian", "Russian", 1251), ("czech", "Czech", 1250), ("greek", "Greek", 1253),
         ("arabic", "Arabic", 1256)]


def run(path):
    with open(path) as f:
        data = json.load(f)
    medians, kind = {}, ""
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            medians[b["run_name"].rsplit("/", 1)[0]] = b["real_time"] * scale
            kind = b.get("label") or kind
    return medians, kind, data.get("context", {}).get("loadavg", "?")


def goal(movement, text, kind):
    if movement == "widen":
        return 0.85
    return 0.7 if kind != "AVX-512" and text in ("german", "russian") else 0.8


def span(values):
    lo, hi = min(values), max(values)
    return f"{lo:.2f}" if len(values) == 1 or f"{lo:.2f}" == f"{hi:.2f}" else f"{lo:.2f}–{hi:.2f}"


def main():
    runs = [run(os.path.join(d, "copy.json")) for d in sys.argv[1:]
            if os.path.exists(os.path.join(d, "copy.json"))]
    runs = [r for r in runs if any(k.startswith("copy/pages/") for k in r[0])]
    if not runs:
        return
    kinds = sorted({r[1] for r in runs})
    print(f"Limit kernels: {', '.join(kinds)}; {len(runs)} run(s), load average at each start: "
          + "; ".join(r[2].split(" ")[0] for r in runs))
    print()
    print("| text (page) | write: narrowing / its limit | goal | read: widening / its limit | goal |")
    print("|---|---|---|---|---|")
    for text, name, page in TEXTS:
        cells = []
        for movement in ("narrow", "widen"):
            ratios = [m[f"copy/pages/{movement}_limit/{text}"] / m[f"copy/pages/{movement}/{text}"]
                      for m, _, _ in runs
                      if f"copy/pages/{movement}/{text}" in m and f"copy/pages/{movement}_limit/{text}" in m]
            if not ratios:
                cells += ["-", "-"]
                continue
            g = min(goal(movement, text, kind) for _, kind, _ in runs)
            verdict = "met" if min(ratios) >= g else f"MISSED (lower end {min(ratios):.2f})"
            cells += [span(ratios), f">= {g} {verdict}"]
        print(f"| {name} ({page}) | " + " | ".join(cells) + " |")
    print()
    print("| limit kernel, 16 MiB | speed vs streaming copy of 16 MiB | speed vs memcpy of 16 MiB |")
    print("|---|---|---|")
    for movement, direction, label in (("narrow", "in", "narrowing (reads 32 MiB, writes 16 MiB into the view)"),
                                       ("widen", "out", "widening (reads 16 MiB of the view, writes 32 MiB)")):
        cells = []
        for base in ("stream", "memcpy"):
            ratios = []
            for m, _, _ in runs:
                limits = [m[k] for k in m if k.startswith(f"copy/pages/{movement}_limit/")]
                baseline = m.get(f"copy/pages/{base}_{direction}")
                if limits and baseline:
                    ratios.append(baseline / sorted(limits)[len(limits) // 2])
            cells.append(span(ratios) if ratios else "-")
        print(f"| {label} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
