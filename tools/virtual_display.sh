# Shell functions for scripts that show the real window on a virtual X display
# (tools/screenshot, tests/install/package_test.sh, the real-window tests through
# tests/app/window_session.sh). Source this file.

# start_virtual_display DIR
# Starts Xvfb (its process id in $xvfb, for the caller to kill), waits until it is ready and
# exports DISPLAY, QT_QPA_PLATFORM=xcb and a private XDG_RUNTIME_DIR below DIR.
start_virtual_display() {
    local dir=$1
    # -displayfd picks a free display and reports its number once the server is ready.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -br -nolisten tcp 3>"$dir/display" \
        2>"$dir/xvfb.log" &
    xvfb=$!
    for _ in $(seq 100); do
        [ -s "$dir/display" ] && break
        sleep 0.1
    done
    [ -s "$dir/display" ] || { echo "Xvfb did not start:" >&2; cat "$dir/xvfb.log" >&2; return 1; }
    mkdir -m 700 "$dir/runtime"
    export DISPLAY=":$(head -n1 "$dir/display")" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$dir/runtime"
}

# wait_for_window PID
# Prints the X id of the main window of the program PID once it is shown (found by its title).
# Fails when the program ends first or nothing appears within ten seconds.
wait_for_window() {
    local app=$1 window
    for _ in $(seq 100); do
        window=$(xdotool search --name '^Batch string replacement$' 2>/dev/null | head -n1) || true
        [ -n "$window" ] && { echo "$window"; return 0; }
        kill -0 "$app" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
