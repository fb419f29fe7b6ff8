#pragma once
// Vertical interpolation from model levels to pressure levels, linear in
// the logarithm of pressure.
#include <span>
#include <vector>

#include "core/work_pool.hpp"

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
// rldn (in ln sigma). Large fields are shared out over `pool`, when given;
// every value has the same bits however the points are shared.
// `work`, when given, keeps the work space from call to call.
// Classic name: eapl.
struct ColumnWork {
    std::vector<std::vector<double>> ranges;  // one area for each range of points worked on at once
};
void interpolate_columns(std::span<double> f, int la, std::span<const double> prlog, int npl, int nsl,
          std::span<const double> pslog, double rlup, double rldn, std::span<const double> a,
          std::span<const double> b, WorkPool* pool = nullptr, ColumnWork* work = nullptr);

}  // namespace kry
