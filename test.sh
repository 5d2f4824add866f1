#!/usr/bin/env bash
# Installs what is missing, builds the test build (AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
cx_install_packages

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCX_SANITIZE=ON -DCX_BUILD_TESTS=ON >/dev/null
cmake --build "$build"

# The fuzz targets are built with clang and each run briefly, so that a change that breaks one is caught here
# rather than at the next fuzzing session (tools/fuzz.sh runs them for real).
fuzz=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCX_BUILD_TESTS=OFF \
    -DCX_BUILD_FUZZ=ON >/dev/null
cmake --build "$fuzz"
for target in "$fuzz"/fuzz/*_fuzz; do
    "$target" -runs=200 -seed=1 >/dev/null 2>&1 || { echo "test.sh: fuzz target $target failed its smoke run" >&2; exit 1; }
done

# The test programs of code that shares state across threads run again under ThreadSanitizer.
tsan=build/tsan
tsan_tests=(tests/game/vm/cx_game_vm_tests)
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCX_SANITIZE_THREAD=ON -DCX_BUILD_TESTS=ON >/dev/null
for program in "${tsan_tests[@]}"; do
    cmake --build "$tsan" --target "$(basename "$program")"
    TSAN_OPTIONS="halt_on_error=1" "$tsan/$program" --gtest_brief=1 >/dev/null ||
        { echo "test.sh: $program failed under ThreadSanitizer" >&2; exit 1; }
done

export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
