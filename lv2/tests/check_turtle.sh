#!/usr/bin/env bash
# The bundle's Turtle validates against every schema bundle that lv2-dev installs, schemas.lv2
# included.
#   check_turtle.sh <bundle-folder>
set -euo pipefail
bundle=$1
mapfile -t schemas < <(dpkg -L lv2-dev | grep -E '^/usr/lib/lv2/[^/]+\.lv2/.+\.ttl$')
[ ${#schemas[@]} -gt 0 ] || { echo "lv2-dev installs no schema bundles"; exit 1; }
printf '%s\n' "${schemas[@]}" | grep -q '/schemas.lv2/' || { echo "no schemas.lv2 among them"; exit 1; }
report=$(sord_validate "${schemas[@]}" "$bundle"/*.ttl 2>&1)
echo "$report"
grep -qx 'Found 0 errors among [0-9]* files (checked [0-9]* restrictions)' <<<"$(tail -n 1 <<<"$report")"
