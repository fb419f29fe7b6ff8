// spectral_bench: file-to-file spectral conversion of many levels and steps
// (convert_spectral_file, and winds through convert_winds and convert_spectral_file) at lr = 64, 128 and 256,
// timed against CDO's sp2gpl and dv2uvl on the same number of fields at the
// same truncation and linear Gaussian grid.
//
//     spectral_bench [scratch-directory] [-nocdo] [-lr 64|128|256|800] [-threads N]
// (-threads: the run's threads, as kry2nc's option; default 1).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "model/run_context.hpp"
#include "core/run_end.hpp"
#include "recio/record_io.hpp"
#include "transforms/kernel_endings.hpp"
#include "transforms/wind_file.hpp"
#include "transforms/spectral_file.hpp"
#include "transforms/truncation.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Measures average conversion time per field and prints one table row per problem size. For each
// size, main writes random spectral records to a working directory, times the scalar conversion
// and the wind conversion on them, then optionally times the CDO equivalents on data that CDO
// itself generates. Timings travel as seconds, with a negative value meaning "not measured", and
// become milliseconds only when printed. The input files must be written before the timed steps,
// and the wind step writes the intermediate files that its own grid conversions read.
struct Size {
    int lr;
    int nlev;
    int nstep;
    int fields() const { return nlev * nstep; }
};

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// High-water mark of this process alone, so it can only stay level or grow from row to row, and
// CDO's child processes do not count. Linux reports ru_maxrss in KiB, hence the division.
long peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// Random coefficients, unpacked, `nstep` steps of `nlev` levels.
void write_spectral(kry::RunContext& ctx, const fs::path& path, const char* name, int lrlmt, const Size& s,
                    unsigned seed) {
    const kry::SpecLayout lay = kry::value_or_end(ctx.out, kry::spectral_layout(lrlmt));
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Two doubles per coefficient, the real and imaginary parts, so the buffer holds 2 * la values
    // while the label below carries la.
    std::vector<double> v(2 * static_cast<std::size_t>(lay.la));
    kry::RecordWriter w(path.string());
    kry::FieldBuffer buf;
    for (int t = 0; t < s.nstep; ++t)
        for (int l = 0; l < s.nlev; ++l) {
            for (double& x : v) x = u(gen);
            // Steps are labelled 0, 6, 12 and so on, and levels count from 1, so each record in
            // the file has a distinct step and level pair.
            buf.label = kry::Label{kry::kind_spec, t * 6, kry::char_code(name), l + 1, lay.la, 1, lrlmt, 1};
            kry::write_field(ctx.out, ctx.pack_notices, w, v, buf);
        }
    if (!w.close()) throw std::runtime_error("cannot write " + w.path() + ": " + w.error_text());
}

double time_spec2gg(kry::RunContext& ctx, const fs::path& in, const fs::path& out, const Size& s, int kuv) {
    const auto t0 = Clock::now();
    kry::RecordReader r(in.string());
    kry::RecordWriter w(out.string());
    kry::convert_spectral_file(ctx, r, w, 2 * s.lr, s.lr, kuv, 1);
    // Closing comes before the clock is read, so the time includes finishing the output, and a
    // failed write throws instead of yielding a figure.
    if (!w.close()) throw std::runtime_error("cannot write " + w.path() + ": " + w.error_text());
    return seconds_since(t0);
}

// Times the whole path from vorticity and divergence to gridded winds: first spectral u and v,
// then both to the grid with kuv = 1. The times returned by the inner calls are dropped because t0
// already covers them.
double time_winds(kry::RunContext& ctx, const fs::path& dir, const Size& s) {
    const auto t0 = Clock::now();
    {
        kry::RecordReader p((dir / "vort").string()), c((dir / "div").string());
        kry::RecordWriter u((dir / "u").string()), v((dir / "v").string());
        kry::convert_winds(ctx, p, c, u, v, "VORT", " DIV", "   U", "   V");
    }
    time_spec2gg(ctx, dir / "u", dir / "u_gg", s, 1);
    time_spec2gg(ctx, dir / "v", dir / "v_gg", s, 1);
    return seconds_since(t0);
}

bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// Wall time of a shell command, including process start-up, or -1 if it exits with a nonzero
// status.
double time_command(const std::string& cmd) {
    const auto t0 = Clock::now();
    if (!run(cmd)) return -1.0;
    return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path base = fs::temp_directory_path();
    bool with_cdo = true;
    int only_lr = 0, threads = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-nocdo")
            with_cdo = false;
        else if (a == "-lr" && i + 1 < argc)
            only_lr = std::atoi(argv[++i]);
        else if (a == "-threads" && i + 1 < argc)
            threads = std::max(std::atoi(argv[++i]), 1);
        else
            base = a;
    }
    // The probe runs only when CDO was not switched off; if it is not on the PATH, its columns
    // show "-".
    with_cdo = with_cdo && run("command -v cdo > /dev/null 2>&1");
    // A subdirectory of its own, so that the removal at the end spares everything else in the
    // directory the user named.
    const fs::path dir = base / "kry2nc_spectral_bench";
    fs::create_directories(dir);

    kry::Out out(std::cout);
    kry::RunContext ctx(out);
    ctx.pool.start(threads);
    fmt::print("{} threads\n", threads);
    // lr = 800 (a 1601 x 800 grid) only on request: -lr 800.
    const std::vector<Size> sizes = {{64, 20, 100}, {128, 20, 20}, {256, 10, 20}, {800, 4, 2}};

    fmt::print("{:>4} {:>11} {:>7} | {:>12} {:>12} {:>6} | {:>13} {:>13} {:>6} | {:>7}\n", "lr", "grid", "fields",
               "spec2gg ms", "sp2gpl ms", "ratio", "winds ms/pair", "dv2uvl ms", "ratio", "RSS MB");
    try {
        for (const Size& s : sizes) {
            // With only_lr at 0, sizes 64, 128 and 256 run; a positive value selects the matching
            // size alone.
            if ((only_lr > 0 && s.lr != only_lr) || (only_lr == 0 && s.lr == 800)) continue;
            const int code = kry::encode_truncation(s.lr, s.lr, kry::ktr_triangular);
            write_spectral(ctx, dir / "t", "   T", code, s, 1);
            write_spectral(ctx, dir / "vort", "VORT", code, s, 2);
            write_spectral(ctx, dir / "div", " DIV", code, s, 3);
            // For lr = 64 there are 20 * 100 = 2000 fields, so a run of 0.5 s gives 0.00025 s,
            // printed as 0.250 ms.
            const double ours = time_spec2gg(ctx, dir / "t", dir / "t_gg", s, 0) / s.fields();
            const double winds = time_winds(ctx, dir, s) / s.fields();

            double cdo = -1.0, cdo_uv = -1.0;
            if (with_cdo) {
                // Gridded random fields on the linear Gaussian grid of lr rows,
                // analysed to T(lr-1) in 64-bit netCDF: the same fields count.
                const std::string grid = fmt::format("F{}", s.lr / 2);
                const std::string d = dir.string();
                const std::string mk = fmt::format("cdo -s -O -f nc -b F64 -gp2spl -duplicate,{} ", s.fields());
                // Preparation is untimed, and the first failing command skips the rest, leaving
                // both CDO figures at -1. Vorticity and divergence are merged because dv2uvl takes
                // them from one file.
                if (run(mk + fmt::format("-random,{} {}/cdo_t.nc", grid, d)) &&
                    run(mk + fmt::format("-setname,svo -setcode,138 -random,{},2 {}/cdo_vo.nc", grid, d)) &&
                    run(mk + fmt::format("-setname,sd -setcode,155 -random,{},3 {}/cdo_d.nc", grid, d)) &&
                    run(fmt::format("cdo -s -O merge {0}/cdo_vo.nc {0}/cdo_d.nc {0}/cdo_vd.nc", d))) {
                    const double t = time_command(fmt::format("cdo -s -O sp2gpl {0}/cdo_t.nc {0}/cdo_t_gg.nc", d));
                    const double uv = time_command(fmt::format("cdo -s -O dv2uvl {0}/cdo_vd.nc {0}/cdo_uv.nc", d));
                    if (t > 0) cdo = t / s.fields();
                    if (uv > 0) cdo_uv = uv / s.fields();
                }
            }
            auto ms = [](double x) { return x < 0 ? std::string("-") : fmt::format("{:.3f}", 1e3 * x); };
            // Below 1 means this program was faster: 0.2 ms against 0.8 ms prints 0.25.
            auto ratio = [](double a, double b) { return b < 0 ? std::string("-") : fmt::format("{:.2f}", a / b); };
            fmt::print("{:>4} {:>11} {:>7} | {:>12} {:>12} {:>6} | {:>13} {:>13} {:>6} | {:>7}\n", s.lr,
                       fmt::format("{} x {}", 2 * s.lr + 1, s.lr), s.fields(), ms(ours), ms(cdo),
                       ratio(ours, cdo), ms(winds), ms(cdo_uv), ratio(winds, cdo_uv), peak_rss_mb());
            // Shows each row as soon as its size is done, even when output goes to a pipe or file.
            std::fflush(stdout);
        }
    } catch (const kry::RunEnd& e) {
        std::cerr << "spectral_bench: the conversion ended with status " << e.status << "\n";
        return 1;
    }
    fs::remove_all(dir);
    return 0;
}
