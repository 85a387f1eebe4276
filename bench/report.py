#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the table of ratios from one run of the benchmarks.

Every figure is a ratio against a baseline measured in the same run: the
Google Benchmark figures are medians over repetitions (real time), the
concurrent rates are medians over rounds that alternate the two kinds, and the
delivery figures are percentiles over all messages against the tick's bound.

usage: report.py RESULTS_DIR
"""
import json
import os
import platform
import re
import subprocess
import sys


def medians(path):
    """Median real time (ns) of every benchmark in a Google Benchmark JSON file."""
    with open(path) as f:
        data = json.load(f)
    out = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            out[b["run_name"]] = b["real_time"] * scale
    return out


def median(values):
    s = sorted(values)
    n = len(s)
    return s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) / 2


def percentile(values, p):
    """Nearest-rank percentile."""
    s = sorted(values)
    k = max(0, min(len(s) - 1, -(-len(s) * p // 100) - 1))
    return s[int(k)]


def command_output(args):
    try:
        return subprocess.run(args, capture_output=True, text=True, check=False).stdout.strip()
    except OSError:
        return ""


def machine():
    qt = command_output(["dpkg-query", "-W", "-f=${Version}", "qt6-base-dev"])
    dbus = command_output(["dbus-daemon", "--version"]).splitlines()
    dbus = dbus[0].split()[-1] if dbus else "?"
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            m = re.search(r"model name\s*:\s*(.*)", f.read())
            model = m.group(1) if m else ""
    except OSError:
        pass
    return (f"{os.cpu_count()} cores ({model}), Linux {platform.release()}, "
            f"Qt {qt or '?'}, D-Bus {dbus}")


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, against, ratio, goal=None, better="lower", note=""):
        if goal is None:
            verdict = "-"
        elif (ratio <= goal) if better == "lower" else (ratio >= goal):
            verdict = "met"
        else:
            factor = ratio / goal if better == "lower" else goal / ratio
            verdict = f"MISSED by {factor:.2f}x"
        goal_text = "-" if goal is None else (("<= " if better == "lower" else ">= ") + f"{goal:.3g}")
        self.rows.append((figure, against, f"{ratio:.3g}", goal_text, verdict, note))

    def print(self):
        head = ("figure", "against (same run)", "ratio", "goal", "verdict", "note")
        widths = [max(len(str(r[i])) for r in self.rows + [head]) for i in range(len(head))]
        line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
        print(line(head))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for r in self.rows:
            print(line(r))


def main():
    results = sys.argv[1]
    t = Table()
    sizes = [(192, "192 B"), (65536, "64 KiB"), (16777216, "16 MiB")]

    path = os.path.join(results, "copy.json")
    if os.path.exists(path):
        m = medians(path)
        for op, base in (("WriteMMFile", "memcpy_in"), ("narrow_only", "memcpy_in"),
                         ("ReadMMFile", "memcpy_out"), ("widen_only", "memcpy_out")):
            for text in ("ascii", "high"):
                for size, label in sizes:
                    subject = m.get(f"copy/{op}/{text}/{size}")
                    baseline = m.get(f"copy/{base}/{size}")
                    if not subject or not baseline:
                        continue
                    goal = 0.5 if (op, text, size) == ("WriteMMFile", "ascii", 16777216) else None
                    kind = "ASCII" if text == "ascii" else "above 0x7F"
                    what = {"narrow_only": "WideCharToMultiByte alone, into the view",
                            "widen_only": "MultiByteToWideChar alone, from the view"}.get(op, op)
                    t.add(f"1 {what} {label} {kind}: speed vs memcpy", f"memcpy {label} "
                          + ("into" if base == "memcpy_in" else "out of") + " the view",
                          baseline / subject, goal, better="higher")

    path = os.path.join(results, "mapping.json")
    if os.path.exists(path):
        m = medians(path)
        variants = (("alone", "cycle alone"), ("second_in_process", "2nd opener, same process"),
                    ("second_process", "2nd opener, other process"))
        for variant, label in variants:
            k = m.get(f"mapping/kernel32/{variant}")
            if not k:
                continue
            for lib, goal, name in (("posix", 2.0, "raw POSIX"), ("boost", 1.0, "Boost.Interprocess"),
                                    ("qt", 1.0, "QSharedMemory")):
                base = m.get(f"mapping/{lib}/{variant}")
                if base:
                    t.add(f"2 kernel32 mapping, {label}: time", name, k / base, goal)

    path = os.path.join(results, "relay.json")
    if os.path.exists(path):
        m = medians(path)
        send, bare = m.get("relay/SendDataMsgServer"), m.get("relay/bare_call_aq")
        if send and bare:
            t.add("3 SendDataMsgServer (MMFileInfo write): time", "bare QtDBus call, one 'aq'",
                  send / bare, 1.3)
    path = os.path.join(results, "concurrent.json")
    if os.path.exists(path):
        with open(path) as f:
            c = json.load(f)
        pairs = [r / b for r, b in zip(c["relay_rates"], c["bare_rates"])]
        t.add(f"3 {c['writers']} concurrent writers: MMFileInfo writes/s", f"{c['writers']} bare callers",
              median(pairs), None, note=f"median of {len(pairs)} paired rounds")
        if send:
            t.add(f"3 {c['writers']} concurrent writers: writes/s", "one writer's writes/s",
                  median(c["relay_rates"]) * send / 1e9, None)
        if bare:
            t.add(f"3 {c['writers']} concurrent bare callers: calls/s", "one bare caller's calls/s",
                  median(c["bare_rates"]) * bare / 1e9, None)

    path = os.path.join(results, "delivery.json")
    if os.path.exists(path):
        with open(path) as f:
            d = json.load(f)
        call = median(d["call_ms"])
        bound = 300.0 + call
        goal = 305.0 / bound
        for key, label in (("receive_ms", "MMFileInfo write -> ReceiveData"),
                           ("shown_ms", "WriteMMFile return -> text in txtMMFile")):
            v = d[key]
            for name, value, g in (("median", median(v), None), ("p99", percentile(v, 99), goal),
                                   ("max", max(v), None)):
                note = f"{value:.1f} ms of {bound:.1f} ms"
                if name == "p99":
                    note += f"; {len(v)} messages, callback: {d.get('callback', '?')}"
                    if key == "shown_ms":
                        note += f", text right {d.get('texts_shown', '?')} times"
                t.add(f"4 {label}, {name}", "tick bound 300 ms + call", value / bound, g, note=note)
        for key, label in (("quiet_tick_intervals_ms", "one write per tick"),
                           ("tick_intervals_ms", "while busy with writes")):
            ticks = d.get(key, [])
            if not ticks:
                continue
            for name, value in (("median", median(ticks)), ("p99", percentile(ticks, 99)),
                                ("max", max(ticks))):
                t.add(f"4 relay tick interval, {label}, {name}", "timer interval 300 ms",
                      value / 300.0, None, note=f"{len(ticks)} ticks" if name == "p99" else "")
        r = d["relay_rss_kb"]
        t.add(f"5 relay resident size after {d['relay_writes']} messages", "relay idle", r["after"] / r["idle"],
              1.05, note=f"{r['after'] - r['idle']:+d} KiB")
        r = d["reader_rss_kb"]
        t.add(f"5 reader resident size after {d['reader_messages']} info messages", "reader idle",
              r["after"] / r["idle"], 1.05, note=f"{r['after'] - r['idle']:+d} KiB")

    print("Machine: " + machine())
    print()
    t.print()


if __name__ == "__main__":
    main()
