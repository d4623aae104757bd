# bash completion for vovoze: the commands, their options, and file names where a FILE goes.
_vovoze()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null 2>&1; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local global="--code-page --lossy --help --version"
    # The command: the first word after the global options.
    local i command="" action=""
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --code-page) ((i++)) ;;
            -*) ;;
            *)
                if [[ -z $command ]]; then
                    command=${words[i]}
                elif [[ $command == settings && -z $action ]]; then
                    action=${words[i]}
                fi
                ;;
        esac
    done

    case $prev in
        --code-page)
            COMPREPLY=($(compgen -W "utf-8 windows-1252" -- "$cur"))
            return
            ;;
        -o | --output | --cacert)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --encoding)
            COMPREPLY=($(compgen -W "utf-8 UTF-16LE UTF-16BE windows-1252 ISO-8859-1 US-ASCII" -- "$cur"))
            return
            ;;
        --ns | --proxy | --proxy-user | --timeout | --merge | --capture | --server | --port | --user | --access-mode)
            return
            ;;
    esac

    local options=""
    case $command in
        "")
            COMPREPLY=($(compgen -W "format events extract call settings check $global" -- "$cur"))
            return
            ;;
        format) options="--compact --indent --encoding --output -o --strict" ;;
        events) options="--utf8 --strict --merge --capture" ;;
        extract) options="--strict" ;;
        check) options="--lenient" ;;
        call) options="--ns --proxy --proxy-user --no-proxy --cacert --timeout --async --return --raw" ;;
        settings)
            if [[ -z $action ]]; then
                COMPREPLY=($(compgen -W "show set-proxy --help --version" -- "$cur"))
                return
            fi
            [[ $action == set-proxy ]] && options="--http --ftp --server --port --user --passive --access-mode"
            COMPREPLY=($(compgen -W "$options --help --version" -- "$cur"))
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --help --version" -- "$cur"))
    elif [[ $command != call ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -F _vovoze vovoze
