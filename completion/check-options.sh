#!/usr/bin/env bash
# Fails unless the completion offers exactly the long options that the
# program's --help lists, and the values and file names it promises.
# Usage: check-options.sh COMPLETION PROGRAM
set -euo pipefail
completion=$1
program=$2
name=$(basename "$program")
# shellcheck source=/dev/null
source "$completion"

complete_line() {
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _talvor "$name"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

listed=$("$program" --help | grep -oE -- '--[a-z][a-z-]*=?' | sort -u)
offered=$(complete_line "$name --" | sort -u)
if [[ $listed != "$offered" ]]; then
    echo "$name --help lists:"; echo "$listed"
    echo "the completion offers:"; echo "$offered"
    exit 1
fi

failed=0
expect() {
    local line=$1 expected=$2 got
    got=$(complete_line "$line" | tr '\n' ' ')
    if [[ $got != "$expected" ]]; then
        echo "'$line' completes to '$got', not '$expected'"
        failed=1
    fi
}
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
expect "$name --v" "--version "
if [[ $name == talvor ]]; then
    expect "talvor -2 --l" "--loop= "
    expect "talvor --loop=" "none serial: sim tcp "
    expect "talvor --machine=pct" "pcterm "
    expect "talvor --baud=1" "115200 "
    expect "talvor --text=u" "unix "
    expect "talvor --loop=s" "serial: sim "
    here=$(mktemp -d)
    trap 'rm -rf "$here"' EXIT
    touch "$here/frames.txt"
    expect "talvor --trace=$here/fr" "$here/frames.txt "
    touch "$here/desk.conf"
    expect "talvor --config=$here/de" "$here/desk.conf "
    expect "talvor --no-c" "--no-commands --no-config "
    touch "$here/ttyBRIDGE"
    expect "talvor --loop=serial:$here/tty" "$here/ttyBRIDGE "
    # Where '=' breaks no word, the reply carries the option.
    COMP_WORDBREAKS=$' \t\n'
    expect "talvor --loop=t" "--loop=tcp "
fi
if [[ $name == talvor-bridge ]]; then
    expect "talvor-bridge --e" "--eight-bit "
    expect "talvor-bridge --baud=9" "9600 "
fi
exit $failed
