#!/usr/bin/env bash
# The Windows build: cross-builds vorlane.exe and its unit and widget tests with MinGW-w64
# against the Qt for Windows that scripts/qt-windows.sh builds (or finds), packs the portable
# folder and dist/vorlane-<version>-windows-x64.zip, and runs the Windows tests under Wine with
# CTest (ctest --test-dir build-windows): the unit and widget tests, and the end-to-end user
# stories against the zip unpacked into an empty folder. Installs what is missing.
#
#   scripts/windows.sh              everything
#   scripts/windows.sh --package    only build and pack the zip
#
# VORLANE_QT_MINGW names the folder of the Qt for Windows (see scripts/qt-windows.sh);
# VORLANE_JOBS the number of parallel build and test jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
only_package=false
[ "${1:-}" = --package ] && only_package=true

bash scripts/deps.sh windows
jobs=${VORLANE_JOBS:-$(nproc)}
qt=$(bash scripts/qt-windows.sh | tail -n 1)

# --- build ------------------------------------------------------------------------------------
version=$(sed -n 's/^project(Vorlane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
"$qt/bin/qt-cmake" -G Ninja -S . -B build-windows -DCMAKE_BUILD_TYPE=Release \
    -DVORLANE_HOST_BUILD="$root/build" >/dev/null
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
# Qt's licenses as Debian ships their texts.
sed 's/$/\r/' /usr/share/common-licenses/LGPL-3 > "$portable/licenses/Qt-LGPL-3.0-only.txt"
sed 's/$/\r/' /usr/share/common-licenses/GPL-3 > "$portable/licenses/Qt-GPL-3.0-only.txt"
sed 's/$/\r/' /usr/share/doc/gcc-mingw-w64-base/copyright > "$portable/licenses/MinGW-GCC-runtime.txt"
sed 's/$/\r/' /usr/share/doc/mingw-w64-common/copyright > "$portable/licenses/MinGW-w64-runtime.txt"
(cd dist && rm -f "$name.zip" && zip -qr -X "$name.zip" "$name")
echo "packed dist/$name.zip ($(du -h "dist/$name.zip" | cut -f1))"
$only_package && exit 0

# --- tests under Wine ---------------------------------------------------------------------------
# The Linux build's simulator and end-to-end programs play the controller and the user.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target vorlane-controller-sim e2e_wine_stories >/dev/null
ctest --test-dir build-windows --output-on-failure -j "$jobs"
