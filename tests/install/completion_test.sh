#!/usr/bin/env bash
# The manual page, the README's option table and the bash, zsh and fish completions list the
# options batchreplace-cli --help shows, no others, and the same ones as taking a value; and
# each shell really completes options, their values and file names. A shell that is not
# installed is skipped with a message.
#   completion_test.sh CLI SOURCE_DIR
set -euo pipefail
cli=$(realpath "$1")
src=$(realpath "$2")
completions=$src/data/completions

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# grep that may find nothing.
matching() { grep "$@" || true; }

# Each source lists its options one a line, "-e =" for one that takes a value and "-w" for one
# that takes none. --help's option column ("  -e, --encoding SET   ...") is the reference; an
# option whose value may be left out ("--opt[=VALUE]") may be listed either way, as not every
# shell can say so.
#   ... | options_with_values REGEX    (the options of each line; a line matching REGEX gives
#                                       options that take a value)
options_with_values() {
    while IFS= read -r line; do
        local names value=
        names=$(matching -oE -- '(^|[] ,{(*`|])--?[A-Za-z0-9][A-Za-z0-9-]*' <<<"$line" |
            sed -E 's/^[] ,{(*`|]//')
        [ -n "$names" ] || continue
        [[ $line =~ $1 ]] && value=' ='
        printf "%s$value\n" $names
    done
}
"$cli" --help | grep -E '^ {1,8}-' | sed -E 's/^ +//; s/  .*//' >"$work/columns"
matching -F '[=' "$work/columns" | options_with_values '^$' | sort -u >"$work/optional"
matching -vF '[=' "$work/columns" | options_with_values '[ =][A-Z]' | cat - "$work/optional" |
    sort -u >"$work/help"
[ -s "$work/help" ] || fail "no options found in --help"
mapfile -t options < <(sed 's/ =$//' "$work/help")
mapfile -t longs < <(printf '%s\n' "${options[@]}" | grep -- '^--')

# The items of the manual page's OPTIONS section: "*-e*, *--encoding* _SET_".
sed -n '/^# OPTIONS/,/^# /p' "$src/docs/man/batchreplace-cli.1.scd" |
    matching -E '^\*--?[A-Za-z0-9]' | sed -E 's/\*//g' | options_with_values ' _[A-Z]' \
    >"$work/manual page"
# The first column of the README's option table: "| `-e`, `--encoding SET` |".
matching -E '^\| `-' "$src/README.md" | cut -d'|' -f2 | options_with_values '`--?[^` ]+ [A-Z]' \
    >"$work/README"
# bash: the words it offers for "-", and the options a value follows ("-e | --encoding)").
bash_completion=$completions/batchreplace-cli.bash
{
    tr '\n' ' ' <"$bash_completion" | matching -oE "compgen -W '[^']*'" | sed 's/^compgen -W//' |
        tr -s " '" '\n\n' | options_with_values '^$'
    matching -E '^ +--?[A-Za-z0-9][^)]*\) *$' "$bash_completion" | tr '|' '\n' |
        options_with_values '.'
} | sort -u | awk '$2 { valued[$1] = 1; next } { offered[$1] = 1 } END {
        for (o in offered) print o ((o in valued) ? " =" : "")
        for (o in valued) if (!(o in offered)) print o " = (not offered)" }' \
    >"$work/bash completion"
# zsh: the specs of _arguments, "'(-e --encoding)'{-e+,--encoding=}'[...]:set:(...)'", without
# their exclusion lists, descriptions and actions; "=" or "+" after a name: a value follows.
matching -E "^ +'" "$completions/_batchreplace-cli" | sed -E "s/^ +'(\([^)]*\)')?//; s/\[.*//" |
    tr ',' '\n' | options_with_values '[=+]' >"$work/zsh completion"
# fish: "complete -c batchreplace-cli -s e -l encoding -x ..." (-x or -r: a value follows).
matching -E '^complete ' "$completions/batchreplace-cli.fish" | while IFS= read -r line; do
    value=
    [[ $line =~ \ -[xr](\ |$) ]] && value=' ='
    matching -oE -- ' -[sl] [A-Za-z0-9-]+' <<<"$line" |
        sed -E "s/^ -s /-/; s/^ -l /--/; s/\$/$value/"
done >"$work/fish completion"

for source in "manual page" README "bash completion" "zsh completion" "fish completion"; do
    differences=$(sort -u "$work/$source" | awk 'FILENAME == ARGV[1] { optional[$1] = 1; next }
            { print (($1 in optional) ? $1 : $0) }' "$work/optional" - |
        sort -u | { diff "$work/help" - || true; } | matching '^[<>]')
    [ -z "$differences" ] ||
        fail "the $source differs from --help (<: only in --help, >: only in the $source):
$differences"
done

# What each shell offers for a command line: one candidate a line.
touch "$work/unit1.pas" "$work/unit2.pas"
cd "$work"

# Runs for --undo to offer, in a state folder of the test's own: 1 and 2, and 3 undone. The
# completions ask the program found on PATH.
export XDG_STATE_HOME=$work/state
PATH=$(dirname "$cli"):$PATH
mkdir "$work/project"
printf 'unit\n' >"$work/project/a.pas"
for texts in "unit module" "module m2" "m2 m3"; do
    read -r find replace <<<"$texts"
    (cd "$work/project" && "$cli" --find "$find" --replace "$replace" a.pas >/dev/null)
done
"$cli" --undo=3 --yes >/dev/null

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
    # A value after "=" comes with its option ("--undo=2"): the value alone, as other shells.
    fish -c 'source $argv[1]; complete -C $argv[2]' "$completions/batchreplace-cli.fish" "$1" |
        cut -f1 | sed -E 's/^--[a-z-]+=//'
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
    # What the shell must not offer: the line's candidates are all known ones.
    expect_not() {
        local line=$1 wait=$2
        shift 2
        local got
        got=$("$offers" "$line" "$wait" 2>&1) || true
        for unwanted in "$@"; do
            ! grep -qxF -- "$unwanted" <<<"$got" || fail "$shell: '$line' offers '$unwanted': $got"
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
    # --undo takes a run number from --runs, not yet undone, and no file name.
    expect "batchreplace-cli --undo=" 2 1
    expect_not "batchreplace-cli --undo=" 2 3 unit1.pas
    if [ "$shell" != zsh ]; then  # zsh takes the run only after "=", as --help writes it
        expect "batchreplace-cli --undo " 2 1
        expect_not "batchreplace-cli --undo " 2 3 unit1.pas
    fi
}
[ -f /usr/share/bash-completion/bash_completion ] && check_shell bash bash_offers ||
    echo "bash completion: skipped (bash-completion is not installed)"
check_shell fish fish_offers
check_shell zsh zsh_offers

[ "$failed" -eq 0 ] && echo "completions: ${#options[@]} options in the manual page, README and three shells"
exit "$failed"
