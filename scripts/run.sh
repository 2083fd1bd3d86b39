#!/usr/bin/env bash
# Builds korax and starts it in this terminal on the simulated healthy card. Arguments are
# passed on to korax (for example --scenario scenarios/no-card.json).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
korax_install_packages
[ -f build/default/build.ninja ] || cmake --preset default >/dev/null
cmake --build build/default -j2 --target korax
exec ./build/default/host/korax "$@"
