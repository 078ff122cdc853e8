#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the whole test suite: once in the
# normal build, once under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the tests with threads under ThreadSanitizer, then a short bounded fuzz
# run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUARNEL_TESTS=ON -DQUARNEL_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNEL_SANITIZE=ON -DQUARNEL_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNEL_TSAN=ON -DQUARNEL_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target lib_api_test tables_test threadrender_test
build-tsan/lib_api_test --gtest_filter='*Thread*'
build-tsan/tables_test --gtest_filter='*Thread*'
build-tsan/threadrender_test

if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh 60
fi
