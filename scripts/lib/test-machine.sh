# shellcheck shell=bash
# Sourced by scripts/check-windows-x86 and scripts/bench: where the test
# machine is kept, booting it, and reading the suite's verdict out of what
# the machine printed (bash; what scripts/bench uses, POSIX sh too).

# Says a line, named after the script that runs.
say() { echo "$(basename "$0"): $*"; }

# test_machine PROJECT: the folder the test machine of this host's release
# and of PROJECT's recipe as it stands is kept in, named after a hash of
# that recipe (tests/windows-vm/ but for the jobs run in it, and the chroot
# mounts).
test_machine() {
    local recipe="$1/tests/windows-vm" release recipe_hash
    # shellcheck source=/dev/null
    release=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    recipe_hash=$(cat "$recipe/build-machine" "$recipe/packages" "$recipe/init" \
        "$recipe/prepare-prefix" "$1/scripts/lib/chroot-mounts.sh" | sha256sum | cut -c1-16)
    echo "${XDG_CACHE_HOME:-$HOME/.cache}/brontavi-set/windows-x86-vm/$release-$recipe_hash"
}

# missing_host_packages: the Debian packages, each after a space, whose
# commands building and booting the machine need and this computer lacks.
# (Debian 13's minimal system has no mkfs.ext4; Debian 12's has.)
missing_host_packages() {
    local command_and_package
    for command_and_package in qemu-system-x86_64:qemu-system-x86 debootstrap:debootstrap \
        mkfs.ext4:e2fsprogs; do
        command -v "${command_and_package%:*}" >/dev/null 2>&1 || printf ' %s' "${command_and_package#*:}"
    done
}

# boot MACHINE SNAPSHOT JOB-FOLDER LIMIT-SECONDS: starts the machine in
# MACHINE (SNAPSHOT on: its disk left unchanged), which runs the folder's
# "job", shows what it prints and leaves the job's exit status in the
# folder's "status", or a line starting "none:" where the job never ended. A
# boot in which QEMU itself crashed, not the job, is tried once more.
boot() {
    local machine=$1 snapshot=$2 shared=$3 limit=$4 try qemu_status
    for try in 1 2; do
        rm -f "$shared/status"
        qemu_status=0
        timeout --kill-after=30 "$limit" qemu-system-x86_64 \
            -machine q35 -accel tcg -cpu max,-smap -smp 2 -m 3072 \
            -kernel "$machine/vmlinuz" -initrd "$machine/initrd.img" \
            -append "root=/dev/vda rootfstype=ext4 rw console=ttyS0 init=/sbin/brontavi-vm-init panic=1 quiet loglevel=3" \
            -drive "file=$machine/disk.raw,format=raw,if=virtio,snapshot=$snapshot" \
            -fsdev "local,id=host,path=$shared,security_model=none" \
            -device virtio-9p-pci,fsdev=host,mount_tag=host \
            -device virtio-rng-pci -nic none \
            -display none -serial stdio -monitor none -no-reboot </dev/null || qemu_status=$?
        [ ! -s "$shared/status" ] || return 0
        # Killed by a signal of its own (not timeout's 124 or 137): a crash
        # of the emulator.
        if [ "$try" = 1 ] && [ "$qemu_status" -gt 128 ] && [ "$qemu_status" != 137 ]; then
            say "QEMU itself crashed (status $qemu_status) before the machine's job ended; booting once more"
            continue
        fi
        echo "none: the machine stopped before its job ended (QEMU's status $qemu_status)" >"$shared/status"
        return 0
    done
}

# suite_counts LOG: prints "P passed, F failed" (", S skipped" where there
# are any) for the two suites the machine runs, added up: the core's tests,
# from GoogleTest's last words ("[==========] N tests from ... ran." and
# "[  PASSED  ] P tests.", which --gtest_brief prints too), and the
# end-to-end suite, as unittest_counts reads it (scripts/lib/unittest-counts.sh,
# which the caller sources too). A suite that never said its last words
# counts as one failed test. Returns 0 only when both passed.
suite_counts() {
    local log=$1 counts passed failed skipped core_ran core_passed ok=yes
    counts=$(unittest_counts "$log") || ok=no
    passed=${counts%% passed*} failed=${counts#* passed, } skipped=""
    failed=${failed%% failed*}
    case $counts in *" skipped") skipped=${counts##*failed, } skipped=${skipped% skipped} ;; esac
    core_ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\? from .* ran\..*/\1/p' "$log" | tail -n 1)
    core_passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' "$log" | tail -n 1)
    if [ -z "$core_ran" ] || [ -z "$core_passed" ]; then
        failed=$((failed + 1)) ok=no
    else
        passed=$((passed + core_passed))
        failed=$((failed + core_ran - core_passed))
        [ "$core_ran" = "$core_passed" ] || ok=no
    fi
    counts="$passed passed, $failed failed"
    [ -z "$skipped" ] || counts="$counts, $skipped skipped"
    echo "$counts"
    [ "$ok" = yes ]
}

# run_suite MACHINE JOB-FOLDER LOG LIMIT-SECONDS STARTED: boots the machine on
# the job that runs the suite, keeps what it prints in LOG, and gives the
# verdict in one line: the suite's counts, and the run's time (the whole
# check's since SECONDS was STARTED). Passes only when the job ended with
# status 0 and the suite's last words say that it passed.
run_suite() {
    local machine=$1 shared=$2 log=$3 limit=$4 started=$5 run_started=$SECONDS status counts
    local suite_ok=yes run_time all_time summary
    boot "$machine" on "$shared" "$limit" | tee "$log"
    # A machine stopped mid-line: the verdict still on a line of its own.
    [ -z "$(tail -c 1 "$log")" ] || echo
    status=$(cat "$shared/status")
    # The serial console ends its lines with CR LF.
    sed -i 's/\r$//' "$log"
    counts=$(suite_counts "$log") || suite_ok=no
    run_time=$((SECONDS - run_started)) all_time=$((SECONDS - started))
    summary="32-bit Brontavi_SET.exe in 32-bit Wine: $counts (run $((run_time / 60)) min $((run_time % 60)) s;"
    summary="$summary in all $((all_time / 60)) min $((all_time % 60)) s)"
    if [ "$status" = 0 ] && [ "$suite_ok" = yes ]; then
        say "$summary"
        return 0
    fi
    say "FAILED: $summary; the machine's job ended with status $status; the whole output is in $log" >&2
    return 1
}

# status_meaning STATUS: what a step's exit status says, where Wine gives it
# a meaning of its own; nothing else. A process Wine ends with an NTSTATUS
# leaves its low byte as the exit status.
status_meaning() {
    case $1 in
        53) echo "Wine's STATUS_DLL_NOT_FOUND (0xC0000135): a program of Wine's could not load a library it needs, as when the prefix's files could not all be written (a full disk does that); Wine's err: lines above name the files" ;;
    esac
}

# require_free_space FOLDER MIB WHAT: fails, saying so, unless FOLDER's file
# system has MIB mebibytes free for WHAT.
require_free_space() {
    local folder=$1 needed=$2 what=$3 free
    free=$(($(df -Pk "$folder" | awk 'NR == 2 { print $4 }') / 1024))
    if [ "$free" -lt "$needed" ]; then
        say "FAILED: $what needs $needed MiB free in $folder's file system, which has $free MiB" >&2
        return 1
    fi
}
