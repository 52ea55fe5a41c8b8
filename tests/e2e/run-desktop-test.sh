#!/bin/sh
# Runs one desktop test suite with a session of its own: a private
# XDG_RUNTIME_DIR, and in it a D-Bus session and accessibility bus that no
# other run on this machine can see. A UTF-8 locale for the tools that read
# window names, whatever the caller's.
set -eu
runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/brontavi-desktop.XXXXXX")
trap 'rm -rf "$runtime_dir"' EXIT
chmod 700 "$runtime_dir"
export XDG_RUNTIME_DIR="$runtime_dir"
export HOME="$runtime_dir/home"
mkdir -p "$HOME"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
dbus-run-session -- /usr/bin/python3 "$@"
