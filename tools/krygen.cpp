// krygen: writes realistic, deterministic Krynd files for demos, tests and
// benchmarks. The same tool makes a small test fixture and a multi-GB
// benchmark input: records are generated and written one at a time, so
// memory stays at a few fields whatever the file size.
//
// The bundled sample is regenerated with the defaults:
//     krygen -o data/sample.kry
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/output.hpp"
#include "recio/packing.hpp"
#include "core/run_end.hpp"
#include "recio/packing.hpp"
#include "recio/record_io.hpp"

namespace kry::krygen {

// Writes a synthetic Krynd file whose content follows from the options alone. main_impl lets parse
// change the defaults in Config, opens the output and calls generate, which fills one value buffer
// per field and hands it with a label to Writer::field. fill_grid and fill_spec build values from
// analytic profiles, waves and noise. The noise is computed from seed, variable name, step index,
// level and position instead of a running generator, so adding or dropping one variable leaves the
// values of the others unchanged. Text records come first, then the fields of each step, then the
// diagnostic sections; an ocean run stops after its own fields.
struct Config {
    std::string out = "sample.kry";
    int nlat = 16;     // Gaussian latitudes; ILG = 2*nlat + 1 (longitude 0 repeated)
    int trunc = 16;    // triangular truncation lr = lm
    int nlev = 5;      // model levels
    int nstep = 3;     // saved time steps
    int dstep = 48;    // model steps between saves (delt 1800 s: daily)
    int pack = 2;      // packing density of numeric fields
    int nvar = 4;      // gridded variables
    uint64_t seed = 1;
    bool spectral = true;
    bool all_levels = false;  // every gridded variable on the model levels
    bool grid_lnsp = false;   // ln(surface pressure) as a gridded field
    std::vector<std::string> spec_vars = {"T", "VORT", "DIV", "LNSP"};
    // Callers pass label names padded to four characters, while spec_vars holds bare ones, so
    // leading blanks are stripped first: "   T" matches "T". The name needs at least one character
    // that is not a blank, since substr throws when none is found.
    bool has_spec(std::string_view name) const {
        const auto b = name.find_first_not_of(' ');
        return std::find(spec_vars.begin(), spec_vars.end(), name.substr(b)) != spec_vars.end();
    }
    // Variants for other kinds of model output; the defaults above give the
    // bundled sample.
    std::string labels = "MODEL";  // layout of the time labels
    long start = 0;                // first label of a date layout (0: its first of 2012)
    bool plev = false;             // fields on pressure levels only
    bool uniform = false;          // equally spaced latitudes, poles included
    bool repeat = true;            // the last longitude repeats the first
    bool ps = false;               // gridded surface pressure PS (hPa)
    bool diagnostics = true;       // zonal-mean, global-mean and DATA sections
    bool ocean = false;            // an ocean file on depths
    bool land = false;             // ocean fields hold the missing-value marker over land
    bool smooth = false;  // model-like gridded fields: waves, little noise
    bool screen = false;  // screen temperature and its zonal mean in every file
};

const char* const help_text =
    "Usage: krygen [options]\n"
    "Writes a synthetic Krynd file: a PARM parameter record and a second text\n"
    "record, then for every saved step spectral T, VORT, DIV (model levels) and\n"
    "LNSP, and gridded fields on a Gaussian grid (ST, PCP, PMSL single level;\n"
    "SHUM, CLD, GZ on model levels; further ones named Gnnn, from 1000 on nnnn),\n"
    "then super-labelled sections with zonal means (ZONL), a TIME series and a\n"
    "DATA record.\n"
    "Options:\n"
    "  -o FILE     output file (default sample.kry)\n"
    "  -nlat N     Gaussian latitudes, ILAT; ILG = 2*N+1 (default 16)\n"
    "  -trunc N    spectral truncation lr = lm = N, triangular (default 16)\n"
    "  -nlev N     model levels, 1..900 (default 5)\n"
    "  -nstep N    saved time steps (default 3)\n"
    "  -dstep N    model steps between saves (default 48; delt is 1800 s)\n"
    "  -pack N     packing density of numeric fields, 0..32 (default 2;\n"
    "              the writer stores densities above 4 as 4)\n"
    "  -nvar N     gridded variables, 0..9999 (default 4)\n"
    "  -seed N     seed of the deterministic noise (default 1)\n"
    "  -nospec     no spectral fields\n"
    "  -specvars LIST  the spectral fields, a comma-separated subset of\n"
    "              T,VORT,DIV,LNSP (default all four)\n"
    "  -mlev       every gridded variable on the model levels\n"
    "  -gridlnsp   LNSP (ln of surface pressure in hPa) as a gridded field in\n"
    "              place of the spectral one, written even with -nospec\n"
    "  -labels L   time labels laid out as L: MODEL (model steps, default), YYYYMM,\n"
    "              YYYYMMDD, YYYYMMDDHH or YYYY; saves are months, days, hours or years\n"
    "  -start N    first label of a date layout (default: the first of 2012)\n"
    "  -plev       no spectral fields; T, U, V, SHUM and GZ on the pressure levels\n"
    "              1000, 850, 500, 250 and 100 hPa, and no single-level fields\n"
    "  -uniform    equally spaced latitudes from pole to pole instead of Gaussian ones\n"
    "  -norepeat   no repeated longitude column: ILG = 2*(N-1) with -uniform, else 2*N\n"
    "  -ps         add the surface pressure PS (hPa) on the grid\n"
    "  -nodiag     no zonal-mean, global-mean and DATA sections\n"
    "  -screen     the screen temperature ST (single level) also with -plev or a small\n"
    "              -nvar, and its zonal mean ZMST (a latitude profile) in the diagnostics\n"
    "  -ocean      an ocean file: TO and SO on 30 depths (level codes in decimetres)\n"
    "              and SSH on the 193 x 96 grid of the built-in ocean grid; no spectral\n"
    "              fields, no diagnostic sections\n"
    "  -land       with -ocean: a block of land, where every field holds the\n"
    "              missing-value marker 1e38\n"
    "  -smooth     smooth, model-like gridded fields: large-scale waves that vary\n"
    "              with latitude, and noise at 2 % of the default (compressible\n"
    "              like real model output; for the compression benchmark)\n"
    "  -h          this help\n"
    "The defaults give the bundled sample: krygen -o data/sample.kry\n"
    "A large benchmark input: krygen -nlat 64 -trunc 32 -nlev 30 -nstep 200 -nvar 12 -o big.kry\n";

// ---------------------------------------------------------------- values

// splitmix64: a tiny, fully specified generator, so files are identical on
// every platform and library.
uint64_t mix(uint64_t x) {
    // Unsigned arithmetic wraps modulo 2^64, which the algorithm relies on. The added constant
    // matters for input 0, which the shifts and multiplications alone would map to 0. Each step
    // can be inverted, so different inputs give different outputs.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Uniform in [-1, 1).
double unit_noise(uint64_t x) { return static_cast<double>(mix(x) >> 11) * 0x1.0p-52 - 1.0; }

// A stable hash of a variable name (std::hash differs between libraries).
uint64_t name_hash(std::string_view s) {
    // Bytes are taken as unsigned char because plain char is signed on some platforms, which would
    // change the hash of bytes above 127. Padding counts too: "   T" and "T" hash differently, so
    // callers have to keep to one form.
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char ch : s) h = (h ^ ch) * 0x100000001B3ull;
    return h;
}

// The nesting makes the order of the arguments count: swapping step and level gives another key,
// where a plain xor of the parts would give the same one. Callers add a position to the key, and
// unit_noise mixes the sum again, so neighbouring positions get unrelated values.
uint64_t key(uint64_t seed, uint64_t a, uint64_t b, uint64_t c) {
    return mix(seed ^ mix(a ^ mix(b ^ mix(c))));
}

// Level codes: value x 0.001 = eta. The top level has a negative code,
// -(1000*e + m) meaning m*10^(-e-2); -200 is 2.0, eta 0.002. It stays within
// the range of codes the pressure-level step takes for model levels.
std::vector<int32_t> level_codes(int nlev) {
    // Up to nine levels are picked evenly from this table. For 5 levels the indices are 0, 2, 4, 6
    // and 8, giving -200, 100, 500, 850 and 995. The index step 8 / (nlev - 1) is at least 1 here,
    // so no entry is taken twice.
    static const int32_t base[] = {-200, 10, 100, 300, 500, 700, 850, 950, 995};
    std::vector<int32_t> lev;
    // A single level is the lowest one. Returning here also keeps the divisor nlev - 1 below from
    // being zero.
    if (nlev == 1) return {995};
    if (nlev <= 9) {
        for (int i = 0; i < nlev; ++i) lev.push_back(base[static_cast<std::size_t>(std::lround(i * 8.0 / (nlev - 1)))]);
        return lev;
    }
    lev.push_back(-200);
    int32_t prev = 0;
    // Below the top level, nlev - 1 codes are spread evenly from 10 to 995. With 10 levels the
    // spacing is 985 / 8, so the second of them is 133.125, rounded to 133. The codes have to rise
    // strictly, because fields of one variable and step differ in their labels by the level alone.
    for (int i = 0; i < nlev - 1; ++i) {
        auto v = static_cast<int32_t>(std::lround(10.0 + 985.0 * i / (nlev - 2)));
        if (v <= prev) v = prev + 1;
        lev.push_back(v);
        prev = v;
    }
    return lev;
}

// Undoes the level coding: 995 gives 0.995. For a negative code the thousands are the exponent and
// the rest the mantissa, so -1500 is 500 * 10^-3 = 0.5, which is eta 0.0005.
double eta_of(int32_t code) {
    if (code >= 0) return code * 0.001;
    int32_t c = -code;
    return (c % 1000) * std::pow(10.0, -(c / 1000) - 2) * 0.001;
}

// sin(latitude) of the Gaussian latitudes, south to north (a close
// approximation of the Gauss-Legendre nodes; plenty for sample data).
std::vector<double> gaussian_mu(int nlat) {
    // The cosine formula counts from the north pole, so the results are stored from the back. For
    // 16 rows, j = 0 gives cos(0.75 pi / 16.5), about 0.990, in the last element and j = 15 gives
    // about -0.990 in the first. The poles themselves are not reached.
    std::vector<double> mu(static_cast<std::size_t>(nlat));
    for (int j = 0; j < nlat; ++j)
        mu[static_cast<std::size_t>(nlat - 1 - j)] = std::cos(std::numbers::pi * (j + 0.75) / (nlat + 0.5));
    return mu;
}

// Global mean temperature in kelvin: 288 at eta 1, falling towards 216 at the top. The gridded
// field, the spectral field and the zonal-mean section all use it, so a change here keeps the
// three in step.
double temperature_mean(double eta) { return 216.0 + 72.0 * std::pow(eta, 1.5); }

// The name is the exact four-character label field, blanks included, because fill_grid picks the
// profile by comparing it. A variable with levels false gets one record per step, at level code 1,
// unless -mlev is given.
struct GridVar {
    std::string name;
    bool levels;
};

// The first seven variables have profiles of their own in fill_grid, and the default of 4 takes
// ST, PCP, PMSL and SHUM. The others are numbered by position and share the generic profile.
std::vector<GridVar> grid_vars(int nvar) {
    static const GridVar known[] = {{"  ST", false}, {" PCP", false}, {"PMSL", false}, {"SHUM", true},
                                    {" CLD", true},  {"  GZ", true},  {"  GT", false}};
    std::vector<GridVar> v;
    for (int i = 0; i < nvar; ++i) {
        if (i < 7)
            v.push_back(known[i]);
        else if (i < 999)
            v.push_back({fmt::format("G{:03d}", i + 1), false});
        else
            v.push_back({fmt::format("{:04d}", i + 1), false});
    }
    return v;
}

// The travelling waves of a smooth field at one latitude (sine `m`): three
// zonal wavenumbers whose amplitudes change with latitude, so that
// neighbouring rows differ as in a model field.
void smooth_waves(std::vector<double>& wave, int ilg, int period, double m, double phase) {
    // Cosine of latitude, so m has to lie in [-1, 1]. It takes wavenumbers 2 and 3 to zero at the
    // poles, while the wavenumber 5 term is zero at the equator and changes sign across it. The
    // whole row in the buffer is overwritten.
    const double c = std::sqrt(1.0 - m * m);
    for (int i = 0; i < ilg; ++i) {
        double lon = 2.0 * std::numbers::pi * (i % period) / period;
        wave[static_cast<std::size_t>(i)] = c * std::cos(2.0 * lon - phase) +
                                            0.5 * c * c * std::sin(3.0 * lon + 0.7 * phase + 2.0 * m) +
                                            0.25 * m * std::cos(5.0 * lon - 1.3 * phase);
    }
}

// One gridded field: a latitude profile, a travelling wave and noise; with
// `smooth` the waves vary with latitude and the noise is 2 % as strong.
void fill_grid(std::vector<double>& g, const std::string& name, int ilg, const std::vector<double>& mu, double eta,
               int step_index, uint64_t seed, int32_t level, bool repeat, bool smooth) {
    // Number of different longitudes in a row: 32 of the 33 columns for 16 Gaussian rows with the
    // repeated column, and all 32 without it.
    const int period = repeat ? ilg - 1 : ilg;
    const auto nlat = mu.size();
    // The phase follows the index of the save, not its label, so -labels, -start and -dstep change
    // the time labels of a field but not its values.
    const double phase = 0.35 * step_index;
    const double noise_scale = smooth ? 0.02 : 1.0;
    std::vector<double> wave(static_cast<std::size_t>(ilg));
    for (int i = 0; i < ilg; ++i) {
        // The last longitude repeats the first: the rows are cyclic.
        double lon = 2.0 * std::numbers::pi * (i % period) / period;
        // Without smooth, this one wave serves all latitudes and only its amplitude differs by
        // row. It stays between -1.5 and 1.5, which bounds how far a value can move from its base
        // for a given amplitude.
        wave[static_cast<std::size_t>(i)] = std::cos(2.0 * lon - phase) + 0.5 * std::sin(3.0 * lon + 0.7 * phase);
    }
    // The level passes through a signed 64-bit type before it becomes unsigned, so a negative code
    // such as -200 wraps to a large number and cannot coincide with a positive code.
    const uint64_t k0 = key(seed, name_hash(name), static_cast<uint64_t>(step_index),
                            static_cast<uint64_t>(static_cast<int64_t>(level)));
    for (std::size_t j = 0; j < nlat; ++j) {
        const double m = mu[j], m2 = m * m, c2 = 1.0 - m2;
        // Each branch sets all three: the zonal profile, the factor on the wave and the factor on
        // the noise. The names are compared with their padding, so a misspelt or unpadded one ends
        // in the generic branch at the bottom without any message.
        double base, amp, noise;
        if (name == "  ST" || name == "  GT") {
            base = 300.0 - 50.0 * m2 - (name == "  GT" ? 2.0 : 0.0);
            amp = 4.0;
            noise = 1.5;
        } else if (name == " PCP") {
            base = 3.0e-5 * c2 * c2 + 5.0e-6;
            amp = 2.0e-5 * c2;
            noise = 3.0e-6;
        } else if (name == "   T") {
            // The average of 1/3 - sin^2(lat) over the sphere is zero, so this term makes the
            // equator warmer than the poles and leaves the global mean alone. At eta 1 the mean of
            // 288 becomes about 305 at the equator and 253 at the poles.
            base = temperature_mean(eta) + 40.0 * (0.3 + eta) * (1.0 / 3.0 - m2);
            amp = 3.0;
            noise = 0.5;
        } else if (name == "   U" || name == "   V") {
            // The westerly part is strongest in low latitudes and grows with height: at the
            // equator it gives 20 at eta 0.2 and 0 at eta 1. The V component has no zonal mean,
            // only wave and noise.
            base = name == "   U" ? 25.0 * c2 * (1.2 - eta) - 5.0 : 0.0;
            amp = 6.0;
            noise = 2.0;
        } else if (name == "  PS") {
            base = 1000.0 - 8.0 * m2 + 6.0 * std::sin(3.0 * std::asin(m));
            amp = 6.0;
            noise = 1.0;
        } else if (name == "PMSL") {
            base = 1013.0 + 12.0 * std::sin(3.0 * std::asin(m));
            amp = 8.0;
            noise = 1.0;
        } else if (name == "SHUM") {
            // Humidity drops by orders of magnitude with height, so wave and noise are fractions
            // of the base. Fixed amplitudes would swamp the small values of the upper levels.
            base = 0.016 * c2 * c2 * std::pow(eta, 3.0) + 2.0e-6;
            amp = 0.1 * base;
            noise = 0.05 * base;
        } else if (name == " CLD") {
            base = 0.5 + 0.2 * std::cos(6.0 * std::asin(m));
            amp = 0.2;
            noise = 0.1;
        } else if (name == "LNSP") {  // ln(hPa): highs, lows and a mountain
            // The mountain is centred at m = 0.5, which is 30 degrees north. There the pressure is
            // 1010 - 300 = 710 hPa, stored as ln 710, about 6.57, against 6.92 far from it.
            base = std::log(1010.0 - 300.0 * std::exp(-std::pow((m - 0.5) / 0.1, 2)));
            amp = 0.015;
            noise = 0.002;
        } else if (name == "  GZ") {
            // Height from a constant scale height of 7000 m: eta 0.5 lies about 4850 m above the
            // offset terms. The floor of 1e-4 keeps the logarithm finite for an eta of zero.
            base = -7000.0 * std::log(std::max(eta, 1e-4)) + 100.0 + 200.0 * c2;
            amp = 30.0;
            noise = 5.0;
        } else {
            base = 0.5 + 0.3 * m;
            amp = 0.1;
            noise = 0.05;
        }
        // Replaces the wave row by row, since the smooth waves depend on latitude. The noise is
        // scaled after the branches, so the factor also reaches amplitudes that were derived from
        // the base.
        if (smooth) smooth_waves(wave, ilg, period, m, phase);
        noise *= noise_scale;
        double* row = g.data() + j * static_cast<std::size_t>(ilg);
        for (int i = 0; i < period; ++i) {
            double v = base + amp * wave[static_cast<std::size_t>(i)] +
                       noise * unit_noise(k0 + j * static_cast<std::size_t>(ilg) + static_cast<std::size_t>(i));
            // Wave and noise can push a value past its physical limits. Precipitation and humidity
            // are cut at zero and cloud fraction is kept in [0, 1].
            if (name == " PCP" || name == "SHUM") v = std::max(v, 0.0);
            if (name == " CLD") v = std::clamp(v, 0.0, 1.0);
            row[i] = v;
        }
        // Copied after noise and limits have been applied, so the two ends of a row are identical
        // to the last bit. Computing the last column like the others would give it noise of its
        // own.
        if (repeat) row[ilg - 1] = row[0];
    }
}

// Spectral coefficients, wavenumber by wavenumber, n = m .. lr-1, real and
// imaginary part of each. The mean term carries P(0,0) = sqrt(0.5).
void fill_spec(std::vector<double>& s, const std::string& name, int lr, double eta, int step_index, uint64_t seed,
               int32_t level) {
    const uint64_t k0 = key(seed, name_hash(name), static_cast<uint64_t>(step_index),
                            static_cast<uint64_t>(static_cast<int64_t>(level)));
    const double rot = 0.3 * step_index;
    // Counts words, two for each coefficient, and serves both as the index into s and as the
    // offset into the noise. The buffer needs lr * (lr + 1) words, 272 for lr = 16, and every one
    // of them is written, so old contents do not matter.
    std::size_t k = 0;
    for (int m = 0; m < lr; ++m) {
        for (int n = m; n < lr; ++n, k += 2) {
            double scale = 0.0, re = 0.0;
            if (name == "   T") {
                // Dividing by sqrt(0.5) cancels the constant function the term is multiplied with
                // in the series, so the grid mean is the temperature itself: 288 K is stored as
                // about 407.3.
                if (n == 0) re = temperature_mean(eta) / std::sqrt(0.5);
                // The spectral form of the equator-to-pole contrast in fill_grid. The normalised
                // function for n = 2, m = 0 is sqrt(2.5) * (3 mu^2 - 1) / 2, so a factor of 40 on
                // 1/3 - mu^2 becomes -40 / 2.37, about -17.
                if (n == 2 && m == 0) re = -17.0 * (0.3 + eta);
                // Noise shrinks as n grows, so large scales dominate: the scale is 0.375 at n = 3.
                // It is zero at n = 0, which keeps the prescribed global mean exact.
                scale = n == 0 ? 0.0 : 3.0 / std::pow(n + 1.0, 1.5);
            } else if (name == "LNSP") {
                if (n == 0) re = std::log(1000.0) / std::sqrt(0.5);
                scale = n == 0 ? 0.0 : 0.02 / (n + 1.0);
            } else {  // vorticity and divergence: no global mean
                scale = n == 0 ? 0.0 : (name == "VORT" ? 1.0e-5 : 2.0e-6) / (n + 1.0);
            }
            // Real and imaginary parts draw from neighbouring noise positions. For m = 0 the
            // imaginary part has to be zero, because a zonal mean is real.
            double a = scale * unit_noise(k0 + k), b = m == 0 ? 0.0 : scale * unit_noise(k0 + k + 1);
            // Waves travel eastward with time.
            double c = std::cos(m * rot), sn = std::sin(m * rot);
            s[k] = re + a * c - b * sn;
            s[k + 1] = m == 0 ? 0.0 : a * sn + b * c;
        }
    }
}

// ---------------------------------------------------------------- writer

class Writer {
public:
    // Only references are kept, so the output, the notices and the file have to outlive the
    // writer.
    Writer(Out& out, PackNotices& notices, RecordWriter& file) : out_(out), notices_(notices), file_(file) {}

    // All records pass through here, so the count covers text and super labels as well as numeric
    // fields. It goes up after write_field returns; a write that ends the run by an exception is
    // not counted.
    void field(const Label& label, std::vector<double>& g) {
        buf_.label = label;
        write_field(out_, notices_, file_, g, buf_);
        ++fields_;
    }
    // A text record of ILG = 16 words (128 characters) per line.
    void text(std::string_view name, const std::vector<std::string>& lines) {
        std::string all;
        for (const auto& l : lines) {
            // Lines are cut at 128 characters without a message and padded with blanks when
            // shorter. Equal lengths are what allow the label to state the record as 16 words by
            // number of lines: three lines make 384 characters, or 48 words.
            std::string line = l.substr(0, 128);
            line.resize(128, ' ');
            all += line;
        }
        std::vector<double> g;
        values_of_text(all, all.size() / 8, g);
        field({kind_char, 0, char_code(name), 0, 16, static_cast<int32_t>(lines.size()), 0, 1}, g);
    }
    void super_label(std::string_view text) {
        std::vector<double> g;
        values_of_text(text, 10, g);
        // The marker stands both as the kind and as the name of the record. The ILG of 10 has to
        // agree with the 10 words requested from values_of_text, room for 80 characters at 8 a
        // word.
        field({kind_labl, 0, kind_labl, 0, 10, 1, 0, 1}, g);
    }
    long fields() const { return fields_; }

private:
    Out& out_;
    PackNotices& notices_;
    RecordWriter& file_;
    FieldBuffer buf_;
    long fields_ = 0;
};

int32_t truncation_code(int lr, int lm) {
    // The last digit 2 marks a triangular truncation. T16 here gives 16162 and 128 gives 1281282.
    // The wider factor is needed from 100 on because 10 * lm would otherwise carry into the digits
    // of lr.
    return lr < 100 && lm < 100 ? 1000 * lr + 10 * lm + 2 : 10000 * lr + 10 * lm + 2;
}

// The label of save t (from 0): model steps, or the t-th period after the
// start of a date layout.
int32_t step_label(const Config& c, int t) {
    const int32_t model = (t + 1) * c.dstep;
    if (c.labels == "MODEL") return model;
    if (c.labels == "YYYY") return static_cast<int32_t>((c.start ? c.start : 2012) + t);
    if (c.labels == "YYYYMM") {
        const long first = c.start ? c.start : 201201;
        // Counts months from zero so that the division by 12 handles the change of year. From
        // 201201 with t = 13 this gives 2012 * 12 + 13 = 24157, which is year 2013 with remainder
        // 1, so the label is 201302.
        const long months = (first / 100) * 12 + (first % 100 - 1) + t;
        return static_cast<int32_t>((months / 12) * 100 + months % 12 + 1);
    }
    // Days and hours in the 365-day year.
    static const int dim[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool hours = c.labels == "YYYYMMDDHH";
    long first = c.start ? c.start : (hours ? 2012010100 : 20120101);
    long hour = 0;
    if (hours) {
        hour = first % 100;
        first /= 100;
    }
    long year = first / 10000, mon = first / 100 % 100, day = first % 100;
    // Steps one day at a time through the calendar. Hourly labels are 6 hours apart and only whole
    // days enter the loop: from 2012010100 with t = 5, 30 hours make one day and 6 hours, giving
    // 2012010206. February has 28 days in every year, 2012 included.
    for (long k = 0; k < (hours ? (hour + 6L * t) / 24 : t); ++k) {
        if (++day > dim[mon - 1]) {
            day = 1;
            if (++mon > 12) {
                mon = 1;
                ++year;
            }
        }
    }
    const long date = year * 10000 + mon * 100 + day;
    return static_cast<int32_t>(hours ? date * 100 + (hour + 6L * t) % 24 : date);
}

// Latitude sines south to north: Gaussian rows, or equally spaced rows with
// both poles.
std::vector<double> latitude_mu(const Config& c) {
    if (!c.uniform) return gaussian_mu(c.nlat);
    // Five rows give latitudes -90, -45, 0, 45 and 90. A single row is put on the equator, since
    // the spacing would divide by zero.
    std::vector<double> mu(static_cast<std::size_t>(c.nlat));
    for (int j = 0; j < c.nlat; ++j)
        mu[static_cast<std::size_t>(j)] =
            c.nlat == 1 ? 0.0 : std::sin(std::numbers::pi * (-0.5 + static_cast<double>(j) / (c.nlat - 1)));
    return mu;
}

// Longitudes a row: twice the rows (one less for pole-to-pole rows), and the
// repeated first one.
int row_length(const Config& c) { return 2 * (c.uniform ? c.nlat - 1 : c.nlat) + (c.repeat ? 1 : 0); }

// Pressure levels in hPa, from the ground up.
const std::vector<int32_t> pressure_levels = {1000, 850, 500, 250, 100};

// The land of -land: a block of the ocean grid.
bool land_at(const Config& c, int i, int j) { return c.land && i >= 20 && i < 50 && j >= 40 && j < 70; }

// An ocean file: temperature and salinity on 30 depths and the sea surface
// height, on the 192-point ocean grid closed by a repeated column.
void generate_ocean(const Config& c, Writer& w) {
    // The grid size is fixed, so -nlat, -uniform and -norepeat have no effect on ocean fields; the
    // saves, the time labels, the seed and the packing still come from the options.
    const int ilg = 193, ilat = 96;
    std::vector<double> mu(ilat);
    // Rows sit at the centres of 96 equal latitude bands of 1.875 degrees, so the first is at
    // -89.0625 and no row falls on a pole.
    for (int j = 0; j < ilat; ++j) mu[static_cast<std::size_t>(j)] = std::sin(std::numbers::pi * (-0.5 + (j + 0.5) / ilat));
    std::vector<int32_t> depths;  // level codes: tenths of metres
    // Each depth is 1.2 times the one before: codes 50, 60, 72, 86 and so on up to 9891, which is
    // 5 m down to 989.1 m. The smallest gap is 10, so rounding cannot make two codes equal.
    for (int k = 0; k < 30; ++k) depths.push_back(static_cast<int32_t>(std::lround(50.0 * std::pow(1.2, k))));
    std::vector<double> g(static_cast<std::size_t>(ilg) * ilat);
    for (int t = 0; t < c.nstep; ++t) {
        const int32_t step = step_label(c, t);
        for (const char* name : {"  TO", "  SO"}) {
            for (int32_t d : depths) {
                const double z = d / 10.0;
                for (int j = 0; j < ilat; ++j) {
                    const double m = mu[static_cast<std::size_t>(j)];
                    for (int i = 0; i < ilg - 1; ++i) {
                        const double lon = 2.0 * std::numbers::pi * i / (ilg - 1);
                        // Depth and grid point share one key argument. The point index stays below
                        // 193 * 96 = 18528, far less than the multiplier, so no two combinations
                        // of depth and point give the same number.
                        const double noise = unit_noise(key(c.seed, name_hash(name), static_cast<uint64_t>(t),
                                                            static_cast<uint64_t>(d) * 1000003u + static_cast<uint64_t>(j * ilg + i)));
                        // The third character tells "  TO" from "  SO". Both decay with depth
                        // towards a constant, and temperature also gets a wave in longitude that
                        // shifts from save to save.
                        double v = name[2] == 'T' ? 2.0 + 26.0 * (1.0 - m * m) * std::exp(-z / 800.0) + 0.5 * std::cos(lon + 0.3 * t)
                                                  : 34.7 + 0.8 * (1.0 - m * m) * std::exp(-z / 500.0);
                        // Land points get the marker itself with no noise added, so that a
                        // comparison with the exact value finds them.
                        g[static_cast<std::size_t>(j * ilg + i)] = land_at(c, i, j) ? 1.0e38 : v + 0.05 * noise;
                    }
                    g[static_cast<std::size_t>(j * ilg + ilg - 1)] = g[static_cast<std::size_t>(j * ilg)];
                }
                w.field({kind_grid, step, char_code(name), d, ilg, ilat, 0, c.pack}, g);
            }
        }
        for (int j = 0; j < ilat; ++j) {
            for (int i = 0; i < ilg - 1; ++i)
                g[static_cast<std::size_t>(j * ilg + i)] =
                    land_at(c, i, j) ? 1.0e38
                                     : 0.5 * std::sin(3.0 * std::asin(mu[static_cast<std::size_t>(j)])) +
                                           0.1 * std::cos(2.0 * std::numbers::pi * i / (ilg - 1) - 0.4 * t);
            g[static_cast<std::size_t>(j * ilg + ilg - 1)] = g[static_cast<std::size_t>(j * ilg)];
        }
        w.field({kind_grid, step, char_code(" SSH"), 0, ilg, ilat, 0, c.pack}, g);
    }
}

// The count is set on each of the three normal ways out. If a write ends the run by an exception,
// nfields keeps the value the caller gave it.
void generate(const Config& c, Out& out, PackNotices& notices, RecordWriter& file, long& nfields) {
    Writer w(out, notices, file);
    const int ilg = row_length(c);
    const std::vector<double> mu = latitude_mu(c);
    const std::vector<int32_t> lev = level_codes(c.nlev);
    const int lr = c.trunc;
    const int32_t la = lr * (lr + 1) / 2;  // triangular: lr - m coefficients for m = 0 .. lr-1
    const int32_t khem = truncation_code(lr, lr);

    w.text("PARM", {"delt=1800.0", "plid=50.0", "coord=' ET15'", "moist=' QHYB'", "lay=2",
                    "issp=" + std::to_string(c.dstep) + "; isgg=" + std::to_string(c.dstep) +
                        "; israd=" + std::to_string(c.dstep),
                    "# synthetic run written by krygen"});
    w.text("INFO", {"Synthetic Krynd sample for kry2nc demos and tests",
                    "Gaussian grid " + std::to_string(ilg) + " x " + std::to_string(c.nlat) +
                        ", spectral truncation T" + std::to_string(lr),
                    std::to_string(c.nlev) + " model levels, " + std::to_string(c.nstep) + " saved steps every " +
                        std::to_string(c.dstep) + " model steps",
                    "seed " + std::to_string(c.seed)});
    // Checked after the two text records and before everything else, so an ocean file still starts
    // with PARM and INFO but never gets spectral fields or diagnostic sections.
    if (c.ocean) {
        generate_ocean(c, w);
        nfields = w.fields();
        return;
    }

    // One buffer serves all the records below. Each section sets its size before filling it,
    // because spectral, grid and diagnostic records differ in length.
    std::vector<double> g;
    std::vector<GridVar> vars = grid_vars(c.nvar);
    // Replaces the whole list, so -nvar has no effect with -plev. It has to come before the next
    // two steps, which add PS and ST to whichever list was chosen.
    if (c.plev)
        vars = {{"   T", true}, {"   U", true}, {"   V", true}, {"SHUM", true}, {"  GZ", true}};
    if (c.ps) vars.push_back({"  PS", false});
    // ST is added only if it is not there yet, which happens with -plev or -nvar 0. A second entry
    // would write every ST record twice, with the same labels and values.
    if (c.screen && std::none_of(vars.begin(), vars.end(), [](const GridVar& v) { return v.name == "  ST"; }))
        vars.push_back({"  ST", false});
    for (int t = 0; t < c.nstep; ++t) {
        const int32_t step = step_label(c, t);
        if (c.spectral && !c.plev) {
            g.assign(static_cast<std::size_t>(2 * la), 0.0);
            for (const char* name : {"   T", "VORT", " DIV"}) {
                if (!c.has_spec(name)) continue;
                for (int32_t l : lev) {
                    fill_spec(g, name, lr, eta_of(l), t, c.seed, l);
                    w.field({kind_spec, step, char_code(name), l, la, 1, khem, c.pack}, g);
                }
            }
            // The gridded LNSP takes the place of the spectral one, so a file never holds both.
            // The gridded form below does not depend on c.spectral and is therefore also written
            // with -nospec.
            if (!c.grid_lnsp && c.has_spec("LNSP")) {
                fill_spec(g, "LNSP", lr, 1.0, t, c.seed, 1);
                w.field({kind_spec, step, char_code("LNSP"), 1, la, 1, khem, c.pack}, g);
            }
        }
        // Has to be set again in every step, because the spectral part above leaves the buffer at
        // 2 * la words.
        g.assign(static_cast<std::size_t>(ilg) * static_cast<std::size_t>(c.nlat), 0.0);
        if (c.grid_lnsp) {
            fill_grid(g, "LNSP", ilg, mu, 1.0, t, c.seed, 1, c.repeat, c.smooth);
            w.field({kind_grid, step, char_code("LNSP"), 1, ilg, c.nlat, 0, c.pack}, g);
        }
        for (const auto& v : vars) {
            const bool on_levels = v.levels || c.all_levels;
            // Single-level fields get the level code 1 and eta 1. Both the level list and the eta
            // of each level depend on -plev: 850 hPa is used as eta 0.85, while a model code goes
            // through eta_of.
            const std::vector<int32_t> levels = !on_levels ? std::vector<int32_t>{1} : c.plev ? pressure_levels : lev;
            for (int32_t l : levels) {
                // Pressure levels stand in for the model levels of about the same height.
                const double eta = !on_levels ? 1.0 : c.plev ? l / 1000.0 : eta_of(l);
                fill_grid(g, v.name, ilg, mu, eta, t, c.seed, l, c.repeat, c.smooth);
                w.field({kind_grid, step, char_code(v.name), l, ilg, c.nlat, 0, c.pack}, g);
            }
        }
    }
    if (!c.diagnostics) {
        nfields = w.fields();
        return;
    }

    // Diagnostic sections, each named by its super label.
    w.super_label("ZONAL MEAN TEMPERATURE");
    // One latitude-level cross-section per step: nlat values for each level
    // (at least two rows, so that it reads as a cross-section).
    const int nlev = static_cast<int>(lev.size());
    // With one model level the cross-section gets a second row that repeats the first, as the min
    // below reuses the last level. The levels come from -nlev even when the fields are on pressure
    // levels.
    const int rows = std::max(nlev, 2);
    g.assign(static_cast<std::size_t>(c.nlat) * static_cast<std::size_t>(rows), 0.0);
    for (int t = 0; t < c.nstep; ++t) {
        for (int k = 0; k < rows; ++k) {
            const double eta = eta_of(lev[static_cast<std::size_t>(std::min(k, nlev - 1))]);
            for (int j = 0; j < c.nlat; ++j) {
                double m = mu[static_cast<std::size_t>(j)];
                g[static_cast<std::size_t>(k) * static_cast<std::size_t>(c.nlat) + static_cast<std::size_t>(j)] =
                    temperature_mean(eta) + 40.0 * (0.3 + eta) * (1.0 / 3.0 - m * m) + 0.2 * std::sin(t + 3.0 * m);
            }
        }
        w.field({kind_zonl, step_label(c, t), char_code("ZTEM"), 1, c.nlat, rows, 0, c.pack}, g);
    }
    if (c.screen) {
        w.super_label("ZONAL MEAN SCREEN TEMPERATURE");
        g.assign(static_cast<std::size_t>(c.nlat), 0.0);
        for (int t = 0; t < c.nstep; ++t) {
            for (int j = 0; j < c.nlat; ++j) {
                const double m = mu[static_cast<std::size_t>(j)];
                // Same equator-to-pole profile as the ST field in fill_grid, without its wave and
                // noise and with a small oscillation from step to step.
                g[static_cast<std::size_t>(j)] = 300.0 - 50.0 * m * m + 0.3 * std::sin(t + 2.0 * m);
            }
            w.field({kind_zonl, step_label(c, t), char_code("ZMST"), 1, c.nlat, 1, 0, c.pack}, g);
        }
    }
    w.super_label("GLOBAL MEAN SCREEN TEMPERATURE");
    // The series is a single record holding one value per save and carrying the label of the last
    // one. It is written at density 1 whatever -pack says, like the level list after it.
    g.resize(static_cast<std::size_t>(std::max(c.nstep, 1)));
    for (std::size_t t = 0; t < g.size(); ++t) g[t] = 287.5 + 0.3 * std::sin(0.9 * static_cast<double>(t));
    w.field({kind_time, step_label(c, c.nstep - 1), char_code("GMST"), 1, static_cast<int32_t>(g.size()), 1, 0, 1}, g);
    w.super_label("MODEL LEVELS");
    g.resize(lev.size());
    for (std::size_t k = 0; k < lev.size(); ++k) g[k] = eta_of(lev[k]);
    w.field({kind_data, 0, char_code("ETAL"), 0, static_cast<int32_t>(lev.size()), 1, 0, 1}, g);
    nfields = w.fields();
}

// The whole string has to be a number within the limits: "12x", an empty string and a leading plus
// sign all fail. On failure v may already have changed, so callers use it only when the result is
// true.
bool read_int(std::string_view s, long lo, long hi, long& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size() && v >= lo && v <= hi;
}

// Returns -1 when the options are fine, else the exit status.
int parse(int argc, char** argv, Config& c) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "-h" || a == "--help") {
            std::cout << help_text;
            return 0;
        }
        // Options without a value. Each row names the member to set and the value it gets, so the
        // ones that switch something off store false. A new flag needs only a row here, and the
        // flags have to be handled before the code below consumes a following argument.
        const struct {
            const char* name;
            bool Config::*flag;
            bool value;
        } flags[] = {{"-nospec", &Config::spectral, false}, {"-plev", &Config::plev, true},
                     {"-uniform", &Config::uniform, true},  {"-norepeat", &Config::repeat, false},
                     {"-ps", &Config::ps, true},            {"-nodiag", &Config::diagnostics, false},
                     {"-ocean", &Config::ocean, true},      {"-land", &Config::land, true},      {"-mlev", &Config::all_levels, true},
                     {"-gridlnsp", &Config::grid_lnsp, true}, {"-screen", &Config::screen, true}};
        bool flag = false;
        for (const auto& f : flags) {
            if (a != f.name) continue;
            c.*(f.flag) = f.value;
            flag = true;
        }
        if (flag) continue;
        if (a == "-smooth") {
            c.smooth = true;
            continue;
        }
        // Everything from here on takes a value, so the last argument cannot be one of these
        // options. The check comes before the name is looked up, and a word without a dash is
        // reported as unknown.
        if (i + 1 >= argc) {
            std::cerr << "krygen: " << a << (a.starts_with("-") ? " needs a value" : ": unknown argument")
                      << " (krygen -h for help)\n";
            return 2;
        }
        std::string_view val = argv[++i];
        long v = 0;
        struct IntOpt {
            const char* name;
            int* dst;
            long lo, hi;
        };
        // The limits keep later code within its ranges: every upper bound fits an int, so the cast
        // from long loses nothing, and 999 is the largest truncation the three-digit code can
        // express.
        const IntOpt ints[] = {{"-nlat", &c.nlat, 1, 4096},  {"-trunc", &c.trunc, 1, 999}, {"-nlev", &c.nlev, 1, 900},
                               {"-nstep", &c.nstep, 1, 1000000}, {"-dstep", &c.dstep, 1, 1000000},
                               {"-pack", &c.pack, 0, 32},   {"-nvar", &c.nvar, 0, 9999}};
        bool done = false;
        for (const auto& o : ints) {
            if (a != o.name) continue;
            if (!read_int(val, o.lo, o.hi, v)) {
                std::cerr << "krygen: " << a << " takes a whole number from " << o.lo << " to " << o.hi << ", not "
                          << val << "\n";
                return 2;
            }
            *o.dst = static_cast<int>(v);
            done = true;
        }
        if (done) continue;
        if (a == "-seed") {
            // Parsed straight into the unsigned 64-bit seed, so the full range is accepted and a
            // minus sign is rejected.
            auto [p, ec] = std::from_chars(val.data(), val.data() + val.size(), c.seed);
            if (ec != std::errc() || p != val.data() + val.size()) {
                std::cerr << "krygen: -seed takes a whole number, not " << val << "\n";
                return 2;
            }
        } else if (a == "-o") {
            c.out = val;
        } else if (a == "-specvars") {
            c.spec_vars.clear();
            // The loop runs while at <= size, so an empty list or a trailing comma yields an empty
            // name and is refused. For "T,DIV" the names start at 0 and 2, and at = 6 ends the
            // loop. The list replaces the default instead of adding to it.
            for (std::size_t at = 0; at <= val.size();) {
                std::size_t end = std::min(val.find(',', at), val.size());
                std::string name(val.substr(at, end - at));
                if (name != "T" && name != "VORT" && name != "DIV" && name != "LNSP") {
                    std::cerr << "krygen: -specvars takes names from T,VORT,DIV,LNSP, not " << name << "\n";
                    return 2;
                }
                c.spec_vars.push_back(name);
                at = end + 1;
            }
        } else if (a == "-labels") {
            if (val != "MODEL" && val != "YYYYMM" && val != "YYYYMMDD" && val != "YYYYMMDDHH" && val != "YYYY") {
                std::cerr << "krygen: -labels takes MODEL, YYYYMM, YYYYMMDD, YYYYMMDDHH or YYYY, not " << val << "\n";
                return 2;
            }
            c.labels = val;
        } else if (a == "-start") {
            // The lower limit of 1 keeps 0 free to mean that no start was given; the upper one is
            // the largest value a 32-bit label can hold.
            if (!read_int(val, 1, 2147483647, v)) {
                std::cerr << "krygen: -start takes a label, not " << val << "\n";
                return 2;
            }
            c.start = v;
        } else {
            std::cerr << "krygen: unknown option " << a << " (krygen -h for help)\n";
            return 2;
        }
    }
    return -1;
}

int main_impl(int argc, char** argv) {
    Config c;
    // Options are checked before the output file is opened, so a mistyped command leaves an
    // existing file as it was.
    if (int st = parse(argc, argv, c); st >= 0) return st;
    Out out(std::cout);
    PackNotices notices;
    RecordWriter file(c.out);
    if (!file.is_open()) {
        std::cerr << "krygen: cannot create " << c.out << "\n";
        return 1;
    }
    long nfields = 0;
    try {
        generate(c, out, notices, file, nfields);
    } catch (const RunEnd& e) {
        // Pending messages are flushed before returning. An end with status 0 still becomes 1,
        // because the file was not completed and a calling script must not take it for success.
        out.flush();
        return e.status == 0 ? 1 : e.status;
    }
    // Buffered data may reach the disk only on closing, so an error can show up this late. The
    // success line is printed only after this check.
    if (!file.close()) {
        std::cerr << "krygen: error writing " << c.out << "\n";
        return 1;
    }
    std::cout << "krygen: wrote " << nfields << " fields, " << file.bytes_written() << " bytes to " << c.out
              << "\n";
    return 0;
}

}  // namespace kry::krygen

int main(int argc, char** argv) { return kry::krygen::main_impl(argc, argv); }
