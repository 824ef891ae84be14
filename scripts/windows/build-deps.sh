#!/usr/bin/env bash
# Cross-builds the static libpng and libjpeg that the Windows build links, from Debian's
# own source packages (Debian ships neither for MinGW-w64). The sources come through
# apt-get source with a private apt state under the build folder, so the machine's apt
# configuration is left untouched. zlib comes from libz-mingw-w64-dev.
# Usage: scripts/windows/build-deps.sh <work dir> <install prefix>
set -euo pipefail

work="$1"
prefix="$2"
host=x86_64-w64-mingw32
cc="$host-gcc-posix"
ar="$host-ar"
mkdir -p "$work" "$prefix/include" "$prefix/lib"
work="$(cd "$work" && pwd)"
prefix="$(cd "$prefix" && pwd)"

# The deb-src lines mirror the binary archive this machine installs from.
apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
sources="$apt_dir/sources.list.d/debian-src.sources"
: > "$sources"
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    case "$file" in
        *.list)
            sed -n 's/^deb \(.*debian[^ ]*\) \(.*\)$/Types: deb-src\nURIs: \1\nSuites: \2\n/p' "$file" |
                awk '/^Suites:/ { n = split($0, a, " "); printf "Suites: %s\nComponents:", a[2];
                                  for (i = 3; i <= n; ++i) printf " %s", a[i]; printf "\n\n"; next } { print }' >> "$sources" ;;
        *.sources)
            # Keep only the stanzas of Debian's own archive, turned into source stanzas.
            awk 'BEGIN { RS = ""; ORS = "\n\n" }
                 /URIs:[^\n]*debian/ && /Types:[^\n]*deb/ { sub (/Types:[^\n]*/, "Types: deb-src"); print }' "$file" >> "$sources" ;;
    esac
done
[ -s "$sources" ] || { echo "build-deps: found no Debian archive in /etc/apt" >&2; exit 1; }

apt_options=(
    -o "Dir::Etc::SourceList=/dev/null"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "Debug::NoLocking=1"
    -o "APT::Sandbox::User=root"
)

src="$work/src"
mkdir -p "$src"
fetch()
{
    local package="$1"
    if ! ls -d "$src/$package"-*/ > /dev/null 2>&1; then
        [ -f "$apt_dir/updated" ] || { apt-get "${apt_options[@]}" update -qq; touch "$apt_dir/updated"; }
        # A mirror may lack the newest source of a package (security updates are not
        # always mirrored as sources), so older versions of the same release are tried.
        local version fetched=0
        for version in $(apt-cache "${apt_options[@]}" showsrc "$package" |
                         awk '/^Version:/ { print $2 }' | sort -u -r -V); do
            if (cd "$src" && apt-get "${apt_options[@]}" source -qq "$package=$version" > /dev/null 2>&1); then
                fetched=1
                break
            fi
            rm -rf "$src/$package"-*/
        done
        [ "$fetched" = 1 ] || { echo "build-deps: could not fetch the source of $package" >&2; exit 1; }
    fi
    ls -d "$src/$package"-*/ | head -n 1
}

# libpng: a handful of C files and the prebuilt configuration header.
if [ ! -f "$prefix/lib/libpng.a" ]; then
    png_src="$(fetch libpng1.6)"
    png_build="$work/libpng"
    rm -rf "$png_build"
    mkdir -p "$png_build"
    cp "$png_src/scripts/pnglibconf.h.prebuilt" "$png_build/pnglibconf.h"
    objects=()
    for name in png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans \
                pngwio pngwrite pngwtran pngwutil; do
        "$cc" -O2 -c -I"$png_build" -I"$png_src" "$png_src/$name.c" -o "$png_build/$name.o"
        objects+=("$png_build/$name.o")
    done
    "$ar" rcs "$png_build/libpng.a" "${objects[@]}"
    cp "$png_src/png.h" "$png_src/pngconf.h" "$png_build/pnglibconf.h" "$prefix/include/"
    cp "$png_build/libpng.a" "$prefix/lib/"
fi

# libjpeg (libjpeg-turbo): its own CMake build, static library only, without the SIMD
# code so that no assembler is needed.
if [ ! -f "$prefix/lib/libjpeg.a" ] || [ ! -f "$prefix/include/jpegint.h" ]; then
    jpeg_src="$(fetch libjpeg-turbo)"
    jpeg_build="$work/libjpeg"
    rm -rf "$jpeg_build"
    cmake -S "$jpeg_src" -B "$jpeg_build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$(cd "$(dirname "$0")/../../cmake/toolchains" && pwd)/mingw-w64-x86_64.cmake" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
        -DWITH_JPEG8=OFF -DREQUIRE_SIMD=OFF > "$work/libjpeg-configure.log"
    cmake --build "$jpeg_build" --target jpeg-static --parallel "${JOBS:-2}" > "$work/libjpeg-build.log"
    # The framework reads the library's internal declarations too (JPEG_INTERNALS).
    cp "$jpeg_src/jpeglib.h" "$jpeg_src/jpegint.h" "$jpeg_src/jmorecfg.h" "$jpeg_src/jerror.h" "$jpeg_build/jconfig.h" "$prefix/include/"
    cp "$jpeg_build/libjpeg.a" "$prefix/lib/"
fi
