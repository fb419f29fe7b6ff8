#include "ncout/nc4_storage.hpp"

#include <H5public.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "core/run_end.hpp"
#include "core/text.hpp"
#include "ncout/deflate_ahead.hpp"
#include "ncout/fast_deflate_filter.hpp"

namespace kry {

namespace {

// Fully written chunks are evicted first: none of them is read again.
constexpr float cache_preemption = 1.0f;

std::size_t product(const std::vector<std::size_t>& v) {
    std::size_t n = 1;
    for (std::size_t x : v) n *= x;
    return n;
}

std::size_t ceil_div(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

// One data variable as the storage definitions see it.
struct StoredVar {
    int varid = -1;
    nc_type type = NC_FLOAT;
    std::vector<std::size_t> lens;  // the unlimited dimension as the records expected
    std::vector<bool> whole;
    bool time_first = false;        // one time step is one index of the first dimension
};

// Which dimensions of a GRID, ZONL or TIME variable one record fills whole,
// by the dimension orders the writer gives them: a map's latitude and
// longitude, a zonal field's levels and latitudes, a time series' time
// axis (the first dimension when time is the record dimension, else the
// last one), and the one axis of a one-dimensional series.
std::vector<bool> whole_dims(const Variable& v, bool first_unlimited) {
    const auto n = static_cast<std::size_t>(v.nc_ndims);
    std::vector<bool> whole(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        switch (v.kind) {
            case RecordKind::grid: whole[i] = i + 2 >= n; break;
            case RecordKind::zonal: whole[i] = i > 0 || v.t_id <= 0; break;
            default: whole[i] = n == 1 || (first_unlimited ? i == 0 : i == n - 1); break;
        }
    }
    return whole;
}

StoredVar stored_data_var(NcFile& nc, const Variable& v) {
    StoredVar s;
    s.varid = nc_varid(v.nc_vid);
    int unlimited = -1;
    nc.check(nc_inq_unlimdim(nc.id(), &unlimited), "nf_inq_unlimdim");
    for (int i = 0; i < v.nc_ndims; ++i) {
        const int dim = v.nc_dimids[static_cast<std::size_t>(i)];
        s.lens.push_back(dim == unlimited ? static_cast<std::size_t>(std::max(v.ntdim, 1)) : nc.inq_dimlen(dim));
    }
    const bool first_unlimited = v.nc_ndims > 0 && v.nc_dimids[0] == unlimited;
    s.whole = whole_dims(v, first_unlimited);
    // Maps and zonal fields put their time axis first; a time series is
    // written along it, so its cache holds all of its chunks.
    s.time_first = v.kind != RecordKind::series && v.t_id > 0;
    return s;
}

void define_storage(RunContext& ctx, NcFile& nc, const StoredVar& s, std::string_view name) {
    const StorageOptions& opt = ctx.opt.storage;
    const std::size_t value_bytes = s.type == NC_DOUBLE ? 8 : 4;
    const std::string label = "nf_def_var_chunking: " + std::string(name);
    std::vector<std::size_t> chunks = chunk_sizes(s.lens, s.whole, value_bytes);
    if (chunks.empty()) return;  // holds nothing: the library's default storage
    nc.check(nc_def_var_chunking(nc.id(), s.varid, NC_CHUNKED, chunks.data()), label);
    if (opt.deflate_level() > 0)
        nc.check(nc_def_var_deflate(nc.id(), s.varid, 1, 1, opt.deflate_level()),
                 "nf_def_var_deflate: " + std::string(name));
#ifdef NC_QUANTIZE_BITROUND
    if (opt.keepbits > 0 && s.type == NC_FLOAT)
        nc.check(nc_def_var_quantize(nc.id(), s.varid, NC_QUANTIZE_BITROUND, opt.keepbits),
                 "nf_def_var_quantize: " + std::string(name));
#endif
    const StepCache cache = step_cache(s.lens, chunks, s.time_first, value_bytes);
    nc.check(nc_set_var_chunk_cache(nc.id(), s.varid, cache.bytes, cache.slots, cache_preemption),
             "nf_set_var_chunk_cache: " + std::string(name));
}

// What the options need of the library, and what each one is called in the
// refusal.
struct Requirement {
    bool (*needed)(const StorageOptions&);
    bool StorageSupport::*supported;
    std::string_view what;
};
constexpr std::array<Requirement, 3> requirements = {{
    {[](const StorageOptions& s) { return s.netcdf4(); }, &StorageSupport::netcdf4, "NetCDF-4 files (-nc4)"},
    {[](const StorageOptions& s) { return s.deflate_level() > 0; }, &StorageSupport::deflate,
     "compressed variables (-zip)"},
    {[](const StorageOptions& s) { return s.keepbits > 0; }, &StorageSupport::quantize,
     "BitRound quantisation (-keepbits)"},
}};

}  // namespace

FileFormat output_format(const RunOptions& opt) {
    if (opt.storage.netcdf4()) return FileFormat::netcdf4;
    return opt.add_lfs ? FileFormat::offset64 : FileFormat::classic;
}

StorageSupport probe_storage_support() {
    StorageSupport s;
    auto failed = [&](int status) {
        if (status == NC_NOERR) return false;
        if (s.problem.empty()) s.problem = nc_strerror(status);
        return true;
    };
    // Kept in memory and never persisted: the probe leaves nothing on disk.
    int id = -1;
    if (failed(nc_create("kry2nc_storage_probe.nc", NC_NETCDF4 | NC_DISKLESS, &id))) return s;
    int dim = -1, var = -1;
    s.netcdf4 = !failed(nc_def_dim(id, "x", 8, &dim)) && !failed(nc_def_var(id, "v", NC_FLOAT, 1, &dim, &var));
    if (s.netcdf4) {
        s.deflate = !failed(nc_def_var_deflate(id, var, 1, 1, 1));
#ifdef NC_QUANTIZE_BITROUND
        s.quantize = !failed(nc_def_var_quantize(id, var, NC_QUANTIZE_BITROUND, 1));
#else
        if (s.problem.empty()) s.problem = "built without quantisation";
#endif
    }
    nc_abort(id);
    return s;
}

void require_storage_support(Out& out, const RunOptions& opt, const StorageSupport& support) {
    const StorageOptions& s = opt.storage;
    if (!s.netcdf4()) return;
    if (opt.add_lfs) out.say("kry2nc_driver: -lfs is ignored: the NetCDF-4 output has no 2 GiB limits");
    for (const Requirement& r : requirements) {
        if (!r.needed(s) || support.*r.supported) continue;
        out.say("kry2nc_driver: ***ERROR the netCDF library ", trim(nc_inq_libvers()), " cannot write ", r.what,
                ": ", support.problem);
        stop_run();
    }
}

void require_storage_support(Out& out, const RunOptions& opt) {
    if (!opt.storage.netcdf4()) return;
    // A NetCDF-4 file that could not be closed (a full disk) stays open in
    // HDF5, whose clean-up at exit then crashes on it: the run would end in
    // a segmentation fault instead of its status. Nothing is left for that
    // clean-up after a finished file either. It must be turned off before
    // netCDF first starts HDF5; later (in-process tests) the call is
    // refused, harmlessly.
    (void)H5dont_atexit();
    // HDF5's deflate filter compresses with libdeflate from here on.
    use_fast_deflate();
    require_storage_support(out, opt, probe_storage_support());
}

std::vector<std::size_t> chunk_sizes(const std::vector<std::size_t>& lens, const std::vector<bool>& whole,
                                     std::size_t value_bytes) {
    if (std::find(lens.begin(), lens.end(), std::size_t{0}) != lens.end()) return {};
    std::vector<std::size_t> c(lens.size());
    for (std::size_t i = 0; i < lens.size(); ++i) c[i] = i < whole.size() && whole[i] ? lens[i] : 1;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const std::size_t bytes = product(c) * value_bytes;
        if (bytes <= max_chunk_bytes) break;
        if (c[i] == 1) continue;
        // Cut this dimension into equal parts that fit, as few as can be.
        const std::size_t per_index = bytes / c[i];
        const std::size_t fit = std::max<std::size_t>(max_chunk_bytes / per_index, 1);
        c[i] = ceil_div(c[i], ceil_div(c[i], fit));
    }
    return c;
}

StepCache step_cache(const std::vector<std::size_t>& lens, const std::vector<std::size_t>& chunks, bool time_first,
                     std::size_t value_bytes) {
    std::size_t n = 1;
    for (std::size_t i = time_first ? 1 : 0; i < lens.size() && i < chunks.size(); ++i)
        n *= ceil_div(lens[i], chunks[i]);
    return {std::min(n * product(chunks) * value_bytes, max_cache_bytes), std::max<std::size_t>(n, 1)};
}

void define_data_storage(RunContext& ctx, NcFile& nc, const std::vector<Variable>& vars,
                         const std::vector<char>& defined, const DataRecords& data) {
    if (output_format(ctx.opt) != FileFormat::netcdf4) return;
    for (std::size_t i = 0; i < vars.size(); ++i) {
        if (!defined[i]) continue;
        define_storage(ctx, nc, stored_data_var(nc, vars[i]), trim(vars[i].nc_name));
    }
    for (int k = 0; k < data.ndata(); ++k) {
        const auto K = static_cast<std::size_t>(k);
        if (k >= static_cast<int>(data.datarec_id.size()) || data.datarec_id[K] < 0) continue;
        StoredVar s;
        s.varid = data.datarec_id[K];
        s.type = NC_DOUBLE;
        s.lens = {static_cast<std::size_t>(std::max<int64_t>(data.datalen[K], 0))};
        s.whole = {true};
        define_storage(ctx, nc, s, "DATA");
    }
}

void release_chunk_cache(const RunContext& ctx, NcFile& nc, const Variable& var) {
    if (output_format(ctx.opt) != FileFormat::netcdf4 || var.nc_vid <= 0) return;
    const int varid = nc_varid(var.nc_vid);
    char name[NC_MAX_NAME + 1] = {};
    nc.check(nc_inq_varname(nc.id(), varid, name), "nf_inq_varname");
    int dim = -1;
    if (nc_inq_dimid(nc.id(), name, &dim) != NC_NOERR)
        nc.check(nc_set_var_chunk_cache(nc.id(), varid, 0, 0, cache_preemption),
                 "nf_set_var_chunk_cache: " + std::string(name));
    // Its chunks are written: any given ahead and not taken never will be.
    drop_deflated_ahead();
}

std::optional<BitRound> written_rounding(const RunContext& ctx, NcFile& nc, int varid) {
    const int keepbits = ctx.opt.storage.keepbits;
    if (keepbits <= 0 || keepbits >= 23) return std::nullopt;  // 23 bits keep every float as it is
    // The library leaves the variable's fill value alone: the default one,
    // or a "_FillValue" from the user's metadata.
    int no_fill = 0;
    float fill = NC_FILL_FLOAT;
    nc.check(nc_inq_var_fill(nc.id(), varid, &no_fill, &fill), "nf_inq_var_fill");
    return BitRound(keepbits, fill);
}

}  // namespace kry
