// Record library benchmark: packing and unpacking speed by density, unpack
// time against a plain copy of the decoded values, sequential reading of a
// file field by field, and the bytes a label search transfers.
//
//   recio_bench [scratch-directory]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/output.hpp"
#include "model/run_context.hpp"
#include "recio/packing.hpp"
#include "recio/record_io.hpp"

namespace {

using namespace kry;
using Clock = std::chrono::steady_clock;

// Best of `reps` runs of fn, in seconds.
template <class Fn>
double best_time(int reps, Fn&& fn) {
    double best = 1e300;
    for (int r = 0; r < reps; ++r) {
        auto t0 = Clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

std::vector<double> test_field(std::size_t n) {
    std::vector<double> g(n);
    for (std::size_t i = 0; i < n; ++i) g[i] = 250.0 + 40.0 * std::sin(0.001 * static_cast<double>(i)) + 1e-3 * static_cast<double>(i % 97);
    return g;
}

volatile double sink;  // keeps the compiler from dropping the work

void bench_packing(Out& out) {
    const std::size_t n = static_cast<std::size_t>(max_field_size);
    const int reps = 7;
    const std::vector<double> field = test_field(n);
    std::vector<double> g = field, dst(n);
    PackNotices notices;

    const double t_copy = best_time(reps, [&] {
        std::memcpy(dst.data(), g.data(), n * 8);
        sink = dst[n / 2];
    });
    fmt::print("field of {} values; memcpy of the decoded values: {:.2f} ms ({:.0f} Mvalues/s)\n", n, t_copy * 1e3,
               n / t_copy / 1e6);
    fmt::print("{:>8} {:>14} {:>14} {:>16}\n", "density", "pack Mval/s", "unpack Mval/s", "unpack/memcpy");
    for (int pack : {1, 2, 4}) {
        FieldBuffer buf;
        buf.label = {kind_grid, 0, char_code("  ST"), 1, static_cast<int32_t>(n), 1, 0, pack};
        // Packing overwrites its input with the decoded values; packing those
        // again is the same work, so the runs need no fresh copy.
        g = field;
        const double t_pack = best_time(reps, [&] {
            buf.label[L_PACK] = pack;
            pack_field(out, notices, buf, max_packed, g);
        });
        const double t_unpack = best_time(reps, [&] {
            unpack_field(out, dst, buf);
            sink = dst[n / 2];
        });
        fmt::print("{:>8} {:>14.0f} {:>14.0f} {:>16.2f}\n", pack, n / t_pack / 1e6,
                   n / t_unpack / 1e6, t_unpack / t_copy);
    }
}

void bench_file(Out& out, const std::filesystem::path& dir) {
    const std::string path = (dir / "recio_bench.kry").string();
    const int32_t ilg = 1025, ilat = 512;  // 524800 values a field
    const int nfields = 48;
    PackNotices notices;
    {
        RecordWriter w(path);
        FieldBuffer buf;
        std::vector<double> g = test_field(static_cast<std::size_t>(ilg) * ilat);
        auto t0 = Clock::now();
        for (int k = 0; k < nfields; ++k) {
            buf.label = {kind_grid, 48 * (k / 8), char_code("  ST"), k % 8, ilg, ilat, 0, 2};
            write_field(out, notices, w, g, buf);
        }
        if (!w.close()) throw std::runtime_error("cannot write " + w.path() + ": " + w.error_text());
        double t = std::chrono::duration<double>(Clock::now() - t0).count();
        fmt::print("\nwrite {} fields of {} values at density 2: {:.0f} Mvalues/s, {:.0f} MB/s\n", nfields, ilg * ilat,
                   nfields * double(ilg) * ilat / t / 1e6, double(w.bytes_written()) / t / 1e6);
    }
    const auto file_size = std::filesystem::file_size(path);

    // Field by field: every label and data record, unpacked.
    {
        RecordReader r(path);
        FieldBuffer buf;
        std::vector<double> g;
        long n = 0;
        auto t0 = Clock::now();
        while (read_field(out, r, g, {}, buf)) n += static_cast<long>(g.size());
        double t = std::chrono::duration<double>(Clock::now() - t0).count();
        fmt::print("read field by field (getfld2, all keys -1): {:.0f} Mvalues/s, {:.0f} MB/s of file\n",
                   static_cast<double>(n) / t / 1e6, static_cast<double>(file_size) / t / 1e6);
    }
    // Label by label: a search that matches nothing passes every field.
    {
        RecordReader r(path);
        FieldBuffer buf;
        auto t0 = Clock::now();
        bool found = find_field(out, r, {kind_grid, 999999, -1, -1}, buf);
        double t = std::chrono::duration<double>(Clock::now() - t0).count();
        fmt::print("label search over {} fields ({} bytes of file): found={} bytes read {} in {} read calls, {:.3f} ms\n",
                   nfields, file_size, found, r.bytes_read(), r.read_calls(), t * 1e3);
    }
    std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path dir = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
    Out out(std::cout);
    bench_packing(out);
    bench_file(out, dir);
    return 0;
}
