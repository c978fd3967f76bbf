# bash completion for batchreplace-cli

_batchreplace_cli() {
    local cur prev words cword split
    _init_completion -s || return

    # After "--" every argument is a file.
    local i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            _filedir
            return
        fi
    done

    case $prev in
        --find | --replace | -U | --unified | -g | --glob)
            return
            ;;
        -e | --encoding)
            COMPREPLY=($(compgen -W 'utf-8 auto utf-16 windows-1250 windows-1251 windows-1252 windows-1253 windows-1254 windows-1257 iso-8859-1 iso-8859-2 iso-8859-5 iso-8859-15 koi8-r koi8-u cp866 cp850 cp437' -- "$cur"))
            return
            ;;
        --line-ends)
            COMPREPLY=($(compgen -W 'crlf keep' -- "$cur"))
            return
            ;;
        --color)
            COMPREPLY=($(compgen -W 'auto always never' -- "$cur"))
            return
            ;;
        --files-from | --pairs)
            _filedir
            return
            ;;
        --undo)
            # The runs --runs lists that are not undone yet: "12  2026-12-22 21:40:05  ...".
            COMPREPLY=($(compgen -W "$("$1" --runs 2>/dev/null |
                awk '!/  \(undone\)$/ { print $1 }')" -- "$cur"))
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--find --replace --pairs --case-sensitive --preserve-case
            --regex --whole-words --backup --encoding
            --line-ends --interactive --dry-run --diff --unified --color --files-from --null --hidden
            --no-ignore --glob --binary --no-limits --keep-going --verbose --no-journal --undo --force
            --yes --runs --help --version
            -s -r -w -b -e -i -n -U -0 -g -k -v -y -h -V --' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir
} &&
    complete -F _batchreplace_cli batchreplace-cli
