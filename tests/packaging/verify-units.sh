#!/usr/bin/env bash
# Checks the systemd units with systemd-analyze verify, with ExecStart
# pointing at the programs just built. Any complaint fails the test, warnings
# included (an unknown key is only a warning to systemd, and the unit would
# silently lose it). Exit status 77 skips the test where systemd-analyze is
# not installed.
set -euo pipefail
# verify-units.sh UNITS_DIR PROGRAM...
units_dir=$1
shift
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for unit in "$units_dir"/*.service; do
  cp "$unit" "$work/"
  for program in "$@"; do
    sed -i -E "s|^ExecStart=.*/$(basename "$program")$|ExecStart=$program|" "$work/$(basename "$unit")"
  done
done
status=0
for unit in "$work"/*.service; do
  if ! output=$(systemd-analyze verify "$unit" 2>&1) || [[ -n $output ]]; then
    echo "$(basename "$unit"):"
    echo "$output"
    status=1
  fi
done
exit $status
