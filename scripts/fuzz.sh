#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ (apart from the main build) and runs each
# on its corpus for SECONDS (default 10). New inputs go to build-fuzz/corpus/<target>/; the seeds
# in fuzz/corpus/<target>/ stay as committed. A crash stops the script with the input saved as
# build-fuzz/artifacts/<target>-crash-*; replay it with: build-fuzz/fuzz/fuzz_<target> FILE
#   scripts/fuzz.sh [SECONDS] [TARGET...]     targets: export_reader link_frames table_file
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-10}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(export_reader link_frames table_file)

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DBUILD_FUZZERS=ON -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j2 --target fuzzers

mkdir -p build-fuzz/artifacts
for target in "${targets[@]}"; do
    mkdir -p "build-fuzz/corpus/$target"
    echo "Fuzzing $target for $seconds s"
    # Qt's own warnings about odd input are expected; only a finding fails the run.
    QT_LOGGING_RULES="*.warning=false" build-fuzz/fuzz/"fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="build-fuzz/artifacts/$target-" "build-fuzz/corpus/$target" "fuzz/corpus/$target"
done
