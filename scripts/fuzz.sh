#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for SECONDS (default 60)
# on a copy of its seed corpus. Exit code 1 when any target finds a crash; the input is kept as
# build-fuzz/fuzz-runs/<target>/crash-* (or leak-*, timeout-*, oom-*) beside the target's log,
# and stays there through later runs.
#   scripts/fuzz.sh [SECONDS] [extra libFuzzer arguments...]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift $(( $# > 0 ? 1 : 0 ))
[[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [SECONDS] [libFuzzer arguments...]" >&2; exit 2; }
build_dir=$root/build-fuzz
targets=(gateway_manifest client_manifest release_version gateway_state minisignature zip_extract
         zip_central_directory zsync_index)
# The JSON targets share one dictionary; a target without one runs without.
declare -A dictionaries=([gateway_manifest]=json [client_manifest]=json [gateway_state]=json
                         [minisignature]=minisignature [zip_extract]=zip_extract
                         [zip_central_directory]=zip_central_directory)

# libFuzzer's runtime is only a recommendation of clang's, which --no-install-recommends skips.
bash "$root/scripts/install-packages.sh" clang libclang-rt-dev

cd "$root"
if [[ ! -f node_modules/miniz.c/miniz.c ]]; then
  npm ci --ignore-scripts --no-audit --no-fund
fi
cmake -S "$root" -B "$build_dir" -DKOVA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" --target kova-fuzzers -j2

failed=()
for target in "${targets[@]}"; do
  name=fuzz_$target
  run=$build_dir/fuzz-runs/$name
  # The seeds are copied: libFuzzer adds every input that finds new coverage to its corpus folder.
  rm -rf "$run/corpus" "$run/tmp" "$run/log"
  mkdir -p "$run/corpus" "$run/tmp"
  cp "$root/tests/fuzz/corpus/$name/"* "$run/corpus/"
  dictionary=()
  [[ -n ${dictionaries[$target]:-} ]] && dictionary=("-dict=$root/tests/fuzz/fuzz_${dictionaries[$target]}.dict")
  # Run from its own folder with its own TMPDIR, so that anything a target leaves behind stays in build-fuzz.
  if (cd "$run" && TMPDIR=$run/tmp "$build_dir/tests/fuzz/$name" -max_total_time="$seconds" -timeout=25 \
        -artifact_prefix="$run/" -print_final_stats=1 "${dictionary[@]}" "$@" "$run/corpus" >"$run/log" 2>&1); then
    inputs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$run/log" | grep -o '[0-9]*$')
    echo "$name: $inputs inputs in $seconds s, nothing found"
  else
    failed+=("$name")
    echo "$name FOUND A PROBLEM; log: $run/log; input: $(grep -o 'Test unit written to .*' "$run/log" | cut -d' ' -f5-)"
    grep -E '^(==[0-9]+==ERROR|==fuzz check failed|SUMMARY|.*runtime error)' "$run/log" | head -5 | sed 's/^/  /'
  fi
done
if (( ${#failed[@]} )); then
  echo "fuzz: ${#failed[@]} target(s) found problems: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds} s each, no problems found"
