#!/usr/bin/env bash
# cmake --install into a scratch prefix puts every file where desktops, man and the shells look
# for it, and the installed desktop entry, metainfo and manual pages pass their own checkers.
#   install_test.sh BUILD_DIR WITH_WINDOW WITH_MANPAGES   (ON or OFF each)
set -euo pipefail
build=$1
window=$2
manpages=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

id=io.github.batchreplace.BatchReplace
sizes=(16 22 24 32 48 64 128 256)
expected=(
    bin/batchreplace-cli
    share/bash-completion/completions/batchreplace-cli
    share/zsh/vendor-completions/_batchreplace-cli
    share/fish/vendor_completions.d/batchreplace-cli.fish
    share/doc/batchreplace/copyright
    share/doc/batchreplace/changelog.gz
)
if [ "$window" = ON ]; then
    expected+=(
        bin/batchreplace
        "share/applications/$id.desktop"
        "share/metainfo/$id.metainfo.xml"
        "share/icons/hicolor/scalable/apps/$id.svg"
    )
    for size in "${sizes[@]}"; do
        expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
    done
fi
if [ "$manpages" = ON ]; then
    expected+=(share/man/man1/batchreplace-cli.1.gz)
    [ "$window" = ON ] && expected+=(share/man/man1/batchreplace.1.gz)
fi

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

for file in "${expected[@]}"; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done
# Nothing else: no test, benchmark or helper program lands in the prefix.
unexpected=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort |
    comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$unexpected" ] || fail "installed but not expected: $unexpected"

for program in batchreplace batchreplace-cli; do
    [ -f "$prefix/bin/$program" ] || continue
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done

# Each PNG is as large as its folder says (the width and height in its header).
if [ "$window" = ON ]; then
    for size in "${sizes[@]}"; do
        png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
        read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
            awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
        [ "$w $h" = "$size $size" ] || fail "$png is ${w}x$h"
    done
    desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
    # Files come through %F and "Open with"; a MIME type would make it the default program for
    # them where another one is installed ("gio mime text/plain").
    grep -q '^MimeType=' "$prefix/share/applications/$id.desktop" &&
        fail "the desktop entry names MIME types"
    grep -q '^Exec=batchreplace %F$' "$prefix/share/applications/$id.desktop" ||
        fail "the desktop entry does not take files (Exec=batchreplace %F)"
    appstreamcli validate --no-net --explain "$prefix/share/metainfo/$id.metainfo.xml" ||
        fail "appstreamcli validate"
    # Each screenshot it shows is a picture in this repository (its address names the path on
    # the main branch).
    src=$(realpath "$(dirname "$0")/../..")
    shots=$(sed -n 's|.*<image>[^<]*/main/\([^<]*\)</image>.*|\1|p' \
        "$prefix/share/metainfo/$id.metainfo.xml")
    [ -n "$shots" ] || fail "the metainfo shows no screenshot"
    for shot in $shots; do
        [ -f "$src/$shot" ] || fail "the metainfo's screenshot $shot is not in the repository"
    done
fi

# The manual pages render without a warning from man or groff.
for page in "$prefix"/share/man/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || true
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

[ "$failed" -eq 0 ] && echo "installed layout: ${#expected[@]} files, all in place"
exit "$failed"
