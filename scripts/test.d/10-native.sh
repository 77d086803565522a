#!/usr/bin/env bash
# Linux x86-64: build the plug-in and run the unit and loader tests, the leak check included.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
build="$top/build/native"
mkdir -p "$build"
cmake_build "$build"
run_ctest "$build"
