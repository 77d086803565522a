# Shared by the scripts that put figures into the read-mes: each figure sits between a pair of
# marker comments, "<!-- begin NAME output -->" and "<!-- end NAME output -->", and is replaced
# whole by the script that makes it.

# replace_block <name> <block file> <in> <out>: the lines between the name's markers become the block.
replace_block() {
    awk -v begin="<!-- begin $1 output -->" -v end="<!-- end $1 output -->" -v block="$2" '
        $0 == begin { print; while ((getline line < block) > 0) print line; skip = 1; begun++; next }
        $0 == end { skip = 0; ended++ }
        !skip { print }
        END { if (begun != 1 || ended != 1) exit 3 }' "$3" >"$4" ||
        { echo "$(basename "$0"): $(basename "$3") lacks one pair of '$1 output' markers" >&2; return 1; }
}

# put_in_place <new> <file>: the new text replaces the file, renamed into place whole with the
# file's mode, so an interrupted run leaves the file as it was.
put_in_place() {
    local tmp
    tmp=$(mktemp "$2.XXXXXX")
    if cat "$1" >"$tmp" && chmod --reference="$2" "$tmp" && mv -f "$tmp" "$2"; then return 0; fi
    rm -f "$tmp"
    return 1
}
