#!/usr/bin/env bash
# Checks the direction of the includes under src/: each layer includes only itself and the
# layers below it (common <- settings <- link <- platform <- shell), and the core (common,
# settings, link) includes no Qt. Prints each wrong include and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
    case "$1" in
    common) echo 0 ;;
    settings) echo 1 ;;
    link) echo 2 ;;
    platform) echo 3 ;;
    shell) echo 4 ;;
    *) echo -1 ;;
    esac
}

wrong=0
while IFS= read -r file; do
    layer=${file#src/}
    layer=${layer%%/*}
    own=$(rank "$layer")
    if [ "$own" -lt 0 ]; then
        echo "$file: not in a known layer"
        wrong=1
        continue
    fi
    while IFS= read -r hit; do
        number=${hit%%:*}
        line=${hit#*:}
        target=$(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/p' <<<"$line")
        if [ -n "$target" ]; then
            if [[ "$target" == *..* ]]; then
                echo "$file:$number: reaches out of its folder: $line"
                wrong=1
                continue
            fi
            case "$target" in
            */*) theirs=$(rank "${target%%/*}") ;;
            ui_*) theirs=4 ;; # forms generated from the shell's .ui files
            *) theirs=-1 ;;
            esac
            if [ "$theirs" -lt 0 ]; then
                echo "$file:$number: include without its layer: $line"
                wrong=1
            elif [ "$theirs" -gt "$own" ]; then
                echo "$file:$number: $layer must not include ${target%%/*}: $line"
                wrong=1
            fi
        elif [ "$own" -le 2 ] && grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(Q|qt)' <<<"$line"; then
            echo "$file:$number: the core includes no Qt: $line"
            wrong=1
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

if [ "$wrong" -ne 0 ]; then
    echo "check-includes: includes against the direction of the layers (see README, Layout)"
    exit 1
fi
echo "check-includes: every include under src/ reaches down"
