#include "recio/packing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/output.hpp"
#include "core/termination.hpp"
#include "core/vector_clones.hpp"
#include "recio/byte_order.hpp"

namespace kry {

namespace {

// memcpy for buffers that may be empty: an empty vector's data() may be null,
// and memcpy must not be given a null pointer even for zero bytes.
void copy_bytes(void* dst, const void* src, std::size_t n) {
    if (n > 0) std::memcpy(dst, src, n);
}

// The decoding rule shared by packer and unpacker, so that both produce the
// same bits: n*scale + xmin, snapped to xmax within half a step of it.
struct Decoder {
    double xmin, xmax, scale, tol;
    Decoder(PackRange r, double biggest)
        : xmin(r.xmin), xmax(r.xmax), scale((r.xmax - r.xmin) / biggest),
          tol((r.xmax - r.xmin) / (2.0 * biggest)) {}
    double operator()(uint32_t n) const {
        double d = static_cast<double>(n) * scale + xmin;
        return std::fabs(d - xmax) < tol ? xmax : d;
    }
};

double biggest_of(int nbits) { return static_cast<double>((uint32_t{1} << std::min(nbits, 31)) - 1); }

uint32_t mask_of(int nbits) { return nbits >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << nbits) - 1; }

bool is_constant(PackRange r) { return std::fabs(r.xmax - r.xmin) <= constant_field_range; }

// The packer's minimum and maximum search starts from these, so a field it
// writes never has a minimum above the first nor a maximum below the second.
constexpr double search_min_start = 1.0e38;
constexpr double search_max_start = -1.0e38;

// Unit k holds values k*PER32 .. k*PER32+PER32-1, the first in the highest
// used bits. PER32 is a template argument so that the inner loop unrolls.
//
// Full units are decoded a block at a time in two simple loops, the integers
// first and then the values, which the compiler turns into vector code; the
// decoding itself is Decoder's, operation for operation, so every value has
// the same bits as one decoded alone. A 32-bit integer goes through a signed
// one with its top bit flipped and 2^31 added back, which is exact and
// vectorises where an unsigned conversion does not.
constexpr std::size_t block_units = 128;

template <int PER32>
KRY_VECTOR_CLONES void decode_units(const unsigned char* p, int nbits, const Decoder& dec, std::size_t units, double* x) {
    const uint32_t mask = mask_of(nbits);
    int32_t n[block_units * PER32];
    const uint32_t flip = nbits >= 32 ? 0x80000000u : 0u;
    const double offset = nbits >= 32 ? 2147483648.0 : 0.0;
    for (std::size_t k = 0; k < units; ++k) {
        const uint32_t u = load_be32(p + 4 * k);
        for (int i = 0; i < PER32; ++i)
            n[k * PER32 + static_cast<std::size_t>(i)] =
                static_cast<int32_t>(((u >> ((PER32 - 1 - i) * nbits)) & mask) ^ flip);
    }
    const double scale = dec.scale, xmin = dec.xmin, xmax = dec.xmax, tol = dec.tol;
    for (std::size_t i = 0; i < units * PER32; ++i) {
        const double d = (static_cast<double>(n[i]) + offset) * scale + xmin;
        x[i] = std::fabs(d - xmax) < tol ? xmax : d;
    }
}

// Calls f(values, count) for the decoded values of nv values in order, a
// block at a time.
template <int PER32, class F>
void for_decoded_blocks(const unsigned char* p, int nbits, const Decoder& dec, std::size_t nv, F&& f) {
    double x[block_units * PER32];
    const std::size_t full = nv / PER32;
    for (std::size_t k = 0; k < full; k += block_units) {
        const std::size_t units = std::min(block_units, full - k);
        decode_units<PER32>(p + 4 * k, nbits, dec, units, x);
        f(static_cast<const double*>(x), units * PER32);
    }
    const std::size_t rest = nv - full * PER32;
    if (rest) {
        const uint32_t mask = mask_of(nbits);
        const uint32_t u = load_be32(p + 4 * full);
        for (std::size_t i = 0; i < rest; ++i) x[i] = dec((u >> ((PER32 - 1 - static_cast<int>(i)) * nbits)) & mask);
        f(static_cast<const double*>(x), rest);
    }
}

template <int PER32, class T>
KRY_VECTOR_CLONES void unpack_units(const unsigned char* p, int nbits, const Decoder& dec, T* x, std::size_t nv) {
    for_decoded_blocks<PER32>(p, nbits, dec, nv, [&](const double* v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<T>(v[i]);
        x += n;
    });
}

// Packing runs a block of full units at a time, like decoding: the
// quantising and the decoding back into x in simple loops the compiler
// vectorises, then the bits into units. t lies in [0, 2^31 - 1] after the
// clamps, so its conversion through a signed integer (which vectorises) is
// the unsigned truncation of one value packed alone.
template <int PER32>
KRY_VECTOR_CLONES void pack_full_units(double* x, std::size_t units, int nbits, double xmin, double factor,
                                       const Decoder& dec, unsigned char* p) {
    const double biggest = biggest_of(nbits);
    const double scale = dec.scale, xmax = dec.xmax, tol = dec.tol;
    int32_t n[block_units * PER32];
    for (std::size_t k0 = 0; k0 < units; k0 += block_units) {
        const std::size_t nu = std::min(block_units, units - k0);
        double* xb = x + k0 * PER32;
        for (std::size_t i = 0; i < nu * PER32; ++i) {
            double t = (xb[i] - xmin) * factor + 0.5;
            t = t >= 0.0 ? t : 0.0;  // also catches NaN
            t = t > biggest ? biggest : t;
            n[i] = static_cast<int32_t>(t);
        }
        for (std::size_t i = 0; i < nu * PER32; ++i) {
            const double d = static_cast<double>(n[i]) * scale + xmin;
            xb[i] = std::fabs(d - xmax) < tol ? xmax : d;
        }
        for (std::size_t k = 0; k < nu; ++k) {
            uint32_t u = 0;
            for (int i = 0; i < PER32; ++i)
                u |= static_cast<uint32_t>(n[k * PER32 + static_cast<std::size_t>(i)]) << ((PER32 - 1 - i) * nbits);
            store_be32(p + 4 * (k0 + k), u);
        }
    }
}

template <int PER32>
void pack_units(double* x, std::size_t nv, int nbits, double xmin, double factor, const Decoder& dec,
                unsigned char* p, std::size_t units) {
    const std::size_t full = nv / PER32;
    pack_full_units<PER32>(x, full, nbits, xmin, factor, dec, p);
    // The partly filled unit goes through the same kernel, padded with
    // xmin, which packs to 0; then zero units up to the end of the last word.
    const std::size_t rest = nv - full * PER32;
    std::size_t k = full;
    if (rest > 0) {
        double unit[PER32];
        std::fill_n(unit, PER32, xmin);
        std::copy_n(x + full * PER32, rest, unit);
        pack_full_units<PER32>(unit, 1, nbits, xmin, factor, dec, p + 4 * full);
        std::copy_n(unit, rest, x + full * PER32);
        ++k;
    }
    for (; k < units; ++k) store_be32(p + 4 * k, 0);
}

// The extremes of x, as a search in order from the packer's start values
// finds them: NaN is passed over. Eight lanes (two vectors of four) keep
// their own extremes; a lane's comparison picks what the search in order
// picks, except between zeros of either sign, which compare equal, so an
// extreme of zero is searched again in order.
KRY_VECTOR_CLONES PackRange value_range(std::span<const double> x) {
    using double4 = double __attribute__((vector_size(32)));
    constexpr std::size_t lanes = 8;
    double4 lo0 = {search_min_start, search_min_start, search_min_start, search_min_start}, lo1 = lo0;
    double4 hi0 = {search_max_start, search_max_start, search_max_start, search_max_start}, hi1 = hi0;
    const std::size_t full = x.size() / lanes * lanes;
    for (std::size_t i = 0; i < full; i += lanes) {
        double4 v0, v1;
        std::memcpy(&v0, x.data() + i, sizeof v0);
        std::memcpy(&v1, x.data() + i + 4, sizeof v1);
        lo0 = v0 < lo0 ? v0 : lo0;
        lo1 = v1 < lo1 ? v1 : lo1;
        hi0 = v0 > hi0 ? v0 : hi0;
        hi1 = v1 > hi1 ? v1 : hi1;
    }
    PackRange r{search_min_start, search_max_start};
    auto take = [&r](double lo, double hi) {
        if (lo < r.xmin) r.xmin = lo;
        if (hi > r.xmax) r.xmax = hi;
    };
    for (int j = 0; j < 4; ++j) {
        take(lo0[j], hi0[j]);
        take(lo1[j], hi1[j]);
    }
    for (std::size_t i = full; i < x.size(); ++i) take(x[i], x[i]);
    if (r.xmin == 0.0 || r.xmax == 0.0) {
        r = {search_min_start, search_max_start};
        for (double v : x) take(v, v);
    }
    return r;
}

// The `n` big-endian doubles at `d` as floats.
KRY_VECTOR_CLONES void doubles_to_floats(const unsigned char* d, std::size_t n, float* f) {
    for (std::size_t i = 0; i < n; ++i) f[i] = static_cast<float>(load_be_double(d + 8 * i));
}

// Dispatches on values per 32-bit unit (32/nbits for nbits 2..32).
template <class F>
void with_per32(int per32, F&& f) {
    switch (per32) {
        case 1: return f(std::integral_constant<int, 1>{});
        case 2: return f(std::integral_constant<int, 2>{});
        case 3: return f(std::integral_constant<int, 3>{});
        case 4: return f(std::integral_constant<int, 4>{});
        case 5: return f(std::integral_constant<int, 5>{});
        case 6: return f(std::integral_constant<int, 6>{});
        case 8: return f(std::integral_constant<int, 8>{});
        case 10: return f(std::integral_constant<int, 10>{});
        case 16: return f(std::integral_constant<int, 16>{});
        default: break;
    }
}

std::size_t packed_units(std::size_t nv, int per32) { return 2 * ((nv + 2 * per32 - 1) / (2 * per32)); }

// After unpacking a packed spectral or Fourier field, the imaginary parts of
// the coefficients that have none are set to exactly zero, removing the
// quantisation noise packing left there.
void zero_leading_imaginary(const Label& ibuf, std::span<double> g) {
    if (ibuf[L_KIND] == kind_spec) {
        int32_t khem = ibuf[L_KHEM];
        int64_t lr = khem <= 99999 ? khem / 1000 : khem / 10000;
        for (int64_t j = 0; j < lr; ++j) {
            std::size_t idx = static_cast<std::size_t>(2 * j + 1);
            if (idx >= g.size()) break;
            g[idx] = 0.0;
        }
    } else if (ibuf[L_KIND] == kind_four) {
        int64_t row = 2 * static_cast<int64_t>(ibuf[L_ILG]);
        for (int64_t r = 0; r < ibuf[L_ILAT]; ++r) {
            int64_t idx = 1 + row * r;
            if (idx < 0 || static_cast<std::size_t>(idx) >= g.size()) break;
            g[static_cast<std::size_t>(idx)] = 0.0;
        }
    }
}

}  // namespace

PackRange equalise_constant(PackRange r) {
    double v;
    if (r.xmin >= 0.0 && r.xmax >= 0.0)
        v = r.xmin;
    else if (r.xmin <= 0.0 && r.xmax <= 0.0)
        v = r.xmax;
    else
        v = std::fabs(r.xmin) <= std::fabs(r.xmax) ? r.xmin : r.xmax;
    return {v, v};
}

template <class T>
void unpack_values_as(const unsigned char* packed, int nbits, PackRange range, std::span<T> x) {
    if (is_constant(range)) {
        std::fill(x.begin(), x.end(), static_cast<T>(equalise_constant(range).xmin));
        return;
    }
    Decoder dec(range, biggest_of(nbits));
    with_per32(32 / nbits, [&](auto per32) {
        unpack_units<decltype(per32)::value, T>(packed, nbits, dec, x.data(), x.size());
    });
}

void unpack_values(const unsigned char* packed, int nbits, PackRange range, std::span<double> x) {
    unpack_values_as(packed, nbits, range, x);
}

PackRange pack_values(std::span<double> x, int nbits, unsigned char* packed) {
    PackRange r = value_range(x);
    const int per32 = 32 / nbits;
    const std::size_t units = packed_units(x.size(), per32);
    if (is_constant(r)) {
        r = equalise_constant(r);
        std::memset(packed, 0, units * 4);
        std::fill(x.begin(), x.end(), r.xmin);
        return r;
    }
    const double biggest = biggest_of(nbits);
    Decoder dec(r, biggest);
    const double factor = biggest / (r.xmax - r.xmin);
    with_per32(per32, [&](auto p32) {
        pack_units<decltype(p32)::value>(x.data(), x.size(), nbits, r.xmin, factor, dec, packed, units);
    });
    return r;
}

KRY_VECTOR_CLONES bool rewrites_unchanged(const FieldBuffer& buf, const RecordSize& rs) {
    const int32_t kind = buf.label[L_KIND];
    if (kind == kind_spec || kind == kind_four || is_text_kind(kind)) return false;
    if (buf.data.size() < rs.data_bytes()) return false;
    if (!rs.packed()) return true;
    const int32_t pack = buf.label[L_PACK];
    if (pack != 2 && pack != 4) return false;  // others change their label or layout
    const unsigned char* d = buf.data.data();
    const PackRange r{load_be_double(d), load_be_double(d + 8)};
    if (!(std::isfinite(r.xmin) && std::isfinite(r.xmax) && r.xmin < r.xmax) || is_constant(r)) return false;
    // A field written elsewhere may lie wholly above 1e38 or below -1e38;
    // the packer here would store it with the start of its search instead.
    if (r.xmin > search_min_start || r.xmax < search_max_start) return false;
    const int nbits = pack_nbits(rs.npack);
    const double biggest = biggest_of(nbits);
    const double scale = (r.xmax - r.xmin) / biggest;
    // Rounding in n*scale + xmin must stay far below half a step, or a value
    // could quantise to a neighbouring integer.
    const double magnitude = std::max(std::fabs(r.xmin), std::fabs(r.xmax));
    if (!(scale >= std::numeric_limits<double>::min()) ||
        !(16.0 * std::numeric_limits<double>::epsilon() * magnitude < scale))
        return false;

    const auto nv = static_cast<std::size_t>(rs.nwds);
    const int per32 = 32 / nbits;
    const std::size_t units = packed_units(nv, per32);
    if (rs.data_bytes() < 16 + 4 * units) return false;
    // Looking for the integers 0 and `biggest` (and, with 32 bits, for any
    // above it) needs no byte swapping: 0, 0xFFFF and the swapped form of
    // 0x7FFFFFFF are all fixed patterns, and a value above 0x7FFFFFFF has the
    // top bit of its first byte set.
    const unsigned char* p = d + 16;
    const std::size_t used_units = (nv + per32 - 1) / per32;
    // Counters rather than flags, so that the loops vectorise.
    std::size_t lows = 0, highs = 0;
    bool clean = true;
    if (per32 == 1) {
        const uint32_t high = to_big32(0x7FFFFFFFu), top = to_big32(0x80000000u);
        uint32_t over = 0;
        for (std::size_t k = 0; k < nv; ++k) {
            uint32_t raw;
            std::memcpy(&raw, p + 4 * k, 4);
            lows += raw == 0;
            highs += raw == high;
            over |= raw & top;
        }
        clean = over == 0;  // no integer above the largest
    } else {
        for (std::size_t k = 0; k < 2 * (nv / 2); ++k) {
            uint16_t raw;
            std::memcpy(&raw, p + 2 * k, 2);
            lows += raw == 0;
            highs += raw == 0xFFFF;
        }
        if (nv % 2) {
            const uint32_t u = load_be32(p + 4 * (nv / 2));
            lows += (u >> 16) == 0;
            highs += (u >> 16) == 0xFFFF;
            clean = (u & 0xFFFFu) == 0;
        }
    }
    for (std::size_t k = used_units; k < units; ++k) clean = clean && load_be32(p + 4 * k) == 0;
    return clean && lows > 0 && highs > 0;
}

namespace {

// ValueSums of n values, value(i) giving the i-th, folded in order.
template <class Value>
ValueSums fold_sums(std::size_t n, double skip, Value value) {
    ValueSums s{std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(), 0.0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const double v = value(i);
        s.vmin = std::min(s.vmin, v);
        s.vmax = std::max(s.vmax, v);
        if (v != skip) {
            s.sum += v;
            ++s.count;
        }
    }
    return s;
}

// The sum of the values other than `skip`, in order: the additions form one
// chain whose rounding fixes the result, so it stays sequential.
template <int PER32>
void sum_units(const unsigned char* p, int nbits, const Decoder& dec, std::size_t nv, double skip,
               ValueSums& s) {
    double sum = 0.0;
    long long count = 0;
    for_decoded_blocks<PER32>(p, nbits, dec, nv, [&](const double* v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            // Adding 0.0 leaves the sum as it is (it starts at +0.0 and so is
            // never -0.0): no branch on the skipped values.
            const bool take = v[i] != skip;
            sum += take ? v[i] : 0.0;
            count += take;
        }
    });
    s.sum = sum;
    s.count = count;
}

}  // namespace

ValueSums sum_values(std::span<const double> values, double skip) {
    return fold_sums(values.size(), skip, [values](std::size_t i) { return values[i]; });
}

ValueSums sum_unchanged_values(std::span<const unsigned char> data, const RecordSize& rs, double skip) {
    const auto nv = static_cast<std::size_t>(rs.nwds);
    const unsigned char* d = data.data();
    ValueSums s;
    if (!rs.packed()) return fold_sums(nv, skip, [d](std::size_t i) { return load_be_double(d + 8 * i); });
    // The integers reach both 0 and the largest one, and the decoding rises
    // strictly with them (a step is far above the rounding), so the extremes
    // are the decoded ends, each value met only where its integer is.
    const PackRange range{load_be_double(d), load_be_double(d + 8)};
    const int nbits = pack_nbits(rs.npack);
    const Decoder dec(range, biggest_of(nbits));
    s.vmin = nv > 0 ? std::min(std::numeric_limits<double>::max(), dec(0)) : std::numeric_limits<double>::max();
    s.vmax = nv > 0 ? std::max(std::numeric_limits<double>::lowest(), dec(static_cast<uint32_t>(biggest_of(nbits))))
                    : std::numeric_limits<double>::lowest();
    with_per32(32 / nbits, [&](auto per32) { sum_units<decltype(per32)::value>(d + 16, nbits, dec, nv, skip, s); });
    return s;
}

void unpack_field(Out& out, std::span<double> g, const FieldBuffer& buf) {
    const Label& ibuf = buf.label;
    const RecordSize rs = checked_record_size(out, ibuf);
    const auto nwds = static_cast<std::size_t>(rs.nwds);
    if (buf.data.size() < rs.data_bytes() || g.size() < nwds) {
        out.say("RECUP2: *** ERROR *** ", buf.data.size() < rs.data_bytes() ? "Data record" : "Value array",
                " shorter than the label says.");
        print_label_line(out, ibuf);
        terminate_run(out, "RECUP2", -1);
    }
    const unsigned char* d = buf.data.data();
    if (!rs.packed()) {
        if (is_text_kind(ibuf[L_KIND])) {
            copy_bytes(g.data(), d, nwds * 8);
        } else {
            for (std::size_t i = 0; i < nwds; ++i) g[i] = load_be_double(d + 8 * i);
        }
        return;
    }
    PackRange range{load_be_double(d), load_be_double(d + 8)};
    const int nbits = pack_nbits(rs.npack);
    if (ibuf[L_KIND] == kind_spec) {
        if (nwds > 0) {
            g[0] = load_be_double(d + 16);
            unpack_values(d + 24, nbits, range, g.subspan(1, nwds - 1));
        }
    } else {
        unpack_values(d + 16, nbits, range, g.first(nwds));
    }
    zero_leading_imaginary(ibuf, g.first(nwds));
}

bool unpack_plain_field_float(const Label& label, std::span<const unsigned char> data, std::span<float> f) {
    const auto rs = record_size(label);
    if (!rs) return false;
    const auto nwds = static_cast<std::size_t>(rs->nwds);
    const int32_t kind = label[L_KIND];
    if (kind == kind_spec || kind == kind_four || is_text_kind(kind) || data.size() < rs->data_bytes() ||
        f.size() < nwds)
        return false;
    const unsigned char* d = data.data();
    if (!rs->packed()) {
        doubles_to_floats(d, nwds, f.data());
        return true;
    }
    const PackRange range{load_be_double(d), load_be_double(d + 8)};
    unpack_values_as(d + 16, pack_nbits(rs->npack), range, f.first(nwds));
    return true;
}

void unpack_field_float(Out& out, std::span<float> f, const FieldBuffer& buf) {
    const RecordSize rs = checked_record_size(out, buf.label);
    const auto nwds = static_cast<std::size_t>(rs.nwds);
    const std::size_t n = std::min(nwds, f.size());
    std::fill(f.begin() + static_cast<std::ptrdiff_t>(n), f.end(), 0.0f);
    if (unpack_plain_field_float(buf.label, buf.data, f)) return;
    std::vector<double> g(nwds);
    unpack_field(out, g, buf);
    std::transform(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(n), f.begin(),
                   [](double v) { return static_cast<float>(v); });
}

PackNotices notices_after_packing(PackNotices n, int32_t pack) {
    if (pack > 4 || pack < -4)
        n.density_above_4_warned = true;
    else if (pack == 3 || pack == -3)
        n.density_3_advised = true;
    return n;
}

std::vector<PackNotices> notices_met(PackNotices n, int32_t pack, std::size_t count) {
    std::vector<PackNotices> met(count);
    for (PackNotices& m : met) {
        m = n;
        n = notices_after_packing(n, pack);
    }
    return met;
}

void say_pack_notices(Out& out, PackNotices& notices, int32_t pack) {
    if (pack > 4 || pack < -4) {
        if (!notices.density_above_4_warned) {
            notices.density_above_4_warned = true;
            out.say("");
            out.say("0 RECPK2 - WARNING: A MAXIMUM PACKING DENSITY OF", " 4 IS ENFORCED ON ALL WRITTEN RECORDS.");
            out.say("");
        }
    }
    if ((pack == 3 || pack == -3) && !notices.density_3_advised) {
        notices.density_3_advised = true;
        const std::string indent(21, ' ');
        out.say("");
        out.say("0 RECPK2 - ADVISORY: A PACKING DENSITY OF 3 IS ", "DETECTED. RECOMMEND THE USE OF A");
        out.say(indent, "PACKING ", "DENSITY OF 2 INSTEAD; (BETTER ACCURACY FOR THE ", "SAME");
        out.say(indent, "DATA STORAGE SPACE).");
        out.say("");
    }
}

void pack_field(Out& out, PackNotices& notices, FieldBuffer& buf, int64_t maxpk, std::span<double> g) {
    Label& ibuf = buf.label;
    int32_t& pack = ibuf[L_PACK];
    say_pack_notices(out, notices, pack);
    if (pack > 4 || pack < -4) pack = pack > 0 ? 4 : -4;
    RecordSize rs = checked_record_size(out, ibuf);
    if (rs.data_units() > maxpk) {
        print_label_line(out, ibuf);
        terminate_run(out, "RECPK2", -2);
    }
    if (ibuf[L_KIND] == kind_char) {
        pack = 1;
        rs = checked_record_size(out, ibuf);
    }
    const auto nwds = static_cast<std::size_t>(rs.nwds);
    if (g.size() < nwds) {
        out.say("RECPK2: *** ERROR *** Value array shorter than the label says.");
        print_label_line(out, ibuf);
        terminate_run(out, "RECPK2", -1);
    }
    buf.data.resize(rs.data_bytes());
    unsigned char* d = buf.data.data();
    if (!rs.packed()) {
        if (is_text_kind(ibuf[L_KIND])) {
            copy_bytes(d, g.data(), nwds * 8);
        } else {
            for (std::size_t i = 0; i < nwds; ++i) store_be_double(d + 8 * i, g[i]);
        }
        return;
    }
    pack = rs.npack;
    const int nbits = pack_nbits(rs.npack);
    PackRange range;
    if (ibuf[L_KIND] == kind_spec) {
        // The first coefficient (the global mean) is kept exactly.
        double first = nwds > 0 ? g[0] : 0.0;
        range = pack_values(nwds > 0 ? g.subspan(1, nwds - 1) : g.first(0), nbits, d + 24);
        store_be_double(d + 16, first);
    } else {
        range = pack_values(g.first(nwds), nbits, d + 16);
    }
    store_be_double(d, range.xmin);
    store_be_double(d + 8, range.xmax);
}

std::string text_of_values(std::span<const double> g) {
    std::string s(g.size() * 8, ' ');
    copy_bytes(s.data(), g.data(), s.size());
    return s;
}

void values_of_text(std::string_view text, std::size_t nwords, std::vector<double>& g) {
    std::string padded(nwords * 8, ' ');
    copy_bytes(padded.data(), text.data(), std::min(text.size(), padded.size()));
    g.resize(nwords);
    copy_bytes(g.data(), padded.data(), padded.size());
}

}  // namespace kry
