# shellcheck shell=bash
# Sourced by the scripts that build or use a Debian tree in a chroot: mounts
# into the tree at $root, each one remembered so that unmount_all undoes them
# all, innermost first (bash).

mounted=()

mount_into() { # mount_into TARGET MOUNT-ARGUMENTS...
    # shellcheck disable=SC2154 # the caller's tree
    local target="$root$1"
    shift
    mkdir -p "$target"
    mount "$@" "$target"
    mounted+=("$target")
}

# What apt-get and its maintainer scripts need in the tree: /proc, /sys, the
# host's /dev, the given folder as apt's package cache, and name service.
mount_for_apt() { # mount_for_apt PACKAGE-CACHE
    mount_into /proc -t proc proc
    mount_into /sys -t sysfs sysfs
    mount_into /dev --rbind /dev
    mount --make-rslave "$root/dev" # nothing mounted below it reaches the host's /dev
    mount_into /var/cache/apt/archives --bind "$1"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
}

unmount_all() {
    local index
    for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
        umount -l "${mounted[index]}" 2>/dev/null || true
    done
    mounted=()
}
