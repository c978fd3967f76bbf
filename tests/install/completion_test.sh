#!/usr/bin/env bash
# The manual page, the README and the bash, zsh and fish completions know every option that
# batchreplace-cli --help shows, and each shell really completes options, --encoding's values and
# file names. A shell that is not installed is skipped with a message.
#   completion_test.sh CLI SOURCE_DIR
set -euo pipefail
cli=$1
src=$(realpath "$2")
completions=$src/data/completions

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# The options in --help's option column: "  -w, --whole-words   replace ..." gives -w and
# --whole-words.
mapfile -t options < <("$cli" --help | grep -E '^ {1,8}-' | sed -E 's/^ +//; s/  .*//' |
    grep -oE -- '(^|[ ,])--?[A-Za-z0-9][A-Za-z0-9-]*' | sed -E 's/^[ ,]//' | sort -u)
[ ${#options[@]} -gt 0 ] || fail "no options found in --help"
mapfile -t longs < <(printf '%s\n' "${options[@]}" | grep -- '^--')

for option in "${options[@]}"; do
    if [[ $option == --* ]]; then fish_form="-l ${option#--}"; else fish_form="-s ${option#-}"; fi
    grep -qF -- "*$option*" "$src/docs/man/batchreplace-cli.1.scd" || fail "manual page lacks $option"
    grep -qF -- "\`$option" "$src/README.md" || fail "README lacks $option"
    grep -qE -- "(^|[ '{,])$option([ '=,}]|\$)" "$completions/batchreplace-cli.bash" ||
        fail "bash completion lacks $option"
    grep -qE -- "(^|[ '{,*])$option([ '=+,}[]|\$)" "$completions/_batchreplace-cli" ||
        fail "zsh completion lacks $option"
    grep -qE -- "$fish_form( |\$)" "$completions/batchreplace-cli.fish" ||
        fail "fish completion lacks $option"
done

# What each shell offers for a command line: one candidate a line.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/unit1.pas" "$work/unit2.pas"
cd "$work"

bash_offers() {
    bash -c 'source /usr/share/bash-completion/bash_completion
        source "$1"
        COMP_LINE=$2
        COMP_POINT=${#COMP_LINE}
        read -ra COMP_WORDS <<<"$COMP_LINE"
        [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _batchreplace_cli batchreplace-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}"' bash "$completions/batchreplace-cli.bash" "$1"
}

fish_offers() {
    fish -c 'source $argv[1]; complete -C $argv[2]' "$completions/batchreplace-cli.fish" "$1" |
        cut -f1
}

# zsh completes only in an interactive line editor: a real one in a pseudo-terminal, whose
# output is read until it shows every candidate waited for (or the time is up).
zsh_offers() {
    timeout 20 zsh -f -c '
        zmodload zsh/zpty
        zpty z "zsh -f -i"
        zpty -w z "PS1=; fpath=($1 \$fpath); autoload -U compinit; compinit -u -D"
        zpty -w z "setopt autolist nolistambiguous nobeep"
        zpty -w z "print RE\"\"ADY"
        zpty -r z ignored "*READY*2004h*"
        zpty -n -w z "$2"$'"'"'\t'"'"'
        out=
        for want in "${@:3}"; do
            [[ $out == *$want* ]] || { zpty -r z chunk "*$want*"; out+=$chunk; }
        done
        print -r -- "$out"
        zpty -d z' zsh "$completions" "$@" |
        sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' | tr -s ' \r' '\n\n' | sed 's/=$//'
}

check_shell() {
    local shell=$1 offers=$2
    if ! command -v "$shell" >/dev/null; then
        echo "$shell completion: skipped ($shell is not installed)"
        return
    fi
    expect() {
        local line=$1
        shift
        local got
        got=$("$offers" "$line" "$@" 2>&1) || true
        for want in "$@"; do
            grep -qxF -- "$want" <<<"$got" || fail "$shell: '$line' does not offer '$want': $got"
        done
    }
    expect "batchreplace-cli --enc" --encoding
    expect "batchreplace-cli --encoding " windows-1252 utf-8
    expect "batchreplace-cli -e " windows-1252 utf-8
    expect "batchreplace-cli --line-ends " keep crlf
    expect "batchreplace-cli --color " auto always never
    expect "batchreplace-cli --files-from un" unit2.pas unit1.pas
    expect "batchreplace-cli --find x un" unit2.pas unit1.pas
    expect "batchreplace-cli --" "${longs[@]}"
}
[ -f /usr/share/bash-completion/bash_completion ] && check_shell bash bash_offers ||
    echo "bash completion: skipped (bash-completion is not installed)"
check_shell fish fish_offers
check_shell zsh zsh_offers

[ "$failed" -eq 0 ] && echo "completions: ${#options[@]} options in the manual page, README and three shells"
exit "$failed"
