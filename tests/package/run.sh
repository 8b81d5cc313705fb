#!/usr/bin/env bash
# Builds the Debian package and checks it without installing it on this machine: its control
# fields and contents, the desktop entry and the AppStream data with their validators, the icon
# files, lintian; then unpacks it into a temporary root and runs the installed program there,
# as a user other than root, against the controller simulator (package_installed).
# Usage: tests/package/run.sh [BUILD-FOLDER]; the build folder holds the simulator and the test
# program (default: build).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}

fail() { echo "package test: $*" >&2; exit 1; }

deb=$(bash scripts/package.sh | tail -n 1)
[ -f "$deb" ] || fail "scripts/package.sh made no package"
echo "package test: checking $deb"

id=io.github.vorlane.Vorlane
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-release/CMakeCache.txt)
[ "$deb" = "dist/vorlane_${version}_$(dpkg --print-architecture).deb" ] || fail "package named $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vorlane ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ "$(field Section)" = utils ] || fail "Section is $(field Section)"
depends=$(field Depends)
depends_names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
# Computed from the linked libraries, and nothing of Qt SVG: the program draws its pictures.
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 qt6-qpa-plugins; do
    grep -qxF "$lib" <<<"$depends_names" || fail "Depends lacks $lib: $depends"
done
! grep -q svg <<<"$depends" || fail "Depends names Qt SVG: $depends"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
expected=(./usr/bin/vorlane
          "./usr/share/applications/$id.desktop"
          "./usr/share/metainfo/$id.metainfo.xml"
          "./usr/share/icons/hicolor/scalable/apps/$id.svg"
          ./usr/share/doc/vorlane/copyright
          ./usr/share/doc/vorlane/THIRD-PARTY-NOTICES.md
          ./usr/share/man/man1/vorlane.1.gz)
sizes=(16 22 24 32 48 64 128 256)
for side in "${sizes[@]}"; do
    expected+=("./usr/share/icons/hicolor/${side}x${side}/apps/$id.png")
done
for path in "${expected[@]}"; do
    grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
! grep -Eq 'controller-sim|vorlane-icons|/tests?/' <<<"$contents" || fail "the package holds test tools"

work=$(mktemp -d /tmp/vorlane-package-XXXXXX)
cleanup() { chmod -R u+w "$work" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
chmod 755 "$work"
root="$work/root"
dpkg-deb -x "$deb" "$root"

desktop="$root/usr/share/applications/$id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses $desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" \
    || fail "appstreamcli refuses the metainfo file"
grep -qx "Exec=vorlane" "$desktop" || fail "the desktop entry does not start usr/bin/vorlane"
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry names another icon"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$id.metainfo.xml" \
    || fail "the metainfo file has no release $version"
grep -q "<screenshot type=\"default\">" "$root/usr/share/metainfo/$id.metainfo.xml" \
    || fail "the metainfo file has no screenshot"
grep -q "Permission is hereby granted" "$root/usr/share/doc/vorlane/copyright" \
    || fail "the copyright file holds no MIT license"

# Each PNG is as large as its folder says; the SVG draws the same bulb as the largest PNG.
icons="$root/usr/share/icons/hicolor"
for side in "${sizes[@]}"; do
    got=$(identify -format '%wx%h' "$icons/${side}x${side}/apps/$id.png")
    [ "$got" = "${side}x${side}" ] || fail "the ${side} px icon is $got"
done
rsvg-convert -w 256 -h 256 "$icons/scalable/apps/$id.svg" -o "$work/svg.png"
# compare's status tells only that the images are not identical; its measure is what counts.
difference=$( (compare -metric RMSE "$work/svg.png" "$icons/256x256/apps/$id.png" null: 2>&1 || true) \
    | sed -n 's/.*(\(.*\)).*/\1/p')
awk -v d="$difference" 'BEGIN { exit !(d != "" && d < 0.03) }' \
    || fail "the SVG and the 256 px icon differ (RMSE $difference)"

lintian --fail-on error "$deb" || fail "lintian reports errors"

# The installed program, run by a user other than root; its folder is not writable, as under /usr.
chmod -R a-w "$root/usr/bin"
tester="$build/tests/package_installed"
[ -x "$tester" ] || fail "no $tester: build the tests first"
# The test program and the simulator run from copies here: the checkout (and so the build
# folder) may lie in a folder that other users cannot enter, as a home folder of mode 0700.
tools="$work/tools"
mkdir -p "$tools"
cp "$tester" "$build/vorlane-controller-sim" "$tools/"
chmod 755 "$tools" "$tools"/*
home="$work/home"
mkdir -p "$home/tmp"
run_as=()
if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody:nogroup "$home"
    run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
(cd "$work" && env -i PATH="$PATH" HOME="$home" TMPDIR="$home/tmp" USER=tester LOGNAME=tester \
    LANG=C.UTF-8 VORLANE_INSTALLED_ROOT="$root" VORLANE_SIM="$tools/vorlane-controller-sim" \
    "${run_as[@]}" "$tools/package_installed")
echo "package test: passed"
