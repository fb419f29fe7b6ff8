#pragma once
// Vertical interpolation from model levels to pressure levels, linear in
// the logarithm of pressure.
#include <span>

#include "transforms/side_thread.hpp"

namespace kry {

// sj[i*nk + k] = a[k] / psj[i] + b[k]: sigma of level k at point i (surface
// pressure in Pa), for k < nk and i < ilg.
// Classic name: nivcal.
void sigma_of_levels(std::span<double> sj, std::span<const double> a, std::span<const double> b,
            std::span<const double> psj, int nk, int ilg);

// Interpolates the `la` columns of one time step in place. f holds level k
// of point i at f[k*la + i]: nsl model levels on input, npl target levels on
// output (f needs la*max(nsl, npl) entries). prlog: ln of the target
// pressures (hPa), increasing; pslog: ln of the surface pressure (hPa) per
// point; a (Pa), b: hybrid coefficients of the model levels. Above the top
// and below the bottom model level the values continue with slopes rlup and
// rldn (in ln sigma). Large fields are shared with `side`, when given.
// Classic name: eapl.
void interpolate_columns(std::span<double> f, int la, std::span<const double> prlog, int npl, int nsl,
          std::span<const double> pslog, double rlup, double rldn, std::span<const double> a,
          std::span<const double> b, SideThread* side = nullptr);

}  // namespace kry
