#!/usr/bin/env bash
# Builds a release and makes the Debian package dist/vorlane_<version>_amd64.deb with CPack.
# The package's dependencies come from the libraries the program links (dpkg-shlibdeps).
# Prints the package's path as its last line. VORLANE_JOBS sets the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
jobs=${VORLANE_JOBS:-$(nproc)}
build=build-release

# Debian's hardening flags (stack protector, fortified calls, read-only relocations bound now).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
# Only what the package holds; the tests and the simulator are not part of it.
cmake --build "$build" -j "$jobs" --target vorlane vorlane_icons vorlane_docs

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package.sh: no version in $build/CMakeCache.txt" >&2; exit 1; }
arch=$(dpkg --print-architecture)
name="vorlane_${version}_${arch}.deb"

staging="$build/package"
rm -rf "$staging"
(cd "$build" && cpack -G DEB -B "$PWD/package") >&2
[ -f "$staging/$name" ] || { echo "package.sh: cpack made no $name" >&2; exit 1; }

mkdir -p dist
cp "$staging/$name" "dist/$name.part"
mv "dist/$name.part" "dist/$name"
echo "dist/$name"
