#!/usr/bin/env bash
# Makes the Debian package from this tree, built as Debian builds its own: with the
# compiler and linker flags dpkg-buildflags gives (every hardening feature on, bindnow
# among them), no build type of CMake's own on top of them, no tests, and the time of
# the changelog's newest entry as SOURCE_DATE_EPOCH, so that the same tree makes the same
# package.
#   scripts/deb.sh [DIR [-DVARIABLE=VALUE ...]]
#       builds in DIR (default build-deb), with the packager's settings given to cmake
#       (FILMS_MAINTAINER and the others in packaging/CMakeLists.txt), and prints the
#       .deb's path
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}
shift || true

for tool in dpkg-buildflags dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install-deps.sh installs it (dpkg-dev)" >&2; exit 1; }
done
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
# CMake reads CFLAGS, CXXFLAGS and LDFLAGS from the environment, CPPFLAGS not; the files
# generated in the build folder are named apart from where it is, as the sources are
build_path=$(realpath -m "$build")
export CXXFLAGS="$CXXFLAGS $CPPFLAGS -ffile-prefix-map=$build_path=build" CFLAGS="$CFLAGS $CPPFLAGS"
# the date closes the changelog's newest entry: " -- Maintainer <address>  Date"
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(date -d "$(sed -n 's/^ -- .*  //p;T;q' packaging/debian/changelog.in)" +%s)}
export SOURCE_DATE_EPOCH

# flags come only from the environment on a first configure: a tree configured before
# with others starts again (only a build folder is ever removed)
if [ -e "$build" ] && [ ! -e "$build/CMakeCache.txt" ]; then
    echo "$build is there and is no build folder: give another" >&2
    exit 1
fi
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF "$@" >/dev/null
cmake --build "$build" --parallel "${FILMS_JOBS:-$(nproc)}" >/dev/null
rm -f "$build"/*.deb
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build" >/dev/null
ls "$build"/*.deb
