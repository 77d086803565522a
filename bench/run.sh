#!/usr/bin/env bash
# Builds Fernlow2 and the benchmark host, then times Fernlow2 against the peer equalisers and
# counts instructions per frame under callgrind; prints the table. About 30 s on one core.
# Extra arguments go to the benchmark (e.g. --rounds 1001, --cpu 3; --help lists them).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

bash "$top/scripts/install-deps.sh" core bench >&2
mkdir -p "$top/build"
cmake -S "$top" -B "$top/build/native" -DCMAKE_BUILD_TYPE=Release >"$top/build/bench-plugin.configure.log" 2>&1 ||
    { cat "$top/build/bench-plugin.configure.log" >&2; exit 1; }
cmake --build "$top/build/native" --target Fernlow2 -j "$jobs" >&2
cmake -S "$top/bench" -B "$top/build/bench" -DCMAKE_BUILD_TYPE=Release >"$top/build/bench.configure.log" 2>&1 ||
    { cat "$top/build/bench.configure.log" >&2; exit 1; }
cmake --build "$top/build/bench" -j "$jobs" >&2

exec "$top/build/bench/fernlow2-bench" --fernlow2 "$top/build/native/plugin/Fernlow264.so" --callgrind "$@"
