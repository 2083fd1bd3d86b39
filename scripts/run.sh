#!/usr/bin/env bash
# Builds the programs (korax, korax-boot, korax-catalogue, korax-showpic) and starts korax on the
# simulated healthy card: in a window when there is a display, else in this terminal. Arguments
# are passed on to korax (for example --scenario scenarios/no-card.json).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
korax_install_packages
[ -f build/default/build.ninja ] || cmake --preset default >/dev/null
cmake --build build/default -j2 --target korax korax-boot korax-catalogue korax-showpic
exec ./build/default/host/korax "$@"
