#!/usr/bin/env bash
# Converts a set of inputs with two builds of kry2nc and compares what each
# run prints (standard output and standard error apart), its exit status, its scratch files, its information text file
# and its netCDF file (ncdump, with the run's date in "history" left out).
# For changes that must keep every output byte and message:
#
#   tools/compare_builds.sh OLD_KRY2NC NEW_KRY2NC [INPUT.kry ...]
#   environment: OLD_OPTS, NEW_OPTS (options added to every run of one side,
#   e.g. NEW_OPTS=-threads=8 to compare thread counts of one build)
#
# Without inputs it makes its own with krygen (from NEW's build directory):
# the sample, a packed and an unpacked file, spectral and pressure-level
# cases, each converted with several option sets. Prints one line per
# difference and exits 1 if there was any.
set -uo pipefail
old=$(realpath "$1") new=$(realpath "$2")
shift 2
top=$(cd "$(dirname "$0")/.." && pwd)
export QWELSRC=${QWELSRC:-$top/share}
krygen=$(dirname "$new")/krygen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

inputs=("$@")
if ((${#inputs[@]} == 0)); then
    "$krygen" -o "$work/sample.kry" >/dev/null
    "$krygen" -o "$work/unpacked.kry" -pack 1 -nlat 32 -nlev 8 -nstep 4 >/dev/null
    "$krygen" -o "$work/dense.kry" -pack 4 -nlat 24 -trunc 21 -nlev 6 -nstep 5 -nvar 6 >/dev/null
    "$krygen" -o "$work/gridonly.kry" -nospec -nlat 8 -nlev 3 -nstep 2 -nvar 2 >/dev/null
    inputs=("$work/sample.kry" "$work/unpacked.kry" "$work/dense.kry" "$work/gridonly.kry")
fi
option_sets=("" "-d -d -d" "-d -d -d -d -d -d -d -d -d -d -d" "-pl" "-pl -d -d" "-reverse_lat -nocd"
             "-all_time -nounlimdim" "-gx -lfs" "-nouv" "-notxt -no_data_licence")

status=0
n=0
for in in "${inputs[@]}"; do
    for opts in "${option_sets[@]}"; do
        for side in old new; do
            d=$work/$side
            rm -rf "$d" && mkdir -p "$d"
            exe=${!side}
            if [[ $side == old ]]; then extra=${OLD_OPTS:-}; else extra=${NEW_OPTS:-}; fi
            # shellcheck disable=SC2086
            (cd "$d" && "$exe" $extra $opts -o out.nc "$(realpath "$in")" >stdout.txt 2>stderr.txt; echo "exit $?" >>stdout.txt)
            [[ -f $d/out.nc ]] && ncdump "$d/out.nc" | grep -v ':history = ' >"$d/out.cdl" && rm "$d/out.nc"
        done
        n=$((n + 1))
        if ! diff -r -q "$work/old" "$work/new" >/dev/null; then
            echo "DIFFERS: $(basename "$in") $opts"
            diff -r "$work/old" "$work/new" | head -20
            status=1
        fi
    done
done
echo "compared $n runs"
exit $status
