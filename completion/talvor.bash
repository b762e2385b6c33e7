# bash completion for talvor and talvor-handheld: their long options, the
# words that --loop and --machine take, and file names for --trace and
# --printer. Installed under both names, so either loads it.

_talvor_options_talvor="--help --version --loop= --machine= --card= --in= --out= --printer= --trace= --headless"
_talvor_options_talvor_handheld="--help --version --in= --out="

# $1 is the command being completed.
_talvor() {
    local line=${COMP_LINE:0:COMP_POINT}
    local cur=${line##*[[:space:]]}
    local options
    if [[ $1 == *talvor-handheld ]]; then
        options=$_talvor_options_talvor_handheld
    else
        options=$_talvor_options_talvor
    fi
    local option="" value=""
    if [[ $cur == --*=* ]]; then
        option=${cur%%=*}=
        value=${cur#*=}
        # An option this command does not take has no values to offer.
        [[ " $options " == *" $option "* ]] || option=""
    fi
    COMPREPLY=()
    case $option in
        --loop=)
            COMPREPLY=($(compgen -P "$option" -W "sim tcp none" -- "$value"))
            ;;
        --machine=)
            COMPREPLY=($(compgen -P "$option" -W "pcibm pcterm pcmini" -- "$value"))
            ;;
        --trace= | --printer=)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -P "$option" -f -- "$value"))
            ;;
        "")
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$options" -- "$cur"))
                if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
                    compopt -o nospace 2>/dev/null
                fi
            fi
            ;;
    esac
    # Readline replaces only what follows the last break character; where
    # '=' is one, the option before it is already in place.
    if [[ -n $option && $COMP_WORDBREAKS == *=* ]]; then
        COMPREPLY=("${COMPREPLY[@]#"$option"}")
    fi
}

complete -F _talvor talvor talvor-handheld
