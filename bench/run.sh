#!/usr/bin/env bash
# Builds Fernlow2's four editions and the benchmark host, then times Fernlow2 against the peer
# equalisers and its other editions against the VST 2.4 one, and counts instructions per frame
# under callgrind; prints the tables. About a minute: the timed rounds on one core, then callgrind
# on all of them.
# Extra arguments go to the benchmark (e.g. --rounds 1001, --cpu 3; --help lists them).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

bash "$top/scripts/install-deps.sh" core bench lv2 >&2
source "$top/scripts/lib.sh"
preset_build native --target Fernlow2 fernlow2_vst3 fernlow2_clap fernlow2_lv2 fernlow2_lv2_ttl >&2
preset_build bench >&2

exec "$top/build/bench/fernlow2-bench" --tree "$top/build/native" --callgrind "$@"
