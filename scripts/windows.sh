#!/usr/bin/env bash
# The Windows build, from this Debian or Ubuntu machine: installs what it needs, builds a
# static Qt for 64-bit Windows once (from the distribution's own Qt source, into a cache
# outside the tree), cross-builds the program and its tests with mingw-w64, runs the tests
# and the desktop roads under Wine on a private X display, and makes the portable archive
# build-win/films-<version>-Windows.zip.
#   scripts/windows.sh            all of it
#   scripts/windows.sh --qt-only  only make sure the Qt build is in the cache
# The cache is ${XDG_CACHE_HOME:-~/.cache}/films/qt-<version>-<hash of the options>, with
# the licence texts of that Qt's source beside it in qt-licences-<version>; a build that
# did not finish is never taken for one that did, and is started again.
#   FILMS_WINDOWS_QT=PREFIX scripts/windows.sh  builds the program against a Qt for Windows
#                                      of one's own (a changed one, built statically with
#                                      the options below) in place of the cached one
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD
qt_only=0
[ "${1:-}" = --qt-only ] && qt_only=1

scripts/install-deps.sh --windows

jobs=${FILMS_JOBS:-$(nproc)} # FILMS_JOBS: fewer on a shared machine
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
export FILMS_WINE=$wine

# --- Qt for Windows -----------------------------------------------------------------------
# The host's Qt tools (moc, rcc, uic) build for the target too, so the target Qt is the
# very version of the host's.
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
qt_version=${host_version%%+*}
qt_version=${qt_version#*:}
qt_options=(
    -static -release -optimize-size
    -nomake examples -nomake tests -nomake benchmarks
    -no-opengl -no-dbus -no-icu -qt-zlib -qt-pcre -qt-libpng -no-libjpeg -no-gif
    -qt-freetype -qt-harfbuzz
    -no-feature-sql -no-openssl -no-feature-printsupport -no-feature-xml
    -no-feature-concurrent -no-feature-vulkan -no-feature-testlib_selfcover
)
qt_cmake_options=(-DFEATURE_tabletevent=OFF) # the distribution's source has no wintab.h
toolchain=cmake/mingw-w64-x86_64.cmake
key=$( { echo "$host_version"; printf '%s\n' "${qt_options[@]}" "${qt_cmake_options[@]}"; cat "$toolchain"; } \
    | sha256sum | cut -c1-12)
cache_root=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/films
qt_prefix=$cache_root/qt-$qt_version-$key
qt_licences=$cache_root/qt-licences-$host_version
qt_source="Debian's qt6-base source package, version $host_version (apt-get source qt6-base=$host_version; https://snapshot.debian.org/package/qt6-base/$host_version/)"
mkdir -p "$cache_root"

# Qt's source as the distribution ships it, unpacked into $1/qtbase: deb-src entries for
# the distribution's own archive (the entries of this release's suites), in a directory
# of their own, so that the system's apt sources and lists stay as they are and other
# vendors' entries are left out.
fetch_qt_source() {
    local work=$1 codename file
    mkdir -p "$work/apt/lists/partial" "$work/apt/archives/partial" "$work/apt/sources" "$work/src"
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || { echo "no VERSION_CODENAME in /etc/os-release"; exit 1; }
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -e "$file" ] || continue
        awk -v RS= -v ORS='\n\n' -v suite="$codename" '$0 ~ "Suites:[^\n]*" suite {
            sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file" >"$work/apt/sources/$(basename "$file")"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -e "$file" ] || continue
        sed -n "s/^deb \(.* ${codename}[-a-z]* .*\)$/deb-src \1/p" "$file" >"$work/apt/sources/$(basename "$file")"
    done
    local apt=(apt-get -q -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/apt/sources"
        -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt" -o APT::Sandbox::User=root)
    "${apt[@]}" update
    (cd "$work/src" && "${apt[@]}" source --download-only "qt6-base=$host_version")
    dpkg-source --no-check -x --skip-debianization "$work"/src/qt6-base_*.dsc "$work/qtbase" >/dev/null
    rm -f "$work"/src/*.tar.*
}

# The licence texts of what the static Qt puts into the program, from the source it is
# built from: Qt's own and those of the third-party code in it (scripts/qt-licences.py).
collect_qt_licences() {
    local source=$1
    rm -rf "$qt_licences"
    python3 "$tree/scripts/qt-licences.py" "$source" "$host_version" "$qt_licences.partial"
    mv "$qt_licences.partial" "$qt_licences"
}

# The Debian copyright files of the C++ runtime that -static links into the program: GCC's
# (libstdc++, libgcc) and mingw-w64's (its start-up code, winpthreads), as
# "gcc-runtime;mingw-w64-runtime"
runtime_licences() {
    local gcc runtime
    gcc=$(dpkg-query -S "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++.a)")" | cut -d: -f1)
    runtime=$(dpkg-query -S "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread.a)")" | cut -d: -f1)
    echo "/usr/share/doc/$gcc/copyright;/usr/share/doc/$runtime/copyright"
}

build_qt() {
    local work=$cache_root/work-$key
    rm -rf "$work" "$qt_prefix"
    fetch_qt_source "$work"
    collect_qt_licences "$work/qtbase"

    # Qt's own toolchain file names the one it was built with: keep that one in the cache
    mkdir -p "$work/build" "$qt_prefix"
    cp "$toolchain" "$qt_prefix/mingw-w64-x86_64.cmake"
    (
        cd "$work/build"
        "$work/qtbase/configure" -prefix "$qt_prefix" -platform linux-g++ -xplatform win32-g++ \
            -qt-host-path /usr "${qt_options[@]}" -- \
            "-DCMAKE_TOOLCHAIN_FILE=$qt_prefix/mingw-w64-x86_64.cmake" \
            -DQT_HOST_PATH_CMAKE_DIR="$(dirname "$(dirname "$(dpkg -L qt6-base-dev | grep -m1 '/cmake/Qt6/Qt6Config.cmake$')")")" \
            "${qt_cmake_options[@]}" >configure.log 2>&1 || { tail -n 60 configure.log; exit 1; }
        cmake --build . --parallel "$jobs" >build.log 2>&1 || { grep -m 20 -B 5 'error' build.log; tail -n 40 build.log; exit 1; }
        cmake --install . >install.log 2>&1 || { tail -n 40 install.log; exit 1; }
    )
    rm -rf "$work"
    # written last: only a whole build has it
    echo "$host_version" >"$qt_prefix/.complete"
}

(
    # one build at a time, however many runs start together
    flock 9
    if [ -n "${FILMS_WINDOWS_QT:-}" ]; then
        echo "Qt for Windows of one's own: $FILMS_WINDOWS_QT"
    elif [ ! -e "$qt_prefix/.complete" ]; then
        echo "Building Qt $qt_version for Windows into $qt_prefix ($jobs jobs)"
        start=$(date +%s)
        build_qt
        echo "Qt for Windows built in $(( $(date +%s) - start )) s"
    else
        echo "Qt for Windows from the cache: $qt_prefix"
    fi
    # a Qt built before its licences were kept beside it
    if [ ! -d "$qt_licences" ]; then
        work=$cache_root/work-licences-$key
        rm -rf "$work"
        fetch_qt_source "$work"
        collect_qt_licences "$work/qtbase"
        rm -rf "$work"
    fi
) 9>"$cache_root/qt-$key.lock"
[ "$qt_only" -eq 1 ] && exit 0
if [ -n "${FILMS_WINDOWS_QT:-}" ]; then
    qt_prefix=$FILMS_WINDOWS_QT
    qt_source="a changed Qt of the builder's own, whose source comes with this archive from its builder"
fi

# --- the program and its tests ------------------------------------------------------------
build=$tree/build-win
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_TOOLCHAIN_FILE=$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
    "-DQT_CHAINLOAD_TOOLCHAIN_FILE=$tree/$toolchain" \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=$tree/tests/wine/run.sh" \
    -DBUILD_TESTING=ON \
    "-DFILMS_QT_LICENCES=$qt_licences" "-DFILMS_QT_SOURCE=$qt_source" \
    "-DFILMS_RUNTIME_LICENCES=$(runtime_licences)"
cmake --build "$build" --parallel "$jobs"
rm -f "$build"/films-*-Windows.zip
(cd "$build" && cpack -G ZIP >/dev/null)
ls "$build"/films-*-Windows.zip

# --- Wine on a private X display ----------------------------------------------------------
run=$(mktemp -d "${TMPDIR:-/tmp}/films-wine.XXXXXX")
# no Mono or Gecko: nothing here needs them, and their installers would ask
export WINEPREFIX=$run/prefix WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
xvfb_pid=
cleanup() {
    "$wineserver" -k 2>/dev/null || true
    # the Wine programs are gone with their server; wait for it before the display goes
    timeout 30 "$wineserver" -w 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$run"
}
trap cleanup EXIT

mkfifo "$run/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$run/displayfd" </dev/null >"$run/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 30 display_number <"$run/displayfd" || { echo "Xvfb did not start"; cat "$run/xvfb.log"; exit 1; }
export DISPLAY=:$display_number

echo "Preparing a Wine prefix in $WINEPREFIX"
WINEDEBUG=-all timeout 300 "$wine" wineboot --init >"$run/wineboot.log" 2>&1 || { cat "$run/wineboot.log"; exit 1; }
timeout 300 "$wineserver" -w
# Arial is Liberation Sans, which has Arial's metrics: the windows measure their text as
# on Windows
fonts=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fonts"
cp /usr/share/fonts/truetype/liberation2/LiberationSans-*.ttf "$fonts/"
cat >"$run/prefix.reg" <<'EOF'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Arial"="Liberation Sans"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]
"Arial"="Liberation Sans"
EOF
WINEDEBUG=-all timeout 120 "$wine" regedit /S "$(WINEDEBUG=-all "$wine" winepath -w "$run/prefix.reg")"
# the offscreen platform of the unit tests reads its fonts from a directory
export QT_QPA_FONTDIR='C:\windows\Fonts'

rm -rf "$build/tests/wine/failed"
if ! ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 600; then
    [ -d "$build/tests/wine/failed" ] && echo "Screenshots of the failed roads: $build/tests/wine/failed"
    exit 1
fi
