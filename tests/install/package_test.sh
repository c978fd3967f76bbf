#!/usr/bin/env bash
# The Debian package, as a user gets it: built from a Release build without tests or benchmarks
# (so without GoogleTest and Google Benchmark) and without a compiler warning, checked with
# lintian and for the hardening flags, installed into this machine with apt-get, both installed
# programs run, and purged again.
# It installs into the system, so it needs root; otherwise it says so and skips.
#   tests/install/package_test.sh [BUILD_DIR]      (default build-package)
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/virtual_display.sh
build=${1:-build-package}

if [ "$(id -u)" -ne 0 ]; then
    echo "package test: skipped (it installs the package into the system, which needs root)"
    exit 0
fi
if dpkg-query -W -f='${Status}' batchreplace 2>/dev/null | grep -q 'installed'; then
    echo "package test: skipped (a batchreplace package is installed already; it would be" \
        "replaced and purged: 'apt-get purge batchreplace' first)"
    exit 0
fi

id=io.github.batchreplace.BatchReplace
work=$(mktemp -d)
xvfb=
app=
installed=0
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    if [ "$installed" -eq 1 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq batchreplace >/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
step() { echo "package test: $*"; }

step "building $build (Release, no tests, no benchmarks)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBATCHREPLACE_BENCH=OFF \
    >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
# Release optimises harder than the test builds, and GCC warns of other things there.
! grep -q 'warning:' "$work/build.log" || { cat "$work/build.log"; exit 1; }
rm -f "$build"/batchreplace_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$build"/batchreplace_*.deb)
step "built $deb"

# lintian: no errors and no warnings (it warns that it runs as root, which is not about the
# package).
lintian --fail-on error,warning --display-info "$deb" 2> >(grep -v 'running with root privileges' >&2)
step "lintian passed"

# The hardening a Release build gets: position-independent, relocations read-only and bound at
# start, the stack protector, and checked C library calls.
dpkg-deb -x "$deb" "$work/root"
for program in "$work"/root/usr/bin/*; do
    name=$(basename "$program")
    headers=$(readelf -hlW "$program")
    dynamic=$(readelf -dW --dyn-syms "$program")
    grep -q 'Type:.*DYN' <<<"$headers" || { echo "$name is not PIE" >&2; exit 1; }
    grep -q GNU_RELRO <<<"$headers" || { echo "$name has no RELRO" >&2; exit 1; }
    grep -q BIND_NOW <<<"$dynamic" || { echo "$name is not bound now" >&2; exit 1; }
    grep -q __stack_chk_fail <<<"$dynamic" || { echo "$name has no stack protector" >&2; exit 1; }
    grep -qE '__[a-z]+_chk@' <<<"$dynamic" || { echo "$name has no checked C calls" >&2; exit 1; }
done
step "hardening flags present"

installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; exit 1; }
step "installed with apt-get"

desktop-file-validate "/usr/share/applications/$id.desktop"
# No MIME type: installing the package must not make it the program for text files.
! grep -q '^MimeType=' "/usr/share/applications/$id.desktop" ||
    { echo "the desktop entry names MIME types" >&2; exit 1; }
if [ -f /usr/share/applications/mimeinfo.cache ] &&
    grep -qF "$id.desktop" /usr/share/applications/mimeinfo.cache; then
    echo "the MIME cache lists $id.desktop" >&2
    exit 1
fi
if command -v gio >/dev/null && gio mime text/plain 2>/dev/null | grep -qF "$id.desktop"; then
    echo "gio mime text/plain names $id.desktop" >&2
    exit 1
fi
appstreamcli validate --no-net "/usr/share/metainfo/$id.metainfo.xml" >/dev/null
man -w batchreplace-cli batchreplace >/dev/null
step "desktop entry and metainfo valid, manual pages found"

# Each shell finds the completion in the folder it searches by itself.
found=()
if [ -f /usr/share/bash-completion/bash_completion ]; then
    bash -c 'source /usr/share/bash-completion/bash_completion
        __load_completion batchreplace-cli && complete -p batchreplace-cli' >/dev/null ||
        { echo "bash does not find the completion" >&2; exit 1; }
    found+=(bash)
fi
if command -v zsh >/dev/null; then
    [ -n "$(cd "$work" && zsh -f -c 'autoload -U compinit; compinit -u -D
        print -r -- ${_comps[batchreplace-cli]}')" ] ||
        { echo "zsh does not find the completion" >&2; exit 1; }
    found+=(zsh)
fi
if command -v fish >/dev/null; then
    HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
        fish -c 'complete -C "batchreplace-cli --enc"' | grep -q '^--encoding' ||
        { echo "fish does not find the completion" >&2; exit 1; }
    found+=(fish)
fi
step "completions found by ${found[*]:-no shell (none installed)}"

# The command-line program on a small file.
printf 'unit Unit1;\nuses unit, units;\n' >"$work/unit1.pas"
export XDG_STATE_HOME="$work/state"  # the journals of the runs, not in the user's home
log=$(cd "$work" && /usr/bin/batchreplace-cli --find unit --replace module --whole-words \
    --backup unit1.pas)
[ "$log" = $'unit->module\nunit1.pas - 2 replacement(s)' ] || { echo "log: $log" >&2; exit 1; }
printf 'module Unit1;\r\nuses module, units;\r\n' | cmp - "$work/unit1.pas" ||
    { echo "unit1.pas: $(cat -A "$work/unit1.pas")" >&2; exit 1; }
[ -f "$work/unit1.~pa" ] || { echo "no backup unit1.~pa" >&2; exit 1; }
step "batchreplace-cli replaced in a file"

(cd "$work" && /usr/bin/batchreplace-cli --undo >/dev/null)
printf 'unit Unit1;\nuses unit, units;\n' | cmp - "$work/unit1.pas" ||
    { echo "undone unit1.pas: $(cat -A "$work/unit1.pas")" >&2; exit 1; }
[ ! -e "$work/unit1.~pa" ] || { echo "the undo left unit1.~pa" >&2; exit 1; }
step "batchreplace-cli undid the run"

# The window under Xvfb, with a file on its command line, until its title appears; its class
# is the one the desktop entry names, and it has an icon.
start_virtual_display "$work"
XDG_CONFIG_HOME="$work/config" /usr/bin/batchreplace "$work/unit1.pas" 2>"$work/window.log" &
app=$!
window=$(wait_for_window "$app") ||
    { echo "the window did not appear:" >&2; cat "$work/window.log" >&2; exit 1; }
class=$(sed -n 's/^StartupWMClass=//p' "/usr/share/applications/$id.desktop")
wm_class=$(xprop -id "$window" WM_CLASS)
grep -qF "\"$class\"" <<<"$wm_class" || { echo "$wm_class is not $class" >&2; exit 1; }
icons=$(xprop -len 4000000 -id "$window" _NET_WM_ICON | sed -n 's/.*Icon (\([0-9]*\) x .*/\1/p' |
    sort -nu | tr '\n' ' ')
grep -qw 256 <<<"$icons" || { echo "the window's icon sizes: $icons" >&2; exit 1; }
kill "$app"
wait "$app" 2>/dev/null || true
app=
step "batchreplace showed its window, class $class, icon sizes $icons"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq batchreplace >/dev/null
installed=0
for file in /usr/bin/batchreplace /usr/bin/batchreplace-cli "/usr/share/applications/$id.desktop"; do
    [ ! -e "$file" ] || { echo "$file is still there after the purge" >&2; exit 1; }
done
step "purged"
