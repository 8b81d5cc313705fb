# Shell helpers for running the Windows build under Wine; sourced by the Windows test scripts.
#
# Every test gets a Wine prefix of its own, copied from one template that is made once per run
# (making a prefix takes about ten seconds, copying one a fraction of that: the large system
# folder is linked, not copied, since nothing writes to it). Wine does not hand QT_* variables
# on to Windows programs, so what a prefix's programs need of those is set in its registry.

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no offer to install .NET or Gecko: there is no network

# A Windows path for a path of this machine: Wine's Z: drive is the root folder.
winpath() {
    local p
    p=$(readlink -f "$1")
    printf 'Z:%s' "${p//\//\\}"
}

# wine_template DIR [offscreen]: a new prefix in DIR; with "offscreen", its programs use Qt's
# offscreen platform (for the widget tests, which need no display).
wine_template() {
    local dir=$1
    mkdir -p "$dir"
    WINEPREFIX=$dir wineboot -i >/dev/null 2>&1
    if [ "${2:-}" = offscreen ]; then
        WINEPREFIX=$dir wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f \
            >/dev/null 2>&1
    fi
    WINEPREFIX=$dir wineserver -w
    [ -f "$dir/system.reg" ] || { echo "wine: could not make a prefix in $dir" >&2; return 1; }
}

# wine_prefix TEMPLATE DIR: a prefix of its own in DIR, made from the template.
wine_prefix() {
    local template=$1 dir=$2
    mkdir -p "$dir/drive_c"
    cp -a "$template"/*.reg "$template/.update-timestamp" "$template/dosdevices" "$dir/"
    cp -al "$template/drive_c/windows" "$dir/drive_c/"
    local f
    for f in "$template/drive_c"/*; do
        [ "$(basename "$f")" = windows ] || cp -a "$f" "$dir/drive_c/"
    done
}

# wine_map_port PREFIX N DEVICE: COMn of that prefix is the device (a pseudo-terminal, a link).
wine_map_port() {
    ln -sfn "$3" "$1/dosdevices/com$2"
}

# wine_end PREFIX: ends every Wine process of that prefix.
wine_end() {
    WINEPREFIX=$1 wineserver -k >/dev/null 2>&1 || true
}
