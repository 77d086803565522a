#!/usr/bin/env bash
# Builds Fernlow2 and the benchmark host, then times Fernlow2 against the peer equalisers and
# counts instructions per frame under callgrind; prints the table. About 30 s on one core.
# Extra arguments go to the benchmark (e.g. --rounds 1001, --cpu 3; --help lists them).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

bash "$top/scripts/install-deps.sh" core bench >&2
source "$top/scripts/lib.sh"
preset_build native --target Fernlow2 >&2
preset_build bench >&2

exec "$top/build/bench/fernlow2-bench" --fernlow2 "$top/build/native/plugin/Fernlow264.so" --callgrind "$@"
