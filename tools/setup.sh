#!/usr/bin/env bash
# Installs the Debian packages the project needs, if any is missing. This list is the one place where a
# dependency of the build, the tests, the benchmarks or the fuzz targets is named.
# Sourced by run.sh and test.sh; safe to run again and again.
set -euo pipefail

CX_PACKAGES=(
    build-essential
    cmake
    ninja-build
    ccache
    pkg-config
    googletest
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    clang
    libclang-rt-14-dev
    llvm-14
    xorriso
    imagemagick
    gcc-mipsel-linux-gnu
    binutils-mipsel-linux-gnu
    ffmpeg
    sox
    libsdl2-dev
    libepoxy-dev
    libopenal-dev
    libavformat-dev
    libavcodec-dev
    libavutil-dev
    libswscale-dev
    libswresample-dev
    libimgui-dev
    libstb-dev
    libpng-dev
    libxxhash-dev
    xxhash
    fonts-dejavu-core
    fonts-dejavu-extra
    libgl1-mesa-dri
    libegl-mesa0
    xvfb
    xdotool
    python3
)

cx_missing_packages() {
    local missing=()
    local pkg
    for pkg in "${CX_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    echo "${missing[@]:-}"
}

cx_install_packages() {
    local missing
    missing=$(cx_missing_packages)
    [ -z "$missing" ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "setup: these packages are missing and sudo is not available: $missing" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    echo "setup: installing $missing"
    "${sudo[@]}" apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends $missing
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    cx_install_packages
fi
