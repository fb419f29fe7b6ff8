#include "transforms/fft.hpp"

#include <array>
#include <cmath>

namespace kry {

namespace {

// Butterfly constants as the model writes them.
constexpr double sin36 = 0.587785252292473;
constexpr double sin72 = 0.951056516295154;
constexpr double qrt5 = 0.559016994374947;  // sqrt(5)/4
constexpr double sin60 = 0.866025403784437;
constexpr double rsqrt2 = 0.7071067811865476;

struct Cx {
    double r, i;
};
inline Cx operator+(Cx a, Cx b) { return {a.r + b.r, a.i + b.i}; }
inline Cx operator-(Cx a, Cx b) { return {a.r - b.r, a.i - b.i}; }
inline Cx operator*(double s, Cx a) { return {s * a.r, s * a.i}; }
inline Cx times_i(Cx a) { return {-a.i, a.r}; }  // i * a
inline Cx mul(Cx a, double c, double s) { return {c * a.r - s * a.i, s * a.r + c * a.i}; }

// z(j) = sum over k of x(k) exp(2 pi i j k / P): the complex butterflies.
template <int P>
inline void dft(const std::array<Cx, P>& x, std::array<Cx, P>& z);

template <>
inline void dft<2>(const std::array<Cx, 2>& x, std::array<Cx, 2>& z) {
    z[0] = x[0] + x[1];
    z[1] = x[0] - x[1];
}

inline void dft3(Cx x0, Cx x1, Cx x2, Cx& z0, Cx& z1, Cx& z2) {
    const Cx t = x1 + x2;
    const Cx w = (sin60 * (x1 - x2));
    const Cx u = x0 - 0.5 * t;
    z0 = x0 + t;
    z1 = u + times_i(w);
    z2 = u - times_i(w);
}

template <>
inline void dft<3>(const std::array<Cx, 3>& x, std::array<Cx, 3>& z) {
    dft3(x[0], x[1], x[2], z[0], z[1], z[2]);
}

inline void dft4(Cx x0, Cx x1, Cx x2, Cx x3, Cx& z0, Cx& z1, Cx& z2, Cx& z3) {
    const Cx s02 = x0 + x2, d02 = x0 - x2, s13 = x1 + x3, d13 = x1 - x3;
    z0 = s02 + s13;
    z2 = s02 - s13;
    z1 = d02 + times_i(d13);
    z3 = d02 - times_i(d13);
}

template <>
inline void dft<4>(const std::array<Cx, 4>& x, std::array<Cx, 4>& z) {
    dft4(x[0], x[1], x[2], x[3], z[0], z[1], z[2], z[3]);
}

template <>
inline void dft<5>(const std::array<Cx, 5>& x, std::array<Cx, 5>& z) {
    const Cx t1 = x[1] + x[4], t2 = x[2] + x[3], t3 = x[1] - x[4], t4 = x[2] - x[3];
    const Cx t5 = t1 + t2;
    const Cx t6 = qrt5 * (t1 - t2);
    const Cx t7 = x[0] - 0.25 * t5;
    const Cx a = t7 + t6, b = t7 - t6;
    const Cx w1 = sin72 * t3 + sin36 * t4;
    const Cx w2 = sin36 * t3 - sin72 * t4;
    z[0] = x[0] + t5;
    z[1] = a + times_i(w1);
    z[4] = a - times_i(w1);
    z[2] = b + times_i(w2);
    z[3] = b - times_i(w2);
}

// z(j) = e(j) + w(j), z(j + H) = e(j) - w(j): the closing radix-2 step of a
// 2H-point synthesis from its even half e and twiddled odd half w.
template <int H>
inline void join_halves(const std::array<Cx, H>& e, const std::array<Cx, H>& w,
                        std::array<Cx, 2 * H>& z) {
    for (int j = 0; j < H; ++j) {
        z[j] = e[j] + w[j];
        z[j + H] = e[j] - w[j];
    }
}

template <>
inline void dft<6>(const std::array<Cx, 6>& x, std::array<Cx, 6>& z) {
    std::array<Cx, 3> a, b;
    dft3(x[0], x[2], x[4], a[0], a[1], a[2]);
    dft3(x[1], x[3], x[5], b[0], b[1], b[2]);
    join_halves<3>(a, {b[0], mul(b[1], 0.5, sin60), mul(b[2], -0.5, sin60)}, z);
}

template <>
inline void dft<8>(const std::array<Cx, 8>& x, std::array<Cx, 8>& z) {
    std::array<Cx, 4> e, o;
    dft4(x[0], x[2], x[4], x[6], e[0], e[1], e[2], e[3]);
    dft4(x[1], x[3], x[5], x[7], o[0], o[1], o[2], o[3]);
    const Cx w1 = {rsqrt2 * (o[1].r - o[1].i), rsqrt2 * (o[1].r + o[1].i)};
    const Cx w3 = {-rsqrt2 * (o[3].r + o[3].i), rsqrt2 * (o[3].r - o[3].i)};
    join_halves<4>(e, {o[0], w1, times_i(o[2]), w3}, z);
}

struct PassArgs {
    const double* a;
    double* c;
    const double* trigs;
    std::ptrdiff_t inc1, inc2, inc3, inc4;
    int lot, la, m;  // m: length of each output subsequence
};

// Where an input frequency lives in the half-complex layout, in units of
// `la` words, and how it enters: scale of the real part (2 for the halved
// frequency-0 and Nyquist terms) and sign of the imaginary part (-1 for the
// conjugate of a mirrored frequency, 0 for a real term).
struct InTerm {
    std::ptrdiff_t re, im;
    double sre, sim;
};

InTerm input_term(int f, int len) {
    if (f == 0) return {0, 0, 2.0, 0.0};
    if (2 * f == len) return {len - 1, len - 1, 2.0, 0.0};
    if (2 * f < len) return {2 * f - 1, 2 * f, 1.0, 1.0};
    const int g = len - f;
    return {2 * g - 1, 2 * g, 1.0, -1.0};
}

// One pass of radix P. Output subsequence l + la*j (j < P) of length m gets,
// for each of its frequencies k1 <= m/2, exp(2 pi i j k1 / (P m)) times the
// P-point synthesis of input frequencies k1, k1 + m, ..., k1 + (P-1) m.
template <int P>
void pass(const PassArgs& p) {
    const int len = P * p.m;  // length of each input subsequence
    const std::ptrdiff_t la = p.la;
    for (int k1 = 0; 2 * k1 <= p.m; ++k1) {
        std::array<InTerm, P> in;
        for (int k2 = 0; k2 < P; ++k2) in[k2] = input_term(k1 + p.m * k2, len);
        const bool dc = k1 == 0;
        const bool nyquist = !dc && 2 * k1 == p.m;
        // Frequency 0 and Nyquist outputs are real and kept at half value,
        // except in the last pass, which yields the grid values themselves.
        const double half = dc && p.m == 1 ? 1.0 : 0.5;
        std::array<double, P> tc, ts;
        const std::ptrdiff_t kk = static_cast<std::ptrdiff_t>(k1) * la;
        for (int j = 0; j < P; ++j) {
            tc[j] = p.trigs[2 * j * kk];
            ts[j] = p.trigs[2 * j * kk + 1];
        }
        const std::ptrdiff_t ore = dc ? 0 : static_cast<std::ptrdiff_t>(2 * k1 - 1) * P;
        const std::ptrdiff_t oim = static_cast<std::ptrdiff_t>(2 * k1) * P;
        for (std::ptrdiff_t l = 0; l < la; ++l) {
            std::array<const double*, P> ar, ai;
            for (int k2 = 0; k2 < P; ++k2) {
                ar[k2] = p.a + (in[k2].re * la + l) * p.inc1;
                ai[k2] = p.a + (in[k2].im * la + l) * p.inc1;
            }
            std::array<double*, P> cr, ci;
            for (int j = 0; j < P; ++j) {
                cr[j] = p.c + ((ore + j) * la + l) * p.inc2;
                ci[j] = p.c + ((oim + j) * la + l) * p.inc2;
            }
            for (int s = 0; s < p.lot; ++s) {
                std::array<Cx, P> x, z;
                for (int k2 = 0; k2 < P; ++k2)
                    x[k2] = {in[k2].sre * ar[k2][s * p.inc3], in[k2].sim * ai[k2][s * p.inc3]};
                dft<P>(x, z);
                if (dc) {
                    for (int j = 0; j < P; ++j) cr[j][s * p.inc4] = half * z[j].r;
                } else if (nyquist) {
                    for (int j = 0; j < P; ++j)
                        cr[j][s * p.inc4] = half * (tc[j] * z[j].r - ts[j] * z[j].i);
                } else {
                    for (int j = 0; j < P; ++j) {
                        const Cx t = mul(z[j], tc[j], ts[j]);
                        cr[j][s * p.inc4] = t.r;
                        ci[j][s * p.inc4] = t.i;
                    }
                }
            }
        }
    }
}

// The reason for one of fft_pass's codes.
SpectralError pass_error(int ierr, int lot, int ifac) {
    if (ierr == 1) return {SpectralFault::too_many_sequences, {lot}};
    if (ierr == 2) return {SpectralFault::unsupported_factor, {ifac}};
    return {SpectralFault::radix8_not_last, {ifac}};
}

}  // namespace

std::vector<int> fft_factors(int n) {
    static const int candidates[] = {6, 8, 5, 4, 3, 2};
    std::vector<int> found;
    if (n < 2) return {};
    int nu = n;
    for (int ifac : candidates) {
        while (nu % ifac == 0) {
            found.push_back(ifac);
            // A single 8 is done last; it takes the place of the 6 that
            // may stand first, which moves to where the 8 was found.
            if (ifac == 8 && found.size() > 1) {
                found.front() = 8;
                found.back() = 6;
            }
            nu /= ifac;
            if (nu == 1 || ifac == 8) break;
        }
        if (nu == 1) break;
    }
    if (nu != 1) return {};
    return {found.rbegin(), found.rend()};
}

Result<FftTables, SpectralError> make_fft_tables(int n) {
    FftTables t;
    t.n = n;
    t.trigs.assign(static_cast<std::size_t>(n > 0 ? n : 0), 0.0);
    const double del = 4.0 * std::asin(1.0) / n;
    for (int k = 0; k < n / 2; ++k) {
        const double angle = k * del;
        t.trigs[2 * k] = std::cos(angle);
        t.trigs[2 * k + 1] = std::sin(angle);
    }
    t.ifax = fft_factors(n);
    if (t.ifax.empty()) return SpectralError{SpectralFault::illegal_fft_length, {n}};
    if (t.ifax.size() > 9) return SpectralError{SpectralFault::too_many_fft_factors, {n}};
    return t;
}

std::vector<int> split_groups(int count, int size) {
    std::vector<int> g;
    if (count <= 0) return g;
    const int first = count % size == 0 ? size : count % size;
    g.push_back(first);
    for (int done = first; done < count; done += size) g.push_back(size);
    return g;
}

int fft_pass(const double* a, double* c, std::span<const double> trigs, std::ptrdiff_t inc1,
           std::ptrdiff_t inc2, std::ptrdiff_t inc3, std::ptrdiff_t inc4, int lot, int n, int ifac,
           int la) {
    if (lot > 64) return 1;
    if (ifac != 2 && ifac != 3 && ifac != 4 && ifac != 5 && ifac != 6 && ifac != 8) return 2;
    if (ifac == 8 && la * ifac != n) return 3;
    const PassArgs p{a, c, trigs.data(), inc1, inc2, inc3, inc4, lot, la, n / (ifac * la)};
    switch (ifac) {
        case 2: pass<2>(p); break;
        case 3: pass<3>(p); break;
        case 4: pass<4>(p); break;
        case 5: pass<5>(p); break;
        case 6: pass<6>(p); break;
        default: pass<8>(p); break;
    }
    return 0;
}

std::optional<SpectralError> real_fft_synthesis(std::span<double> data, std::vector<double>& work,
                                  const FftTables& fft, std::ptrdiff_t inc, std::ptrdiff_t jump, int lot,
                                  int isign) {
    if (isign != 1) return SpectralError{SpectralFault::analysis_direction, {isign}};
    double* const a = data.data();
    const int n = fft.n;
    const std::size_t need = static_cast<std::size_t>(n) * 64;
    if (work.size() < need) work.resize(need);
    std::ptrdiff_t istart = 0;
    for (int nvex : split_groups(lot, 64)) {
        // Frequency 0 (and the Nyquist term of an even length) enter the
        // passes at half value; the first pass starts at the b0 word.
        for (int j = 0; j < nvex; ++j) {
            double* row = a + istart + j * jump;
            row[inc] = 0.5 * row[0];
            if (n % 2 == 0) row[n * inc] *= 0.5;
        }
        // The work area keeps the sequences side by side, word-major.
        const std::ptrdiff_t winc = nvex;
        int la = 1;
        bool from_data = true;
        std::ptrdiff_t ia = istart + inc;
        for (int ifac : fft.ifax) {
            const int ierr =
                from_data
                    ? fft_pass(a + ia, work.data(), fft.trigs, inc, winc, jump, 1, nvex, n, ifac, la)
                    : fft_pass(work.data(), a + ia, fft.trigs, winc, inc, 1, jump, nvex, n, ifac, la);
            if (ierr != 0) return pass_error(ierr, nvex, ifac);
            la *= ifac;
            from_data = !from_data;
            ia = istart;
        }
        if (!from_data) {
            for (int j = 0; j < nvex; ++j)
                for (int w = 0; w < n; ++w) a[istart + j * jump + w * inc] = work[w * winc + j];
        }
        for (int j = 0; j < nvex; ++j) {
            a[istart + j * jump + n * inc] = 0.0;
            a[istart + j * jump + (n + 1) * inc] = 0.0;
        }
        istart += nvex * jump;
    }
    return std::nullopt;
}

}  // namespace kry
