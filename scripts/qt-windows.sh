#!/usr/bin/env bash
# The Qt for Windows that the Windows build links: qtbase 6.4.2 (Core, Gui, Widgets, the Windows
# platform plugin and the Vista style, as shared release libraries), cross-built with Debian's
# MinGW-w64 (GCC 12, POSIX threads) from Debian's own qt6-base source package, fetched with
# apt-get source through deb-src entries made from this machine's apt sources.
#
#   scripts/qt-windows.sh [PREFIX]      prints the folder it made or found, last
#
# PREFIX (default $VORLANE_QT_MINGW; else /opt/qt6-mingw64 for root and
# ${XDG_CACHE_HOME:-~/.cache}/vorlane/qt6-mingw64 for another user) receives the Qt and a stamp
# naming the recipe it was made from: a finished Qt of this recipe is reused, one of another
# recipe is made again, and one that an interrupted run left has no stamp and is made again.
# A prebuilt copy of this recipe (qt-6.4.2-mingw64.tar.xz in $VORLANE_TOOLCHAINS, by default
# ../shared/toolchains) saves the build when its checksum is the one listed below for this
# recipe. The build runs in the fixed folder /build/qt6-mingw64, so that the paths it leaves in
# its files are the same on every machine; its output goes to /build/qt6-mingw64/build.log.
# VORLANE_JOBS sets the number of compile jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ -n "${1:-}" ]; then
    qt=$1
elif [ -n "${VORLANE_QT_MINGW:-}" ]; then
    qt=$VORLANE_QT_MINGW
elif [ "$(id -u)" -eq 0 ]; then
    qt=/opt/qt6-mingw64
else
    qt=${XDG_CACHE_HOME:-$HOME/.cache}/vorlane/qt6-mingw64
fi
mkdir -p "$qt"
qt=$(cd "$qt" && pwd)
toolchains=${VORLANE_TOOLCHAINS:-$root/../shared/toolchains}
jobs=${VORLANE_JOBS:-$(nproc)}
say() { echo "qt-windows: $*" >&2; }

bash scripts/deps.sh windows >&2

# --- the recipe -------------------------------------------------------------------------------
# The host tools (moc, rcc, uic) are Debian's qt6-base-dev, so the source is the same version.
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
compiler_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
upstream=${host_version%%+*}
toolchain_file='set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)'
# Debian's tarball leaves out wintab (tablets) and iaccessible2 (accessibility bridges); the
# Windows platform plugin of 6.4 needs the OpenGL headers to build.
configure=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_accessibility=OFF -DFEATURE_vulkan=OFF
    -DFEATURE_tabletevent=OFF -DFEATURE_icu=OFF -DFEATURE_opengl=ON -DINPUT_opengl=desktop
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_doubleconversion=OFF)
runtime_dlls=(/usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++-6.dll
    /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libgcc_s_seh-1.dll
    /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll)
recipe=$(printf '%s\n' "source qt6-base=$host_version (the orig tarball, qtbase only)" \
    "compiler g++-mingw-w64-x86-64-posix=$compiler_version" "build folder /build/qt6-mingw64" \
    "$toolchain_file" "${configure[@]}" "${runtime_dlls[@]}")
recipe_hash=$(sha256sum <<<"$recipe" | cut -c1-16)

# The prebuilt copy of this recipe: its checksum, and the recipe it was made from. It was packed
# with Qt Serial Port as well, which the Windows program does not use: that is left out here.
prebuilt_name=qt-6.4.2-mingw64.tar.xz
prebuilt_sha256=dce3a526ed92056a21eba47b2e25d3299d43d6644789b878d047c01cda97a2bd
prebuilt_recipe=cec2b594bb966cb9
prebuilt_prefix=/opt/qt6-mingw64
prebuilt_leave_out=(--exclude="*SerialPort*" --exclude="*qt_lib_serialport*"
    --exclude="*qt6serialport_*")

stamp=$qt/.vorlane-qt-recipe
partial=$qt/.vorlane-qt-partial
stamp_text=$(printf 'recipe %s\nprefix %s\n%s\n' "$recipe_hash" "$qt" "$recipe")
finished() { [ -f "$stamp" ] && [ ! -e "$partial" ] && [ "$(cat "$stamp")" = "$stamp_text" ]; }
if finished; then
    say "Qt for Windows of this recipe ($recipe_hash) at $qt"
    echo "$qt"
    exit 0
fi

prebuilt=$toolchains/$prebuilt_name
prebuilt_usable() {
    [ -f "$prebuilt" ] && [ "$prebuilt_recipe" = "$recipe_hash" ] \
        && echo "$prebuilt_sha256  $prebuilt" | sha256sum -c --status
}
# The prebuilt copy unpacked by hand where it belongs (tar -C / -xJf, which leaves no stamp):
# every file it holds, of the same size, and nothing else. It is taken as it is.
if [ "$qt" = "$prebuilt_prefix" ] && [ ! -f "$stamp" ] && [ ! -e "$partial" ] && prebuilt_usable \
    && [ "$(tar -tvJf "$prebuilt" | awk '$1 ~ /^-/ { print $3, "/" $6 }' | sort)" \
        = "$(find "$qt" -type f ! -name '.vorlane-qt-*' -printf '%s %p\n' | sort)" ]; then
    printf '%s\n' "$stamp_text" >"$stamp"
    say "the prebuilt copy unpacked at $qt is of this recipe ($recipe_hash): taken"
    echo "$qt"
    exit 0
fi

# --- the build folder, one run at a time ------------------------------------------------------
work_root=/build/qt6-mingw64
if ! mkdir -p "$work_root" 2>/dev/null || [ ! -w "$work_root" ]; then
    say "making $work_root for $(id -un) (sudo)"
    sudo install -d -m 0755 -o "$(id -u)" -g "$(id -g)" "$work_root"
fi
exec 9>"$work_root/lock"
if ! flock -n 9; then
    say "another run builds in $work_root; waiting for it"
    flock 9
fi
finished && { say "made meanwhile: $qt"; echo "$qt"; exit 0; }

# What is in the folder must be a Qt of ours (of another recipe, or left unfinished), or nothing:
# anything else stays, and the run stops.
if [ -n "$(ls -A "$qt")" ] && [ ! -f "$stamp" ] && [ ! -e "$partial" ]; then
    say "$qt holds something that this script did not make; empty it or name another folder"
    exit 1
fi

# Everything but the lock and the log goes; the sources and the build land where the prebuilt
# copy's were (so the paths in the files are the same): /build/qt6-mingw64/qtbase-..., build-base.
work=$work_root
log=$work_root/build.log
clean_work() {
    find "$work" -mindepth 1 -maxdepth 1 ! -name lock ! -name build.log -exec rm -rf {} +
}
clean_work
: >"$log"
fail() {
    say "$1 failed; its output: $log"
    tail -n 30 "$log" >&2
    exit 1
}
stage=$work/stage$qt

# --- fill the folder from the stage: marked unfinished until the stamp is written -------------
install_stage() {
    : >"$partial"
    find "$qt" -mindepth 1 -maxdepth 1 ! -name "$(basename "$partial")" -exec rm -rf {} +
    cp -a "$stage/." "$qt/"
    printf '%s\n' "$stamp_text" >"$stamp.new"
    mv "$stamp.new" "$stamp"
    rm -f "$partial"
    clean_work
}

if [ -f "$prebuilt" ]; then
    if [ "$prebuilt_recipe" != "$recipe_hash" ]; then
        say "$prebuilt is of another recipe ($prebuilt_recipe, this is $recipe_hash): building"
    elif ! echo "$prebuilt_sha256  $prebuilt" | sha256sum -c --status; then
        say "$prebuilt is not the listed prebuilt copy (its checksum differs): building"
    else
        say "unpacking the prebuilt copy $prebuilt into $qt (about 10 seconds)"
        mkdir -p "$stage"
        tar -C "$stage" --strip-components=2 "${prebuilt_leave_out[@]}" \
            -xJf "$prebuilt" "${prebuilt_prefix#/}" >>"$log" 2>&1 || fail "unpacking"
        if [ "$qt" != "$prebuilt_prefix" ]; then
            # The prefix is written in a few text files (CMake, pkg-config, qmake's qt.conf).
            grep -rlIF "$prebuilt_prefix" "$stage" | while read -r f; do
                sed -i "s|$prebuilt_prefix|$qt|g" "$f"
            done
            # qmake's paths there are relative: from bin/ to the host's /usr, from /usr to here.
            sed -i -e "s|^HostPrefix=.*|HostPrefix=$(realpath -m --relative-to="$qt/bin" /usr)|" \
                -e "s|^HostData=.*|HostData=$(realpath -m --relative-to=/usr "$qt")|" \
                "$stage/bin/target_qt.conf"
        fi
        install_stage
        say "Qt for Windows of this recipe ($recipe_hash) at $qt"
        echo "$qt"
        exit 0
    fi
fi

# --- the build ----------------------------------------------------------------------------------
start=$SECONDS
say "fetching Debian's qt6-base $host_version source package (about 50 MB, a minute)"
mkdir -p "$work/sources.list.d" "$work/lists/partial"
# This machine's own archives, as deb-src: the deb822 files and the one-line lists.
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$work/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n -E 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" \
        >"$work/sources.list.d/$(basename "$f" .list | tr -c 'A-Za-z0-9_\n' _).list"
done
apt_src=(-o Dir::Etc::sourcelist=/dev/null -o Dir::Etc::sourceparts="$work/sources.list.d"
    -o Dir::State::Lists="$work/lists")
(cd "$work" && apt-get "${apt_src[@]}" update -qq \
    && apt-get "${apt_src[@]}" source --download-only "qt6-base=$host_version") >>"$log" 2>&1 \
    || fail "fetching the source package"
orig=$(ls "$work"/qt6-base_*.orig.tar.xz)
tar -C "$work" -xJf "$orig" >>"$log" 2>&1 || fail "unpacking the source"
src=$work/qtbase-everywhere-src-$upstream
[ -d "$src" ] || fail "finding $src"

say "configuring (about a minute)"
mkdir -p "$stage/lib/cmake"
printf '%s\n' "$toolchain_file" >"$stage/lib/cmake/mingw64-toolchain.cmake"
# The toolchain file is read from where it will be installed, as the Qt's own files name it.
mkdir -p "$qt/lib/cmake"
: >"$partial"
cp "$stage/lib/cmake/mingw64-toolchain.cmake" "$qt/lib/cmake/"
rm -f "$stamp"
cmake -G Ninja -S "$src" -B "$work/build-base" \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/mingw64-toolchain.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$qt" "${configure[@]}" >>"$log" 2>&1 || fail "configuring"

say "compiling with $jobs jobs (4 to 11 minutes with 8 to 4 jobs, 15 on 2 cores)"
ninja -C "$work/build-base" -j "$jobs" >>"$log" 2>&1 || fail "compiling"
say "installing (under a minute)"
DESTDIR=$work/stage ninja -C "$work/build-base" install >>"$log" 2>&1 || fail "installing"
# The MinGW run-time libraries beside Qt's, so that one folder holds every DLL a program needs.
cp "${runtime_dlls[@]}" "$stage/bin/"
install_stage
say "Qt for Windows built in $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s: $qt"
echo "$qt"
