#!/usr/bin/env bash
# Installs what is missing, checks the order of the libraries, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors) and runs every test through CTest; the tests of code that shares
# state across threads run again under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
cx_install_packages

# The libraries keep the order the CMakeLists give them: no source includes a header of a library listed after
# its own. Checked first, since it takes a moment and a build does not notice a header-only use.
python3 tools/check_layers.py

# ccache keys on paths relative to the checkout, so a build in a fresh clone (CI's) reuses what an earlier checkout
# compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

# All three builds are unity builds: each library and test program compiles in batches of its files, so the
# headers, GoogleTest and the inline code they share are parsed and compiled once per batch instead of once per
# file. The sanitizer builds compile at -O1 with line tables only (CMakeLists.txt says why).
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCX_SANITIZE=ON -DCX_BUILD_TESTS=ON \
    -DCX_WERROR=ON -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build "$build"

# The fuzz targets are built with clang and each run briefly from its generated seeds (every seed, then 200
# mutations, with its dictionary, found in whichever subfolder of fuzz/ holds the target), so that a change that
# breaks one is caught here rather than at the next fuzzing session (tools/fuzz.sh runs them for real). The
# mutations go to a scratch corpus, not the seeds.
fuzz=build/fuzz
# Only the fuzz targets, their seeds and the libraries they link are built, not the program.
CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCX_BUILD_TESTS=OFF \
    -DCX_BUILD_FUZZ=ON -DCX_WERROR=ON -DCMAKE_UNITY_BUILD=ON -Wno-dev >/dev/null
cmake --build "$fuzz" --target cx_fuzz_targets
for target in "$fuzz"/fuzz/*_fuzz; do
    name=$(basename "$target")
    scratch="$fuzz/smoke/$name"
    rm -rf "$scratch"
    mkdir -p "$scratch"
    options=()
    seeds=()
    seedCount=0
    dictionary=$(find fuzz -name "${name%_fuzz}.dict" -print -quit)
    [ -n "$dictionary" ] && options+=("-dict=$dictionary")
    if [ -d "$fuzz/fuzz/seeds/$name" ]; then
        seeds+=("$fuzz/fuzz/seeds/$name")
        seedCount=$(find "$fuzz/fuzz/seeds/$name" -type f | wc -l)
    fi
    "$target" -runs=$((seedCount + 200)) -seed=1 "${options[@]}" "$scratch" "${seeds[@]}" >"$scratch.log" 2>&1 || {
        tail -n 30 "$scratch.log" >&2
        echo "test.sh: fuzz target $target failed its smoke run" >&2
        exit 1
    }
done

# Code that shares state across threads also runs under ThreadSanitizer. Only the test programs that have such
# tests (cx_folder_tests ... TSAN_FILTER) are built here, and only those tests run.
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCX_TSAN=ON -DCX_BUILD_TESTS=ON \
    -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build "$tsan" --target cx_tsan_tests

export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:suppressions=$PWD/tools/tsan.supp}"
jobs=$(nproc 2>/dev/null || echo 2)
# Every test has a time limit of its own (cx_folder_tests gives 120 seconds); --timeout is the limit of a test
# registered without one, so that a test that waits on a thread fails by its name instead of stalling the run.
ctest --test-dir "$tsan" --output-on-failure -j "$jobs" --timeout 300 "$@"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 "$@"
