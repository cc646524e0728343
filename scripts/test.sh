#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j2
# Each libFuzzer target for a short while; scripts/fuzz.sh without an argument runs them longer.
bash "$root/scripts/fuzz.sh" 10
