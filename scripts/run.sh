#!/usr/bin/env bash
# Starts the daemon and the extension from a build directory, in the
# foreground, the way the systemd units start them on an installed system:
# the daemon first, the extension once the daemon listens; an extension that
# dies is started again after a second, as is a daemon that fails. Ctrl-C
# (or SIGTERM) stops the extension, then the daemon, and exits with 0.
#
#   scripts/run.sh [BUILD_DIR]
#
# State, sockets and trust anchors live under TOLVANE_ROOT (default
# build/run). TOLVANE_EXTENSION_ARGS passes options to the extension, for
# example "--watch-directory $HOME/secrets" to guard one folder only, or
# "--no-ignore-marks /" to have the kernel ask about every open there. The
# extension starts its rename watch (TolvaneNameWatch) from its own folder
# and ends it when it stops.
set -uo pipefail

build_dir=${1:-build/release}
daemon=$build_dir/daemon/TolvaneDaemon
extension=$build_dir/extension/TolvaneExtension
export TOLVANE_ROOT=${TOLVANE_ROOT:-$PWD/build/run}
read -r -a extension_args <<< "${TOLVANE_EXTENSION_ARGS:-}"

for program in "$daemon" "$extension"; do
  if [[ ! -x $program ]]; then
    echo "run: $program is missing; build first (make run does)" >&2
    exit 1
  fi
done

# The programs check each other's signatures against these anchors; the
# build's own CA signed both. The daemon makes its own folders: the
# database's must be private (0700), which a mkdir here would not be.
anchors=$TOLVANE_ROOT/etc/tolvane/trust-anchors
mkdir -p "$anchors"
chmod 0755 "$TOLVANE_ROOT/etc/tolvane" "$anchors"
install -m 0644 "$build_dir"/signing/trust-anchors/*.pem "$anchors/"

daemon_pid=
extension_pid=
stopping=

say() { echo "run: $*"; }

# Each program runs in a session of its own, so the terminal's Ctrl-C
# reaches only this script, which then stops them in order.
start_daemon() {
  setsid "$daemon" &
  daemon_pid=$!
  # The extension registers as soon as it starts; give the daemon's
  # listener a moment to exist first (it also tells a running extension to
  # register again when it comes up later).
  local socket=$TOLVANE_ROOT/run/tolvane/dev.dromlex.tolvane.daemon.extension
  for _ in $(seq 100); do
    [[ -S $socket ]] && return
    kill -0 "$daemon_pid" 2>/dev/null || return
    sleep 0.1
  done
}

start_extension() {
  [[ $EUID -eq 0 ]] || return
  setsid "$extension" "${extension_args[@]}" &
  extension_pid=$!
}

stop() {
  stopping=1
  if [[ -n $extension_pid ]]; then
    kill -TERM "$extension_pid" 2>/dev/null
    wait "$extension_pid" 2>/dev/null
  fi
  if [[ -n $daemon_pid ]]; then
    kill -TERM "$daemon_pid" 2>/dev/null
    wait "$daemon_pid" 2>/dev/null
  fi
  say "stopped"
  exit 0
}
trap stop INT TERM

say "state under $TOLVANE_ROOT"
start_daemon
if [[ $EUID -eq 0 ]]; then
  start_extension
else
  say "the daemon runs; the extension needs root for fanotify, so nothing is guarded."
  say "Run 'sudo make run' to start the extension as well."
fi
say "press Ctrl-C to stop"

# Supervise: a child that ends while we are not stopping is started again.
while [[ -z $stopping ]]; do
  wait -n 2>/dev/null
  [[ -n $stopping ]] && break
  if [[ -n $daemon_pid ]] && ! kill -0 "$daemon_pid" 2>/dev/null; then
    wait "$daemon_pid" 2>/dev/null
    status=$?
    say "the daemon ended with status $status; starting it again"
    sleep 1
    start_daemon
  fi
  if [[ -n $extension_pid ]] && ! kill -0 "$extension_pid" 2>/dev/null; then
    wait "$extension_pid" 2>/dev/null
    status=$?
    say "the extension ended with status $status; starting it again"
    sleep 1
    start_extension
  fi
done
