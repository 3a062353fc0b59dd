#!/usr/bin/env bash
# Builds and runs every test: an optimised build, then a clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer that also runs each fuzz target for a short fixed time and the
# vehicle value sweep, then a clang build with ThreadSanitizer of the test programs that start
# threads. First of all, the folders must include one another in one direction only, in the
# layer order of docs/development.md, and every source must be laid out as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
mkdir -p build
python3 scripts/folder_graph.py . >build/folder_graph.log || { grep -E '^(circle|against|layer order)' build/folder_graph.log; exit 1; }

jobs=$(nproc)
fuzz_seconds=${VESKAR_FUZZ_SECONDS:-20}

# Every source is laid out as .clang-format says; `clang-format -i FILE` lays one out.
git ls-files '*.c' '*.cpp' '*.h' | xargs -P "$jobs" -n 40 clang-format --dry-run --Werror ||
    { echo "format: the files named above differ from .clang-format"; exit 1; }

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
# ... and their objects must use one another's symbols in one direction only.
python3 scripts/call_graph.py build/release >build/call_graph.log || { cat build/call_graph.log; exit 1; }
ctest --test-dir build/release -j "$jobs" --output-on-failure --timeout 300
# Broken copies of the sample data: each fatal stop states its cause, with the logs on (where
# log noise once stood in for it).
python3 scripts/fatal_sweep.py build/release --logs on --jobs "$jobs" | tail -n 40
# Each test program once more as one process, its tests in a shuffled order, so that no test
# leans on what an earlier one left behind (the tests that start veskar or an X server, and the
# long random raster tables, are left to ctest to keep this to seconds; so is the SDL case of
# the display exports, which needs a window layer without windows, and the process mode's own
# copy of the engine keeps its shell window open). The order comes from the commit, so a run
# repeats; a failure names the seed and the command that runs that order again.
(
    cd build/release/tests
    head=$(git rev-parse --short=7 HEAD 2>/dev/null || echo 0)
    seed=$((16#$head % 99999 + 1))
    whole() {
        local run=("../bin/$1_tests" --gtest_shuffle --gtest_random_seed="$seed" --gtest_filter="${2:-*}")
        "${run[@]}" >"whole_$1.log" 2>&1 && return 0
        tail -n 40 "whole_$1.log"
        echo "$1_tests failed in the order of seed $seed; again, in build/release/tests:"
        printf ' %q' "${run[@]}"
        echo
        return 1
    }
    whole base & whole tools & whole engine '-Backends/DisplayExports.DevicesDisplaysAndAFrame/1' &
    whole platform '-*VectorShard*' & whole game '-Veskar*.*:*Xvfb*.*' &
    failed=0
    for job in $(jobs -p); do wait "$job" || failed=1; done
    exit "$failed"
)

CC=clang CXX=clang++ cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DVESKAR_SANITIZE=ON -DVESKAR_FUZZ=ON
cmake --build build/asan -j "$jobs"
scripts/fuzz.sh build/asan "$fuzz_seconds"
# Every number of the sample car set to extreme values and driven: a share of the values that
# turns with the commit, or with VESKAR_SWEEP_FULL=1 all of them.
sweep_turn=$((16#$(git rev-parse --short=7 HEAD 2>/dev/null || echo 0) % 1000))
python3 fuzz/vehicle_sweep.py build/asan --turn "$sweep_turn" ${VESKAR_SWEEP_FULL:+--full}
ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 600

# ThreadSanitizer: only the test files that start threads (VESKAR_THREADED_TESTS in
# tests/CMakeLists.txt) with veskar and the engine; any report fails the run.
CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DVESKAR_TSAN=ON -DVESKAR_BENCH=OFF
cmake --build build/tsan -j "$jobs" --target threaded_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
    ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 600
