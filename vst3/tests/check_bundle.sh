#!/usr/bin/env bash
# A VST3 bundle as hosts require it: the binary in its architecture's folder under the bundle's
# name, moduleinfo.json naming the class ID of the metadata header, the module's entry points as
# the only exports, and nothing imported but the C library (Linux) or KERNEL32.dll (Windows).
#   check_bundle.sh <bundle> <binary>
set -euo pipefail
bundle=$1
binary=$2
here=$(cd "$(dirname "$0")" && pwd)
meta="$here/../../meta/Fernlow2Meta.h"
status=0
fail() { echo "$*"; status=1; }

case "$binary" in
    */Contents/x86_64-linux/Fernlow2.so | */Contents/i386-linux/Fernlow2.so | \
    */Contents/x86_64-win/Fernlow2.vst3 | */Contents/x86-win/Fernlow2.vst3) ;;
    *) fail "$binary is not where hosts look for it" ;;
esac
[ "$(cd "$(dirname "$binary")/../.." && pwd)" = "$(cd "$bundle" && pwd)" ] || fail "$binary is not in $bundle"
if [[ $binary == */i386-linux/* ]]; then
    cmp -s "$binary" "$bundle/Contents/i686-linux/Fernlow2.so" || fail "i686-linux does not hold the same binary"
fi

info="$bundle/Contents/Resources/moduleinfo.json"
cid=$(sed -n 's/.*kVst3ClassIdText = "\([0-9A-F]*\)".*/\1/p' "$meta")
[ ${#cid} -eq 32 ] || fail "no class ID text in $meta"
python3 - "$info" "$cid" <<'PY' || status=1
import json, sys
info = json.load(open(sys.argv[1]))
c = info["Classes"][0]
for key in ("Name", "Version", "Factory Info", "Classes"):
    assert key in info, key
for key in ("Vendor", "URL", "E-Mail", "Flags"):
    assert key in info["Factory Info"], key
for key in ("CID", "Category", "Name", "Vendor", "Version", "SDKVersion", "Class Flags", "Cardinality"):
    assert key in c, key
assert info["Name"] == "Fernlow2", info["Name"]
assert c["CID"] == sys.argv[2], c["CID"]
assert c["Category"] == "Audio Module Class"
assert c["Sub Categories"] == ["Fx", "EQ"]
PY

if [[ $binary == *.so ]]; then
    exported=$(nm -D --defined-only "$binary" | awk '{print $3}' | sort | tr '\n' ' ')
    [ "$exported" = "GetPluginFactory ModuleEntry ModuleExit " ] || fail "unexpected exports: $exported"
    needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
    case "$needed" in
        "libc.so.6 " | "libc.so.6 libm.so.6 ") ;;
        *) fail "unexpected NEEDED libraries: $needed" ;;
    esac
else
    table=$(objdump -p "$binary")
    imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$table" | sort | tr '\n' ' ')
    [ "$imports" = "KERNEL32.dll " ] || fail "unexpected imports: $imports"
    exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' <<<"$table" | sort | tr '\n' ' ')
    [ "$exports" = "ExitDll GetPluginFactory InitDll " ] || fail "unexpected exports: $exports"
fi
[ $status -eq 0 ] && echo "$binary: laid out, described and linked as hosts need"
exit $status
