# shellcheck shell=bash
# The set-up shared by the tests that drive the real program under Xvfb and openbox with
# xdotool. Source this file, then call start_window_session.

source "$(dirname "${BASH_SOURCE[0]}")/../../tools/virtual_display.sh"

# The processes that cleanup ends: the program under test (the test sets app), openbox and Xvfb.
app=
wm=
xvfb=
work=

cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    [ -z "$work" ] || rm -rf "$work"
}

# fail MESSAGE: says why, shows the logs of the scratch folder, and ends the test.
fail() {
    echo "FAIL: $*" >&2
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
    done
    exit 1
}

# wait_for SECONDS COMMAND...: true once the command succeeds, false after SECONDS.
wait_for() {
    local tries=$(($1 * 20)) i
    shift
    for ((i = 0; i < tries; i++)); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

# start_window_session NAME [TOOL...]: checks that Xvfb, openbox, xdotool, xprop and each TOOL
# are there, makes the scratch folder $work (removed at exit), starts Xvfb and openbox and waits
# until openbox manages the display. The test's settings and journals stay in $work/config and
# $work/state, out of the user's home.
start_window_session() {
    local name=$1 tool
    shift
    for tool in Xvfb openbox xdotool xprop "$@"; do
        command -v "$tool" >/dev/null ||
            { echo "missing $tool (tools/bootstrap installs it)" >&2; exit 1; }
    done
    work=$(mktemp -d "${TMPDIR:-/var/tmp}/$name.XXXXXX")
    trap cleanup EXIT
    start_virtual_display "$work" || fail "Xvfb did not start"
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm=$!
    wait_for 10 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
        fail "openbox did not start"
    mkdir "$work/config" "$work/src"
    export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
}

# show_window COMMAND...: runs COMMAND (the program) in the background, its output in
# $work/program.log; once its window is shown and framed by openbox, activates it. Sets app
# and window.
show_window() {
    "$@" >"$work/program.log" 2>&1 &
    app=$!
    window=
    wait_for 20 bash -c "xdotool search --onlyvisible --classname batchreplace >'$work/windows'" ||
        fail "the window did not appear"
    window=$(head -n1 "$work/windows")
    wait_for 10 bash -c "xprop -id $window _NET_FRAME_EXTENTS | grep -q =" ||
        fail "openbox did not frame the window"
    xdotool windowactivate --sync "$window"
}
