#include "scan/horizontal_coords.hpp"
#include "scan/listings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "core/run_end.hpp"
#include "model/verbosity.hpp"
#include "recio/record_label.hpp"
#include "transforms/gaussian.hpp"

namespace kry {


namespace {

// Copies a grid's values into an axis of n points. Points the grid does not
// cover continue its last spacing; nothing is written beyond n.
std::vector<double> from_grid(int n, const std::vector<double>& grid) {
    std::vector<double> v(static_cast<std::size_t>(n));
    std::size_t m = std::min(v.size(), grid.size());
    std::copy_n(grid.begin(), m, v.begin());
    for (std::size_t i = m; i < v.size(); ++i) {
        if (m >= 2)
            v[i] = v[i - 1] + (grid[m - 1] - grid[m - 2]);
        else if (m == 1)
            v[i] = v[i - 1] + 1.0;
        else
            v[i] = static_cast<double>(i + 1);
    }
    return v;
}

std::vector<double> index_values(int n) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i + 1;
    return v;
}

std::vector<double> uniform_latitudes(int n, bool offset_lat) {
    std::vector<double> v(static_cast<std::size_t>(n));
    if (offset_lat) {
        double dy = 180.0 / n;
        for (int j = 0; j < n; ++j) v[static_cast<std::size_t>(j)] = j * dy + dy / 2 - 90.0;
    } else if (n == 1) {
        v[0] = 0.0;  // a single row cannot span pole to pole: put it on the equator
    } else {
        double dy = 180.0 / (n - 1);
        for (int j = 0; j < n; ++j) v[static_cast<std::size_t>(j)] = -90.0 + j * dy;
    }
    return v;
}

void add_size(std::vector<int>& sizes, int n) {
    if (std::find(sizes.begin(), sizes.end(), n) == sizes.end()) sizes.push_back(n);
}

Coord numbered(char axis, int k, int n) {
    Coord c;
    c.id = k;
    c.nval = n;
    c.name = fmt::format("{}{:02d}", axis, k);
    c.long_name = c.name;
    return c;
}

// Words of one horizontal axis: short and spelled-out names, units.
struct AxisWords {
    const char* short_name;  // "lon"
    const char* long_word;   // "longitude"
    const char* units;       // "degrees_east"
};

// Names axis k of n points: ocean grids are recognised by their sizes,
// atmospheric grids are named when they are the only axis of their kind.
void name_axis(Coord& c, const AxisWords& w, bool ocean_size, int naxes, const RunOptions& opt) {
    const ForecastPresets& fc = opt.meta.forecast;
    std::string cap = w.long_word;
    cap[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cap[0])));
    if (opt.grid.assume_ocn_hgrid) {
        if (ocean_size) {
            c.name = fc.any() ? w.long_word : w.short_name;
            c.long_name = cap;
            c.units = w.units;
        } else if (fc.multi_model()) {
            c.name = w.long_word;
            c.long_name = cap;
            c.units = w.units;
        }
    } else if (naxes == 1) {
        c.name = fc.any() ? w.long_word : w.short_name;
        c.long_name = w.long_word;
        c.units = w.units;
    }
}

// An axis without known positions: its point numbers, under its number.
void index_axis(Coord& c, char axis, int k, int n) {
    Coord idx = numbered(axis, k, n);
    c.name = idx.name;
    c.long_name = idx.long_name;
    c.units.clear();
    c.val = index_values(n);
}

// Stops the run for an axis that no real field can have. A size above the
// largest field comes only from a field without values (ILG or ILAT 0) whose
// other size is garbage, and would take gigabytes; Gaussian latitudes are
// limited to their working capacity.
void check_axis_size(Out& out, int n, bool gaussian) {
    if (n > max_field_size) {
        out.say("get_vinfo: Horizontal coordinate size ", n, " exceeds the largest field size ",
                max_field_size);
        stop_run();
    }
    if (gaussian && n > nlat_max) {
        out.say("get_vinfo: Too many Gaussian latitudes. nlat = ", n);
        out.say("   At most ", nlat_max, " are supported; -gu gives equally spaced latitudes");
        stop_run();
    }
}

}  // namespace

void build_horizontal_coords(RunContext& ctx, std::vector<Variable>& vars) {
    Out& out = ctx.out;
    const RunOptions& opt = ctx.opt;
    const OceanGrid& ocn = ctx.ocean;

    if (at_least(opt.run.verbose, Verbosity::files)) {
        out.line("       KIND NAME     ILG    ILAT    KHEM    PACK");
        for (std::size_t i = 0; i < vars.size(); ++i) {
            const Variable& v = vars[i];
            out.line(fmt::format("{:>6} {} {}{:>8}{:>8}{:>8}{:>8}", i + 1, kind_name(v.kind), v.name, v.nxdim,
                                 v.nydim, v.khem, v.pack));
        }
    }

    std::vector<int> xsizes, ysizes;
    for (const Variable& v : vars) {
        if (v.kind == RecordKind::grid) {
            add_size(xsizes, v.nxdim);
            add_size(ysizes, v.nydim);
        } else if (v.kind == RecordKind::zonal) {
            add_size(ysizes, v.nydim);
        }
    }
    const int nx = static_cast<int>(xsizes.size());
    const int ny = static_cast<int>(ysizes.size());
    for (int n : xsizes) check_axis_size(out, n, false);
    for (int n : ysizes) check_axis_size(out, n, opt.grid.assume_atm_hgrid && !opt.grid.uniform_lat);

    auto& xt = ctx.coords.x;
    xt.clear();
    for (int k = 1; k <= nx; ++k) {
        int n = std::max(xsizes[static_cast<std::size_t>(k - 1)], 0);
        Coord c = numbered('X', k, n);
        name_axis(c, {"lon", "longitude", "degrees_east"}, n == 193 || n == 257, nx, opt);
        if (opt.grid.assume_atm_hgrid) {
            c.val = longitude_values(n, opt.grid.offset_lon, opt.grid.overlap_lon);
        } else if (opt.grid.assume_ocn_hgrid && n > 95) {
            std::vector<double> v = from_grid(n, ocn.lon_o);
            // A grid closed by one extra column repeats its first longitude.
            if (n == ocn.nlon_o + 1 && ocn.nlon_o > 0) v.back() = ocn.lon_o.front();
            c.val = std::move(v);
        } else if (n == 193 || n == 257) {
            std::vector<double> v = from_grid(n, ocn.lon_o);
            if (n == 193) v[192] = lon_o_t47_first;
            else if (n == ocn.nlon_o + 1 && ocn.nlon_o > 0) v.back() = ocn.lon_o.front();
            c.val = std::move(v);
        } else {
            index_axis(c, 'X', k, n);
        }
        c.nc_name = c.name;
        xt.push_back(std::move(c));
    }

    auto& yt = ctx.coords.y;
    yt.clear();
    for (int k = 1; k <= ny; ++k) {
        int n = std::max(ysizes[static_cast<std::size_t>(k - 1)], 0);
        Coord c = numbered('Y', k, n);
        name_axis(c, {"lat", "latitude", "degrees_north"}, n == 96 || n == 192, ny, opt);
        if (opt.grid.assume_atm_hgrid) {
            c.val = opt.grid.uniform_lat ? uniform_latitudes(n, opt.grid.offset_lat) : gaussian_lat_axis(n);
        } else if ((opt.grid.assume_ocn_hgrid && n > 95) || n == 96 || n == 192) {
            c.val = from_grid(n, ocn.lat_o);
        } else {
            index_axis(c, 'Y', k, n);
        }
        c.nc_name = c.name;
        yt.push_back(std::move(c));
    }

    if (at_least(opt.run.verbose, Verbosity::records)) {
        auto list = [&](const std::vector<Coord>& table, const char* heading) {
            for (const Coord& c : table) {
                out.line("");
                out.say(std::string(35, '='));
                out.say(heading, c.id);
                out.say(std::string(35, '='));
                list_coord(out, c);
            }
        };
        list(xt, "X Coordinate: ");
        list(yt, "Y Coordinate: ");
    }

    for (Variable& v : vars) {
        bool grid = v.kind == RecordKind::grid;
        if (!grid && v.kind != RecordKind::zonal) continue;
        if (grid) {
            for (const Coord& c : xt)
                if (c.nval == v.nxdim) v.x_id = c.id;
        }
        for (const Coord& c : yt)
            if (c.nval == v.nydim) v.y_id = c.id;
    }
}

}  // namespace kry
