# bash completion for pelagrin-cli. The commands and options are read from the
# program's own --help, so they never fall behind it.

_pelagrin_cli_commands() {
    "$1" --help 2>/dev/null | awk '/^Commands:$/ { on = 1; next } on && /^ *$/ { on = 0 } on { print $1 }'
}

# "NAME VALUE" for every long and short option of a command (VALUE empty for a flag).
_pelagrin_cli_options() {
    "$1" "$2" --help 2>/dev/null | awk '
        /^  +-/ {
            line = $0
            sub(/^ +/, "", line)
            split(line, part, /  +/)
            n = split(part[1], w, " ")
            value = ""
            for (i = 1; i <= n; i++) if (w[i] !~ /^-/) value = w[i]
            for (i = 1; i <= n; i++) if (w[i] ~ /^-/) { o = w[i]; sub(/,$/, "", o); print o, value }
        }'
}

_pelagrin_cli() {
    local cur prev program command i
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    program=${COMP_WORDS[0]}
    command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} != -* ]]; then
            command=${COMP_WORDS[i]}
            break
        fi
    done
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$(_pelagrin_cli_commands "$program") --help --version" -- "$cur"))
        return
    fi
    local options value
    options=$(_pelagrin_cli_options "$program" "$command")
    if [[ $prev == -* ]]; then
        value=$(printf '%s\n' "$options" | awk -v o="$prev" '$1 == o { print $2 }')
        case $value in
            "") ;;
            DIR) COMPREPLY=($(compgen -d -- "$cur")); return ;;
            FORMAT) COMPREPLY=($(compgen -W "path tsv csv json" -- "$cur")); return ;;
            *) return ;;
        esac
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(printf '%s\n' "$options" | awk '{ print $1 }') --help" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -d -- "$cur"))
}
complete -o filenames -F _pelagrin_cli pelagrin-cli
