#!/bin/sh
# Runs one desktop test suite with a session of its own: a private
# XDG_RUNTIME_DIR, and in it a D-Bus session and accessibility bus that no
# other run on this machine can see. A UTF-8 locale for the tools that read
# window names, whatever the caller's.
#
#   tests/e2e/run-desktop-test.sh SUITE.py [UNITTEST-ARGUMENT...]
#
# Needs: dbus-run-session and python3 (scripts/install-dependencies); the
# suite's own needs (tests/e2e/test_program.py, test_windows_program.py).
set -eu
usage() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in
    -h | --help) usage; exit 0 ;;
    *.py) ;;
    "") echo "run-desktop-test.sh: give the suite to run" >&2; usage >&2; exit 2 ;;
    *) echo "run-desktop-test.sh: unknown argument '$1'; give the suite to run" >&2; usage >&2; exit 2 ;;
esac
runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/brontavi-desktop.XXXXXX")
trap 'rm -rf "$runtime_dir"' EXIT
chmod 700 "$runtime_dir"
export XDG_RUNTIME_DIR="$runtime_dir"
export HOME="$runtime_dir/home"
mkdir -p "$HOME"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
dbus-run-session -- /usr/bin/python3 "$@"
