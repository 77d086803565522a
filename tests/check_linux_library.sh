#!/usr/bin/env bash
# A Linux plug-in library exports only its entry point and needs nothing but the C and maths libraries.
#   check_linux_library.sh <library> [<exported name>...]   (default: VSTPluginMain main)
set -euo pipefail
lib=$1
shift
want=("$@")
[ ${#want[@]} -gt 0 ] || want=(VSTPluginMain main)
status=0

exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$exported" != "$(printf '%s\n' "${want[@]}" | sort | tr '\n' ' ')" ]; then
    echo "unexpected exports of $lib: $exported"
    status=1
fi

needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
case "$needed" in
    "libc.so.6 " | "libc.so.6 libm.so.6 ") ;;
    *) echo "unexpected NEEDED libraries of $lib: $needed"; status=1 ;;
esac

# One routine under all its names.
addresses=$(nm -D --defined-only "$lib" | awk '{print $1}' | sort -u | wc -l)
if [ "$addresses" -ne 1 ]; then
    echo "${want[*]} are not one address in $lib"
    status=1
fi
[ $status -eq 0 ] && echo "$lib: exports ${want[*]}; needs $needed"
exit $status
