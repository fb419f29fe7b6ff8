#!/usr/bin/env bash
# Installs what is missing, builds, converts the bundled sample into
# out/sample.nc and shows its header.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD_TARGETS=kry2nc scripts/build.sh
mkdir -p out
cd out
export QWELSRC=${QWELSRC:-$(cd ../share && pwd)}
../build/kry2nc ../data/sample.kry -o sample.nc
ncdump -h sample.nc
