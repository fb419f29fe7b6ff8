// Pressure-level interpolation timings: the whole stage (convert_pressure_levels over
// per-variable scratch files) and the column kernel alone, against CDO's
// ml2pl doing the same work on a netCDF file with a hybrid axis.
//
// Usage: plev_bench [scratch-directory] [steps] [repeats] [threads]
//        plev_bench -cdo-input FILE [steps]   (only CDO's input file, for bench/threads.sh)
//   defaults: the system temporary directory, 60 steps, 3 repeats (best
//   times kept; the two programs take turns), the cores the process may use
//   (as kry2nc's default -threads). The files (about 2 GB at 60
//   steps) go to a subdirectory "plev_bench" that is removed at the end.
// 10 variables of 31 model levels on a 129 x 64 grid go to the 17 default
// pressure levels (PLEV_NX, PLEV_NY and PLEV_NVAR in the environment change
// the grid and the variables). CDO is skipped when `cdo` is not found.
#include <netcdf.h>
#include <sys/resource.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <numbers>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/usable_cores.hpp"
#include "model/run_context.hpp"
#include "recio/record_io.hpp"
#include "transforms/kernel_endings.hpp"
#include "transforms/level_codes.hpp"
#include "transforms/pressure_file.hpp"
#include "transforms/level_interp.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int from_env(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}
const int nx = from_env("PLEV_NX", 129), ny = from_env("PLEV_NY", 64), nvar = from_env("PLEV_NVAR", 10);
constexpr int nlev = 31;
constexpr double plid = 50.0;
const std::vector<int> levp = {10, 20, 30, 50, 70, 100, 150, 200, 250, 300, 400, 500, 600, 700, 850, 925, 1000};
constexpr int32_t step0 = 48;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Model levels: a top level with a negative code (eta 0.002), then levels
// spread from eta 0.01 to 0.995.
std::vector<int32_t> level_codes() {
    std::vector<int32_t> lev = {-200};
    // The remaining 30 codes are eta times 1000, rounded: i = 0 gives 10, i = 1 gives 10 + 33.97,
    // stored as 44, and i = 29 gives 995. The spacing of about 34 keeps them distinct and
    // increasing after rounding.
    for (int i = 0; i < nlev - 1; ++i) lev.push_back(static_cast<int32_t>(std::lround(10.0 + 985.0 * i / (nlev - 2))));
    return lev;
}

// Surface pressure in hPa: pressure systems and some mountains.
double ps_hpa(int i, int j, int t) {
    // Longitude runs over the full circle with both ends included; latitudes are row centres in
    // radians, from south to north.
    const double lon = 2.0 * std::numbers::pi * i / (nx - 1), lat = std::numbers::pi * (j + 0.5) / ny - 0.5 * std::numbers::pi;
    // The mountain takes up to 350 hPa off the pressure near longitude 4.0 and latitude 0.6. The
    // surface there is at roughly 660 hPa, so the levels from 700 hPa down lie below the ground
    // and that case is timed too.
    const double mountains = 350.0 * std::exp(-std::pow((lon - 4.0) / 0.3, 2) - std::pow((lat - 0.6) / 0.25, 2));
    return 1010.0 + 15.0 * std::sin(3.0 * lon - 0.2 * t) * std::cos(2.0 * lat) - mountains;
}

double value(int v, int k, int i, int j, int t, double eta) {
    return 200.0 + 10.0 * v + 80.0 * std::pow(eta, 1.5) + 5.0 * std::sin(0.05 * (i + 3 * j) + 0.3 * t + k) +
           0.01 * ((i * 7 + j * 13 + k * 31 + t) % 97);
}

// The levels and steps shared by the scratch files, the tables, the kernel timings and the CDO
// input. The codes are initialised before the constructor body runs, which derives one eta from
// each of them, so codes and eta always have the same length.
struct Data {
    std::vector<int32_t> codes = level_codes();
    std::vector<double> eta;
    std::vector<int32_t> steps;
    Data(int nstep) {
        for (int32_t c : codes) eta.push_back(kry::level_value(c) * 0.001);
        for (int t = 0; t < nstep; ++t) steps.push_back(step0 * (t + 1));
    }
};

// ---------------------------------------------------------------- kry2nc

void write_scratch(kry::RunContext& ctx, const Data& d, std::vector<kry::Variable>& vars) {
    kry::FieldBuffer buf;
    std::vector<double> g(static_cast<std::size_t>(nx) * ny);
    // One turn more than there are variables: the last writes the logarithm of surface pressure as
    // LNSP, a single level per step. That makes 11 files, KRY2NC_0001 to KRY2NC_0011.
    for (int v = 0; v <= nvar; ++v) {
        const bool lnsp = v == nvar;
        const std::string file = fmt::format("KRY2NC_{:04d}", v + 1);
        const std::string name = lnsp ? std::string("LNSP") : fmt::format(" V{:02d}", v);
        kry::RecordWriter w(file);
        for (std::size_t t = 0; t < d.steps.size(); ++t) {
            const std::size_t nk = lnsp ? 1 : d.codes.size();
            for (std::size_t k = 0; k < nk; ++k) {
                // Longitude runs fastest: point (i, j) is at j * 129 + i.
                for (int j = 0; j < ny; ++j)
                    for (int i = 0; i < nx; ++i)
                        g[static_cast<std::size_t>(j) * nx + i] =
                            lnsp ? std::log(ps_hpa(i, j, static_cast<int>(t)))
                                 : value(v, static_cast<int>(k), i, j, static_cast<int>(t), d.eta[k]);
                // The level and step here must be entries of the axes that set_tables builds. LNSP
                // has level code 1, the one entry of level axis 2.
                buf.label = {kry::kind_grid, d.steps[t], kry::char_code(name), lnsp ? 1 : d.codes[k], nx, ny, 0, 2};
                kry::write_field(ctx.out, ctx.pack_notices, w, g, buf);
            }
        }
        // Closing is checked because a write error may show up only here.
        if (!w.close()) throw std::runtime_error("cannot write " + file);
        kry::Variable var;
        kry::clear_variable(var);
        var.kind = kry::RecordKind::grid;
        var.name = name;
        var.file_name = file;
        // Axis 1 holds the 31 model levels, axis 2 the single level of LNSP.
        var.z_id = lnsp ? 2 : 1;
        var.t_id = 1;
        vars.push_back(var);
    }
}

// Builds the axes and parameters that match the scratch files. main calls it before each repeat,
// outside the timed part, so that every run of the stage starts from the same tables.
void set_tables(kry::RunContext& ctx, const Data& d) {
    ctx.coords = {};
    kry::Coord z;
    kry::clear_coord(z);
    z.id = 1;
    z.level_codes = d.codes;
    ctx.coords.z.push_back(z);
    // The first axis was copied into the table, so z can be changed and added again as the second.
    z.id = 2;
    z.level_codes = std::vector<int32_t>{1};
    ctx.coords.z.push_back(z);
    kry::Coord t;
    kry::clear_coord(t);
    t.id = 1;
    t.steps = std::vector<int64_t>(d.steps.begin(), d.steps.end());
    ctx.coords.t.push_back(t);
    // kernel_seconds and log_seconds pass the same lid and the same ET15 code to
    // hybrid_coefficients, so stage and kernel work with one vertical coordinate.
    ctx.params.plid = plid;
    ctx.params.coord = " ET15";
    ctx.params.icoord = kry::char_code("ET15");
}

// The kernel alone: every set of one variable's first step, in memory.
double kernel_seconds(kry::Out& out, kry::WorkPool& pool, const Data& d, int nsets) {
    const std::size_t la = static_cast<std::size_t>(nx) * ny;
    std::vector<double> a(d.eta.size()), b(d.eta.size()), prlog, pslog(la);
    kry::end_if(out, kry::hybrid_coefficients(a, b, nlev, d.eta, kry::char_code("ET15"), plid));
    for (int p : levp) prlog.push_back(std::log(p));
    std::vector<double> column(la * nlev), f;
    for (int k = 0; k < nlev; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                column[k * la + j * nx + i] = value(0, k, i, j, 0, d.eta[static_cast<std::size_t>(k)]);
                pslog[j * nx + i] = std::log(ps_hpa(i, j, 0));
            }
    kry::ColumnWork work;  // as the stage shares the work
    const auto t0 = Clock::now();
    for (int s = 0; s < nsets; ++s) {
        f = column;
        kry::interpolate_columns(f, static_cast<int>(la), prlog, static_cast<int>(levp.size()), nlev, pslog, 0.0, 0.0, a,
                                 b, &pool, &work);
    }
    return seconds_since(t0);
}

// The logarithms of ln sigma alone, on one thread: one per model level and
// point in every set, the part of the kernel that interpolating linearly in
// pressure (as CDO does) does not have.
double log_seconds(kry::Out& out, const Data& d, int nsets) {
    const std::size_t la = static_cast<std::size_t>(nx) * ny;
    std::vector<double> a(d.eta.size()), b(d.eta.size()), ps(la), s(la * nlev);
    kry::end_if(out, kry::hybrid_coefficients(a, b, nlev, d.eta, kry::char_code("ET15"), plid));
    // The A coefficients are in Pa, so the surface pressure is brought from hPa to Pa before a /
    // ps + b is formed.
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) ps[j * nx + i] = 100.0 * ps_hpa(i, j, 0);
    const auto t0 = Clock::now();
    // Levels run fastest here, unlike in kernel_seconds: the 31 results of one point lie next to
    // each other in s.
    for (int set = 0; set < nsets; ++set)
        for (std::size_t i = 0; i < la; ++i)
            for (int k = 0; k < nlev; ++k) s[i * nlev + k] = std::log(a[k] / ps[i] + b[k]);
    // The clock is read before the sum below, which therefore does not count.
    const double t = seconds_since(t0);
    volatile double sink = std::accumulate(s.begin(), s.end(), 0.0);  // the values are used
    (void)sink;
    return t;
}

// ---------------------------------------------------------------- CDO

void nc_check(int status, const char* what) {
    if (status != NC_NOERR) throw std::runtime_error(std::string(what) + ": " + nc_strerror(status));
}

// CDO's own layout of a hybrid sigma-pressure file: the axis "lev" with
// formula terms, the coefficients at interfaces (nhyi) and midpoints (nhym),
// and the surface pressure "ps" in Pa.
void write_level_file(const std::string& path, const Data& d) {
    // Interfaces as the model has them: sqrt(eta*eta') between levels, the
    // lid at the top and the ground at the bottom. The midpoints are their
    // means, so CDO's levels lie close to (not exactly on) the model's.
    std::vector<double> ieta = {plid / kry::coordab_p0};
    for (int k = 0; k + 1 < nlev; ++k) ieta.push_back(std::sqrt(d.eta[k] * d.eta[k + 1]));
    ieta.push_back(1.0);
    std::ostringstream os;
    kry::Out out(os);
    std::vector<double> hyai(ieta.size()), hybi(ieta.size()), hyam(nlev), hybm(nlev);
    kry::end_if(out, kry::hybrid_coefficients(hyai, hybi, static_cast<int>(ieta.size()), ieta, kry::char_code("ET15"), plid));
    hyai.front() = plid;
    hybi.front() = 0.0;
    for (int k = 0; k < nlev; ++k) {
        hyam[k] = 0.5 * (hyai[k] + hyai[k + 1]);
        hybm[k] = 0.5 * (hybi[k] + hybi[k + 1]);
    }

    int nc = 0, dt, dx, dy, dz, dhi, dhm;
    nc_check(nc_create(path.c_str(), NC_CLOBBER | NC_64BIT_OFFSET, &nc), "create");
    nc_check(nc_def_dim(nc, "time", NC_UNLIMITED, &dt), "dim");
    nc_check(nc_def_dim(nc, "lon", nx, &dx), "dim");
    nc_check(nc_def_dim(nc, "lat", ny, &dy), "dim");
    nc_check(nc_def_dim(nc, "lev", nlev, &dz), "dim");
    nc_check(nc_def_dim(nc, "nhyi", nlev + 1, &dhi), "dim");
    nc_check(nc_def_dim(nc, "nhym", nlev, &dhm), "dim");
    auto text = [&](int var, const char* name, const std::string& value) {
        nc_check(nc_put_att_text(nc, var, name, value.size(), value.c_str()), "att");
    };
    auto def = [&](const char* name, nc_type type, std::vector<int> dims) {
        int id;
        nc_check(nc_def_var(nc, name, type, static_cast<int>(dims.size()), dims.data(), &id), name);
        return id;
    };
    const int vt = def("time", NC_DOUBLE, {dt}), vx = def("lon", NC_DOUBLE, {dx}), vy = def("lat", NC_DOUBLE, {dy});
    text(vt, "units", "days since 2000-01-01");
    text(vx, "units", "degrees_east");
    text(vx, "standard_name", "longitude");
    text(vy, "units", "degrees_north");
    text(vy, "standard_name", "latitude");
    const int vz = def("lev", NC_DOUBLE, {dz});
    text(vz, "standard_name", "hybrid_sigma_pressure");
    text(vz, "long_name", "hybrid level at layer midpoints");  // CDO needs this text
    text(vz, "formula", "hyam hybm (mlev=hyam+hybm*aps)");
    text(vz, "formula_terms", "ap: hyam b: hybm ps: aps");
    text(vz, "units", "level");
    text(vz, "positive", "down");
    text(vz, "borders", "ilev");
    const int vai = def("hyai", NC_DOUBLE, {dhi}), vbi = def("hybi", NC_DOUBLE, {dhi});
    const int vam = def("hyam", NC_DOUBLE, {dhm}), vbm = def("hybm", NC_DOUBLE, {dhm});
    text(vai, "long_name", "hybrid A coefficient at layer interfaces");
    text(vai, "units", "Pa");
    text(vbi, "long_name", "hybrid B coefficient at layer interfaces");
    text(vbi, "units", "1");
    text(vam, "long_name", "hybrid A coefficient at layer midpoints");
    text(vam, "units", "Pa");
    text(vbm, "long_name", "hybrid B coefficient at layer midpoints");
    text(vbm, "units", "1");
    const int vps = def("ps", NC_FLOAT, {dt, dy, dx});
    text(vps, "standard_name", "surface_air_pressure");
    text(vps, "units", "Pa");
    std::vector<int> vv;
    for (int v = 0; v < nvar; ++v) vv.push_back(def(fmt::format("v{:02d}", v).c_str(), NC_FLOAT, {dt, dz, dy, dx}));
    nc_check(nc_enddef(nc), "enddef");

    std::vector<double> lon(nx), lat(ny), lev(nlev);
    for (int i = 0; i < nx; ++i) lon[i] = 360.0 * i / (nx - 1);
    for (int j = 0; j < ny; ++j) lat[j] = 180.0 * (j + 0.5) / ny - 90.0;
    for (int k = 0; k < nlev; ++k) lev[k] = k + 1;
    nc_check(nc_put_var_double(nc, vx, lon.data()), "lon");
    nc_check(nc_put_var_double(nc, vy, lat.data()), "lat");
    nc_check(nc_put_var_double(nc, vz, lev.data()), "lev");
    nc_check(nc_put_var_double(nc, vai, hyai.data()), "hyai");
    nc_check(nc_put_var_double(nc, vbi, hybi.data()), "hybi");
    nc_check(nc_put_var_double(nc, vam, hyam.data()), "hyam");
    nc_check(nc_put_var_double(nc, vbm, hybm.data()), "hybm");
    std::vector<float> g(static_cast<std::size_t>(nx) * ny * nlev);
    for (std::size_t t = 0; t < d.steps.size(); ++t) {
        const double day = static_cast<double>(t + 1);
        const std::size_t st[1] = {t}, one[1] = {1};
        nc_check(nc_put_vara_double(nc, vt, st, one, &day), "time");
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                g[static_cast<std::size_t>(j) * nx + i] = static_cast<float>(100.0 * ps_hpa(i, j, static_cast<int>(t)));
        const std::size_t s3[3] = {t, 0, 0}, c3[3] = {1, std::size_t(ny), std::size_t(nx)};
        nc_check(nc_put_vara_float(nc, vps, s3, c3, g.data()), "ps");
        for (int v = 0; v < nvar; ++v) {
            for (int k = 0; k < nlev; ++k)
                for (int j = 0; j < ny; ++j)
                    for (int i = 0; i < nx; ++i)
                        g[(static_cast<std::size_t>(k) * ny + j) * nx + i] =
                            static_cast<float>(value(v, k, i, j, static_cast<int>(t), d.eta[k]));
            const std::size_t s4[4] = {t, 0, 0, 0}, c4[4] = {1, nlev, std::size_t(ny), std::size_t(nx)};
            nc_check(nc_put_vara_float(nc, vv[v], s4, c4, g.data()), "data");
        }
    }
    nc_check(nc_close(nc), "close");
}

// The huge starting values make the first call of best take the measured times. Wall and processor
// time are minimised separately, so the two may come from different repeats.
struct Timing {
    double wall = 1e300, cpu = 1e300;
    Timing best(const Timing& o) const { return {std::min(wall, o.wall), std::min(cpu, o.cpu)}; }
};

// User plus system time over all threads, so it can exceed the wall time. For RUSAGE_CHILDREN it
// covers children that have ended and been waited for, which std::system does before it returns.
double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Wall and processor time of fn; `who` is RUSAGE_SELF, or RUSAGE_CHILDREN for
// a program it runs.
template <class Fn>
Timing timed(int who, Fn&& fn) {
    const double c0 = cpu_seconds(who);
    const auto t0 = Clock::now();
    fn();
    // Braces fix the order of evaluation: the wall clock is read first, then the processor time.
    return {seconds_since(t0), cpu_seconds(who) - c0};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "-cdo-input") {
        write_level_file(argv[2], Data(argc > 3 ? std::atoi(argv[3]) : 60));
        return 0;
    }
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const int nstep = argc > 2 ? std::atoi(argv[2]) : 60;
    const int repeats = std::max(argc > 3 ? std::atoi(argv[3]) : 3, 1);
    const int threads = argc > 4 ? std::max(std::atoi(argv[4]), 1) : kry::usable_cores();
    const fs::path dir = base / "plev_bench";
    fs::create_directories(dir);
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    const Data d(nstep);
    const long long nsets = static_cast<long long>(nvar) * nstep;
    const double in_values = static_cast<double>(nsets) * nlev * nx * ny;
    std::printf("%d variables x %d steps x %d levels on %d x %d -> %zu pressure levels (%.0f M input values)\n", nvar,
                nstep, nlev, nx, ny, levp.size(), in_values / 1e6);

    std::ostringstream sink;
    kry::Out out(sink);
    kry::RunContext ctx(out);
    ctx.pool.start(threads);
    std::printf("%d threads\n", threads);
    std::vector<kry::Variable> scanned;
    auto t0 = Clock::now();
    write_scratch(ctx, d, scanned);
    std::printf("scratch files written in %.2f s\n", seconds_since(t0));
    const bool with_cdo = std::system("command -v cdo > /dev/null 2>&1") == 0;
    std::vector<int> pa;
    for (int p : levp) pa.push_back(100 * p);
    const std::string cmd = fmt::format("cdo -s ml2pl,{} ml.nc pl.nc", fmt::join(pa, ","));
    if (with_cdo) {
        t0 = Clock::now();
        write_level_file("ml.nc", d);
        std::printf("netCDF input written in %.2f s\n", seconds_since(t0));
    } else {
        std::printf("cdo not found: no comparison\n");
    }

    // The two programs take turns, so that a change in the machine's load
    // affects both; each pair gives one ratio.
    Timing ours, cdo;
    std::vector<double> ratios;
    for (int r = 0; r < repeats; ++r) {
        std::vector<kry::Variable> vars = scanned;
        set_tables(ctx, d);
        const Timing a = timed(RUSAGE_SELF, [&] { kry::convert_pressure_levels(ctx, vars, levp); });
        ours = ours.best(a);
        if (!with_cdo) continue;
        const Timing b = timed(RUSAGE_CHILDREN, [&] {
            if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cdo failed: " + cmd);
        });
        cdo = cdo.best(b);
        ratios.push_back(a.wall / b.wall);
    }
    const double kernel = kernel_seconds(out, ctx.pool, d, static_cast<int>(nsets));
    const double logs = log_seconds(out, d, static_cast<int>(nsets));
    std::printf("kry2nc convert_eta2pl: %.3f s wall, %.3f s cpu (best of %d), %.0f M values/s; kernel alone %.3f s,"
                " its logarithms alone %.3f s on one thread\n",
                ours.wall, ours.cpu, repeats, in_values / ours.wall / 1e6, kernel, logs);
    if (with_cdo) {
        std::printf("cdo ml2pl:             %.3f s wall, %.3f s cpu (best of %d), %.0f M values/s\n", cdo.wall,
                    cdo.cpu, repeats, in_values / cdo.wall / 1e6);
        std::sort(ratios.begin(), ratios.end());
        std::printf("time ratio kry2nc / cdo: best times %.2f wall, %.2f cpu; median of the pairs %.2f wall\n",
                    ours.wall / cdo.wall, ours.cpu / cdo.cpu, ratios[ratios.size() / 2]);
    }
    fs::current_path(old);
    fs::remove_all(dir);
    return 0;
}
