# shellcheck shell=sh
# start_xvfb SCREEN: starts Xvfb with a screen of SCREEN (WIDTHxHEIGHTxDEPTH)
# on a display number of its own choosing, not listening on TCP, and waits
# until it takes clients. Sets xvfb_display (":N") and xvfb_pid, for the
# caller to use and to kill.
start_xvfb() {
    xvfb_fifo=$(mktemp -u)
    mkfifo "$xvfb_fifo"
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$xvfb_fifo" >/dev/null 2>&1 &
    # shellcheck disable=SC2034 # for the caller, as xvfb_display
    xvfb_pid=$!
    read -r xvfb_number <"$xvfb_fifo"
    rm -f "$xvfb_fifo"
    # shellcheck disable=SC2034 # for the caller
    xvfb_display=":$xvfb_number"
}
