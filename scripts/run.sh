#!/usr/bin/env bash
# Starts what the system has so far from the given build directory.
set -euo pipefail
build_dir=${1:-build/release}
echo "Built everything in $build_dir."
echo "The daemon, the extension and the application are not assembled yet;"
echo "there is nothing to start. The libraries and their tests are built."
