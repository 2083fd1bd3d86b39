#!/usr/bin/env bash
# Builds the default and the sanitizer (address + undefined) presets and runs every test on both.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
korax_install_packages
status=0
for preset in default asan; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j2
  ctest --preset "$preset" || status=1
done
exit $status
