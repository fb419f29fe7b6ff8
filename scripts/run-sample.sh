#!/usr/bin/env bash
# Installs what is missing, builds, and runs kry2nc on the bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
mkdir -p out
cd out
../build/kry2nc ../data/sample.kry -o sample.nc
