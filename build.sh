#!/usr/bin/env bash
# Sets up a Debian machine for Zot, builds it, and runs the console or the tests.
#   bash build.sh run     build the console (release) and start it
#   bash build.sh check   build the release tree and run its tests (the inner loop)
#   bash build.sh test    build release and sanitizer builds, run every test in both (what CI runs)
#   bash build.sh bench   build the benchmarks (build/release/bench/zot_bench)
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  python3 libcurl4-openssl-dev libpng-dev libturbojpeg0-dev libgif-dev libtiff-dev)

setup() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" = 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q </dev/null
    $sudo apt-get install -y -q "${missing[@]}" </dev/null
  fi
}

jobs() { nproc 2>/dev/null || echo 2; }

configure_release() {
  echo "Configuring the release build..."
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOT_WERROR=ON >/dev/null
}

# Only what the console needs: the program and the tool that makes its boot image.
build_console() {
  configure_release
  echo "Building zot..."
  cmake --build build/release --target zot zot-mkboot -j "$(jobs)"
}

build_release() {
  configure_release
  echo "Building the release tree..."
  cmake --build build/release -j "$(jobs)"
}

build_debug() {
  echo "Configuring the sanitizer build..."
  cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZOT_WERROR=ON \
    -DZOT_SANITIZE=ON -DZOT_GC_STRESS=ON -DZOT_BENCH=OFF >/dev/null
  echo "Building the sanitizer tree..."
  cmake --build build/debug -j "$(jobs)"
}

# Short fuzzing runs (libFuzzer needs clang): the lexer, the inflater, the base
# decoders, the ZOTBIN decoder, the image decoders, the JSON decoder, the
# terminal input decoder, the Draw dialect.
fuzz_run() {
  # ZOT_FUZZ_SECONDS shortens every run (quick local checks); CI uses the full times.
  local target=$1 seconds=${ZOT_FUZZ_SECONDS:-$2} max_len=$3
  shift 3
  mkdir -p "build/fuzz/corpus-$target"
  echo "== fuzz: $target, $seconds s"
  if ! "build/fuzz/tests/fuzz/$target" -max_total_time="$seconds" -artifact_prefix="build/fuzz/$target-" -rss_limit_mb=4096 -max_len="$max_len" \
      "build/fuzz/corpus-$target" "$@" >"build/fuzz/$target.log" 2>&1; then
    tail -40 "build/fuzz/$target.log"
    echo "fuzz: $target FAILED"
    return 1
  fi
  echo "$target: $(tail -1 "build/fuzz/$target.log")"
}

# Each: target, seconds, largest input, seed corpus.
FUZZ_RUNS=(
  "fuzz_scan 60 4096 tests/scripts"
  "fuzz_programs 60 96 tests/fuzz/programs"  # random small programs: one input byte per token
  "fuzz_inflate 20 8192 tests/fixtures/deflate"
  "fuzz_debase 20 4096"
  "fuzz_zotbin 20 4096 tests/fuzz/zotbin"
  "fuzz_images 20 8192 tests/fuzz/images"
  "fuzz_json 20 4096 tests/fuzz/json"
  "fuzz_tty_input 20 4096"
  "fuzz_draw 20 4096 tests/fuzz/draw"
)

fuzz() {
  echo "Building the fuzz targets..."
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DZOT_FUZZ=ON -DZOT_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  local targets=() run
  for run in "${FUZZ_RUNS[@]}"; do targets+=("${run%% *}"); done
  cmake --build build/fuzz --target "${targets[@]}" -j "$(jobs)"
  # A run keeps one core busy for its whole time: as many at once as there
  # are cores, each with its full time.
  local running=0 failed=0
  for run in "${FUZZ_RUNS[@]}"; do
    if ((running >= $(jobs))); then
      wait -n || failed=1
      running=$((running - 1))
    fi
    # shellcheck disable=SC2086 # the run's words are its arguments
    fuzz_run $run &
    running=$((running + 1))
  done
  while ((running > 0)); do
    wait -n || failed=1
    running=$((running - 1))
  done
  return "$failed"
}

run_tests() {
  # ZOT_TEST_TIMEOUT: seconds a test may take (a loaded machine needs more);
  # $2: the build's own default.
  local dir=$1
  echo "== tests: $dir"
  ctest --test-dir "$dir" -j "$(jobs)" --output-on-failure --timeout "${ZOT_TEST_TIMEOUT:-${2:-300}}"
}

# Runs a step and says how long it took.
timed() {
  local start=$SECONDS
  "$@"
  echo "-- $*: $((SECONDS - start)) s"
}

case "${1:-run}" in
  run)
    setup
    build_console
    shift || true
    exec build/release/zot "$@"
    ;;
  check)
    setup
    timed build_release
    timed run_tests build/release
    ;;
  test)
    setup
    bash tools/check_layers.sh
    python3 tools/gen_unicode_tables.py --check
    timed build_release
    timed run_tests build/release
    timed build_debug
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      timed run_tests build/debug 900
    timed fuzz
    ;;
  bench)
    setup
    configure_release
    cmake --build build/release --target zot_bench -j "$(jobs)"
    ;;
  *)
    echo "usage: bash build.sh [run|check|test|bench]" >&2
    exit 2
    ;;
esac
