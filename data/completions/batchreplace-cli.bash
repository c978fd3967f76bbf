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
            COMPREPLY=($(compgen -W 'utf-8 windows-1252' -- "$cur"))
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
        --files-from)
            _filedir
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--find --replace --whole-words --backup --encoding
            --line-ends --dry-run --diff --unified --color --files-from --null --hidden
            --no-ignore --glob --binary --no-limits --keep-going --verbose --no-journal --undo --force
            --runs --help --version
            -w -b -e -n -U -0 -g -k -v -h -V --' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir
} &&
    complete -F _batchreplace_cli batchreplace-cli
