#!/usr/bin/env bash
# Builds the libFuzzer programs with clang in build-fuzz/ (JUCE and the engine compiled
# with -fsanitize=fuzzer-no-link,address,undefined) and runs each from the committed
# seed corpus in tests/fuzz/corpus/.
#
# By default each program only runs the committed corpus, so the result is the same on
# every machine (the FuzzCorpus tests replay the same inputs in every test run).
# FUZZ_SECONDS=N fuzzes each program for N seconds instead, keeping a scratch corpus
# between runs, with FUZZ_SEED (default 1): that is the search for new faults, and the
# inputs it finds that fail join the committed corpus once fixed. (Mutation depends on addresses and timing, so a search
# does not repeat exactly even with the same seed.)
# A crash, a sanitizer report or a time-out fails the script; the input that caused
# it is left in build-fuzz/artifacts/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$here/build-fuzz}
seconds=${FUZZ_SECONDS:-}
seed=${FUZZ_SEED:-1}
targets=(header_scans flac_length_scan create_reader)

export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here}
export CCACHE_NOHASHDIR=1

# EVENSET_SANITIZE adds AddressSanitizer and UndefinedBehaviorSanitizer (with the
# sanitizer build's exceptions for JUCE); the fuzzer's coverage comes on top.
flags="-fsanitize=fuzzer-no-link"
cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DEVENSET_SANITIZE=ON -DEVENSET_FUZZ=ON -DEVENSET_BUILD_TESTS=OFF -DEVENSET_BUILD_BENCH=OFF
cmake --build "$build" --parallel "${JOBS:-$(nproc)}" --target "${targets[@]/%/_fuzz}"

mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  # New inputs go to a scratch corpus; the committed seeds are only read.
  if [[ -n "$seconds" ]]; then
    echo "== fuzzing $target for ${seconds}s, seed $seed"
    scratch="$build/corpus/$target"
    mkdir -p "$scratch"
    ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=60 -seed="$seed" \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$scratch" "$here/tests/fuzz/corpus/$target"
  else
    echo "== running $target over its committed corpus"
    ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build/tests/fuzz/${target}_fuzz" -runs=0 -timeout=60 \
        -artifact_prefix="$build/artifacts/$target-" "$here/tests/fuzz/corpus/$target"
  fi
done
