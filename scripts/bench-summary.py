#!/usr/bin/env python3
"""Prints where the hot path stands against its goals.

Reads the JSON files bench.sh wrote (one per benchmark program, named after
it) and prints one row per goal: the measured figure, the goal, and whether
it is met. With repetitions the median is used, since the machine the
benchmarks run on is rarely idle.

usage: bench-summary.py RESULTS_DIR
"""
import json
import re
import statistics
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Optional


@dataclass(frozen=True)
class Goal:
    what: str
    # (program, benchmark name without time-kind suffixes, figure); figure is
    # a counter's name or "time". None: no benchmark measures it yet.
    source: Optional[tuple]
    limit: float
    # "max": the figure must not exceed the limit; "min": must reach it;
    # "below": must stay strictly under it.
    kind: str
    # "x" for ratios, a time unit ("ns", "us", "ms", "s") for times, else
    # the unit the counter is reported in ("MB", "B").
    unit: str
    note: str = ""


# The one place that ties goals to benchmarks. Benchmark names change with
# the programs under bench/: adjust them here. The loop's rows compare the
# medians of single opens: on a shared machine a few long waits for a
# processor move a ratio of totals from run to run.
LOOP = "openAndCloseThroughTheProtectionLoop/"
FLOOR_NOTE = ("the floor answers from a process of its own, as every guard does; the row below it shows the same "
              "open against the responder as a thread of the opener's own process, which spares the opener a "
              "switch of address space no guard can spare it")
GOALS = [
    Goal("open of a file no rule can deny or defer / unguarded open",
         ("GuardedOpenBench", "guardedOpenVersusUnguarded/ignore_mark", "ratio"), 1.1, "max", "x",
         "the file carries an ignore mark, as the extension places one for such a file"),
    Goal("repeat of a (process, file) answer / floor, 10,000 rules",
         ("ProtectionLoopBench", LOOP + "answer_cache/other_rules:10000", "median_ratio"), 1.15, "max", "x",
         FLOOR_NOTE),
    Goal("  the same / floor as a thread of the opener's process",
         ("ProtectionLoopBench", LOOP + "answer_cache/other_rules:10000", "median_ratio_thread"), 1.15, "max", "x"),
    Goal("first open of a file decided by the rules / floor, 10,000 rules",
         ("ProtectionLoopBench", LOOP + "rules/other_rules:10000", "median_ratio"), 1.3, "max", "x", FLOOR_NOTE),
    Goal("  the same / floor as a thread of the opener's process",
         ("ProtectionLoopBench", LOOP + "rules/other_rules:10000", "median_ratio_thread"), 1.3, "max", "x"),
    Goal("full rule evaluation, 10,000 rules",
         ("RuleEngineBench", "BM_FullEvaluation/10000", "time"), 2.5, "max", "us"),
    Goal("full rule evaluation, 1,000 rules",
         ("RuleEngineBench", "BM_FullEvaluation/1000", "time"), 1.5, "max", "us"),
    Goal("installing 10,000 rules",
         ("RuleEngineBench", "BM_RuleSetInstall/10000", "time"), 20, "max", "ms"),
    Goal("cached code-identity lookup",
         ("CodeSigningBench", "CachedExecutableIdentity/recheck_each_second", "time"), 1, "below", "us"),
    Goal("extension resident memory, 10,000 rules",
         ("ExtensionMemoryBench", "ExtensionResidentMemory", "rss_10000"), 40, "max", "MB"),
    Goal("extension resident memory per rule",
         ("ExtensionMemoryBench", "ExtensionResidentMemory", "bytesPerRule"), 500, "max", "B",
         "from 10,000 to 50,000 rules; from 1 to 10,000 the extension also maps ICU's expression code once"),
    Goal("IPC small one-way messages / raw socket loop",
         ("IpcBench", "IpcOneWaySmall", "vs_raw"), 0.8, "min", "x"),
    Goal("IPC 4 MiB chunks / raw socket loop",
         ("IpcBench", "IpcChunk", "vs_raw"), 0.8, "min", "x"),
]

# Shown under the goals, not judged: the processor time each responder
# spends per open, which wake-ups across processors do not move. The
# extension's includes all its threads (in "first open", following the move
# that brought each new file into the folder).
CPU_ROWS = [
    ("repeat of a (process, file) answer, 10,000 rules", LOOP + "answer_cache/other_rules:10000"),
    ("first open of a file decided by the rules, 10,000 rules", LOOP + "rules/other_rules:10000"),
]

SECONDS_PER = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
# Suffixes Google Benchmark appends to a name for how it was timed.
TIMING_SUFFIXES = ("/manual_time", "/real_time", "/process_time")


def base_name(run_name):
    for suffix in TIMING_SUFFIXES:
        if run_name.endswith(suffix):
            run_name = run_name[: -len(suffix)]
            break
    # A benchmark run a fixed number of times carries it in its name.
    return re.sub(r"/iterations:[0-9]+$", "", run_name)


def load(results_dir, program):
    path = Path(results_dir) / f"{program}.json"
    try:
        return json.loads(path.read_text()).get("benchmarks", [])
    except (OSError, ValueError):
        return None


def figure_of(entry, figure, unit):
    if figure != "time":
        return entry.get(figure)
    seconds = entry["real_time"] * SECONDS_PER[entry.get("time_unit", "ns")]
    return seconds / SECONDS_PER[unit]


def measure(results_dir, goal):
    """Returns (value, None), or (None, why there is no value)."""
    if goal.source is None:
        return None, "not measured yet"
    return measure_source(results_dir, goal.source, goal.unit)


def measure_source(results_dir, source, unit):
    program, name, figure = source
    entries = load(results_dir, program)
    if entries is None:
        return None, "no result"
    runs = [e for e in entries if base_name(e.get("run_name", e.get("name", ""))) == name]
    if not runs:
        return None, "not measured yet"
    for run in runs:
        if run.get("error_occurred") or run.get("skipped"):
            message = run.get("error_message", "") or run.get("skip_message", "")
            return None, "skipped" if message.startswith("skipped") or not run.get("error_occurred") else "failed"
    medians = [r for r in runs if r.get("run_type") == "aggregate" and r.get("aggregate_name") == "median"]
    if medians:
        return figure_of(medians[0], figure, unit), None
    values = [figure_of(r, figure, unit) for r in runs if r.get("run_type", "iteration") == "iteration"]
    values = [v for v in values if v is not None]
    if not values:
        return None, f"no '{figure}' reported"
    return statistics.median(values), None


def is_met(goal, value):
    if goal.kind == "max":
        return value <= goal.limit
    if goal.kind == "min":
        return value >= goal.limit
    return value < goal.limit


def shown(value, unit):
    if unit != "x":
        return f"{value:,.0f} {unit}" if value >= 1000 else f"{value:.3g} {unit}"
    # A ratio far off its goal still shows how far.
    return f"{value:.2f}x" if value >= 0.01 else f"{value:.2g}x"


def goal_text(goal):
    sign = {"max": "<=", "min": ">=", "below": "<"}[goal.kind]
    return f"{sign} {shown(goal.limit, goal.unit)}"


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    rows = [("what", "measured", "goal", "status")]
    notes = []
    for goal in GOALS:
        value, why = measure(argv[1], goal)
        status = why if value is None else ("met" if is_met(goal, value) else "not met")
        what = goal.what
        if goal.note:
            if goal.note not in notes:
                notes.append(goal.note)
            what += f" [{notes.index(goal.note) + 1}]"
        rows.append((what, "-" if value is None else shown(value, goal.unit), goal_text(goal), status))
    print("== Hot path against its goals")
    print_table(rows)
    for number, note in enumerate(notes, 1):
        print(f"[{number}] {note}")
    print_processor_time(argv[1])
    return 0


def print_processor_time(results_dir):
    rows = [("processor time per open", "extension", "floor's responder")]
    for what, name in CPU_ROWS:
        cells = []
        for figure in ("loop_cpu_ns", "floor_cpu_ns"):
            value, why = measure_source(results_dir, ("ProtectionLoopBench", name, figure), "ns")
            cells.append(why if value is None else shown(value / 1000, "us"))
        rows.append((what, *cells))
    print()
    print_table(rows)


def print_table(rows):
    """Prints rows in columns, the first row as a heading."""
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    for index, row in enumerate(rows):
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
        if index == 0:
            print("  ".join("-" * width for width in widths))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
