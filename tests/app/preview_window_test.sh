#!/usr/bin/env bash
# "Preview changes ..." in the real program under Xvfb and openbox, with real key presses from
# xdotool, as a user without a mouse: the Menu key on the log and P open the preview; in its
# dialog Right, Down and Space uncheck a line, Left, Down and Space a file, and Enter replaces.
# Only the checked lines of the checked files are written, with their backup; a second preview
# left with Esc writes nothing.
#   preview_window_test.sh BATCHREPLACE
set -euo pipefail
program=$1
source "$(dirname "$0")/window_session.sh"

start_window_session preview_window_test

printf '[TForm1]\nedtFind_Text=unit\nedtReplace_Text=module\n' >"$work/config/batchreplace.INI"
printf 'unit a;\nuses unit, b;\n' >"$work/src/a.pas"
printf 'unit b;\n' >"$work/src/b.pas"
printf 'program c;\n' >"$work/src/c.pas"
cp -p "$work"/src/*.pas "$work/config/"

show_window "$program" "$work/src/a.pas" "$work/src/b.pas" "$work/src/c.pas"

preview_shown() { xdotool search --onlyvisible --name '^Preview changes$' >"$work/dialog" 2>/dev/null; }
preview_gone() { ! preview_shown; }
# open_preview: from the file list, Shift+Tab goes round to the log, the Menu key opens its menu
# and P chooses "Preview changes ..."; the dialog comes once the dry run has ended.
open_preview() {
    xdotool windowactivate --sync "$window" key --clearmodifiers alt+l shift+Tab Menu
    sleep 0.5
    xdotool key --clearmodifiers p
    wait_for 20 preview_shown || fail "no preview dialog"
    dialog=$(head -n1 "$work/dialog")
    wait_for 10 bash -c "xdotool getactivewindow | grep -qx $dialog" ||
        fail "the preview dialog does not have the keys"
}

# 1. Line 2 of a.pas and the whole of b.pas unchecked; Enter replaces.
open_preview
xdotool key --clearmodifiers Right Down space Left Down space Return
a_done() { [ -f "$work/src/a.~pa" ]; }
wait_for 20 a_done || fail "Replace did not write a.pas"
wait_for 10 preview_gone || fail "the dialog stayed after Replace"
[ "$(od -An -c "$work/src/a.pas" | tr -d ' \n')" = 'modulea;\r\nusesunit,b;\r\n' ] ||
    fail "a.pas is not what the preview showed: $(od -c "$work/src/a.pas")"
cmp -s "$work/src/a.~pa" "$work/config/a.pas" || fail "the backup of a.pas is not its old text"
cmp -s "$work/src/b.pas" "$work/config/b.pas" || fail "b.pas was unchecked but written"
cmp -s "$work/src/c.pas" "$work/config/c.pas" || fail "c.pas was written"
[ ! -e "$work/src/b.~pa" ] || fail "b.pas got a backup"

# 2. Esc leaves the dialog and changes nothing.
cp -p "$work/src/a.pas" "$work/config/a.rewritten"
open_preview
xdotool key --clearmodifiers space Escape
wait_for 10 preview_gone || fail "Esc did not close the preview"
sleep 0.5
cmp -s "$work/src/a.pas" "$work/config/a.rewritten" || fail "Esc wrote a.pas"
cmp -s "$work/src/b.pas" "$work/config/b.pas" || fail "Esc wrote b.pas"
[ "$(find "$work/src" -name '*.~pa' | wc -l)" -eq 1 ] || fail "Esc made a backup"

xdotool windowactivate --sync "$window" key --clearmodifiers alt+x
wait_for 10 bash -c "! kill -0 $app 2>/dev/null" || fail "Alt+X did not end the program"
status=0
wait "$app" || status=$?
app=
[ "$status" -eq 0 ] || fail "the program ended with $status"
echo "PASS"
