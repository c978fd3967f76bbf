#!/usr/bin/env bash
# The real program under Xvfb with a real window manager (openbox), driven by real key presses
# and mouse clicks from xdotool, as a user drives it:
#  - during a long run the window keeps painting: pictures taken apart differ as the log grows;
#  - the close button in openbox's title bar during a run stops it after the file being done,
#    the window manager never titles it "Not Responding", and the program ends with code 0;
#  - Esc presses Stop in the progress dialog: the run stops, the window stays; Alt+X ends it;
#  - SIGTERM during a run stops it the same way, saves the settings and ends with code 0;
#  - keys alone: Delete in the file list removes the selected file, the Menu key opens the log's
#    menu and an access key checks "Keep line ends", remembered in [Options] at once, and the
#    run then keeps the file's line ends; a file on the command line whose name is no UTF-8
#    (ISO-8859-1) is rewritten as any other.
# After each stop the files done are a prefix of the list, the others are untouched and no
# temporary file is left.
#   real_window_test.sh BATCHREPLACE SCREENGRAB
set -euo pipefail
program=$1
screengrab=$2
files=20000

source "$(dirname "$0")/window_session.sh"

start_window_session real_window_test xwininfo

# The texts to find and replace; the window adds the rest when it closes.
settings=$work/config/batchreplace.INI
fresh_settings() { printf '[TForm1]\nedtFind_Text=unit\nedtReplace_Text=module\n' >"$settings"; }
saved_settings() { grep -q '^NormPos=' "$settings"; }

# text WORD: a file's text with WORD in it, long enough that a run of the files lasts seconds
# also with every core staging them.
text() {
    printf '%s x;\r\nuses %s;\r\n' "$1" "$1"
    for ((line = 0; line < 300; line++)); do printf '  x := %s + y;\r\n' "$1"; done
}
text unit >"$work/original"
text module >"$work/rewritten"
write_files() {
    rm -rf "$work/src"
    mkdir "$work/src"
    awk -v dir="$work/src" -v n="$files" -v original="$work/original" 'BEGIN {
        RS = "^$"
        getline body < original
        for (i = 0; i < n; i++) {
            name = sprintf("%s/f%05d.pas", dir, i)
            printf "%s", body > name
            close(name)
        }
    }'
}

# check_stopped: the files rewritten are a prefix of the list, neither empty nor all of it;
# the others are as they were; no temporary file and no backup of an untouched file is left.
check_stopped() {
    local old new done
    old=$(md5sum <"$work/original" | cut -d' ' -f1)
    new=$(md5sum <"$work/rewritten" | cut -d' ' -f1)
    # In list order: the rewritten ones, then the original ones, nothing else.
    (cd "$work/src" && printf '%s\n' f*.pas | xargs md5sum) >"$work/sums"
    done=$(awk -v old="$old" -v new="$new" '
        $1 == new && !seen_old { done++; next }
        $1 == old { seen_old = 1; next }
        { print "changed: " $2 > "/dev/stderr"; bad = 1 }
        END { print bad ? -1 : done + 0 }' "$work/sums")
    [ "$done" -gt 0 ] && [ "$done" -lt "$files" ] ||
        fail "not a clean stop: $done of $files files rewritten in order"
    local temporary backups
    temporary=$(find "$work/src" -name '.*batchreplace*' | wc -l)
    [ "$temporary" -eq 0 ] || fail "$temporary temporary files left"
    backups=$(find "$work/src" -name '*.~pa' | wc -l)
    [ "$backups" -eq "$done" ] || fail "$backups backups for $done files done"
    echo "stopped after $done of $files files"
}

# start_program: the window with the files on its command line, active; sets app and window.
start_program() {
    # Names relative to the folder, so that many fit on a command line.
    cd "$work/src"
    show_window "$program" ./*.pas
    cd - >/dev/null
}

# The windows of the program that are shown: the main window, then also the progress dialog.
shown_windows() { xdotool search --onlyvisible --classname batchreplace 2>/dev/null | wc -l; }
progress_shown() { [ "$(shown_windows)" -ge 2 ]; }
progress_gone() { [ "$(shown_windows)" -eq 1 ]; }
program_ended() { ! kill -0 "$app" 2>/dev/null; }

grab() { "$screengrab" --now "$1" 2>>"$work/screengrab.log" || fail "no picture $1"; }

# start_run: fresh files and settings, the program, Alt+S, and a run long enough to show its
# progress dialog.
start_run() {
    write_files
    fresh_settings
    start_program
    xdotool key --clearmodifiers alt+s
    wait_for 10 progress_shown || fail "no progress dialog during the run"
    # A stop is asked once a file is done, so that a clean stop has done some and not all: the
    # first batch may take seconds to be flushed and put in place on a busy disk.
    wait_for 30 some_done || fail "no file was done during the run"
}
some_done() { [ -n "$(find "$work/src" -name '*.~pa' -print -quit)" ]; }

# ended_normally WHAT: the program ends soon after WHAT, with code 0.
ended_normally() {
    local status=0
    wait_for 10 program_ended || fail "$1 did not end the program"
    wait "$app" || status=$?
    app=
    [ "$status" -eq 0 ] || fail "the program ended with $status after $1"
}

# 1. The close button during a run.
start_run
# Pictures taken while the run goes differ as its log and progress grow (on a busy disk a file
# may take a while: up to 10 seconds).
grab "$work/during1.png"
repainted=0
for ((i = 0; i < 20 && !repainted; i++)); do
    sleep 0.5
    grab "$work/during2.png"
    progress_shown || fail "the run ended before the window was seen to repaint"
    cmp -s "$work/during1.png" "$work/during2.png" || repainted=1
done
[ "$repainted" -eq 1 ] || fail "the window did not repaint during the run"

# openbox's close button is at the right end of the title bar, above the window's top right.
eval "$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {print "x=" $NF}
    /Absolute upper-left Y/ {print "y=" $NF} /Width:/ {print "w=" $NF}')"
read -r _ right top _ < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
xdotool mousemove $((x + w + right - top / 2)) $((y - top / 2)) click 1
not_responding=0
for ((i = 0; i < 200; i++)); do
    program_ended && break
    xprop -id "$window" _NET_WM_VISIBLE_NAME WM_NAME 2>/dev/null | grep -q "Not Responding" &&
        not_responding=1
    sleep 0.05
done
ended_normally "the close button"
[ "$not_responding" -eq 0 ] || fail "the window manager titled the window Not Responding"
check_stopped
saved_settings || fail "settings not saved after the close button"

# 2. Esc presses Stop; the window stays until Alt+X.
start_run
xdotool key --clearmodifiers Escape
wait_for 10 progress_gone || fail "Esc did not stop the run"
# The run ends after the file it is doing: once its staged files are gone (a batch being
# flushed when Stop came can take seconds on a busy disk) and the backups stop coming.
temporaries_gone() { [ -z "$(find "$work/src" -name '.*batchreplace*' -print -quit)" ]; }
wait_for 30 temporaries_gone || fail "the stopped run left temporary files"
backups() { find "$work/src" -name '*.~pa' | wc -l; }
before=-1
while [ "$(backups)" -ne "$before" ]; do
    before=$(backups)
    sleep 0.3
done
program_ended && fail "Esc in the progress dialog ended the program"
check_stopped
xdotool windowactivate --sync "$window" key --clearmodifiers alt+x
ended_normally "Alt+X"

# 3. SIGTERM, as a session's end or a window manager's "End Process" sends it, during a run.
start_run
kill -TERM "$app"
ended_normally SIGTERM
check_stopped
saved_settings || fail "settings not saved after SIGTERM"

# 4. Keys alone, as a user without a mouse: Alt+L, End and Delete take the last file off the
# list; Shift+Tab goes round to the log, the Menu key opens its menu and K checks "Keep line
# ends". Alt+S then runs over the file left.
rm -rf "$work/src"
mkdir "$work/src"
printf 'unit a;\n' >"$work/src/a.pas"
printf 'unit b;\n' >"$work/src/b.pas"
latin1=$(printf '%s/src/0\351.pas' "$work")
printf 'unit 0;\n' >"$latin1"
fresh_settings
start_program
xdotool key --clearmodifiers alt+l End Delete shift+Tab Menu
sleep 0.5
xdotool key --clearmodifiers k
options_saved() { grep -qx 'KeepLineEnds=1' "$settings"; }
wait_for 10 options_saved || fail "K in the log's menu did not remember Keep line ends"
grep -q '^\[Options\]' "$settings" || fail "Keep line ends is not in [Options]"
xdotool key --clearmodifiers alt+s
a_done() { [ "$(cat "$work/src/a.pas")" = "module a;" ]; }
wait_for 20 a_done || fail "the run did not rewrite a.pas"
[ "$(od -An -c "$work/src/a.pas" | tr -d ' ')" = 'modulea;\n' ] ||
    fail "a.pas did not keep its line end: $(od -c "$work/src/a.pas")"
[ "$(cat "$work/src/b.pas")" = "unit b;" ] || fail "Delete did not take b.pas off the list"
[ "$(cat "$latin1")" = "module 0;" ] || fail "the file whose name is no UTF-8 was not rewritten"
xdotool key --clearmodifiers alt+x
ended_normally "Alt+X after the keys"
echo "PASS"
