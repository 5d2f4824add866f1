#!/usr/bin/env bash
# Installs what is missing, builds the release build and runs corvane with the given arguments, in the folder it
# was called from: a relative disc path means what it means there, and the log files are written there.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/tools/setup.sh"
cx_install_packages

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" >&2
exec "$build/corvane" "$@"
