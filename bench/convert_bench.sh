#!/usr/bin/env bash
# Conversion benchmark: kry2nc against CDO and against plain file copies.
#
# Writes a large gridded Krynd file with krygen (193 x 96 Gaussian grid,
# 16 variables, 20 model levels, NSTEP saved steps, density 2: about 1.1 GB
# for 200 steps), converts it with kry2nc, and converts the same fields with
# CDO from a GRIB file with 16-bit packing that CDO makes from the kry2nc
# output. Prints wall times (best of REPEAT runs), peak resident memory and
# throughput, and the time plain copies need to read the input and to write
# the output bytes (the I/O limit). A second input of NSTEP_SMALL steps
# shows whether kry2nc's peak memory grows with the input.
#
# usage: bench/convert_bench.sh [work-directory]
#   environment: BUILD_DIR (default build), NSTEP (200), NSTEP_SMALL (50), REPEAT (3)
# needs GNU time and cdo (scripts/install-deps.sh --bench); without cdo the
# CDO part is skipped. Everything is written to a fresh directory under the
# work directory (default: the system temporary directory) and removed at
# the end. Files stay in the page cache (the machine needs RAM for about
# three times the input), so the figures compare processing, not disks.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$src/${BUILD_DIR:-build}" && pwd)
nstep=${NSTEP:-200}
nstep_small=${NSTEP_SMALL:-50}
repeat=${REPEAT:-3}
gnutime=/usr/bin/time

for exe in "$build/kry2nc" "$build/krygen"; do
    [[ -x $exe ]] || { echo "missing $exe: build first (scripts/build.sh)" >&2; exit 1; }
done
[[ -x $gnutime ]] || { echo "missing GNU time: scripts/install-deps.sh --bench" >&2; exit 1; }
have_cdo=true
command -v cdo >/dev/null 2>&1 || { have_cdo=false; echo "cdo not found: the CDO comparison is skipped"; }

work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/kry2nc_convert_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export QWELSRC="$src/share"

# best_of LABEL COMMAND...: runs the command REPEAT times (in the current
# directory, output discarded) and sets $wall (best seconds) and $rss_mb
# (largest peak resident size).
best_of() {
    local label=$1
    shift
    wall=
    local rss=0 i w m
    for ((i = 0; i < repeat; i++)); do
        "$gnutime" -f '%e %M' -o time.out "$@" >/dev/null 2>&1 || { echo "$label failed: $*" >&2; exit 1; }
        read -r w m <time.out
        if [[ -z $wall ]] || awk -v a="$w" -v b="$wall" 'BEGIN { exit !(a < b) }'; then wall=$w; fi
        ((m > rss)) && rss=$m
    done
    rss_mb=$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')
}

mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
rate() { awk -v m="$1" -v s="$2" 'BEGIN { printf "%.0f", m / s }'; }

gen() {  # gen STEPS FILE
    "$build/krygen" -nlat 96 -nlev 20 -nvar 16 -nospec -nstep "$1" -o "$2" >/dev/null
}

# kry2nc on one input, in a directory of its own (scratch files).
convert() {  # convert INPUT OUTPUT
    rm -rf run && mkdir run && cd run
    best_of kry2nc "$build/kry2nc" "../$1" -o "../$2"
    cd .. && rm -rf run
}

echo "kry2nc conversion benchmark: 193 x 96 grid, 16 variables, 20 levels, density 2, best of $repeat"

gen "$nstep_small" small.kry
convert small.kry small.nc
small_mb=$(mb small.kry) small_wall=$wall small_rss=$rss_mb
rm -f small.kry small.nc small.txt

gen "$nstep" big.kry
in_mb=$(mb big.kry)
convert big.kry out.nc
k_wall=$wall k_rss=$rss_mb
out_mb=$(mb out.nc)

# The I/O limit: read the input once, write the output bytes once.
best_of read cat big.kry
read_wall=$wall
best_of write sh -c 'cat out.nc > copy.nc'
write_wall=$wall
rm -f copy.nc
io_wall=$(awk -v a="$read_wall" -v b="$write_wall" 'BEGIN { printf "%.2f", a + b }')

printf '\n%-34s %10s %9s %10s %12s\n' "" "input MB" "wall s" "peak MB" "input MB/s"
printf '%-34s %10s %9s %10s %12s\n' "kry2nc, $nstep_small steps" "$small_mb" "$small_wall" "$small_rss" \
    "$(rate "$small_mb" "$small_wall")"
printf '%-34s %10s %9s %10s %12s\n' "kry2nc, $nstep steps" "$in_mb" "$k_wall" "$k_rss" "$(rate "$in_mb" "$k_wall")"
printf '%-34s %10s %9s %10s\n' "cat input (read)" "$in_mb" "$read_wall" "-"
printf '%-34s %10s %9s %10s\n' "cat output (write $out_mb MB)" "-" "$write_wall" "-"

if $have_cdo; then
    # CDO's own GRIB file of the gridded fields: 16-bit packing, one code per
    # name, model levels as a height axis (GRIB 1 needs whole level values).
    vars=$(ncdump -h out.nc | sed -n 's/^\tfloat \([A-Za-z0-9_]*\)(.*, lon) ;$/\1/p')
    code=0
    for v in $vars; do
        code=$((code + 1))
        printf '&parameter\n name=%s\n code=%d\n/\n' "$v" "$code"
    done >partab
    printf 'zaxistype = height\nsize = 20\nlevels = %s\n' "$(seq -s ' ' 1 20)" >zaxis
    cdo -s -f grb -b P16 setpartabn,partab -setzaxis,zaxis -selname,"$(echo $vars | tr ' ' ',')" out.nc in.grb \
        >/dev/null 2>&1
    grb_mb=$(mb in.grb)
    rm -f out.nc
    best_of cdo cdo -s -b F32 -f nc copy in.grb out_cdo.nc
    c_wall=$wall c_rss=$rss_mb
    printf '%-34s %10s %9s %10s %12s\n' "cdo -f nc copy (GRIB, 16 bits)" "$grb_mb" "$c_wall" "$c_rss" \
        "$(rate "$in_mb" "$c_wall")"
    printf '\n(CDO throughput counted on the Krynd input size, for comparison)\n'
    printf 'kry2nc / cdo: %s\n' "$(ratio "$k_wall" "$c_wall")"
fi
printf 'kry2nc / I/O limit (%s s): %s\n' "$io_wall" "$(ratio "$k_wall" "$io_wall")"
printf 'kry2nc peak memory, %s / %s steps: %s / %s MB\n' "$nstep_small" "$nstep" "$small_rss" "$k_rss"
