# shellcheck shell=bash
# check_sums DIR: DIR/SHA256SUMS lists every file of DIR beside it, nothing
# else, and each of its lines checks (sha256sum -c). Says what is wrong,
# naming the file, and returns 1.
check_sums() {
    local dir=$1 listed present wrong
    [ -f "$dir/SHA256SUMS" ] || { echo "no SHA256SUMS in $dir" >&2; return 1; }
    listed=$(sed -n 's/^[0-9a-f]\{64\}  \(.*\)$/\1/p' "$dir/SHA256SUMS" | LC_ALL=C sort)
    present=$(find "$dir" -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | LC_ALL=C sort)
    wrong=$(LC_ALL=C comm -13 <(echo "$listed") <(echo "$present") | tr '\n' ' ')
    [ -z "$wrong" ] || { echo "SHA256SUMS in $dir does not list: $wrong" >&2; return 1; }
    wrong=$(LC_ALL=C comm -23 <(echo "$listed") <(echo "$present") | tr '\n' ' ')
    [ -z "$wrong" ] || { echo "SHA256SUMS in $dir lists what is not there: $wrong" >&2; return 1; }
    wrong=$(cd "$dir" && LC_ALL=C sha256sum --check --strict --quiet SHA256SUMS 2>&1) ||
        { echo "SHA256SUMS in $dir does not check: $(echo "$wrong" | tr '\n' ' ')" >&2; return 1; }
}
