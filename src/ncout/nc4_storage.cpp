/*
 * Turns the storage options into netCDF settings: the format to create, whether the library can
 * write it, and how a variable is chunked, deflated, rounded and cached. A NetCDF-4 run first
 * passes require_storage_support, which compares the options with flags found by a trial
 * definition in memory. While the output is in define mode, define_storage feeds the sizes from
 * chunk_sizes into step_cache and sets both on the variable. After the variable's last value,
 * release_chunk_cache gives up its cache and has NcFile finish its partial chunks.
 */
#include "ncout/nc4_storage.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/run_end.hpp"
#include "core/text.hpp"
#include "ncout/nc_types.hpp"

namespace kry {

namespace {

// Fully written chunks are evicted first: none of them is read again.
constexpr float cache_preemption = 1.0f;

std::size_t product(const std::vector<std::size_t>& v) {
    std::size_t n = 1;
    for (std::size_t x : v) n *= x;
    return n;
}

// Rounds up, so a partly filled last chunk counts as one: 10 indices in chunks of 4 give 13 / 4 =
// 3. `b` must not be 0; chunk_sizes yields sizes of at least 1.
std::size_t ceil_div(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

// What the options need of the library, and what each one is called in the
// refusal.
struct Requirement {
    bool (*needed)(const StorageOptions&);
    bool StorageSupport::*supported;
    std::string_view what;
};
// The order decides which refusal is printed, since the first unmet entry ends the run. NetCDF-4
// comes first because the other two can only be probed once it works.
constexpr std::array<Requirement, 3> requirements = {{
    {[](const StorageOptions& s) { return s.netcdf4(); }, &StorageSupport::netcdf4, "NetCDF-4 files (-nc4)"},
    {[](const StorageOptions& s) { return s.deflate_level() > 0; }, &StorageSupport::deflate,
     "compressed variables (-zip)"},
    {[](const StorageOptions& s) { return s.keepbits > 0; }, &StorageSupport::quantize,
     "BitRound quantisation (-keepbits)"},
}};

}  // namespace

FileFormat output_format(const StorageOptions& storage, bool large_files) {
    if (storage.netcdf4()) return FileFormat::netcdf4;
    return large_files ? FileFormat::offset64 : FileFormat::classic;
}

StorageSupport probe_storage_support() {
    StorageSupport s;
    // Keeps the first failure's text; later failures do not overwrite it.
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
    // Both features are tried on the variable just defined; without it their flags keep the
    // initial false.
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

void require_storage_support(Out& out, const StorageOptions& s, bool large_files, const StorageSupport& support) {
    if (!s.netcdf4()) return;
    if (large_files) out.say("kry2nc_driver: -lfs is ignored: the NetCDF-4 output has no 2 GiB limits");
    for (const Requirement& r : requirements) {
        // A missing feature matters only when the options use it: a library without quantisation
        // passes while keepbits is 0.
        if (!r.needed(s) || support.*r.supported) continue;
        out.say("kry2nc_driver: ***ERROR the netCDF library ", trim(nc_inq_libvers()), " cannot write ", r.what,
                ": ", support.problem);
        stop_run();
    }
}

void require_storage_support(Out& out, const StorageOptions& storage, bool large_files) {
    // Tested here as well so that a classic run does not pay for the probe.
    if (!storage.netcdf4()) return;
    require_storage_support(out, storage, large_files, probe_storage_support());
}

std::vector<std::size_t> chunk_sizes(const std::vector<std::size_t>& lens, const std::vector<bool>& whole,
                                     std::size_t value_bytes) {
    if (std::find(lens.begin(), lens.end(), std::size_t{0}) != lens.end()) return {};
    std::vector<std::size_t> c(lens.size());
    // `whole` may be shorter than `lens`: dimensions beyond its end count as not whole.
    for (std::size_t i = 0; i < lens.size(); ++i) c[i] = i < whole.size() && whole[i] ? lens[i] : 1;
    // Stops as soon as the chunk fits. Take 4-byte values of lengths 10 x 2000 x 4000, the last
    // two whole: 1 x 2000 x 4000 is 32,000,000 bytes, above 4,194,304. The first dimension is
    // already 1. One index of the second takes 16,000 bytes, so 262 fit; 2000 then needs 8 parts
    // of 250, and 1 x 250 x 4000 is 4,000,000 bytes, which ends the loop.
    for (std::size_t i = 0; i < c.size(); ++i) {
        const std::size_t bytes = product(c) * value_bytes;
        if (bytes <= max_chunk_bytes) break;
        if (c[i] == 1) continue;
        // Cut this dimension into equal parts that fit, as few as can be.
        const std::size_t per_index = bytes / c[i];
        // When a single index is already over the limit the division gives 0; raising it to 1 cuts
        // this dimension to single indices and leaves the rest of the cutting to the next one.
        const std::size_t fit = std::max<std::size_t>(max_chunk_bytes / per_index, 1);
        c[i] = ceil_div(c[i], ceil_div(c[i], fit));
    }
    return c;
}

// With time first, dimension 0 is left out of the count, as a step is one index of it. Lengths 10
// x 2000 x 4000 in chunks of 1 x 250 x 4000 floats give 8 chunks; their 32,000,000 bytes are
// capped at 16,777,216, but the slots stay 8.
StepCache step_cache(const std::vector<std::size_t>& lens, const std::vector<std::size_t>& chunks, bool time_first,
                     std::size_t value_bytes) {
    std::size_t n = 1;
    for (std::size_t i = time_first ? 1 : 0; i < lens.size() && i < chunks.size(); ++i)
        n *= ceil_div(lens[i], chunks[i]);
    return {std::min(n * product(chunks) * value_bytes, max_cache_bytes), std::max<std::size_t>(n, 1)};
}

// `var.storage` must be set. Chunking is defined before deflate because HDF5 applies filters to
// chunked datasets only, and the cache is sized from the same chunks.
void define_storage(NcFile& nc, int varid, const PlanVar& var, std::string_view name) {
    const PlanStorage& s = *var.storage;
    const nc_type type = nc_type_of(var.type);
    const std::size_t value_bytes = type == NC_DOUBLE ? 8 : 4;
    const std::string label = "nf_def_var_chunking: " + std::string(name);
    // Also empty for a variable without dimensions, which keeps the default storage too.
    std::vector<std::size_t> chunks = chunk_sizes(s.lengths, s.whole, value_bytes);
    if (chunks.empty()) return;  // holds nothing: the library's default storage
    nc.check(nc_def_var_chunking(nc.id(), varid, NC_CHUNKED, chunks.data()), label);
    if (s.deflate_level > 0) {
        nc.check(nc_def_var_deflate(nc.id(), varid, 1, 1, s.deflate_level), "nf_def_var_deflate: " + std::string(name));
        nc.deflate_here(varid);
    }
#ifdef NC_QUANTIZE_BITROUND
    // A double variable keeps all its bits even when keepbits is set.
    if (s.keepbits > 0 && type == NC_FLOAT)
        nc.check(nc_def_var_quantize(nc.id(), varid, NC_QUANTIZE_BITROUND, s.keepbits),
                 "nf_def_var_quantize: " + std::string(name));
#endif
    const StepCache cache = step_cache(s.lengths, chunks, s.time_first, value_bytes);
    nc.check(nc_set_var_chunk_cache(nc.id(), varid, cache.bytes, cache.slots, cache_preemption),
             "nf_set_var_chunk_cache: " + std::string(name));
}

void release_chunk_cache(NcFile& nc, int varid, std::string_view name) {
    const std::string label = "nf_set_var_chunk_cache: " + std::string(name);
    char own[NC_MAX_NAME + 1] = {};
    nc.check(nc_inq_varname(nc.id(), varid, own), "nf_inq_varname");
    int dim = -1;
    // The status is an answer here, not an error: a failed lookup means that no dimension has this
    // name, so the cache can be resized.
    if (nc_inq_dimid(nc.id(), own, &dim) != NC_NOERR)
        nc.check(nc_set_var_chunk_cache(nc.id(), varid, 0, 0, cache_preemption), label);
    // Runs in both cases: the exception for dimension names concerns the library's cache, not the
    // chunks the deflate engine holds.
    nc.finish_values(varid, label);
}

std::optional<BitRound> stored_rounding(NcFile& nc, int varid, int keepbits) {
    if (keepbits <= 0 || keepbits >= 23) return std::nullopt;  // 23 bits keep every float as it is
    // The library leaves the variable's fill value alone: the default one,
    // or a "_FillValue" from the user's metadata.
    int no_fill = 0;
    // `varid` must be a float variable: the library writes the fill value in the variable's own
    // type, and this buffer holds 4 bytes.
    float fill = NC_FILL_FLOAT;
    nc.check(nc_inq_var_fill(nc.id(), varid, &no_fill, &fill), "nf_inq_var_fill");
    return BitRound(keepbits, fill);
}

}  // namespace kry
