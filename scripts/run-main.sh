#!/usr/bin/env bash
# The main job: installs what the build needs, builds the plug-in and shows what a host sees.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
bash "$here/install-deps.sh" core
cmake -S "$top" -B "$top/build/native" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/native" -j "$(nproc)" --target Fernlow2 fernlow2_describe
lib="$top/build/native/plugin/Fernlow264.so"
"$top/build/native/tests/fernlow2_describe" "$lib"
echo
echo "Built $lib"
echo "Install it for your workstation with:  mkdir -p ~/.vst && cp '$lib' ~/.vst/"
