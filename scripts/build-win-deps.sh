#!/usr/bin/env bash
# Builds the static Windows x64 libraries that the MinGW cross-build needs and Debian does not
# ship for MinGW: libpng and libjpeg-turbo (from Debian's own source packages) and GoogleTest
# (from the libgtest-dev sources). zlib comes from libz-mingw-w64-dev.
#
# The result is cached outside any build folder, once per machine and source version:
#   $KORVANE_WIN_DEPS_CACHE (default ~/.cache/korvane/win-deps)/<versions>/{include,lib}
# The last line printed on stdout is that folder. Everything else goes to stderr.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# Bump when the way the libraries are built changes, so that old caches are not reused.
recipe=3

triple=x86_64-w64-mingw32
cache="${KORVANE_WIN_DEPS_CACHE:-$HOME/.cache/korvane/win-deps}"
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6

log() { echo "build-win-deps: $*" >&2; }

suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")

# Source packages come from the release's main archive only: security updates do not always
# publish every source file, and the main archive's version is what the binaries were built from.
ensure_deb_src() {
    if apt-cache showsrc libpng1.6 2> /dev/null | grep -q '^Version:'; then
        return
    fi
    log "adding a deb-src entry for $suite main"
    cat > /etc/apt/sources.list.d/korvane-deb-src.sources <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    apt-get update -qq >&2
}

source_version() {
    apt-cache showsrc "$1" 2> /dev/null | sed -n 's/^Version: //p' | sort -V | head -n 1
}

ensure_deb_src
png_version=$(source_version libpng1.6)
jpeg_version=$(source_version libjpeg-turbo)
gtest_version=$(dpkg-query -W -f='${Version}' libgtest-dev)
if [ -z "$png_version" ] || [ -z "$jpeg_version" ] || [ -z "$gtest_version" ]; then
    log "cannot find the source versions (libpng1.6 '$png_version', libjpeg-turbo '$jpeg_version', libgtest-dev '$gtest_version')"
    exit 1
fi

key="r${recipe}-png${png_version}-jpeg${jpeg_version}-gtest${gtest_version}"
key=${key//[:~+]/_}
prefix="$cache/$key"
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/lib"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

# A package list older than the archive may name files that are gone: refresh it once and retry.
fetch_source() {
    local package=$1 version=$2
    log "fetching $package $version"
    (cd "$work" && apt-get source -qq "$package=$version" > /dev/null 2>&1) && return
    apt-get update -qq >&2
    (cd "$work" && apt-get source "$package=$version" >&2)
}

# libpng: its few C files compiled with the prebuilt configuration header.
build_png() {
    fetch_source libpng1.6 "$png_version"
    local src
    src=$(find "$work" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)
    cp "$src/scripts/pnglibconf.h.prebuilt" "$src/pnglibconf.h"
    local objects=()
    for c in png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset \
        pngtrans pngwio pngwrite pngwtran pngwutil; do
        ${triple}-gcc-posix -O2 -DNDEBUG -I"$src" -c "$src/$c.c" -o "$work/png-$c.o"
        objects+=("$work/png-$c.o")
    done
    ${triple}-gcc-ar-posix rcs "$prefix/lib/libpng.a" "${objects[@]}"
    cp "$src/png.h" "$src/pngconf.h" "$src/pnglibconf.h" "$prefix/include/"
}

# libjpeg-turbo: its own CMake build, static, without the assembler kernels (no nasm needed;
# the module only decodes a few small embedded images).
build_jpeg() {
    fetch_source libjpeg-turbo "$jpeg_version"
    local src
    src=$(find "$work" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
    cmake -S "$src" -B "$work/jpeg-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
        -DWITH_JPEG8=OFF -DREQUIRE_SIMD=OFF > "$work/jpeg-cmake.log" 2>&1 ||
        { cat "$work/jpeg-cmake.log" >&2; return 1; }
    ninja -C "$work/jpeg-build" -j "$jobs" jpeg-static > "$work/jpeg-ninja.log" 2>&1 ||
        { cat "$work/jpeg-ninja.log" >&2; return 1; }
    cp "$work/jpeg-build/libjpeg.a" "$prefix/lib/libjpeg.a"
    cp "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" "$src/jpegint.h" "$work/jpeg-build/jconfig.h" \
        "$prefix/include/"
}

build_gtest() {
    log "building GoogleTest $gtest_version"
    cmake -S /usr/src/googletest -B "$work/gtest-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF > "$work/gtest-cmake.log" 2>&1 ||
        { cat "$work/gtest-cmake.log" >&2; return 1; }
    ninja -C "$work/gtest-build" -j "$jobs" install > "$work/gtest-ninja.log" 2>&1 ||
        { cat "$work/gtest-ninja.log" >&2; return 1; }
}

build_png
build_jpeg
build_gtest
touch "$prefix/.complete"
log "ready in $prefix"
echo "$prefix"
