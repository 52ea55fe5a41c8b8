# shellcheck shell=sh
# Every script's usage is its header comment: the lines after "#!" up to the
# first that is not a comment, each without its "# ". Sourced by each script
# in scripts/ before it does anything, so that asking for help or giving an
# argument it does not know changes nothing.

# usage_print SCRIPT: SCRIPT's usage on standard output.
usage_print() {
    sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$1"
}

# usage_help SCRIPT ARGUMENT...: where an ARGUMENT is -h or --help, prints
# SCRIPT's usage and exits 0. Called first: it keeps SCRIPT's path for
# usage_refuse, wherever the script goes next.
usage_help() {
    usage_script="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
    shift
    for usage_argument in "$@"; do
        case $usage_argument in
            -h | --help)
                usage_print "$usage_script"
                exit 0
                ;;
        esac
    done
}

# usage_refuse PROBLEM: says PROBLEM, then the script's usage, on standard
# error, and exits 2.
usage_refuse() {
    echo "$(basename "$usage_script"): $1" >&2
    usage_print "$usage_script" >&2
    exit 2
}
