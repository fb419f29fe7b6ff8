// Writer benchmark: one GRID variable of `times` x `levels` records on a
// 129x64 grid, written from its scratch file into a netCDF file by the
// whole writer (statistics pass and data pass). Prints the time, the
// throughput and the peak resident memory, which must stay at a few fields
// whatever the number of records.
//
// usage: convert_bench [times [levels]]   (default 120 10)
#include <fmt/format.h>
#include <sys/resource.h>

#include <chrono>
#include <stdexcept>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "model/run_context.hpp"
#include "core/run_end.hpp"
#include "driver/netcdf_output.hpp"
#include "recio/record_io.hpp"

namespace fs = std::filesystem;
using namespace kry;

namespace {

// Builds one synthetic variable in memory, writes its records to a scratch file, then times a
// single write_netcdf call on them. The coordinate tables, the variable's ids and sizes, and the
// record labels are filled in separately and have to describe the same grid, levels and steps. All
// file names are relative, so the program first moves into a directory of its own, which it
// removes at the end.
constexpr int nlon = 129, nlat = 64;

// Values are i * step from 0: "lon" with 129 points and step 2.8125 ends at 360, repeating the
// first meridian. The id is 1 for every axis, which is what the variable's x_id to t_id refer to.
Coord axis(std::string name, int n, double step) {
    Coord c;
    c.id = 1;
    c.name = c.nc_name = std::move(name);
    c.nval = n;
    c.val = std::vector<double>(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) (*c.val)[static_cast<std::size_t>(i)] = i * step;
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    const int times = argc > 1 ? std::atoi(argv[1]) : 120;
    const int levels = argc > 2 ? std::atoi(argv[2]) : 10;
    fs::path dir = fs::temp_directory_path() / fmt::format("kry2nc_bench_{}", ::getpid());
    fs::create_directories(dir);
    fs::current_path(dir);

    std::ostringstream sink;
    Out out(sink);
    RunContext ctx(out);
    ctx.opt.files.kryfile = "bench.kry";
    ctx.opt.files.outfile = "bench.nc";
    ctx.params.delt = 1200;
    ctx.coords.x.push_back(axis("lon", nlon, 360.0 / (nlon - 1)));
    ctx.coords.y.push_back(axis("lat", nlat, 180.0 / nlat));
    Coord z = axis("lev", levels, 1);
    Coord t = axis("time", times, 72);
    z.level_codes = std::vector<int32_t>(static_cast<std::size_t>(levels));
    t.steps = std::vector<int64_t>(static_cast<std::size_t>(times));
    // These codes and the steps below repeat the formulas used for the record labels, so change
    // both places together.
    for (int l = 0; l < levels; ++l) (*z.level_codes)[static_cast<std::size_t>(l)] = 100 * (l + 1);
    for (int k = 0; k < times; ++k) (*t.steps)[static_cast<std::size_t>(k)] = 72 * k;
    ctx.coords.z.push_back(z);
    ctx.coords.t.push_back(t);

    Variable v;
    v.kind = RecordKind::grid;
    v.name = "  ST";
    v.nc_name = "ST";
    v.file_name = "KRY2NC_0001";
    v.nxdim = nlon;
    v.nydim = nlat;
    v.x_id = v.y_id = v.z_id = v.t_id = 1;
    v.nzdim = levels;
    v.ntdim = times;
    {
        RecordWriter w(v.file_name);
        FieldBuffer buf;
        std::vector<double> g(static_cast<std::size_t>(nlon * nlat));
        for (int k = 0; k < times; ++k)
            for (int l = 0; l < levels; ++l) {
                // The pattern shifts with step and level, giving values from 250 to 346 in place
                // of a constant field.
                for (std::size_t i = 0; i < g.size(); ++i) g[i] = 250.0 + static_cast<double>((i + k + l) % 97);
                buf.label = {kind_grid, 72 * k, char_code("  ST"), 100 * (l + 1), nlon, nlat, 0, 2};
                // One label per record, in file order: levels vary fastest within each step.
                v.labels.push_back(buf.label);
                write_field(out, ctx.pack_notices, w, g, buf);
            }
        // Closing before the size is taken and the writer runs makes sure that the whole file is
        // written, and reports a failed write.
        if (!w.close()) throw std::runtime_error("cannot write " + w.path() + ": " + w.error_text());
    }
    v.nrec = times * levels;
    // This copies v, so its labels and nrec must be complete by now.
    std::vector<Variable> vars{v};
    std::vector<TextRecord> chars(1);

    const auto scratch_bytes = fs::file_size(v.file_name);
    auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    try {
        write_netcdf(ctx, vars, chars, 0);
    } catch (const RunEnd& e) {
        status = e.status;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The peak covers the whole process, including the scratch writing above; Linux gives it in
    // kilobytes.
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::cout << fmt::format(
        "records {}  scratch {:.1f} MB  nc_write {:.3f} s  {:.1f} MB/s scratch read twice  peak RSS {:.1f} MB  "
        "status {}\n",
        v.nrec, static_cast<double>(scratch_bytes) / 1e6, secs, 2 * static_cast<double>(scratch_bytes) / 1e6 / secs,
        static_cast<double>(ru.ru_maxrss) / 1024.0, status);
    // Step out of the directory before deleting it.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
    return status;
}
