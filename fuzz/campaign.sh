#!/usr/bin/env bash
# Runs one fuzz campaign: fuzz/campaign.sh TARGET MINUTES [JOBS]
#
# TARGET is records, scan, usr_meta, cmdline or conversion. The campaign fuzzes a scratch
# corpus seeded from fuzz/corpus/TARGET and keeps everything it produces under
# fuzz-runs/TARGET-<date>/ (corpus/, logs, and crash-*, oom-*, timeout-* inputs
# that found a fault). With JOBS > 1 libFuzzer runs that many workers, each
# logging to fuzz-N.log there. The targets' scratch directories live in a
# TMPDIR of the campaign's own, removed at the end however the workers ended.
# Build the targets first (fuzz/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?target: records, scan, usr_meta, cmdline or conversion}
minutes=${2:?minutes}
jobs=${3:-1}
exe=$PWD/${BUILD_FUZZ:-build-fuzz}/fuzz_$target
[[ -x $exe ]] || { echo "no $exe: build the fuzz targets first (fuzz/README.md)" >&2; exit 2; }

run=$PWD/fuzz-runs/$target-$(date +%Y%m%d-%H%M%S)
mkdir -p "$run/corpus"
cp fuzz/corpus/"$target"/* "$run/corpus/"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cd "$run"
status=0
seconds=$((minutes * 60))
if ((jobs > 1)); then
    TMPDIR=$tmp nice "$exe" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -max_len=16384 \
        -jobs="$jobs" -workers="$jobs" -artifact_prefix="$run/" "$run/corpus" || status=$?
else
    TMPDIR=$tmp nice "$exe" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -max_len=16384 \
        -artifact_prefix="$run/" "$run/corpus" >fuzz.log 2>&1 || status=$?
fi
echo "campaign $target: exit status $status, results in ${run#"$OLDPWD/"}"
grep -h -E '^#[0-9]+.*(DONE|pulse)' fuzz*.log | tail -1 || true
ls "$run" | grep -E '^(crash|oom|timeout|leak)-' || echo "no findings"
exit "$status"
