#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and nothing that
# is already there. Safe to run again: with everything present it does no
# network access at all.
#   install-deps.sh        what building and testing need
#   install-deps.sh fuzz   what the fuzz programs need besides (make fuzz)
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git python3 openssl
  # The faster linker the build uses when it is there.
  lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libasio-dev libsqlite3-dev libsqlitecpp-dev sqlite3
  nlohmann-json3-dev libplist-dev libssl-dev libicu-dev
  libcurl4-openssl-dev libspdlog-dev libfmt-dev libsystemd-dev
  libtsl-ordered-map-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev fonts-dejavu-core
  # A private bus for the service registration tests.
  dbus-daemon
)
# libFuzzer comes with clang's runtime libraries.
fuzz_packages=(clang-14 libclang-rt-14-dev)

case "${1:-}" in
  "") ;;
  fuzz) packages=("${fuzz_packages[@]}") ;;
  *) echo "usage: $0 [fuzz]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  sudo="sudo"
fi

echo "Installing: ${missing[*]}"
# A fresh machine carries stale package lists; refresh them before installing.
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
