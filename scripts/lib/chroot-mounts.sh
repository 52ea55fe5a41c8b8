# shellcheck shell=bash
# Sourced by the scripts that build or use a Debian tree in a chroot: mounts
# into the tree given, each one remembered so that unmount_all undoes them
# all, innermost first (bash).

mounted=()

mount_into() { # mount_into TREE TARGET MOUNT-ARGUMENTS...
    local target="$1$2"
    shift 2
    mkdir -p "$target"
    mount "$@" "$target"
    mounted+=("$target")
}

# What apt-get and its maintainer scripts need in the tree: /proc, /sys, the
# host's /dev, the given folder as apt's package cache, and name service.
mount_for_apt() { # mount_for_apt TREE PACKAGE-CACHE
    local tree=$1
    mount_into "$tree" /proc -t proc proc
    mount_into "$tree" /sys -t sysfs sysfs
    mount_into "$tree" /dev --rbind /dev
    mount --make-rslave "$tree/dev" # nothing mounted below it reaches the host's /dev
    mount_into "$tree" /var/cache/apt/archives --bind "$2"
    cp /etc/resolv.conf "$tree/etc/resolv.conf"
}

unmount_all() {
    local index
    for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
        umount -l "${mounted[index]}" 2>/dev/null || true
    done
    mounted=()
}
