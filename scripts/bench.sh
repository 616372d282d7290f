#!/usr/bin/env bash
# Runs every benchmark program of the given build directory, keeps each
# one's figures as JSON in <build>/bench-results, and ends with the hot
# path's figures against their goals. Extra Google Benchmark flags may come
# in BENCH_ARGS, e.g. BENCH_ARGS=--benchmark_repetitions=5 for medians.
set -euo pipefail
build_dir=${1:-build/bench}
results="$build_dir/bench-results"
here=$(dirname "$0")
shopt -s nullglob
rm -rf "$results"
mkdir -p "$results"
read -r -a extra <<<"${BENCH_ARGS:-}"
ran=0
failed=()
for program in "$build_dir"/bench/*; do
  [[ -f "$program" && -x "$program" ]] || continue
  name=$(basename "$program")
  echo "== $name"
  # A benchmark that cannot run here (no fanotify privilege) reports itself
  # skipped and the program still succeeds; only a failing program counts.
  "$program" --benchmark_out="$results/$name.json" --benchmark_out_format=json "${extra[@]}" || failed+=("$name")
  ran=1
done
if ((!ran)); then
  echo "No benchmark programs built yet."
  exit 0
fi
echo
python3 "$here/bench-summary.py" "$results"
if ((${#failed[@]})); then
  echo "Failed: ${failed[*]}" >&2
  exit 1
fi
