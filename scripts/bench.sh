#!/usr/bin/env bash
# Runs every benchmark program of the given build directory.
set -euo pipefail
build_dir=${1:-build/release}
shopt -s nullglob
ran=0
for program in "$build_dir"/bench/*; do
  [[ -f "$program" && -x "$program" ]] || continue
  echo "== $(basename "$program")"
  "$program"
  ran=1
done
((ran)) || echo "No benchmark programs built yet."
