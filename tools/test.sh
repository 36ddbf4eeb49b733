#!/usr/bin/env bash
# Builds everything and runs every test twice: a plain build (build/) and an address +
# undefined-behaviour sanitizer build (build-asan/). Between the two, installs the plain build into a
# temporary prefix and builds and runs two programs against it from outside the tree
# (tools/install-check.sh). Installs missing packages first. Jobs: $OMBREL_JOBS, else every core.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

jobs=${OMBREL_JOBS:-$(nproc)}
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

run() {  # run <build dir> <cmake options...>
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DOMBREL_WERROR=$werror "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 300)
}

run build -DCMAKE_BUILD_TYPE=RelWithDebInfo
OMBREL_JOBS=$jobs bash tools/install-check.sh build
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run build-asan -DCMAKE_BUILD_TYPE=Debug -DOMBREL_SANITIZE=ON -DOMBREL_BENCH=OFF
