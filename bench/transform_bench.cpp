// Spectral-to-grid synthesis timings: nanoseconds per field (one level) for
// triangular truncations, with the conversion's batch size, with the Legendre
// functions tabled per plan or recomputed per batch, and for the
// latitude-by-latitude kernel path.
//
// Usage: transform_bench [seconds per measurement, default 1]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <vector>

#include "core/output.hpp"
#include "transforms/fourier_synthesis.hpp"
#include "transforms/kernel_endings.hpp"
#include "transforms/synthesis_plan.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Times fn over repeated calls and averages over fields, not calls, so runs with different batch
// sizes compare directly. With 500 calls of 4 fields in 1 s the result is 1e9 / 2000 = 500000 ns.
template <class Fn>
double ns_per_field(double seconds, int fields_per_call, Fn&& fn) {
    // Kept outside the timed span, so one-time costs of a first call do not enter the average.
    fn();  // warm up
    long calls = 0;
    const auto start = Clock::now();
    double elapsed = 0.0;
    do {
        fn();
        ++calls;
        // Read after each whole call, so the last call's overshoot counts in both the time and the
        // call count. The loop body runs at least once, which keeps the divisor above zero even
        // when seconds is 0.
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return elapsed * 1e9 / (static_cast<double>(calls) * fields_per_call);
}

}  // namespace

int main(int argc, char** argv) {
    // atof turns text that is not a number into 0, and each measurement then times a single call
    // after the warm-up.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    kry::Out out(std::cout);
    // The fixed seed gives the same coefficients on each run, so timings from separate runs cover
    // the same input.
    std::mt19937_64 gen(1);
    std::uniform_real_distribution<double> u(-1.0, 1.0);

    std::printf("%-6s %-10s %6s %14s %14s %14s %14s\n", "lr=lm", "grid", "batch", "plan ns/field",
                "untabled", "per-latitude", "plan, 64 lev");
    for (int lr : {64, 128, 256}) {
        const int lrlmt = kry::encode_truncation(lr, lr, kry::ktr_triangular);
        const int ilg = 2 * lr, ilat = lr;
        const auto t0 = Clock::now();
        // Only this plan's construction is timed as setup; the untabled one below is built after
        // the clock has been read.
        const kry::SynthesisPlan plan = kry::value_or_end(out, kry::make_synthesis_plan(lrlmt, ilg, ilat));
        const double setup = std::chrono::duration<double>(Clock::now() - t0).count();
        const kry::SynthesisPlan untabled =
            kry::value_or_end(out, kry::make_synthesis_plan(lrlmt, ilg, ilat, 0));
        const int batch = kry::spec2gg_batch_levels(plan.lay.la, plan.ilg1, plan.ilat);
        const int big = 64;
        // The same arrays serve the runs of batch levels and of 64 levels, so they are sized for
        // the larger.
        const std::size_t levels = static_cast<std::size_t>(std::max(batch, big));
        std::vector<double> sc(2 * static_cast<std::size_t>(plan.lay.la) * levels);
        for (double& x : sc) x = u(gen);
        // Rows are ilg1 long, as the plan reports it, not the ilg that was asked for.
        std::vector<double> gg(static_cast<std::size_t>(plan.ilg1) * ilat * levels);
        kry::SynthesisWork work;

        const double tabled = ns_per_field(seconds, batch, [&] {
            kry::end_if(out, kry::synthesize(plan, sc, batch, gg, work));
        });
        const double recomputed = ns_per_field(seconds, batch, [&] {
            kry::end_if(out, kry::synthesize(untabled, sc, batch, gg, work));
        });
        // Works from the same coefficients and the plan's own latitudes, epsi and fft, so the
        // difference from the first column lies in the synthesis path and not in the data.
        const double per_lat = ns_per_field(seconds, batch, [&] {
            const kry::FullSynthesisResult r = kry::full_synthesis(gg, plan.ilg1, ilat, batch, plan.sinlat, sc, plan.lay,
                                                  plan.epsi, plan.fft, plan.rowlen());
            if (r.warning) kry::warn(out, *r.warning);
            kry::end_if(out, r.error);
        });
        // Passing 64 as the field count keeps this column per field, comparable with the batch
        // columns.
        const double wide = ns_per_field(seconds, big, [&] {
            kry::end_if(out, kry::synthesize(plan, sc, big, gg, work));
        });
        std::printf("%-6d %4dx%-5d %6d %14.0f %14.0f %14.0f %14.0f   (setup %.3f s, table %.1f MB)\n", lr,
                    plan.ilg1, ilat, batch, tabled, recomputed, per_lat, wide, setup,
                    static_cast<double>(plan.alp.size()) * 8.0 / 1e6);
    }

    // The largest truncation the brief names: one level per batch, Legendre
    // functions recomputed (a table would take a gigabyte).
    {
        const int lr = 800;
        const auto t0 = Clock::now();
        const kry::SynthesisPlan plan =
            kry::value_or_end(out, kry::make_synthesis_plan(kry::encode_truncation(lr, lr, 2), 2 * lr, lr));
        const double setup = std::chrono::duration<double>(Clock::now() - t0).count();
        const int batch = kry::spec2gg_batch_levels(plan.lay.la, plan.ilg1, plan.ilat);
        // Room for 8 levels, which covers both measurements below as long as batch is at most 8.
        std::vector<double> sc(2 * static_cast<std::size_t>(plan.lay.la) * 8);
        for (double& x : sc) x = u(gen);
        std::vector<double> gg(static_cast<std::size_t>(plan.ilg1) * lr * 8);
        kry::SynthesisWork work;
        const double one = ns_per_field(seconds, batch, [&] {
            kry::end_if(out, kry::synthesize(plan, sc, batch, gg, work));
        });
        const double eight = ns_per_field(seconds, 8, [&] {
            kry::end_if(out, kry::synthesize(plan, sc, 8, gg, work));
        });
        std::printf("%-6d %4dx%-5d %6d %14.0f %14s %14s %14.0f   (setup %.3f s, 8 levels per call in the last column)\n",
                    lr, plan.ilg1, lr, batch, one, "-", "-", eight, setup);
    }
    return 0;
}
