#!/usr/bin/env bash
# Builds the benchmarks in a release build and runs the given one (or all) with any extra arguments.
# Usage: tools/bench.sh [TARGET] [BENCHMARK ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
cx_install_packages
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCX_BUILD_TESTS=OFF -DCX_BUILD_BENCH=ON >/dev/null
cmake --build "$build"
if [ $# -gt 0 ]; then
    target=$1
    shift
    exec "$build/bench/$target" "$@"
fi
shopt -s nullglob
for target in "$build"/bench/*_bench; do
    "$target"
done
