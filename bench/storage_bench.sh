#!/usr/bin/env bash
# NetCDF-4 storage benchmark: size and speed of "-zip=1" and "-keepbits=10"
# against kry2nc's classic output and against CDO's compressed NetCDF-4
# copy of the same values.
#
# Writes a smooth, model-like gridded Krynd file with krygen -smooth (large
# waves plus a little noise; 129 x 64 Gaussian grid, NVAR variables, 20
# model levels, NSTEP saved steps), converts it with kry2nc (classic,
# -zip=1, -keepbits=10), makes a SERVICE copy of the classic file's values
# with CDO and times `cdo -f nc4 -z zip_1 copy` of that copy. All of them
# convert the same maps (the gridded variables; kry2nc with -v and -nocd,
# as the SERVICE format holds no text, DATA or zonal records). The commands
# run in ROUNDS interleaved rounds (each round runs every command once), so
# that load from other users of the machine falls on all of them alike;
# the table gives the median wall, user+sys CPU time and the largest peak
# resident size of each, and the median CPU time that other processes used
# meanwhile ("others s", from /proc/stat: on a machine of two cores, up to
# twice the wall time), which tells how far the second core was free. A second, smaller input (NSTEP_SMALL steps) shows
# whether peak memory grows with the input.
#
# With BASE set to an older kry2nc, its -zip=1 and -keepbits=10 runs join
# the rounds (base_zip1, base_keepbits10), for a comparison side by side.
#
# usage: bench/storage_bench.sh [work-directory]
#   environment: BUILD_DIR (default build), BASE (none), NSTEP (100),
#   NSTEP_SMALL (20), NVAR (8), ROUNDS (5)
# needs GNU time and cdo (scripts/install-deps.sh --bench). Everything is
# written to a fresh directory under the work directory (default: the system
# temporary directory) and removed at the end.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$src/${BUILD_DIR:-build}" && pwd)
base=${BASE:+$(realpath "$BASE")}
nstep=${NSTEP:-100}
nstep_small=${NSTEP_SMALL:-20}
nvar=${NVAR:-8}
rounds=${ROUNDS:-5}
gnutime=/usr/bin/time

for exe in "$build/kry2nc" "$build/krygen" ${base:+"$base"}; do
    [[ -x $exe ]] || { echo "missing $exe: build first (scripts/build.sh)" >&2; exit 1; }
done
for tool in "$gnutime" cdo ncdump; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing $tool: scripts/install-deps.sh --bench" >&2; exit 1; }
done

work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/kry2nc_storage_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export QWELSRC="$src/share"

mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1e6 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The commands, by name, each run in its own directory.
names=(classic zip1 keepbits10 cdo_zip1)
[[ -n $base ]] && names+=(base_zip1 base_keepbits10)
declare -A cmds
set_commands() {
    local select="-nocd -v '$1'"
    cmds=(
        [classic]="$build/kry2nc $select -o out in.kry"
        [zip1]="$build/kry2nc -zip=1 $select -o out in.kry"
        [keepbits10]="$build/kry2nc -keepbits=10 $select -o out in.kry"
        [cdo_zip1]="cdo -s -f nc4 -z zip_1 copy ../in.srv out.nc"
    )
    if [[ -n $base ]]; then
        cmds[base_zip1]="$base -zip=1 $select -o out in.kry"
        cmds[base_keepbits10]="$base -keepbits=10 $select -o out in.kry"
    fi
}

# service_copy INPUT: in.srv with the values of INPUT's maps, as kry2nc
# converts them. SERVICE tells variables apart by code and levels by whole
# numbers: each variable gets a code and its levels are numbered. Sets
# $vars to the variable names, blank-separated.
service_copy() {
    rm -rf prep && mkdir prep
    (cd prep && "$build/kry2nc" -o c "../$1" >/dev/null)
    vars=$(ncdump -h prep/c.nc | sed -n 's/^\tfloat \([A-Za-z0-9_]*\)(time, [A-Za-z0-9_]*, lat, lon) ;/\1/p' | tr '\n' ' ')
    local v code=0 n
    for v in $vars; do
        code=$((code + 1))
        n=$(cdo -s nlevel -selname,"$v" prep/c.nc 2>/dev/null | head -1)
        printf 'zaxistype = generic\nsize = %s\nlevels = %s\n' "$n" "$(seq -s ' ' 1 "$n")" >prep/z.txt
        cdo -s -f srv -b F32 setcode,$code -setzaxis,prep/z.txt -selname,"$v" prep/c.nc "prep/v$(printf %03d $code).srv" 2>/dev/null
    done
    rm -f in.srv
    cdo -s merge prep/v*.srv in.srv
    set_commands "$vars"
}

# CPU seconds all processes have used so far (user, nice, system, irq,
# softirq), from /proc/stat.
busy_s() { awk '$1 == "cpu" { printf "%.2f", ($2 + $3 + $4 + $7 + $8) / 100; exit }' /proc/stat; }

# run_rounds INPUT: every command ROUNDS times, interleaved; appends
# "name wall cpu rss_kb others" lines to times.txt.
run_rounds() {
    : >times.txt
    for name in "${names[@]}"; do
        mkdir -p "$name"
        ln -sf "../$1" "$name/in.kry"
    done
    local r name w u s m b0 b1
    for ((r = 0; r < rounds; r++)); do
        for name in "${names[@]}"; do
            b0=$(busy_s)
            (cd "$name" && rm -f out.nc && eval "$gnutime -f '%e %U %S %M' -o ../time.out ${cmds[$name]}" >/dev/null 2>&1) ||
                { echo "$name failed" >&2; exit 1; }
            b1=$(busy_s)
            read -r w u s m <time.out
            echo "$name $w $(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }') $m" \
                "$(awk -v a="$b0" -v b="$b1" -v u="$u" -v s="$s" 'BEGIN { o = b - a - u - s; printf "%.2f", o < 0 ? 0 : o }')" >>times.txt
        done
    done
}

report() {
    printf '%-12s %9s %9s %8s %9s %9s %9s\n' command "size MB" "wall s" "CPU s" "peak MB" "vs classic" "others s"
    local name size wall cpu rss others
    local classic_size
    classic_size=$(stat -c %s classic/out.nc)
    for name in "${names[@]}"; do
        size=$(mb "$name/out.nc")
        wall=$(awk -v n="$name" '$1 == n { print $2 }' times.txt | median)
        cpu=$(awk -v n="$name" '$1 == n { print $3 }' times.txt | median)
        rss=$(awk -v n="$name" '$1 == n && $4 > m { m = $4 } END { printf "%.1f", m / 1024 }' times.txt)
        others=$(awk -v n="$name" '$1 == n { print $5 }' times.txt | median)
        printf '%-12s %9s %9s %8s %9s %9s %9s\n' "$name" "$size" "$wall" "$cpu" "$rss" \
            "$(awk -v a="$classic_size" -v b="$(stat -c %s "$name/out.nc")" 'BEGIN { printf "%.2fx", a / b }')" "$others"
    done
}

echo "== input: krygen -smooth -nospec -nlat 64 -nlev 20 -nstep $nstep -nvar $nvar"
"$build/krygen" -smooth -nospec -nlat 64 -nlev 20 -nstep "$nstep" -nvar "$nvar" -o in.kry >/dev/null
echo "input $(mb in.kry) MB"
service_copy in.kry
echo "SERVICE copy for CDO $(mb in.srv) MB; variables: $vars"
run_rounds in.kry
report
echo
echo "deflate and shuffle of the -zip=1 output (first data variable):"
ncdump -hs zip1/out.nc >zip1/hs.txt
grep -E "^\s+${vars%% *}:_(DeflateLevel|Shuffle|ChunkSizes) " zip1/hs.txt | sed 's/^\t*/  /'

echo
echo "== smaller input: -nstep $nstep_small (peak memory against input size)"
"$build/krygen" -smooth -nospec -nlat 64 -nlev 20 -nstep "$nstep_small" -nvar "$nvar" -o small.kry >/dev/null
service_copy small.kry
run_rounds small.kry
report
