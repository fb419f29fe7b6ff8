#!/usr/bin/env bash
# Throughput of whole conversions against CDO and against the I/O limit, on
# the workloads users run most: large gridded files, unpacked and packed at
# density 4, and the interpolation to pressure levels.
#
#   bench/throughput.sh [work-directory]
#   environment: BUILD_DIR (default build), ROUNDS (7), BASE (a second kry2nc
#   to time in the same rounds, e.g. the build before a change), WORKLOADS
#   (default "grid1 grid4 plev"), BIG=1 adds the peak memory at a 10 GB input,
#   VARIANTS option sets separated by ";" with which kry2nc also converts in
#   the same rounds, each in a directory of its own (e.g.
#   VARIANTS="-noscratch;-noscratch -threads=8;-noscratch -threads=8 -zip=1");
#   with BIG=1 their peak memory is measured at the 10 GB input too; with
#   BASE, BASE converts with each option set too
#
# Each workload's commands run in interleaved rounds (one run of each per
# round, through hyperfine, so that a change in the machine's load touches
# all of them alike; each after a sync, in an order that turns from round to
# round); the figures are the medians over the rounds of the wall
# time and of the processor time (user + system), the latter less sensitive
# to other jobs on the machine. Conversions run in one directory and replace
# the previous round's scratch and output files, as repeated runs do.
#
# The I/O limit is reading the input once (cat to /dev/null) plus writing the
# output's bytes once (dd from /dev/zero), both through the page cache. The
# design's floor adds the scratch files, which a run writes and leaves on
# disk: dd of every byte the conversion writes. dd writes new files (its
# file of the previous round is removed first). CDO runs twice per round:
# writing over its previous output, as the goals were first measured, and
# into a new file, as a script converting a series of files does. ext4
# flushes a file truncated and written anew when it is closed, which costs
# a writer of 500 MB 0.2-0.4 s on this machine; kry2nc removes the files of
# its previous round before it creates them anew.
# Needs hyperfine, cdo, ncdump and python3 (scripts/install-deps.sh --bench).
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$src/${BUILD_DIR:-build}" && pwd)
rounds=${ROUNDS:-7}
workloads=${WORKLOADS:-grid1 grid4 plev}
base=${BASE:+$(realpath "$BASE")}
variants=()
if [[ -n ${VARIANTS:-} ]]; then IFS=';' read -r -a variants <<<"$VARIANTS"; fi
export QWELSRC="$src/share"
for exe in hyperfine cdo ncdump python3; do
    command -v "$exe" >/dev/null || { echo "missing $exe" >&2; exit 1; }
done

work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/kry2nc_throughput.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# rounds NAME CMD...: interleaved rounds of the commands (bench/rounds.sh).
source "$src/bench/rounds.sh"

peak_mb() {  # peak_mb CMD...: peak resident size of one run in MB
    /usr/bin/time -f '%M' -o rss.out "$@" >/dev/null 2>&1
    awk '{ printf "%.1f", $1 / 1024 }' rss.out
}

# A conversion by kry2nc (and BASE) next to CDO's conversion of the same
# values (when there is a CDO command) and the I/O limit. Each build
# converts in a directory of its own, replacing the files of its own
# previous round as a user's repeated runs do: a run replacing files that
# another program had just written would wait for the write-back that the
# other program's way of writing started.
compare() {  # compare NAME KRY_OPTIONS CDO_COMMAND (without its output file)
    local name=$1 opts=$2 cdo_cmd=$3
    mkdir -p "run_$name" "base_$name"
    (cd "run_$name" && "$build/kry2nc" $opts -o out.nc "../$name.kry" >/dev/null)
    if [[ -n $base ]]; then (cd "base_$name" && "$base" $opts -o out.nc "../$name.kry" >/dev/null); fi
    local out_mb all_mb
    out_mb=$(( $(stat -c %s "run_$name/out.nc") / 1048576 ))
    all_mb=$(( $(du -sb "run_$name" | cut -f1) / 1048576 ))
    echo "$name: $(( $(stat -c %s "$name.kry") / 1000000 )) MB in, $out_mb MiB out, $all_mb MiB written in all"
    local cmds=("cd run_$name && $build/kry2nc $opts -o out.nc ../$name.kry")
    [[ -n $base ]] && cmds+=("cd base_$name && $base $opts -o out.nc ../$name.kry")
    local k
    for k in "${!variants[@]}"; do
        mkdir -p "variant${k}_$name"
        cmds+=("cd variant${k}_$name && $build/kry2nc ${variants[k]} $opts -o out.nc ../$name.kry")
        if [[ -n $base ]]; then
            mkdir -p "basevariant${k}_$name"
            cmds+=("cd basevariant${k}_$name && $base ${variants[k]} $opts -o out.nc ../$name.kry")
        fi
    done
    [[ -n $cdo_cmd ]] && cmds+=("$cdo_cmd cdo_$name.nc" "rm -f cdo_new_$name.nc && $cdo_cmd cdo_new_$name.nc")
    cmds+=("cat $name.kry" "rm -f io.out && dd if=/dev/zero of=io.out bs=1M count=$out_mb status=none"
        "rm -f io_all.out && dd if=/dev/zero of=io_all.out bs=1M count=$all_mb status=none")
    rounds "$name" "${cmds[@]}"
    echo "  peak memory: kry2nc $(cd "run_$name" && peak_mb "$build/kry2nc" $opts -o out.nc "../$name.kry") MB"
    [[ -n $base ]] && echo "  peak memory: BASE $(cd "base_$name" && peak_mb "$base" $opts -o out.nc "../$name.kry") MB"
    for k in "${!variants[@]}"; do
        echo "  peak memory: kry2nc ${variants[k]} $(cd "variant${k}_$name" && peak_mb "$build/kry2nc" ${variants[k]} $opts -o out.nc "../$name.kry") MB"
        [[ -n $base ]] && echo "  peak memory: BASE ${variants[k]} $(cd "basevariant${k}_$name" && peak_mb "$base" ${variants[k]} $opts -o out.nc "../$name.kry") MB"
    done
    rm -rf variant*_"$name" basevariant*_"$name"
}

for w in $workloads; do
    case $w in
    grid1 | grid4)
        # 4 variables x 10 levels x 6 steps on 1025 x 512 (about 960 MB at density 1).
        pack=${w#grid}
        "$build/krygen" -nlat 512 -nlev 10 -nstep 6 -nvar 4 -nospec -mlev -pack "$pack" -o "$w.kry" >/dev/null
        mkdir -p "run_$w" && (cd "run_$w" && "$build/kry2nc" -o out.nc "../$w.kry" >/dev/null)
        # CDO reads the same values from a SERVICE file (unpacked) or a 16-bit
        # GRIB file (packed); both need whole level numbers.
        vars=$(ncdump -h "run_$w/out.nc" | sed -n 's/^\tfloat \([A-Za-z0-9_]*\)(time, Z01, lat, lon) ;$/\1/p')
        printf 'zaxistype = generic\nsize = 10\nlevels = %s\n' "$(seq -s ' ' 1 10)" >zaxis
        code=0
        for v in $vars; do
            code=$((code + 1))
            printf '&parameter\n name=%s\n code=%d\n/\n' "$v" "$code"
        done >partab
        sel=$(echo $vars | tr ' ' ',')
        if [[ $w == grid1 ]]; then
            cdo -s -f srv -b F64 setzaxis,zaxis -selname,"$sel" "run_$w/out.nc" "$w.cdoin" >/dev/null 2>&1
        else
            cdo -s -f grb -b P16 setpartabn,partab -setzaxis,zaxis -selname,"$sel" "run_$w/out.nc" "$w.cdoin" \
                >/dev/null 2>&1
        fi
        compare "$w" "" "cdo -s -f nc1 -b F32 copy $w.cdoin"
        rm -rf "run_$w" "base_$w" "$w.kry" "$w.cdoin" "cdo_$w.nc" "cdo_new_$w.nc" io.out io_all.out
        ;;
    plev)
        # One variable on 31 model levels and a gridded LNSP, 120 steps on
        # 257 x 128, to the 17 default pressure levels (cdo ml2pl: see
        # plev_bench, which builds CDO's hybrid-level input).
        "$build/krygen" -nlat 128 -nlev 31 -nstep 120 -nvar 1 -nospec -mlev -gridlnsp -o plev.kry >/dev/null
        compare plev -pl ""
        rm -rf run_plev base_plev plev.kry io.out io_all.out
        ;;
    esac
done

if [[ ${BIG:-0} == 1 ]]; then
    "$build/krygen" -nlat 512 -nlev 10 -nstep 60 -nvar 4 -nospec -mlev -pack 1 -o big.kry >/dev/null
    mkdir -p run_big
    echo "10 GB input ($(( $(stat -c %s big.kry) / 1000000 )) MB): peak memory" \
        "$(cd run_big && peak_mb "$build/kry2nc" -o out.nc ../big.kry) MB"
    rm -rf run_big
    for k in "${!variants[@]}"; do
        mkdir -p run_big
        echo "  ${variants[k]}: $(cd run_big && peak_mb "$build/kry2nc" ${variants[k]} -o out.nc ../big.kry) MB"
        rm -rf run_big
    done
    rm -f big.kry
fi
