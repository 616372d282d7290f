#!/usr/bin/env bash
# Starts what the system has so far from the given build directory.
set -euo pipefail
build_dir=${1:-build/release}
echo "Built everything in $build_dir (the extension is $build_dir/extension/TolvaneExtension)."
echo "The daemon and the application are not assembled yet, and the extension"
echo "guards nothing until a daemon pushes it a rule set: there is nothing to start."
