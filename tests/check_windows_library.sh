#!/usr/bin/env bash
# A Windows plug-in library imports from KERNEL32.dll alone and exports exactly VSTPluginMain and
# main, undecorated, as one routine.
set -euo pipefail
lib=$1
status=0
table=$(objdump -p "$lib")
imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$table" | sort | tr '\n' ' ')
if [ "$imports" != "KERNEL32.dll " ]; then
    echo "unexpected imports of $lib: $imports"
    status=1
fi
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' <<<"$table" | sort | tr '\n' ' ')
if [ "$exports" != "VSTPluginMain main " ]; then
    echo "unexpected exports of $lib: $exports"
    status=1
fi
addresses=$(sed -n '/^Export Address Table/,/^$/s/.*\] \([0-9a-f]*\) Export RVA/\1/p' <<<"$table" | sort -u | wc -l)
if [ "$addresses" -ne 1 ]; then
    echo "VSTPluginMain and main are not one address in $lib"
    status=1
fi
[ $status -eq 0 ] && echo "$lib: exports VSTPluginMain and main; imports $imports"
exit $status
