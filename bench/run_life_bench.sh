#!/usr/bin/env bash
# What a run pays for being watchable: lines of standard output passed on
# as they are complete, and the walk over the labels that the refusals
# before the scan need.
#
#   bench/run_life_bench.sh OLD_KRY2NC NEW_KRY2NC [REPEAT]
#
# 1. The most verbose listing (eleven -d) of an input of 127,500 small
#    fields, written through a pipe and into a file, by both builds, one
#    after the other in each round (median of REPEAT rounds, default 7).
# 2. The label walk alone (-space_needed) against a whole conversion of the
#    same input, for small fields and for large ones.
# Inputs are made with NEW's krygen in a fresh directory under TMPDIR and
# removed at the end; files stay in the page cache.
set -euo pipefail
old=$(realpath "$1") new=$(realpath "$2")
repeat=${3:-7}
src=$(cd "$(dirname "$0")/.." && pwd)
export QWELSRC=$src/share
krygen=$(dirname "$new")/krygen
work=$(mktemp -d "${TMPDIR:-/tmp}/kry2nc_run_life_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$krygen" -nlat 8 -trunc 8 -nlev 20 -nstep 1500 -nvar 4 -o small.kry >/dev/null
"$krygen" -nlat 96 -trunc 96 -nlev 30 -nstep 30 -nvar 8 -o large.kry >/dev/null
echo "nproc $(nproc); small.kry $(stat -c %s small.kry) bytes, large.kry $(stat -c %s large.kry) bytes"

/usr/bin/python3 - "$old" "$new" "$repeat" <<'EOF'
import os, statistics, subprocess, sys, time
old, new, repeat = sys.argv[1], sys.argv[2], int(sys.argv[3])

def clean():
    for f in os.listdir('.'):
        if f.startswith(('KRY2NC_', 'ln_', 'out.')):
            os.remove(f)

def timed(cmd, sink):
    clean()
    t = time.perf_counter()
    if sink == 'pipe':
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE)
        while p.stdout.read(1 << 16):
            pass
        p.wait()
    else:
        with open('log.txt', 'w') as f:
            subprocess.run(cmd, stdout=f, check=True)
    return time.perf_counter() - t

listing = ['-d'] * 11 + ['nrec_max=900000', '-o', 'out', 'small.kry']
times = {(b, s): [] for b in ('old', 'new') for s in ('pipe', 'file')}
for _ in range(repeat):
    for sink in ('pipe', 'file'):
        for b, exe in (('old', old), ('new', new)):
            times[(b, sink)].append(timed([exe] + listing, sink))
lines = sum(1 for _ in open('log.txt'))
print(f'listing of eleven -d, {lines} lines, median of {repeat}:')
for sink in ('pipe', 'file'):
    o, n = statistics.median(times[('old', sink)]), statistics.median(times[('new', sink)])
    print(f'  {sink}: old {o:.3f} s, new {n:.3f} s ({100 * (n / o - 1):+.1f} %)')

print(f'label walk (-space_needed) against the conversion, new build, median of {repeat}:')
for name, extra in (('small.kry', ['nrec_max=900000']), ('large.kry', ['-pl'])):
    walk = [timed([new, '-space_needed'] + extra + [name], 'file') for _ in range(repeat)]
    run = [timed([new] + extra + ['-o', 'out', name], 'file') for _ in range(repeat)]
    w, r = statistics.median(walk), statistics.median(run)
    print(f'  {name}: walk {w:.3f} s, conversion {r:.3f} s ({100 * w / r:.1f} %)')
EOF
