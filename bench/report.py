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


def loaded(results, name):
    """One benchmark's JSON file, None when that benchmark did not run."""
    path = os.path.join(results, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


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


def not_tick(arrivals, latencies, period=300.0):
    """How long after the relay's tick each message arrived, and that part's
    share of the whole latency. The tick's phase is taken from the arrivals:
    the start of the largest empty stretch of the circle of phases, so the
    fastest arrival counts as 0 ms after its tick (a lower bound, short by at
    most that arrival's own cost)."""
    phases = sorted(a % period for a in arrivals)
    gaps = [(phases[(i + 1) % len(phases)] - phases[i]) % period for i in range(len(phases))]
    tick = phases[(max(range(len(gaps)), key=lambda i: gaps[i]) + 1) % len(phases)]
    since = [(a - tick) % period for a in arrivals]
    return since, sum(since) / sum(latencies)


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, against, ratio, goal=None, better="lower", note=""):
        self.rows.append((figure, against, ratio, goal, better, note))


def meets(ratio, goal, better):
    return ratio <= goal if better == "lower" else ratio >= goal


def verdict(ratios, goal, better):
    """A goal is judged on the worse end of its runs: met only when every run
    met it; met on the better end only, it was met on a quiet machine and
    missed under load."""
    if goal is None:
        return "-"
    worse = max(ratios) if better == "lower" else min(ratios)
    best = min(ratios) if better == "lower" else max(ratios)
    if meets(worse, goal, better):
        return "met"
    if goal == 0:
        return "MISSED"
    factor = worse / goal if better == "lower" else goal / worse
    if meets(best, goal, better):
        return f"met on a quiet run only, missed under load by {factor:.2f}x"
    return f"MISSED by {factor:.2f}x"


def combine(tables):
    """One row a figure: its range over the runs, the goal, the verdict on the
    worse end, and the first run's note."""
    order, seen = [], {}
    for table in tables:
        for figure, against, ratio, goal, better, note in table.rows:
            if figure not in seen:
                seen[figure] = {"against": against, "ratios": [], "goal": goal, "better": better,
                                "note": note}
                order.append(figure)
            seen[figure]["ratios"].append(ratio)
    rows = []
    for figure in order:
        r = seen[figure]
        lo, hi = min(r["ratios"]), max(r["ratios"])
        ratio_text = f"{lo:.3g}" if len(r["ratios"]) == 1 or f"{lo:.3g}" == f"{hi:.3g}" else f"{lo:.3g} to {hi:.3g}"
        goal = r["goal"]
        goal_text = "-" if goal is None else (("<= " if r["better"] == "lower" else ">= ") + f"{goal:.3g}")
        rows.append((figure, r["against"], ratio_text, goal_text, verdict(r["ratios"], goal, r["better"]),
                     r["note"]))
    return rows


def print_rows(rows):
    head = ("figure", "against (same run)", "ratio (range over the runs)", "goal", "verdict", "note (first run)")
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(head))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


def load_of(results):
    """The load averages (1, 5, 15 min) at a run's start and end, as read."""
    out = []
    for moment in ("before", "after"):
        try:
            with open(os.path.join(results, f"load-{moment}")) as f:
                out.append(" ".join(f.read().split()[:3]))
        except OSError:
            out.append("?")
    return out


def figures(results):
    t = Table()
    sizes = [(192, "192 B"), (65536, "64 KiB"), (16777216, "16 MiB"), (268435456, "256 MiB")]

    path = os.path.join(results, "copy.json")
    if os.path.exists(path):
        m = medians(path)
        for size, label in sizes:
            for direction, into in (("in", "into"), ("out", "out of")):
                stream, memcpy = m.get(f"copy/stream_{direction}/{size}"), m.get(f"copy/memcpy_{direction}/{size}")
                if stream and memcpy:
                    t.add(f"1 streaming copy {label} {into} the view: speed vs memcpy",
                          f"memcpy {label} {into} the view", memcpy / stream, None, better="higher")
        for op, direction in (("WriteMMFile", "in"), ("narrow_only", "in"),
                              ("ReadMMFile", "out"), ("widen_only", "out")):
            for text in ("ascii", "high"):
                for size, label in sizes:
                    subject = m.get(f"copy/{op}/{text}/{size}")
                    if not subject:
                        continue
                    kind = "ASCII" if text == "ascii" else "above 0x7F"
                    what = {"narrow_only": "WideCharToMultiByte alone, into the view",
                            "widen_only": "MultiByteToWideChar alone, from the view"}.get(op, op)
                    into = "into" if direction == "in" else "out of"
                    for base, base_name in (("memcpy", "memcpy"), ("stream", "streaming copy")):
                        baseline = m.get(f"copy/{base}_{direction}/{size}")
                        if not baseline:
                            continue
                        goal = None
                        if base == "memcpy" and (op, text, size) == ("WriteMMFile", "ascii", 16777216):
                            goal = 0.5
                        t.add(f"1 {what} {label} {kind}: speed vs {base_name}",
                              f"{base_name} {label} {into} the view", baseline / subject, goal,
                              better="higher")

    # The copy figures above are WriteMMFile without its relay link; a user's
    # write also announces itself through the relay.
    unlinked_path = os.path.join(results, "write-unlinked.json")
    linked_path = os.path.join(results, "write-linked.json")
    if os.path.exists(unlinked_path) and os.path.exists(linked_path):
        bare, linked = medians(unlinked_path), medians(linked_path)
        for size, label in sizes[:2]:
            name = f"write_link/WriteMMFile/bytes:{size}"
            if bare.get(name) and linked.get(name):
                t.add(f"1b WriteMMFile {label} with its relay link (real relay, registered reader)",
                      f"WriteMMFile {label} without the link", linked[name] / bare[name], None,
                      note=f"{linked[name] / 1e3:.0f} us against {bare[name] / 1e3:.1f} us: "
                           "the information message's property write")

    path = os.path.join(results, "mapping.json")
    if os.path.exists(path):
        m = medians(path)
        variants = (("alone", "cycle alone"), ("second_in_process", "2nd opener, same process"),
                    ("second_process", "2nd opener, other process"))
        for variant, label in variants:
            k = m.get(f"mapping/kernel32/{variant}")
            if not k:
                continue
            goals = {"alone": {"posix_fallocate": 1.3},
                     "second_process": {"posix_fallocate": 2.0}}.get(variant, {})
            for lib, name in (("posix_fallocate", "POSIX + posix_fallocate (like for like)"),
                              ("posix", "raw POSIX (ftruncate: no reserve)"),
                              ("boost", "Boost.Interprocess"), ("qt", "QSharedMemory")):
                base = m.get(f"mapping/{lib}/{variant}")
                if base:
                    t.add(f"2 kernel32 mapping, {label}: time", name, k / base, goals.get(lib))
        fa, ft = m.get("mapping/posix_fallocate/alone"), m.get("mapping/posix/alone")
        if fa and ft:
            t.add("2 price of the reserve (no SIGBUS): POSIX + posix_fallocate, cycle",
                  "raw POSIX (ftruncate)", fa / ft, None, note=f"{(fa - ft) / 1e3:.1f} us a cycle")

    u = loaded(results, "first_use.json")
    if u is not None:
        # The time is mostly a process's first pass through code that no user
        # sees; the namespace's own share is the calls it makes, which must not
        # grow with what the namespace holds.
        for key, label in (("few", "no other live names"), ("many", f"{u['entries']} live names")):
            ratios = [a / b for a, b in zip(u[f"{key}_first_ns"], u[f"{key}_later_ns"])]
            t.add(f"2 first create of a process, {label}: time", "a later create of the same process",
                  median(ratios), None,
                  note=f"{median(u[key + '_first_ns']) / 1e3:.0f} us against "
                       f"{median(u[key + '_later_ns']) / 1e3:.0f} us; median of {len(ratios)} processes; "
                       "mostly the process's first pass through the code")
        if u.get("few_first_calls") and u.get("many_first_calls"):
            # The namespace's share of a first create: the calls it makes beyond
            # a later create's, which must stay within a bound however many
            # names live (its first-use checks, and a look at 4 entries for
            # stale ones at about 3 calls each).
            bound = 24.0
            for key, label in (("few", "no other live names"), ("many", f"{u['entries']} live names")):
                first, later = median(u[f"{key}_first_calls"]), median(u[f"{key}_later_calls"])
                t.add(f"2 first create's system calls beyond a later create's (strace), {label}",
                      f"bound of {bound:.0f} calls", (first - later) / bound, 1.0,
                      note=f"{first:.0f} calls against {later:.0f}")

    path = os.path.join(results, "relay.json")
    if os.path.exists(path):
        m = medians(path)
        send, bare = m.get("relay/SendDataMsgServer"), m.get("relay/bare_call_aq")
        if send and bare:
            t.add("3 SendDataMsgServer (MMFileInfo write): time", "bare QtDBus call, one 'aq'",
                  send / bare, 1.3)
    c = loaded(results, "concurrent.json")
    if c is not None:
        pairs = [r / b for r, b in zip(c["relay_rates"], c["bare_rates"])]
        t.add(f"3 {c['writers']} concurrent writers: MMFileInfo writes/s", f"{c['writers']} bare callers",
              median(pairs), None, note=f"median of {len(pairs)} paired rounds")
        if send:
            t.add(f"3 {c['writers']} concurrent writers: writes/s", "one writer's writes/s",
                  median(c["relay_rates"]) * send / 1e9, None)
        if bare:
            t.add(f"3 {c['writers']} concurrent bare callers: calls/s", "one bare caller's calls/s",
                  median(c["bare_rates"]) * bare / 1e9, None)

    d = loaded(results, "delivery.json")
    if d is not None:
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
        if d.get("received_at_ms"):
            since, share = not_tick(d["received_at_ms"], [a - w for a, w in zip(d["received_at_ms"], d["write_at_ms"])])
            t.add("4 one process: MMFileInfo write -> ReceiveData, part after the tick", "the whole latency",
                  share, None, note=f"median {median(since):.2f} ms, p99 {percentile(since, 99):.2f} ms after the tick")
        r = d["relay_rss_kb"]
        t.add(f"5 relay resident size after {d['relay_writes']} messages", "relay idle", r["after"] / r["idle"],
              1.05, note=f"{r['after'] - r['idle']:+d} KiB")
        r = d["reader_rss_kb"]
        t.add(f"5 reader resident size after {d['reader_messages']} info messages", "reader idle",
              r["after"] / r["idle"], 1.05, note=f"{r['after'] - r['idle']:+d} KiB")

    d3, d1 = loaded(results, "delivery3.json"), loaded(results, "delivery.json")
    if d3 is not None and d1 is not None:
        bound = 300.0 + median(d3["call_ms"])
        for name, fn in (("median", median), ("p99", lambda v: percentile(v, 99)), ("max", max)):
            v3, v1 = fn(d3["shown_ms"]), fn(d1["shown_ms"])
            t.add(f"4 three processes on Xvfb: WriteMMFile return -> text painted in the reader, {name}",
                  "tick bound 300 ms + call", v3 / bound, 305.0 / bound if name == "p99" else None,
                  note=f"{v3:.1f} ms; one process offscreen: {v1:.1f} ms"
                       + (f"; {len(d3['shown_ms'])} messages" if name == "p99" else ""))
        lat = [a - w for a, w in zip(d3["shown_at_ms"], d3["write_at_ms"])]
        since, share = not_tick(d3["shown_at_ms"], lat)
        t.add("4 three processes: write -> text painted, part after the tick", "the whole latency", share, None,
              note=f"median {median(since):.2f} ms, p99 {percentile(since, 99):.2f} ms after the tick")

    dp = loaded(results, "press.json")
    if dp is not None:
        # From the user's press: the writer's own handling and the X round trip
        # come on top of the same tick bound.
        for name, fn in (("median", median), ("p99", lambda v: percentile(v, 99)), ("max", max)):
            vp, vr = fn(dp["from_press_ms"]), fn(dp["from_return_ms"])
            t.add(f"4 from the press of Write MM File (XTest) -> text painted in the reader, {name}",
                  "tick bound 300 ms", vp / 300.0, 310.0 / 300.0 if name == "p99" else None,
                  note=f"{vp:.1f} ms; from the handler's return: {vr:.1f} ms"
                       + (f"; {len(dp['from_press_ms'])} presses" if name == "p99" else ""))

    s6 = loaded(results, "startup.json")
    if s6 is not None:
        base = s6["minimal_window_ms"]
        for kind, label in (("writer_warm", "writer, relay running"), ("writer_cold", "writer, relay cold"),
                            ("reader_warm", "reader, relay running"), ("reader_cold", "reader, relay cold")):
            v = s6.get(f"{kind}_ms")
            if v:
                t.add(f"6 start-up, exec -> main window mapped: {label}", "minimal Qt Widgets window",
                      median([a / b for a, b in zip(v, base)]), None,
                      note=f"{median(v):.1f} ms against {median(base):.1f} ms; {len(v)} rounds")
        act, mini = s6.get("relay_activation_ms"), s6.get("minimal_service_ms")
        if act and mini:
            t.add("6 relay activation (StartServiceByName -> name owned)", "minimal QtDBus service",
                  median([a / b for a, b in zip(act, mini)]), None,
                  note=f"{median(act):.1f} ms against {median(mini):.1f} ms")
        window = ("minimal_window", "minimal Qt Widgets window")
        service = ("minimal_service", "minimal QtDBus service")
        for kind, label, (against, against_label) in (("writer_warm", "writer", window),
                                                      ("reader_warm", "reader", window),
                                                      ("relay_activation", "relay, just activated", service),
                                                      ("relay_started_by_writer", "relay, serving one writer",
                                                       service)):
            v = s6.get(f"{kind}_kb")
            b = s6.get(f"{against}_kb")
            if v and b:
                t.add(f"6 resident size: {label}", against_label, median(v) / median(b), None,
                      note=f"{median(v):.0f} KiB against {median(b):.0f} KiB")

    d = loaded(results, "idle.json")
    if d is not None:
        base = d["timer_wakeups_per_s"]
        for state, rate in d["relay_wakeups_per_s"].items():
            t.add(f"7 relay wake-ups/s, {state}", "a bare 300 ms periodic timer", rate / base, 0.0,
                  note=f"{rate:.2f}/s against {base:.2f}/s over {d['seconds']} s")
        for state, share in d["relay_cpu_share"].items():
            t.add(f"7 relay CPU, {state}", "one core", share, None)

    b = loaded(results, "big_text.json")
    if b is not None:
        for case in b["cases"].values():
            v = case["shown_ms"]
            size = case["size"]
            label = f"{size // 1048576} MiB" if size >= 1048576 else f"{size // 1024} KiB"
            shape = "with spaces" if case["spaces"] else "without spaces"
            for name, value, g in (("median", median(v), None), ("p99", percentile(v, 99), 1.5),
                                   ("max", max(v), None)):
                note = f"{value:.1f} ms"
                if name == "p99":
                    note += f"; {len(v)} texts, {case['texts_right']} shown right"
                t.add(f"8 WriteMMFile return -> text in txtMMFile, {label} {shape}, {name}",
                      "tick 300 ms", value / 300.0, g, note=note)
            own = case.get("reader_ms", [])
            if own:
                t.add(f"8 the reader window's own time, {label} {shape}, median", "tick 300 ms",
                      median(own) / 300.0, None, note=f"{median(own):.1f} ms; p99 {percentile(own, 99):.1f} ms")

    ts = loaded(results, "text_shapes.json")
    if ts is not None and ts["shapes"].get("prose", {}).get("reader_ms"):
        prose = median(ts["shapes"]["prose"]["reader_ms"])
        for name, shape in ts["shapes"].items():
            if name == "prose" or not shape.get("reader_ms"):
                continue
            own = median(shape["reader_ms"])
            t.add(f"8b the reader showing {ts['size'] // 1048576} MiB of {name}, median",
                  "prose of the same size, same rounds", own / prose, 2.0,
                  note=f"{own:.0f} ms against {prose:.0f} ms; {shape['texts_right']} shown right")

    return t


def main():
    runs = sys.argv[1:]
    if not runs:
        print("usage: report.py RESULTS_DIR [RESULTS_DIR...]", file=sys.stderr)
        sys.exit(2)
    print("Machine: " + machine())
    print()
    for i, results in enumerate(runs, 1):
        before, after = load_of(results)
        print(f"Run {i}: load average (1, 5, 15 min) {before} at the start, {after} at the end")
    print()
    print_rows(combine([figures(results) for results in runs]))


if __name__ == "__main__":
    main()
