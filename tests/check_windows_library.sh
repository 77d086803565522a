#!/usr/bin/env bash
# A Windows plug-in library imports from KERNEL32.dll alone and exports exactly its entry points,
# undecorated, at one address; it carries the 256-bit loop and no aligned vector move.
#   check_windows_library.sh <library> [<exported name>...]   (default: VSTPluginMain main)
set -euo pipefail
lib=$1
shift
want=("$@")
[ ${#want[@]} -gt 0 ] || want=(VSTPluginMain main)
status=0
table=$(objdump -p "$lib")
imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$table" | sort | tr '\n' ' ')
if [ "$imports" != "KERNEL32.dll " ]; then
    echo "unexpected imports of $lib: $imports"
    status=1
fi
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' <<<"$table" | sort | tr '\n' ' ')
if [ "$exports" != "$(printf '%s\n' "${want[@]}" | sort | tr '\n' ' ')" ]; then
    echo "unexpected exports of $lib: $exports"
    status=1
fi
addresses=$(sed -n '/^Export Address Table/,/^$/s/.*\] \([0-9a-f]*\) Export RVA/\1/p' <<<"$table" | sort -u | wc -l)
if [ "$addresses" -ne 1 ]; then
    echo "${want[*]} are not one address in $lib"
    status=1
fi
# The 256-bit loop is in, and no aligned vector move touches memory: Windows stacks lack the
# alignment such a move needs, so the build assembles every one as an unaligned move.
code=$(objdump -d --no-show-raw-insn "$lib")
if ! grep -q '%ymm' <<<"$code"; then
    echo "$lib carries no 256-bit loop"
    status=1
fi
aligned=$(grep -E '\s(v?movap[sd]|v?movdqa(32|64)?)\s[^#]*\(' <<<"$code" || true)
if [ -n "$aligned" ]; then
    echo "aligned vector moves with memory operands in $lib:"
    head -n 5 <<<"$aligned"
    status=1
fi
[ $status -eq 0 ] && echo "$lib: exports ${want[*]}; imports $imports; no aligned vector moves"
exit $status
