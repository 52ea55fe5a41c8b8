# shellcheck shell=sh
# Sourced by scripts/run-tests: runs its stages one after another, each even
# when an earlier one failed, counts their tests, and ends with one line per
# stage and the total.

stages_begin() {
    stages_summary=$(mktemp)
    stages_log=$(mktemp)
    stages_passed=0
    stages_failed=0
}

stages_clean_up() {
    rm -f "$stages_summary" "$stages_log" "$stages_log.status"
}

# stage_counts LOG: "PASSED FAILED" from the last count a stage printed:
# CTest's "N% tests passed, F tests failed out of T", or a check script's
# closing line, "check-NAME: [FAILED: ]WHAT: P passed, F failed ..." (the
# 32-bit suite's and Debian 13's); nothing where it printed neither.
stage_counts() {
    ctest=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' "$1" | tail -n 1)
    if [ -n "$ctest" ]; then
        echo "$((${ctest#* } - ${ctest% *})) ${ctest% *}"
        return
    fi
    sed -n 's/^check-[a-z0-9-]*: \(FAILED: \)\{0,1\}[^:]*: \([0-9]*\) passed, \([0-9]*\) failed.*/\2 \3/p' "$1" | tail -n 1
}

# stage NAME COMMAND...: runs the command, showing its output as it comes,
# and counts its tests where it has them, or else the stage itself as one.
stage() {
    stage_name=$1
    shift
    echo "==== $stage_name"
    { "$@"; echo $? >"$stages_log.status"; } 2>&1 | tee "$stages_log"
    stage_status=$(cat "$stages_log.status")
    counts=$(stage_counts "$stages_log")
    if [ -n "$counts" ]; then
        stage_passed=${counts% *} stage_failed=${counts#* }
    else
        stage_passed=1 stage_failed=0
    fi
    # A failing command with no failing test (a build, a crash) still fails.
    if [ "$stage_status" != 0 ] && [ "$stage_failed" = 0 ]; then
        stage_passed=0 stage_failed=1
    fi
    stages_passed=$((stages_passed + stage_passed))
    stages_failed=$((stages_failed + stage_failed))
    echo "$stage_name: $stage_passed passed, $stage_failed failed" >>"$stages_summary"
}

# stages_end [NOTE]: the summary, the note where there is one, the total;
# fails when any test or stage failed.
stages_end() {
    echo "==== summary"
    cat "$stages_summary"
    [ $# = 0 ] || echo "$1"
    echo "tests: $stages_passed passed, $stages_failed failed"
    [ "$stages_failed" = 0 ]
}
