#!/usr/bin/env bash
# Writes the retail-shaped test disc (corvane.cue and corvane.bin: the supported build's volume identifier and
# boot file, a small guest program with its routines at the retail addresses, the files of mission 0, of the
# short mission 1 and of mission 2, which stops on a fault, and the title screen's images) into a folder,
# building the tool in build/test first.
# Usage: tools/retail_shaped_disc.sh <folder>
set -euo pipefail
if [[ $# -ne 1 ]]; then
    echo "usage: $0 <folder>" >&2
    exit 64
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/test"
if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCX_SANITIZE=ON -DCX_BUILD_TESTS=ON
fi
cmake --build "$build" -j3 --target cx_retail_shaped_disc
"$build/tests/e2e/cx_retail_shaped_disc" "$1"
