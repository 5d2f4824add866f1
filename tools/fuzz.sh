#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds (default 60). Each run
# starts from the seeds the build generates (<build>/fuzz/seeds/<target>, read only) and the corpus earlier runs
# left in fuzz-corpus/<target>, where it adds what it finds; <format>.dict, in whichever subfolder of fuzz/ holds
# the target, is its dictionary when there is one. tools/fuzz-coverage.sh then tells how much of the reader that
# corpus reaches.
# Usage: tools/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
cx_install_packages

seconds=${1:-60}
shift || true
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCX_BUILD_TESTS=OFF -DCX_BUILD_FUZZ=ON -DCX_WERROR=ON -Wno-dev >/dev/null
cmake --build "$build"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -perm -u+x -name '*_fuzz' -printf '%f\n' | sort)
fi
for target in "${targets[@]}"; do
    corpus="fuzz-corpus/$target"
    mkdir -p "$corpus"
    options=()
    dictionary=$(find fuzz -name "${target%_fuzz}.dict" -print -quit)
    [ -n "$dictionary" ] && options+=("-dict=$dictionary")
    seeds=()
    [ -d "$build/fuzz/seeds/$target" ] && seeds+=("$build/fuzz/seeds/$target")
    echo "fuzz: $target for ${seconds}s"
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
        "${options[@]}" "$corpus" "${seeds[@]}"
done
