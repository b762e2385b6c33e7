# bash completion for talvor, talvor-handheld and talvor-bridge: their long
# options, the words that --loop, --baud, --machine and --text take, and file
# names for --trace, --printer, --link, --download, --config and the serial
# line. Installed under each program's name, so that any of them loads it.

_talvor_options_talvor="--help --version --loop= --baud= --machine= --card= --in= --out= --printer= --trace= --headless --no-commands --allow-commands --allow-from= --upload= --download= --timeout= --text= --config= --no-config"
_talvor_options_talvor_handheld="--help --version --in= --out= --timeout="
_talvor_options_talvor_bridge="--help --version --link= --baud= --eight-bit --in= --out="

# $1 is the command being completed.
_talvor() {
    local line=${COMP_LINE:0:COMP_POINT}
    local cur=${line##*[[:space:]]}
    local options
    if [[ $1 == *talvor-handheld ]]; then
        options=$_talvor_options_talvor_handheld
    elif [[ $1 == *talvor-bridge ]]; then
        options=$_talvor_options_talvor_bridge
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
            if [[ $value == serial:* ]]; then
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -P "--loop=serial:" -f -- "${value#serial:}"))
            else
                COMPREPLY=($(compgen -P "$option" -W "sim tcp none serial:" -- "$value"))
                [[ ${COMPREPLY[*]} == --loop=serial: ]] && compopt -o nospace 2>/dev/null
            fi
            ;;
        --baud=)
            COMPREPLY=($(compgen -P "$option" -W "9600 115200 230400" -- "$value"))
            ;;
        --machine=)
            COMPREPLY=($(compgen -P "$option" -W "pcibm pcterm pcmini" -- "$value"))
            ;;
        --text=)
            COMPREPLY=($(compgen -P "$option" -W "dos unix" -- "$value"))
            ;;
        --trace= | --printer= | --link= | --download= | --config=)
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
    # Readline replaces only what follows the last break character of the
    # word ('=' and ':' as a rule); what comes before it is already in place.
    local i kept=0
    for ((i = 0; i < ${#cur}; i++)); do
        [[ $COMP_WORDBREAKS == *"${cur:i:1}"* ]] && kept=$((i + 1))
    done
    for i in "${!COMPREPLY[@]}"; do
        COMPREPLY[i]=${COMPREPLY[i]:kept}
    done
}

complete -F _talvor talvor talvor-handheld talvor-bridge
