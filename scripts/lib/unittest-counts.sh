# shellcheck shell=bash
# unittest_counts LOG: prints "P passed, F failed" (", S skipped" where there
# are any) from what Python's unittest printed into LOG: the tests run ("Ran
# N tests in ..."), less each test it names as failing or in error ("FAIL:"
# or "ERROR:", a test whose subtests failed once) and those its verdict
# ("OK" or "FAILED", with "(skipped=S)" where there are any) says it
# skipped. A run that failed with no test named, or never gave its verdict,
# counts as one failed test. Returns 0 only when the verdict is OK, with at
# least one test run.
unittest_counts() {
    local log=$1 ran outcome failed skipped passed counts
    ran=$(sed -n 's/^Ran \([0-9]*\) tests\? in .*/\1/p' "$log" | tail -n 1)
    outcome=$(grep -E '^(OK|FAILED)( \(.*\))?$' "$log" | tail -n 1 || true)
    skipped=$(echo "$outcome" | sed -n 's/.*[( ]skipped=\([0-9]*\).*/\1/p' | grep . || echo 0)
    failed=$(sed -n 's/^\(FAIL\|ERROR\): \([^ ]* ([^)]*)\).*/\2/p' "$log" | sort -u | wc -l)
    { [ "${ran:-0}" -gt 0 ] && [ "${outcome%% *}" = OK ]; } || [ "$failed" != 0 ] || failed=1
    passed=$((${ran:-0} - failed - skipped))
    [ "$passed" -ge 0 ] || passed=0
    counts="$passed passed, $failed failed"
    [ "$skipped" = 0 ] || counts="$counts, $skipped skipped"
    echo "$counts"
    [ "${ran:-0}" -gt 0 ] && [ "${outcome%% *}" = OK ]
}
