#!/usr/bin/env bash
# The Windows build, from this Debian 12 or 13 machine: installs what it needs, builds a
# static Qt for 64-bit Windows once (from Debian 13's Qt source, into a cache outside the
# tree), cross-builds the program and its tests with mingw-w64, makes the portable archive
# build-win/films-<version>-Windows.zip and the installer beside it, and runs the tests and
# the desktop roads under Wine on a private X display.
#   scripts/windows.sh            all of it
#   scripts/windows.sh --qt-only  only make sure the Qt build is in the cache
#   scripts/windows.sh --build-qt QTBASE_SOURCE PREFIX
#                                 builds a Qt of one's own (a changed qtbase of the same
#                                 version) for Windows as the cached one is built, with its
#                                 host tools, into PREFIX
# The cache is ${XDG_CACHE_HOME:-~/.cache}/films/qt-<version>-<hash of the source's version,
# the options and the compilers>, holding the host tools (host/) and Qt for Windows
# (windows/), with the licence texts of that Qt's source beside it in qt-licences-<version>-*
# and Qt's Russian texts in qt-translations-<version>; a build that did not finish is never
# taken for one that did, and is started again.
#   FILMS_WINDOWS_QT=PREFIX scripts/windows.sh  builds the program against a Qt for Windows
#                                      of one's own (made by --build-qt) in place of the
#                                      cached one
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD
qt_only=0 build_own=0
[ "${1:-}" = --qt-only ] && qt_only=1
if [ "${1:-}" = --build-qt ]; then
    [ $# -eq 3 ] || { echo "usage: scripts/windows.sh --build-qt QTBASE_SOURCE PREFIX" >&2; exit 1; }
    build_own=1 own_source=$2 own_prefix=$3
fi

scripts/install-deps.sh --windows

jobs=${FILMS_JOBS:-$(nproc)} # FILMS_JOBS: fewer on a shared machine
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
export FILMS_WINE=$wine

# --- Qt for Windows -----------------------------------------------------------------------
# Qt's long-term release as Debian 13 "trixie" ships it, whatever Debian this machine runs:
# the source comes from Debian's archive through a sources list of this script's own. A
# cross-built Qt and the program take Qt's host tools (moc, rcc, uic) of their very version,
# so those are built first from the same source.
qt_suite=trixie
qt_options=(
    -static -release -optimize-size
    -nomake examples -nomake tests -nomake benchmarks
    -no-opengl -no-dbus -no-icu -qt-zlib -qt-pcre -qt-libpng -no-libjpeg -no-gif
    -qt-freetype -qt-harfbuzz
    -no-feature-sql -no-openssl -no-feature-printsupport -no-feature-xml
    -no-feature-concurrent -no-feature-vulkan -no-feature-testlib_selfcover
)
# the distribution's source has no wintab.h; Windows probes every new stack page itself, and
# GCC 12 for mingw-w64 fails on -fstack-clash-protection; Qt looks for what it loads beside
# the program, not under the prefix it was built into
qt_cmake_options=(-DFEATURE_tabletevent=OFF -DFEATURE_stack_clash_protection=OFF -DFEATURE_relocatable=ON)
# the source's folder is named apart from where it was unpacked
qt_flags="-ffile-prefix-map=<source>=qtbase"
host_options=(
    -release -nomake examples -nomake tests -nomake benchmarks
    -no-gui -no-widgets -no-dbus -no-icu -qt-zlib -qt-pcre
    -no-feature-sql -no-feature-xml -no-feature-concurrent -no-feature-testlib -no-feature-network
)
toolchain=cmake/mingw-w64-x86_64.cmake
cache_root=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/films
mkdir -p "$cache_root"

# deb and deb-src entries for $qt_suite in a directory of this script's own: the mirrors of
# the system's own Debian entries, so that the system's apt sources and lists stay as they
# are and other vendors' entries are left out
apt_dir=$cache_root/apt-$qt_suite
apt=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir" -o APT::Sandbox::User=root)
update_sources() {
    local codename file
    rm -rf "$apt_dir/sources"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/sources"
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || { echo "no VERSION_CODENAME in /etc/os-release"; exit 1; }
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -e "$file" ] || continue
        awk -v RS= -v ORS='\n\n' -v suite="$codename" -v want="$qt_suite" '$0 ~ "Suites:[^\n]*" suite {
            sub(/Types:[^\n]*/, "Types: deb deb-src"); gsub(suite, want); print }' "$file" \
            >"$apt_dir/sources/$(basename "$file")"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -e "$file" ] || continue
        sed -n "s/^deb \(.* \)${codename}\([-a-z]* .*\)$/deb \1${qt_suite}\2\ndeb-src \1${qt_suite}\2/p" "$file" \
            >"$apt_dir/sources/$(basename "$file")"
    done
    apt-get -q "${apt[@]}" update >"$apt_dir/update.log" 2>&1 || { cat "$apt_dir/update.log"; exit 1; }
}
# the version of a source package that apt's source client takes from those entries
source_version() {
    apt-get -q "${apt[@]}" source --print-uris "$1" | sed -n "s/^'[^']*' $1_\([^ ]*\)\.dsc .*/\1/p"
}
update_sources
qt_debian_version=$(source_version qt6-base)
[ -n "$qt_debian_version" ] || { echo "no qt6-base source in $qt_suite"; exit 1; }
qt_version=${qt_debian_version%%+*}
qt_version=${qt_version#*:}
# Debian 12's mingw-w64 (10) lacks most of the UI Automation interfaces that Qt's Windows
# plugin implements: the plugin is then compiled with those headers of $qt_suite's mingw-w64
mingw_include=/usr/share/mingw-w64/include
uia_version=
grep -q ITextRangeProvider "$mingw_include/uiautomationcore.h" || uia_version=$(source_version mingw-w64)

key=$( {
    echo "$qt_debian_version $uia_version"
    printf '%s\n' "${qt_options[@]}" "${qt_cmake_options[@]}" "${host_options[@]}" "$qt_flags"
    cat "$toolchain"
    # the compilers and their runtimes, which go into the static Qt
    x86_64-w64-mingw32-g++-posix --version | head -n 1
    c++ --version | head -n 1
    cmake --version | head -n 1
    dpkg-query -W -f='${Version}\n' mingw-w64-x86-64-dev
} | sha256sum | cut -c1-12)
qt_dir=$cache_root/qt-$qt_version-$key
qt_prefix=$qt_dir/windows
qt_host=$qt_dir/host
qt_licences=$cache_root/qt-licences-$qt_debian_version-$(sha256sum scripts/qt-licences.py | cut -c1-12)
qt_source="Debian's qt6-base source package, version $qt_debian_version (apt-get source qt6-base=$qt_debian_version; https://snapshot.debian.org/package/qt6-base/$qt_debian_version/)"
if [ -n "$uia_version" ]; then
    qt_source="$qt_source, its Windows plugin compiled with the UI Automation headers (uiautomation*.h, LGPL 2.1 or later) of Debian's mingw-w64 source package, version $uia_version (apt-get source mingw-w64=$uia_version)"
fi

# A source package from those entries, unpacked into $2
fetch_source() {
    local package=$1 out=$2 work
    work=$(mktemp -d "$cache_root/source.XXXXXX")
    (cd "$work" && apt-get -q "${apt[@]}" source --download-only "$package" >/dev/null)
    dpkg-source --no-check -x --skip-debianization "$work"/*.dsc "$out" >/dev/null
    rm -rf "$work"
}

# The licence texts of what the static Qt puts into the program, from the source it is
# built from: Qt's own and those of the third-party code in it (scripts/qt-licences.py).
collect_qt_licences() {
    local source=$1
    rm -rf "$qt_licences"
    python3 "$tree/scripts/qt-licences.py" "$source" "$qt_debian_version" "$qt_licences.partial"
    mv "$qt_licences.partial" "$qt_licences"
}

# Qt's texts in Russian of that version, as Debian ships them (qt6-translations-l10n, which
# every architecture shares), with Debian's copyright file for them: "qtbase_ru.qm;copyright;source-version"
qt_translations() {
    local deb version dir
    deb=$(cd "$apt_dir/archives" && apt-get -q "${apt[@]}" download --print-uris qt6-translations-l10n | sed -n "s/^'[^']*' \([^ ]*\.deb\) .*/\1/p")
    version=$(echo "$deb" | sed 's/^[^_]*_\([^_]*\)_.*/\1/; s/%3a/:/')
    dir=$cache_root/qt-translations-$version
    if [ ! -e "$dir/.complete" ]; then
        rm -rf "$dir" && mkdir -p "$dir/deb"
        (cd "$dir" && apt-get -q "${apt[@]}" download "qt6-translations-l10n=$version" >/dev/null)
        dpkg-deb -x "$dir"/qt6-translations-l10n_*.deb "$dir/deb"
        cp "$dir/deb/usr/share/qt6/translations/qtbase_ru.qm" "$dir/deb/usr/share/doc/qt6-translations-l10n/copyright" "$dir/"
        dpkg-deb -f "$dir"/qt6-translations-l10n_*.deb Source | sed 's/ .*//' >"$dir/source"
        rm -rf "$dir/deb" "$dir"/*.deb
        touch "$dir/.complete"
    fi
    echo "$dir/qtbase_ru.qm;$dir/copyright;$(cat "$dir/source") $version"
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

# configure, build and install one Qt, its output kept in the log
qt_build() {
    local build=$1 source=$2
    shift 2
    mkdir -p "$build"
    (
        cd "$build"
        "$source/configure" "$@" >configure.log 2>&1 || { tail -n 60 configure.log; exit 1; }
        cmake --build . --parallel "$jobs" >build.log 2>&1 || { grep -m 20 -B 5 'error' build.log; tail -n 40 build.log; exit 1; }
        cmake --install . >install.log 2>&1 || { tail -n 40 install.log; exit 1; }
    )
}

# Qt for Windows from the qtbase source $1 into $2, built in $3 with the host tools and
# options here: the cached one, and a changed one of the builder's (--build-qt)
build_windows_qt() {
    local source=$1 prefix=$2 build=$3 flags
    flags=${qt_flags//<source>/$source}
    if [ -n "$uia_version" ]; then
        if [ ! -d "$qt_dir/uia" ]; then
            fetch_source mingw-w64 "$build.mingw-w64"
            mkdir -p "$qt_dir/uia.partial"
            cp "$build".mingw-w64/mingw-w64-headers/include/uiautomation*.h "$qt_dir/uia.partial/"
            rm -rf "$build.mingw-w64"
            mv "$qt_dir/uia.partial" "$qt_dir/uia"
        fi
        flags="$flags -isystem $qt_dir/uia"
    fi
    qt_build "$build" "$source" -prefix "$prefix" -platform linux-g++ -xplatform win32-g++ \
        -qt-host-path "$qt_host" "${qt_options[@]}" -- \
        "-DCMAKE_TOOLCHAIN_FILE=$qt_dir/mingw-w64-x86_64.cmake" "-DQT_HOST_PATH_CMAKE_DIR=$qt_host/lib/cmake" \
        "${qt_cmake_options[@]}" "-DCMAKE_C_FLAGS=${flags%% -isystem*}" "-DCMAKE_CXX_FLAGS=$flags"
}

build_qt() {
    local work=$cache_root/work-$key
    rm -rf "$work" "$qt_dir"
    mkdir -p "$work" "$qt_prefix"
    fetch_source qt6-base "$work/qtbase"
    collect_qt_licences "$work/qtbase"
    qt_build "$work/host-build" "$work/qtbase" -prefix "$qt_host" "${host_options[@]}"
    # Qt's own toolchain file names the one it was built with: keep that one in the cache
    cp "$toolchain" "$qt_dir/mingw-w64-x86_64.cmake"
    build_windows_qt "$work/qtbase" "$qt_prefix" "$work/build"
    rm -rf "$work"
    # written last: only a whole build has it
    echo "$qt_debian_version" >"$qt_dir/.complete"
}

(
    # one build at a time, however many runs start together
    flock 9
    # a Qt of one's own takes the host tools from here too
    if [ ! -e "$qt_dir/.complete" ]; then
        echo "Building Qt $qt_version ($qt_debian_version) for Windows into $qt_dir ($jobs jobs)"
        start=$(date +%s)
        build_qt
        echo "Qt for Windows built in $(( $(date +%s) - start )) s"
    else
        echo "Qt for Windows from the cache: $qt_dir"
    fi
    # licences collected by another version of scripts/qt-licences.py
    if [ ! -d "$qt_licences" ]; then
        work=$cache_root/work-licences-$key
        rm -rf "$work"
        fetch_source qt6-base "$work/qtbase"
        collect_qt_licences "$work/qtbase"
        rm -rf "$work"
    fi
) 9>"$cache_root/qt-$key.lock"
IFS=';' read -r qt_russian qt_russian_copyright qt_translations_source < <(qt_translations)
[ "$qt_only" -eq 1 ] && exit 0
if [ "$build_own" -eq 1 ]; then
    own_build=$(mktemp -d "${TMPDIR:-/tmp}/films-qt.XXXXXX")
    echo "Building the Qt in $own_source for Windows into $own_prefix ($jobs jobs)"
    build_windows_qt "$(realpath "$own_source")" "$(realpath -m "$own_prefix")" "$own_build"
    rm -rf "$own_build"
    echo "Built: FILMS_WINDOWS_QT=$own_prefix scripts/windows.sh builds the program against it"
    exit 0
fi
if [ -n "${FILMS_WINDOWS_QT:-}" ]; then
    echo "Qt for Windows of one's own: $FILMS_WINDOWS_QT"
    own_version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$FILMS_WINDOWS_QT/lib/cmake/Qt6Core/Qt6CoreConfigVersionImpl.cmake" 2>/dev/null || true)
    if [ "$own_version" != "$qt_version" ]; then
        echo "$FILMS_WINDOWS_QT holds Qt ${own_version:-of no known version}: the host tools here are Qt $qt_version's, and so must it be" >&2
        exit 1
    fi
    qt_prefix=$FILMS_WINDOWS_QT
    qt_source="a Qt $qt_version changed by whoever built this program, who gives its source with this download"
fi

# --- the program and its tests ------------------------------------------------------------
# The same tree makes the same .exe and download: the time of the changelog's newest entry
# stands for every time stamp (the .exe's, the files' in the .zip and in the source
# archive), and no path of the machine's is built in.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(date -d "$(sed -n 's/^ -- .*  //p;T;q' packaging/debian/changelog.in)" +%s)}
export SOURCE_DATE_EPOCH
# configures and builds the program into $1, with the cache variables given after it
build_program() {
    local build=$1
    shift
    # a tree configured against another Qt starts again: CMake keeps its first toolchain
    if [ -e "$build/CMakeCache.txt" ] && ! grep -qxF "Qt6_DIR:PATH=$qt_prefix/lib/cmake/Qt6" "$build/CMakeCache.txt"; then
        rm -rf "$build"
    fi
    mkdir -p "$build"
    CXXFLAGS="-ffile-prefix-map=$tree=. -ffile-prefix-map=$build=build" cmake -S . -B "$build" \
        -DCMAKE_BUILD_TYPE=Release \
        "-DCMAKE_TOOLCHAIN_FILE=$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
        "-DQT_CHAINLOAD_TOOLCHAIN_FILE=$tree/$toolchain" \
        "-DFILMS_QT_LICENCES=$qt_licences" "-DFILMS_QT_SOURCE=$qt_source" \
        "-DFILMS_QT_RUSSIAN=$qt_russian" "-DFILMS_QT_RUSSIAN_COPYRIGHT=$qt_russian_copyright" \
        "-DFILMS_QT_RUSSIAN_SOURCE=Debian's ${qt_translations_source% *} source package, version ${qt_translations_source#* } (apt-get source ${qt_translations_source% *}=${qt_translations_source#* }; https://snapshot.debian.org/package/${qt_translations_source% *}/${qt_translations_source#* }/)" \
        "-DFILMS_QT_CONFIGURE=${qt_options[*]} -- ${qt_cmake_options[*]}" \
        "-DFILMS_RUNTIME_LICENCES=$(runtime_licences)" "$@" >"$build/configure.log" 2>&1 ||
        { cat "$build/configure.log"; exit 1; }
    cmake --build "$build" --parallel "$jobs"
}
build=$tree/build-win
build_program "$build" -DBUILD_TESTING=ON "-DCMAKE_CROSSCOMPILING_EMULATOR=$tree/tests/wine/run.sh"
rm -f "$build"/films-*-Windows.zip
(cd "$build" && cpack -G ZIP >/dev/null)
ls "$build"/films-*-Windows.zip "$build"/films-*-Windows-setup.exe

# the same tree built again elsewhere makes the same programs, archive and installer
again=$(mktemp -d "${TMPDIR:-/tmp}/films-again.XXXXXX")
build_program "$again/build" -DBUILD_TESTING=OFF >/dev/null
(cd "$again/build" && cpack -G ZIP >/dev/null)
for file in Project1.exe films.exe films-*-Windows.zip films-*-Windows-setup.exe; do
    # shellcheck disable=SC2086 # the names' patterns
    if ! cmp "$build"/$file "$again"/build/$file; then
        echo "A second build of this tree in $again/build made another $file" >&2
        exit 1
    fi
done
rm -rf "$again"
echo "A second build of this tree made the same programs, archive and installer"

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
# (fonts-liberation2's own on Debian 12; on Debian 13 that package is only a way to
# fonts-liberation, which holds them)
for package in fonts-liberation fonts-liberation2; do
    files=$(dpkg-query -L "$package" 2>/dev/null | grep '/LiberationSans-[A-Za-z]*\.ttf$' || true)
    [ -z "$files" ] || echo "$files" | xargs -d '\n' cp -t "$fonts/"
done
ls "$fonts"/LiberationSans-Regular.ttf >/dev/null
# GDI takes Wine's substitute; Qt's DirectWrite font database takes fonts by the family
# they name, so it is given copies named Arial, registered as Windows registers its own
arial_reg=
for style in Regular Bold Italic BoldItalic; do
    /usr/bin/python3 tests/wine/arialfont.py "$fonts/LiberationSans-$style.ttf" "$fonts/Arial-$style.ttf"
    name=${style/Regular/}
    name=${name/BoldItalic/Bold Italic}
    arial_reg+="\"Arial${name:+ $name} (TrueType)\"=\"Arial-$style.ttf\""$'\n'
done
cat >"$run/prefix.reg" <<EOF
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
"Arial"="Liberation Sans"

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]
"Arial"="Liberation Sans"

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts]
$arial_reg
EOF
WINEDEBUG=-all timeout 120 "$wine" regedit /S "$(WINEDEBUG=-all "$wine" winepath -w "$run/prefix.reg")"
# the offscreen platform of the unit tests reads its fonts from a directory
export QT_QPA_FONTDIR='C:\windows\Fonts'

rm -rf "$build/tests/wine/failed"
if ! ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 600; then
    [ -d "$build/tests/wine/failed" ] && echo "Screenshots of the failed roads: $build/tests/wine/failed"
    exit 1
fi
