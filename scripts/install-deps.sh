#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Runs apt-get as root directly, or through sudo for other users.
set -euo pipefail
packages=(build-essential cmake pkg-config libnetcdf-dev libhdf5-dev libdeflate-dev zlib1g-dev libudunits2-dev udunits-bin
          libfmt-dev libgtest-dev netcdf-bin hdf5-tools python3 python3-netcdf4 python3-numpy)
# The "-CF" tests read the output with the tools it is made for.
packages+=(cdo python3-xarray python3-cftime python3-matplotlib)
# The spectral grid tests check kry2nc against a synthesis of their own.
packages+=(python3-scipy)
# Recommended by python3-xarray, so a machine set up with the README's
# apt-get line has it; it warns when xarray imports it, and the tests must
# pass with it as they do without.
packages+=(python3-sparse)
# The kry2nc-batch tests run a one-node Slurm cluster.
packages+=(slurm-wlm munge)
if [[ "${1:-}" == "--bench" ]]; then
    packages+=(nco hyperfine time)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    SUDO=""
    if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
