#!/usr/bin/env bash
# Makes the picture the README shows: converts the bundled sample with "-CF"
# into out/sample-cf.nc and plots its screen temperature at the first time
# with xarray, the two lines the README gives, into docs/cf-sample-st.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD_TARGETS=kry2nc scripts/build.sh
mkdir -p out
export QWELSRC=${QWELSRC:-$(pwd)/share}
(cd out && ../build/kry2nc -CF -o sample-cf ../data/sample.kry >/dev/null)
# Debian's interpreter, which has the packages install-deps.sh brings.
/usr/bin/python3 - <<'PY'
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import xarray as xr

ds = xr.open_dataset("out/sample-cf.nc", use_cftime=True)
ds["ST"].isel(time=0).plot()
plt.title(f"ST, {ds['time'].values[0].strftime('%Y-%m-%d')} ({ds['time'].dt.calendar})")
plt.savefig("docs/cf-sample-st.png", dpi=80, bbox_inches="tight")
PY
echo "wrote docs/cf-sample-st.png"
