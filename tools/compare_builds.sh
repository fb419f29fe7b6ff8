#!/usr/bin/env bash
# Converts a set of inputs with two builds of kry2nc and compares what each
# run prints (standard output and standard error apart), its exit status, its
# scratch files, its information text file and its netCDF file. A classic
# file must be the same byte for byte but for the time stamps of "history";
# a NetCDF-4 file, whose HDF5 layout may differ with the order of the
# library's calls, must hold the same contents: `ncdump -s` (dimensions,
# variables, attributes, storage settings, values) with "history" and the
# HDF5 file's own attributes (library versions, superblock) left out.
# For changes that must keep every output byte and message:
#
#   tools/compare_builds.sh OLD_KRY2NC NEW_KRY2NC [INPUT.kry ...]
#   environment: OLD_OPTS, NEW_OPTS (options added to every run of one side,
#   e.g. NEW_OPTS=-threads=8 to compare thread counts of one build)
#
# OUTPUTS_ONLY=1 compares what the runs leave for the user, for options that
# change how a run works but not what it writes (NEW_OPTS=-noscratch): the
# exit status, the information text file byte for byte, and the netCDF file
# as `ncdump -s` of its contents with "history" (which names the command
# line) left out; the messages and scratch files are not compared, and a
# NEW run that leaves any other file in its working directory differs.
#
# Without inputs it makes its own with krygen (from NEW's build directory):
# the sample, a packed and an unpacked file, spectral and pressure-level
# cases, each converted with several option sets (NetCDF-4 storage, CF and
# spectral-grid options among them), files with dated labels for the CF time
# axis and for every forecast preset. Given inputs are converted with the
# general option sets. Prints one line per difference and exits 1 if there
# was any.
set -uo pipefail
old=$(realpath "$1") new=$(realpath "$2")
shift 2
top=$(cd "$(dirname "$0")/.." && pwd)
export QWELSRC=${QWELSRC:-$top/share}
krygen=$(dirname "$new")/krygen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

option_sets=("" "-d -d -d" "-d -d -d -d -d -d -d -d -d -d -d" "-pl" "-pl -d -d" "-reverse_lat -nocd"
             "-all_time -nounlimdim" "-gx -lfs" "-nouv" "-notxt -no_data_licence"
             "-nc4" "-zip=1" "-keepbits=10" "-zip=1 -d -d" "-CF" "-CF -pl -d" "-CF -nc4"
             "-spec_grid=quadratic" "-spec_grid=quadratic -CF")
forecast_presets=(-chfp2a -chfp2b -chfp2c -chfp2d -IceHFP -SHFPhi -SHFPlo -nmme2c -nmme2d)

# Each run: an input and the options of one conversion, "input|options".
runs=()
if (($# > 0)); then
    for in in "$@"; do
        for opts in "${option_sets[@]}"; do runs+=("$(realpath "$in")|$opts"); done
    done
else
    "$krygen" -o "$work/sample.kry" >/dev/null
    "$krygen" -o "$work/unpacked.kry" -pack 1 -nlat 32 -nlev 8 -nstep 4 >/dev/null
    "$krygen" -o "$work/dense.kry" -pack 4 -nlat 24 -trunc 21 -nlev 6 -nstep 5 -nvar 6 >/dev/null
    "$krygen" -o "$work/gridonly.kry" -nospec -nlat 8 -nlev 3 -nstep 2 -nvar 2 >/dev/null
    for in in sample unpacked dense gridonly; do
        for opts in "${option_sets[@]}"; do runs+=("$work/$in.kry|$opts"); done
    done
    # Dated labels: the CF time axis and its bounds, with and without -CF.
    "$krygen" -o "$work/monthly.kry" -labels YYYYMM -nlat 8 -nlev 3 -nstep 4 -ps >/dev/null
    for opts in "-time_labels=YYYYMM" "-CF -time_labels=YYYYMM" "-CF -time_labels=YYYYMM -nc4 -d -d" \
                "-CF -time_labels=YYYYMM -nounlimdim"; do
        runs+=("$work/monthly.kry|$opts")
    done
    # Forecast presets: daily labels on pressure levels (one vertical axis),
    # and monthly ones on several axes, which forecast mode refuses.
    "$krygen" -o "$work/daily_plev.kry" -plev -labels YYYYMMDD -nlat 8 -nstep 3 -nodiag >/dev/null
    "$krygen" -o "$work/monthly_plev.kry" -plev -labels YYYYMM -nlat 8 -nstep 3 -nodiag >/dev/null
    for preset in "${forecast_presets[@]}"; do runs+=("$work/daily_plev.kry|$preset"); done
    for opts in "-chfp2b -d -d -d" "-chfp2b -CF" "-nmme2c -CF -nc4" "-IceHFP -zip=1" "-SHFPlo ensemble=3"; do
        runs+=("$work/daily_plev.kry|$opts")
    done
    for opts in "-chfp2b" "-chfp2b -CF -d -d -d"; do runs+=("$work/monthly_plev.kry|$opts"); done
    runs+=("$work/monthly.kry|-chfp2a")
    # User metadata: global attributes, renames of variables and axes,
    # attributes of every type, an entry of name and super label.
    cat >"$work/meta.txt" <<'META'
char comment: global comment &
 continued on a second line
float version: 1.5, 2.5
int revision: 7
variable: ST
  char long_name : Screen Temperature
  float _FillValue : 1e38
variable: T = temp
  char units: kelvin
  double scale: 9.81, 0.5
  int flags: 1, 2, 3
variable: lat = latitude
  char comment: renamed axis
variable: ZTEM : ZONAL MEAN TEMPERATURE
  char standard_name: air_temperature
  float missing_value: 1e38
META
    for opts in "" "-CF" "-nc4 -keepbits=10" "-d -d -d -d -d -d -d -d -d -d -d" "-CF -pl -zip=2"; do
        runs+=("$work/sample.kry|-m $work/meta.txt $opts")
    done
    runs+=("$work/daily_plev.kry|-m $work/meta.txt -chfp2d")
    runs+=("$work/daily_plev.kry|-m $work/meta.txt -chfp2d -CF")
    # Endings once the file exists: a time unit without origin, a time
    # conversion without a time step.
    runs+=("$work/monthly.kry|-CF -time_labels=YYYYMM -tunits=days")
    runs+=("$work/sample.kry|delt=0 -d")
    runs+=("$work/sample.kry|-CF -time_labels=YYYYMM")
fi

# A netCDF file in a form in which the two builds' files compare: a classic
# file as its bytes with the time stamps of "history" blanked, a NetCDF-4 file
# as `ncdump -s` without "history" and the HDF5 file's own attributes.
comparable() {
    local nc=$1
    if [[ ${OUTPUTS_ONLY:-0} == 1 ]]; then
        # The format, then the contents; "history" may run over several lines.
        { ncdump -k "$nc"; ncdump -s "$nc"; } |
            awk '/^\t\t:history = / { skip = 1 } skip { if (/ ;$/) skip = 0; next } { print }' |
            grep -v -E ':(_NCProperties|_SuperblockVersion|_IsNetcdf4) = ' >"$nc.cdl"
    elif [[ $(head -c 3 "$nc") == CDF ]]; then
        /usr/bin/python3 - "$nc" <<'EOF'
import re, sys
path = sys.argv[1]
data = open(path, 'rb').read()
stamp = rb'\d{4}-\d\d-\d\d[ T]\d\d:\d\d:\d\d'
open(path + '.masked', 'wb').write(re.sub(stamp, lambda m: b'0' * len(m.group(0)), data))
EOF
        mv "$nc.masked" "$nc.bytes"
    else
        ncdump -s "$nc" | grep -v -E ':(history|_NCProperties|_SuperblockVersion|_IsNetcdf4) = ' >"$nc.cdl"
    fi
    rm "$nc"
}

status=0
n=0
for run in "${runs[@]}"; do
    in=${run%%|*} opts=${run#*|}
    for side in old new; do
        d=$work/$side
        rm -rf "$d" && mkdir -p "$d"
        exe=${!side}
        if [[ $side == old ]]; then extra=${OLD_OPTS:-}; else extra=${NEW_OPTS:-}; fi
        # shellcheck disable=SC2086
        (cd "$d" && "$exe" $extra $opts -o out.nc "$in" >stdout.txt 2>stderr.txt; echo "exit $?" >>stdout.txt)
        for nc in "$d/out.nc" "$d/out.nc.incomplete"; do [[ -f $nc ]] && comparable "$nc"; done
        if [[ ${OUTPUTS_ONLY:-0} == 1 ]]; then
            tail -n 1 "$d/stdout.txt" >"$d/status.txt"
            rm "$d/stdout.txt" "$d/stderr.txt"
            # What a run may leave: the output (or its unfinished form) and
            # the information text file under any of its names.
            left=$(cd "$d" && find . -mindepth 1 -maxdepth 1 ! -name status.txt ! -name 'out.nc*' \
                ! -name out.txt ! -name DO_NOT_COPY.txt ! -name kry2nc_variable_info.txt -printf '%f ')
            if [[ $side == new && -n $left ]]; then
                echo "LEAVES FILES: $(basename "$in") $opts: $left"
                status=1
            fi
            (cd "$d" && rm -rf $left)
        fi
    done
    n=$((n + 1))
    if ! diff -r -q "$work/old" "$work/new" >/dev/null; then
        echo "DIFFERS: $(basename "$in") $opts"
        diff -r "$work/old" "$work/new" | head -20
        status=1
    fi
done
echo "compared $n runs"
exit $status
