#!/usr/bin/env bash
# Scaling with the thread count on the CPU-bound workloads, side by side with
# CDO doing the same work on one thread and with -P 8:
#
#   bench/threads.sh [work-directory]
#   environment: BUILD_DIR (default build), ROUNDS (5), THREADS ("1 2 4 8"),
#   WORKLOADS (default "spectral winds plev"), RSS=0 skips the peak memory
#   at a 1 GB input, KRY2NC_OPTS options added to every kry2nc run (e.g.
#   -noscratch)
#
# - spectral: T63 temperature, 31 levels x 120 steps (3720 fields onto the
#   129 x 64 grid), against `cdo sp2gpl` of as many T63 fields;
# - winds: T63 vorticity and divergence, 31 levels x 120 steps (3720 pairs,
#   U and V and the two fields on the grid), against `cdo dv2uvl`;
# - plev: one variable on 31 model levels and a gridded LNSP, 120 steps on
#   257 x 128, to the 17 default pressure levels with -pl, against
#   `cdo ml2pl` of the same sizes (the input written by plev_bench).
#
# Each workload's commands run in interleaved rounds (one run of each per
# round, through hyperfine, each after a sync, in an order that turns from
# round to round); the figures are the medians over the rounds of the wall
# time and of the processor time (user + system). The load average of the
# machine is printed before and after each workload: the figures mean little
# when other jobs share the cores. Needs hyperfine, cdo and python3
# (scripts/install-deps.sh --bench).
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$src/${BUILD_DIR:-build}" && pwd)
rounds=${ROUNDS:-5}
threads=${THREADS:-1 2 4 8}
workloads=${WORKLOADS:-spectral winds plev}
extra=${KRY2NC_OPTS:-}
export QWELSRC="$src/share"
for exe in hyperfine cdo python3; do
    command -v "$exe" >/dev/null || { echo "missing $exe" >&2; exit 1; }
done

work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/kry2nc_threads.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "nproc $(nproc); $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"

load() { cut -d' ' -f1-3 /proc/loadavg; }

# rounds NAME CMD...: interleaved rounds of the commands (bench/rounds.sh).
source "$src/bench/rounds.sh"

peak_mb() {  # peak_mb DIR CMD...: peak resident size of one run in DIR, in MB
    local dir=$1
    shift
    (cd "$dir" && /usr/bin/time -f '%M' -o ../rss.out "$@" >/dev/null 2>&1)
    awk '{ printf "%.1f", $1 / 1024 }' rss.out
}

# The kry2nc runs of one workload, one directory each (each run replaces
# the files of its previous round, as repeated runs do), CDO's, and the
# design's floor: writing every byte a run leaves on disk (scratch files and
# output) once with dd, through the page cache, into a new file.
compare() {  # compare NAME KRY_OPTIONS CDO_COMMAND (reading CDO_INPUT, without the output)
    local name=$1 opts=$2 cdo_cmd=$3 cmds=() t all_mb
    for t in $threads; do
        mkdir -p "run_${name}_$t"
        cmds+=("cd run_${name}_$t && $build/kry2nc -threads=$t $extra $opts -o out.nc ../$name.kry")
    done
    (cd "run_${name}_1" && "$build/kry2nc" -threads=1 $extra $opts -o out.nc "../$name.kry" >/dev/null)
    all_mb=$(( $(du -sb "run_${name}_1" | cut -f1) / 1048576 ))
    cmds+=("rm -f cdo_$name.nc && cdo -s $cdo_cmd cdo_$name.nc" "rm -f cdo8_$name.nc && cdo -s -P 8 $cdo_cmd cdo8_$name.nc"
        "rm -f io_all.out && dd if=/dev/zero of=io_all.out bs=1M count=$all_mb status=none")
    echo "$name: $(( $(stat -c %s "$name.kry") / 1000000 )) MB in, $all_mb MiB written in all; load before $(load)"
    rounds "$name" "${cmds[@]}"
    echo "  load after $(load)"
    for t in $threads; do
        echo "  peak memory with $t threads: $(peak_mb "run_${name}_$t" "$build/kry2nc" -threads="$t" $extra $opts -o out.nc "../$name.kry") MB"
    done
    rm -rf run_"$name"_* cdo_"$name".nc cdo8_"$name".nc io_all.out
}

pressures=$(for p in 10 20 30 50 70 100 150 200 250 300 400 500 600 700 850 925 1000; do echo $((p * 100)); done | paste -sd,)
for w in $workloads; do
    case $w in
    spectral)
        "$build/krygen" -trunc 64 -nlat 64 -specvars T -nvar 0 -nlev 31 -nstep 120 -nodiag -o spectral.kry >/dev/null
        cdo -s -O -f nc -b F64 -gp2spl -duplicate,3720 -random,F32 cdo_in_spectral.nc
        compare spectral "" "sp2gpl cdo_in_spectral.nc"
        rm -f spectral.kry cdo_in_spectral.nc
        ;;
    winds)
        "$build/krygen" -trunc 64 -nlat 64 -specvars VORT,DIV -nvar 0 -nlev 31 -nstep 120 -nodiag -o winds.kry >/dev/null
        mk="cdo -s -O -f nc -b F64 -gp2spl -duplicate,3720"
        $mk -setname,svo -setcode,138 -random,F32,2 vo.nc
        $mk -setname,sd -setcode,155 -random,F32,3 d.nc
        cdo -s -O merge vo.nc d.nc cdo_in_winds.nc && rm -f vo.nc d.nc
        compare winds "" "dv2uvl cdo_in_winds.nc"
        rm -f winds.kry cdo_in_winds.nc
        ;;
    plev)
        "$build/krygen" -nlat 128 -nlev 31 -nstep 120 -nvar 1 -nospec -mlev -gridlnsp -o plev.kry >/dev/null
        PLEV_NX=256 PLEV_NY=128 PLEV_NVAR=1 "$build/plev_bench" -cdo-input cdo_in_plev.nc 120
        compare plev -pl "ml2pl,$pressures cdo_in_plev.nc"
        rm -f plev.kry cdo_in_plev.nc
        ;;
    esac
done

if [[ ${RSS:-1} == 1 ]]; then
    # The gridded workload of bench/throughput.sh: 4 variables x 10 levels x
    # 6 steps on 1025 x 512, unpacked (about 1 GB).
    "$build/krygen" -nlat 512 -nlev 10 -nstep 6 -nvar 4 -nospec -mlev -pack 1 -o grid1.kry >/dev/null
    echo "1 GB input ($(( $(stat -c %s grid1.kry) / 1000000 )) MB): peak memory"
    for t in 1 8; do
        mkdir -p "run_grid1_$t"
        echo "  $t threads: $(peak_mb "run_grid1_$t" "$build/kry2nc" -threads="$t" $extra -o out.nc ../grid1.kry) MB"
    done
    rm -rf grid1.kry run_grid1_*
fi
