#!/usr/bin/env bash
# Installs what is missing, builds the release build and runs corvane with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
cx_install_packages

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"
exec "$build/corvane" "$@"
