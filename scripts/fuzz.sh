#!/usr/bin/env bash
# Runs every fuzz program of the given build directory for the given number
# of seconds, each from its seed corpus in fuzz/corpus/<program>/. What a
# run learns goes to <build>/corpus/<program>/, never into the tree; an
# input that crashes is kept in <build>/findings/<program>/. Fails when any
# program found something.
set -euo pipefail
build_dir=${1:-build/fuzz}
seconds=${2:-30}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

programs=()
for source in "$source_dir"/fuzz/*Fuzzer.cpp; do
  programs+=("$(basename "$source" .cpp)")
done

failed=()
for program in "${programs[@]}"; do
  binary="$build_dir/fuzz/$program"
  [[ -x "$binary" ]] || { echo "missing $binary: build the target fuzzers first" >&2; exit 1; }
  corpus="$build_dir/corpus/$program"
  findings="$build_dir/findings/$program"
  log="$build_dir/logs/$program.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  echo "== $program (${seconds}s)"
  if "$binary" "$corpus" "$source_dir/fuzz/corpus/$program" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1; then
    grep -E '^Done|stat::number_of_executed_units' "$log" | tail -1 || true
  else
    echo "FOUND: see $log and $findings/"
    tail -n 40 "$log"
    failed+=("$program")
  fi
done

if ((${#failed[@]})); then
  echo "Fuzz findings in: ${failed[*]}" >&2
  exit 1
fi
echo "No findings in ${#programs[@]} fuzz programs."
