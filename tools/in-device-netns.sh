#!/bin/sh
# Runs a command inside a private network namespace of its own, where
# 192.168.1.222 is an address on the namespace's loopback: whatever the
# command sends there stays on this machine, and nothing else is reachable.
# Fails, and runs nothing, when such a namespace cannot be made.
#
#   tools/in-device-netns.sh COMMAND [ARGUMENT...]
#
# Needs root, or unprivileged user namespaces.
set -eu
case "${1:-}" in
    -h | --help)
        sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"
        exit 0
        ;;
    "")
        echo "in-device-netns.sh: give the command to run" >&2
        sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" >&2
        exit 2
        ;;
    -*)
        echo "in-device-netns.sh: unknown argument '$1'; give the command to run" >&2
        sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" >&2
        exit 2
        ;;
esac

if [ "${BRONTAVI_DEVICE_NETNS:-}" != "$$-ready" ]; then
    if [ "$(id -u)" = 0 ]; then
        unshare_flags=-n
    else
        unshare_flags=-rn
    fi
    # The marker names this very process, which exec keeps through unshare
    # and the shell: one set outside names another, and is not taken.
    # shellcheck disable=SC2016 # expanded by the shell unshare starts
    exec unshare "$unshare_flags" -- sh -c \
        'BRONTAVI_DEVICE_NETNS="$$-ready" exec sh "$0" "$@"' "$0" "$@"
fi

ip link set lo up
ip addr add 192.168.1.222/32 dev lo
if ! ip -4 -o addr show dev lo | grep -q ' 192\.168\.1\.222/'; then
    echo "in-device-netns: 192.168.1.222 is not local here; refusing to run" >&2
    exit 1
fi
unset BRONTAVI_DEVICE_NETNS
exec "$@"
