# shellcheck shell=bash
# compare_releases FIRST SECOND WHAT: compares byte for byte what two trees'
# release builds made (WHAT: all, or windows-x86 for the Windows archive
# alone), one line per artifact: "same bytes" with its SHA-256, or
# "DIFFERENT" with what differs (diffoscope). Returns 1 where any differ.
compare_releases() {
    local first=$1 second=$2 what=$3 zip deb tree artifact name path differ=0
    # "name|path in a tree"; the program inside the .deb is unpacked into
    # each tree's build/unpacked first.
    zip=$(cd "$first/build/dist" && ls ./brontavi-set-*-windows.zip)
    zip=${zip#./}
    local artifacts=("$zip|build/dist/$zip"
        "Brontavi_SET.exe, 32-bit|build/windows-x86/windows/Brontavi_SET.exe")
    if [ "$what" = all ]; then
        deb=$(cd "$first/build/dist" && ls ./*.deb)
        deb=${deb#./}
        artifacts+=("Brontavi_SET.exe, 64-bit|build/windows/windows/Brontavi_SET.exe"
            "$deb|build/dist/$deb"
            "SHA256SUMS|build/dist/SHA256SUMS"
            "/usr/bin/Brontavi_SET in the .deb|build/unpacked/usr/bin/Brontavi_SET")
        for tree in "$first" "$second"; do
            rm -rf "$tree/build/unpacked"
            dpkg-deb -x "$tree/build/dist/$deb" "$tree/build/unpacked"
        done
    fi
    for artifact in "${artifacts[@]}"; do
        name=${artifact%%|*}
        path=${artifact#*|}
        if cmp -s "$first/$path" "$second/$path"; then
            echo "check-reproducible: same bytes: $(sha256sum <"$first/$path" | cut -d' ' -f1)  $name"
        else
            differ=1
            echo "check-reproducible: DIFFERENT: $name ($first/$path and $second/$path)"
            if command -v diffoscope >/dev/null 2>&1; then
                diffoscope --text - "$first/$path" "$second/$path" | head -n 60 || true
            else
                cmp -l "$first/$path" "$second/$path" | head -n 20 || true
            fi
        fi
    done
    rm -rf "$first/build/unpacked" "$second/build/unpacked"
    return "$differ"
}
