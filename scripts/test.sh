#!/usr/bin/env bash
# Builds and runs every test: an optimised build, then a clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer that also runs each fuzz target for a short fixed time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc)
fuzz_seconds=${VESKAR_FUZZ_SECONDS:-20}

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -j "$jobs" --output-on-failure --timeout 300

CC=clang CXX=clang++ cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DVESKAR_SANITIZE=ON -DVESKAR_FUZZ=ON
cmake --build build/asan -j "$jobs"
scripts/fuzz.sh build/asan "$fuzz_seconds"
ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 600
