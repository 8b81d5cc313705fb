#!/usr/bin/env bash
# The Windows build: cross-builds vorlane.exe and its unit and widget tests with MinGW-w64
# against the Qt for Windows in ../shared/toolchains, runs those tests under Wine, packs the
# portable folder and dist/vorlane-<version>-windows-x64.zip, unzips it into an empty folder
# and runs the end-to-end user stories against that copy under Wine. Installs what is missing.
#
#   scripts/windows.sh              everything
#   scripts/windows.sh --package    only build and pack the zip
#
# VORLANE_QT_MINGW names another Qt for Windows (default /opt/qt6-mingw64); VORLANE_TOOLCHAINS
# the folder with the packed toolchain or the script that builds it (default ../shared/toolchains).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
only_package=false
[ "${1:-}" = --package ] && only_package=true

bash scripts/deps.sh windows
jobs=$(nproc)
qt=${VORLANE_QT_MINGW:-/opt/qt6-mingw64}
toolchains=${VORLANE_TOOLCHAINS:-$root/../shared/toolchains}

# --- the Qt for Windows ---------------------------------------------------------------------
if [ ! -x "$qt/bin/qt-cmake" ]; then
    packed=$toolchains/qt-6.4.2-mingw64.tar.xz
    if [ -f "$packed" ] && [ "$qt" = /opt/qt6-mingw64 ]; then
        echo "Unpacking the Qt for Windows from $packed"
        tar -C / -xJf "$packed"
    elif [ -f "$toolchains/build-qt-mingw.sh" ] \
        && [ -f "$toolchains/qtserialport-everywhere-src-6.4.2.tar.xz" ]; then
        echo "Building the Qt for Windows into $qt (about 10 minutes)"
        scratch=$(mktemp -d)
        cp "$toolchains/build-qt-mingw.sh" "$toolchains/qtserialport-everywhere-src-6.4.2.tar.xz" "$scratch/"
        bash "$scratch/build-qt-mingw.sh" "$qt"
        rm -rf "$scratch"
    else
        echo "windows.sh: no Qt for Windows at $qt, and neither $packed nor the script that" >&2
        echo "builds it (build-qt-mingw.sh with qtserialport-everywhere-src-6.4.2.tar.xz) in" >&2
        echo "$toolchains. Set VORLANE_QT_MINGW or VORLANE_TOOLCHAINS." >&2
        exit 1
    fi
fi

# --- build ------------------------------------------------------------------------------------
version=$(sed -n 's/^project(Vorlane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
"$qt/bin/qt-cmake" -G Ninja -S . -B build-windows -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build-windows -j "$jobs"

# --- the portable folder and its zip ------------------------------------------------------------
name=vorlane-$version-windows-x64
portable=dist/$name
rm -rf "$portable" "dist/$name.zip"
mkdir -p "$portable/platforms" "$portable/styles" "$portable/licenses"
cp build-windows/vorlane.exe "$portable/"
cp "$qt/plugins/platforms/qwindows.dll" "$portable/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$portable/styles/"
# Every DLL the program and its plugins load from Qt's folder, found through their imports.
pending=("$portable/vorlane.exe" "$portable/platforms/qwindows.dll" "$portable/styles/qwindowsvistastyle.dll")
while [ ${#pending[@]} -gt 0 ]; do
    file=${pending[0]}
    pending=("${pending[@]:1}")
    for dll in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
        if [ -f "$qt/bin/$dll" ] && [ ! -f "$portable/$dll" ]; then
            cp "$qt/bin/$dll" "$portable/"
            pending+=("$portable/$dll")
        fi
    done
done
find "$portable" -name '*.exe' -o -name '*.dll' | xargs x86_64-w64-mingw32-strip --strip-unneeded
sed "s/@VERSION@/$version/" packaging/windows/README.txt | sed 's/$/\r/' > "$portable/README.txt"
sed 's/$/\r/' LICENSE > "$portable/LICENSE.txt"
sed 's/$/\r/' THIRD-PARTY-NOTICES.md > "$portable/THIRD-PARTY-NOTICES.txt"
serialport_src=$toolchains/qtserialport-everywhere-src-6.4.2.tar.xz
if [ -f "$serialport_src" ]; then
    for l in LGPL-3.0-only GPL-3.0-only; do
        tar -xJOf "$serialport_src" "qtserialport-everywhere-src-6.4.2/LICENSES/$l.txt" \
            | sed 's/$/\r/' > "$portable/licenses/Qt-$l.txt"
    done
else
    cp /usr/share/common-licenses/LGPL-3 "$portable/licenses/Qt-LGPL-3.0-only.txt"
    cp /usr/share/common-licenses/GPL-3 "$portable/licenses/Qt-GPL-3.0-only.txt"
fi
sed 's/$/\r/' /usr/share/doc/gcc-mingw-w64-base/copyright > "$portable/licenses/MinGW-GCC-runtime.txt"
sed 's/$/\r/' /usr/share/doc/mingw-w64-common/copyright > "$portable/licenses/MinGW-w64-runtime.txt"
(cd dist && rm -f "$name.zip" && zip -qr -X "$name.zip" "$name")
echo "packed dist/$name.zip ($(du -h "dist/$name.zip" | cut -f1))"
$only_package && exit 0

# --- tests under Wine ---------------------------------------------------------------------------
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target vorlane-controller-sim e2e_startup e2e_controls \
    e2e_settingsdialog e2e_badports e2e_exit e2e_secondstart e2e_tray e2e_confirmonline \
    e2e_lostreply e2e_sessionend e2e_traymessages >/dev/null

status=0
bash tests/windows/run-tests.sh build-windows build/vorlane-controller-sim "$qt/bin" || status=1

# The end-to-end stories against the zip as a user unpacks it: an empty folder, a fresh Wine
# prefix, no WINEPATH, so every DLL must be found beside the program.
source tests/windows/wine.sh
scratch=$(mktemp -d /tmp/vorlane-wine-e2e-XXXXXX)
trap 'wine_end "$scratch/template"; rm -rf "$scratch"' EXIT
(cd "$scratch" && unzip -q "$root/dist/$name.zip")
wine_template "$scratch/template"
unset WINEPATH
export VORLANE_PROGRAM=$scratch/$name/vorlane.exe
export VORLANE_SIM=$root/build/vorlane-controller-sim
export VORLANE_WINE_SH=$root/tests/windows/wine.sh
export VORLANE_WINE_TEMPLATE=$scratch/template
e2e=(startup controls settingsdialog badports exit secondstart tray confirmonline lostreply sessionend traymessages)
running=0
for t in "${e2e[@]}"; do
    (timeout 600 "build/tests/e2e_$t" > "$scratch/e2e_$t.log" 2>&1; echo $? > "$scratch/e2e_$t.status") &
    running=$((running + 1))
    # A few at a time on a small machine: each runs a desktop and Wine of its own.
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait
passed=0
failed=0
for t in "${e2e[@]}"; do
    totals=$(grep -h '^Totals:' "$scratch/e2e_$t.log" || true)
    printf 'wine e2e_%-16s %s\n' "$t" "${totals:-no results}"
    passed=$((passed + $(sed -n 's/^Totals: \([0-9]*\) passed.*/\1/p' <<<"$totals" | head -1)))
    failed=$((failed + $(sed -n 's/^Totals: [0-9]* passed, \([0-9]*\) failed.*/\1/p' <<<"$totals" | head -1)))
    if [ "$(cat "$scratch/e2e_$t.status")" != 0 ]; then
        status=1
        grep -E '^(FAIL!|QFATAL)|Loc:|Actual|Expected' "$scratch/e2e_$t.log" | head -20
    fi
done
echo "windows end-to-end: $passed passed, $failed failed"
exit $status
