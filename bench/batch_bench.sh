#!/usr/bin/env bash
# Batch benchmark: kry2nc-batch -j 2 against the README's former shell
# recipe (a function per file run through xargs -P 2, each conversion in a
# mktemp directory of its own).
#
# Two sets: NSMALL small files (krygen's default sample, about 110 KB each)
# and NLARGE large ones (64 Gaussian latitudes, T32, 30 levels, 12 variables,
# NSTEP_LARGE steps: about 74 MB each for 20 steps). Each set is converted
# REPEAT times by each method, alternating which goes first, into a fresh
# output directory; the best wall time counts. Each timed run ends with a
# sync: the large outputs exceed what the kernel lets wait unwritten, so
# without it a run's figure depends on what the run before left to write.
# Also printed for kry2nc-batch: the CPU time of its own process per file
# (the kry2nc runs not counted), the slot time per file not spent in kry2nc
# runs (jobs x wall minus the conversions' durations from the journal: its
# start, journal writes, renames, scratch removal, and the last conversions
# running alone), and a rerun that finds everything up to date.
#
# usage: bench/batch_bench.sh [work-directory]
#   environment: BUILD_DIR (default build), NSMALL (200), NLARGE (20),
#                NSTEP_LARGE (20), REPEAT (5), JOBS (2)
# Everything is written to a fresh directory under the work directory
# (default: the system temporary directory) and removed at the end; the
# inputs stay in the page cache, so the figures compare the tools, not disks.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$src/${BUILD_DIR:-build}" && pwd)
nsmall=${NSMALL:-200}
nlarge=${NLARGE:-20}
nstep_large=${NSTEP_LARGE:-20}
repeat=${REPEAT:-5}
jobs=${JOBS:-2}
batch=$src/tools/kry2nc-batch

for exe in "$build/kry2nc" "$build/krygen"; do
    [[ -x $exe ]] || { echo "missing $exe: build first (scripts/build.sh)" >&2; exit 1; }
done

work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/kry2nc_batch_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export QWELSRC="$src/share"

echo "making $nsmall small and $nlarge large inputs"
mkdir -p small large
for ((i = 0; i < nsmall; i++)); do
    "$build/krygen" -seed $((i + 1)) -o "small/m$(printf %04d "$i").kry" >/dev/null
done
for ((i = 0; i < nlarge; i++)); do
    "$build/krygen" -nlat 64 -trunc 32 -nlev 30 -nvar 12 -nstep "$nstep_large" -seed $((i + 1)) \
        -o "large/m$(printf %02d "$i").kry" >/dev/null
done
sync

# The former README recipe, word for word but for the directories.
convert_one() {  # one input file, in a scratch directory of its own
    in=$(realpath "$1"); name=$(basename "$1" .kry)
    work=$(mktemp -d) || return 1
    (cd "$work" && "$KRY2NC" -o "$OUT/$name.nc" "$in") > "$OUT/$name.log"
    status=$?
    rm -rf "$work"   # the scratch files
    return $status
}
export -f convert_one
export KRY2NC=$build/kry2nc

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

run_xargs() {  # run_xargs SET: sets $wall
    export OUT=$work/out_xargs
    rm -rf "$OUT" && mkdir -p "$OUT" && sync
    local t0
    t0=$(now)
    printf '%s\0' "$1"/*.kry | xargs -0 -n 1 -P "$jobs" bash -c 'convert_one "$1"' _
    sync
    wall=$(elapsed "$t0")
}

# kry2nc-batch in its own Python process, which reports the CPU time it
# used itself (the kry2nc runs are its children and are not counted).
run_batch() {  # run_batch OUTDIR SET...: sets $wall and $own_cpu
    local t0
    t0=$(now)
    read -r own_cpu slot_overhead < <(python3 - "$batch" "$build/kry2nc" "$jobs" "$@" <<'PY'
import contextlib, glob, io, json, os, resource, runpy, sys, time
tool, kry2nc, jobs, outdir, *inputs = sys.argv[1:]
sys.argv = [tool, "--kry2nc", kry2nc, "-j", jobs, "-O", outdir, *inputs]
t0 = time.time()
with contextlib.redirect_stdout(io.StringIO()):
    try:
        runpy.run_path(tool, run_name="__main__")
    except SystemExit as e:
        if e.code:
            sys.exit(f"kry2nc-batch ended with {e.code}")
wall = time.time() - t0
r = resource.getrusage(resource.RUSAGE_SELF)
# Slot time not spent in kry2nc runs, per converted file: what the tool
# adds to each conversion (its start, journal, renames, scratch removal).
runs = [json.load(open(f)) for f in glob.glob(os.path.join(outdir, ".kry2nc-batch", "state", "*.json"))]
converted = [e for e in runs if e.get("finished", 0) >= t0]
slots = (wall * int(jobs) - sum(e["duration"] for e in converted)) / max(len(converted), 1)
print(f"{r.ru_utime + r.ru_stime:.3f} {slots * 1000:.1f}")
PY
)
    sync
    wall=$(elapsed "$t0")
}

printf '\n%-8s %6s %9s %15s %15s %13s %14s %15s\n' "set" "files" "input MB" "xargs -P $jobs s" \
    "kry2nc-batch s" "diff ms/file" "CPU ms/file" "slots ms/file"
for set in small large; do
    n=$(find "$set" -name '*.kry' | wc -l)
    mb=$(du -sm "$set" | cut -f1)
    best_x= best_b= cpu= slots=
    for ((r = 0; r < 2 * repeat; r++)); do
        if (((r + r / 2) % 2)); then  # x b, b x, x b, ...
            rm -rf out_batch && sync
            run_batch out_batch "$set"
            best_b=$(min "$best_b" "$wall")
            cpu=$(min "$cpu" "$own_cpu")
            slots=$(min "$slots" "$slot_overhead")
        else
            run_xargs "$set"
            best_x=$(min "$best_x" "$wall")
        fi
    done
    diff=$(awk -v b="$best_b" -v x="$best_x" -v n="$n" 'BEGIN { printf "%+.1f", (b - x) * 1000 / n }')
    percpu=$(awk -v c="$cpu" -v n="$n" 'BEGIN { printf "%.1f", c * 1000 / n }')
    printf '%-8s %6d %9d %15s %15s %13s %14s %15s\n' "$set" "$n" "$mb" "$best_x" "$best_b" "$diff" "$percpu" "$slots"
    # The same command again: every input up to date.
    run_batch out_batch "$set"
    printf '%-8s %6d %9s %15s %15s %13s %14s %15s\n' "  rerun" "$n" "-" "-" "$wall" "-" \
        "$(awk -v c="$own_cpu" -v n="$n" 'BEGIN { printf "%.1f", c * 1000 / n }')" "-"
done
