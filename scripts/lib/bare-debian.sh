# shellcheck shell=sh
# A bare Debian of the release given (debootstrap --variant=minbase), built
# the first time and kept in the cache for every later run, for the scripts
# that test on one (scripts/check-fresh-machine, scripts/check-debian-13).
# Run as root.

# bare_debian RELEASE NAME: the bare system's folder (printed), built first
# where there is none yet; NAME is what the messages call the release.
bare_debian() {
    bare_base="${XDG_CACHE_HOME:-$HOME/.cache}/brontavi-set/fresh-machine/$1-minbase"
    if ! command -v debootstrap >/dev/null 2>&1; then
        apt-get update -q >&2
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap >&2
    fi
    if [ ! -x "$bare_base/bin/bash" ]; then
        echo "$(basename "$0"): building a bare $2 in $bare_base" >&2
        rm -rf "$bare_base.partial"
        mkdir -p "$(dirname "$bare_base")"
        debootstrap --variant=minbase "$1" "$bare_base.partial" >&2 || return 1
        mv "$bare_base.partial" "$bare_base"
    fi
    echo "$bare_base"
}
