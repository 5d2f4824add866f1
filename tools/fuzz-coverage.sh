#!/usr/bin/env bash
# How much of each reader a fuzzing corpus reaches. Builds the fuzz targets with clang source coverage (a build
# folder of its own), replays the corpus of each target once (what tools/fuzz.sh left in fuzz-corpus/<target>,
# plus the seeds the build generates) and prints the line and branch coverage of the reader's own source files:
# the ones the "// Coverage:" lines of <target>.cpp (in whichever subfolder of fuzz/ holds it) name. An entry
# "file:name,name" counts only the functions of that file with those names (a reader that shares its file with
# code the target never calls).
# Usage: tools/fuzz-coverage.sh [-c CORPUS_ROOT] [-n] [TARGET...]
#   -c CORPUS_ROOT  the folder holding one corpus folder per target (default fuzz-corpus)
#   -n              leave the generated seeds out, to measure a run that started without them
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
cx_install_packages

corpus_root=fuzz-corpus
with_seeds=1
while getopts "c:n" option; do
    case $option in
    c) corpus_root=$OPTARG ;;
    n) with_seeds=0 ;;
    *)
        echo "usage: tools/fuzz-coverage.sh [-c CORPUS_ROOT] [-n] [TARGET...]" >&2
        exit 2
        ;;
    esac
done
shift $((OPTIND - 1))

build=build/fuzz-coverage
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCX_BUILD_TESTS=OFF \
    -DCX_BUILD_FUZZ=ON -DCX_FUZZ_COVERAGE=ON -DCX_WERROR=ON -Wno-dev >/dev/null
cmake --build "$build" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -perm -u+x -name '*_fuzz' -printf '%f\n' | sort)
fi

# "<lines> <missed lines> <branches> <missed branches>" of one entry of a "// Coverage:" line.
measure() {
    local binary=$1 profile=$2 entry=$3
    local file=${entry%%:*}
    if [ "$file" = "$entry" ]; then
        llvm-cov-14 report "$binary" -instr-profile="$profile" "$PWD/$file" |
            awk '$1 == "TOTAL" { print $8, $9, $11, $12 }'
        return
    fi
    # Rows of the functions with these names, by their mangled names (a length, then the name). Lambdas inside
    # them (local names, _ZZ) are left out: their lines are already counted in the enclosing function.
    llvm-cov-14 report -show-functions "$binary" -instr-profile="$profile" "$PWD/$file" |
        awk -v names="${entry#*:}" '
            BEGIN { n = split(names, wanted, ",") }
            {
                name = $1
                sub(/^[^:]*:/, "", name)
                if (name !~ /^_ZN/) next
                for (i = 1; i <= n; ++i) {
                    if (index(name, length(wanted[i]) wanted[i]) > 0) {
                        lines += $5; missedLines += $6; branches += $8; missedBranches += $9
                        break
                    }
                }
            }
            END { print lines + 0, missedLines + 0, branches + 0, missedBranches + 0 }'
}

percent() {
    awk -v part="$1" -v whole="$2" 'BEGIN { if (whole == 0) print "-"; else printf "%.1f%%", 100 * part / whole }'
}

profiles=$build/profiles
summary=()
for target in "${targets[@]}"; do
    binary=$build/fuzz/$target
    target_file=$(find fuzz -name "$target.cpp" -print -quit)
    if [ -z "$target_file" ]; then
        echo "fuzz-coverage: no $target.cpp under fuzz/; skipped" >&2
        continue
    fi
    files=$(sed -n 's|^// Coverage: ||p' "$target_file")
    if [ -z "$files" ]; then
        echo "fuzz-coverage: $target_file names no source files (\"// Coverage:\"); skipped" >&2
        continue
    fi
    corpora=()
    [ -d "$corpus_root/$target" ] && corpora+=("$corpus_root/$target")
    [ "$with_seeds" -eq 1 ] && [ -d "$build/fuzz/seeds/$target" ] && corpora+=("$build/fuzz/seeds/$target")
    rm -rf "${profiles:?}/$target"
    mkdir -p "$profiles/$target/empty"
    [ ${#corpora[@]} -eq 0 ] && corpora+=("$profiles/$target/empty")
    inputs=$(find "${corpora[@]}" -type f | wc -l)
    if ! LLVM_PROFILE_FILE="$profiles/$target/%p.profraw" "$binary" -runs=0 -timeout=60 -rss_limit_mb=4096 \
        "${corpora[@]}" >"$profiles/$target/replay.log" 2>&1; then
        echo "fuzz-coverage: $target failed while replaying its corpus:" >&2
        tail -n 30 "$profiles/$target/replay.log" >&2
        exit 1
    fi
    llvm-profdata-14 merge -sparse "$profiles/$target"/*.profraw -o "$profiles/$target.profdata"

    echo "== $target ($inputs inputs from ${corpora[*]})"
    totals=(0 0 0 0)
    for entry in $files; do
        read -r -a figures < <(measure "$binary" "$profiles/$target.profdata" "$entry")
        printf '   %-64s lines %6s of %4d  branches %6s of %4d\n' "$entry" \
            "$(percent $((figures[0] - figures[1])) "${figures[0]}")" "${figures[0]}" \
            "$(percent $((figures[2] - figures[3])) "${figures[2]}")" "${figures[2]}"
        for i in 0 1 2 3; do
            totals[i]=$((totals[i] + figures[i]))
        done
    done
    summary+=("$(printf '%-26s lines %6s (%4d of %4d)  branches %6s (%4d of %4d)  %6d inputs' "$target" \
        "$(percent $((totals[0] - totals[1])) "${totals[0]}")" $((totals[0] - totals[1])) "${totals[0]}" \
        "$(percent $((totals[2] - totals[3])) "${totals[2]}")" $((totals[2] - totals[3])) "${totals[2]}" "$inputs")")
done

echo
echo "Coverage of each reader's own source files:"
printf '%s\n' "${summary[@]}"
