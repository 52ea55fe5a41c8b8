# shellcheck shell=sh
# as_root_or_exit SCRIPT PRESERVED ARGUMENT...: as root, returns; else runs
# SCRIPT again with sudo, passing on the ARGUMENTs and the environment
# variables named in PRESERVED (comma-separated), and never returns; where
# there is no sudo, says that SCRIPT needs root and exits 1.
as_root_or_exit() {
    as_root_script=$1 as_root_preserved=$2
    shift 2
    [ "$(id -u)" != 0 ] || return 0
    if ! command -v sudo >/dev/null 2>&1; then
        echo "$(basename "$as_root_script"): needs root (or sudo)" >&2
        exit 1
    fi
    exec sudo --preserve-env="$as_root_preserved" "$as_root_script" "$@"
}
