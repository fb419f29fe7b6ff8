#include "transforms/wind_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <complex>
#include <span>
#include <vector>

#include "core/fixed_width.hpp"
#include "core/held_output.hpp"
#include "core/termination.hpp"
#include "recio/background_writes.hpp"
#include "recio/packing.hpp"
#include "recio/record_io.hpp"
#include "transforms/kernel_endings.hpp"
#include "transforms/spectral_file.hpp"
#include "transforms/truncation.hpp"
#include "transforms/winds.hpp"

namespace kry {

namespace {

using Complex = std::complex<double>;

// Complex coefficients over the interleaved real and imaginary parts.
std::span<Complex> as_complex(std::vector<double>& x) {
    // Relies on complex<double> being laid out as two adjacent doubles, real part first. The span
    // borrows x, so a reallocation of x invalidates it.
    return {reinterpret_cast<Complex*>(x.data()), x.size() / 2};
}

void say_pairs(Out& out, int npairs) {
    out.say(fmt::format("pc2uv: transformed{}  pairs of P,C to U,V", fixed_int(npairs, 6)));
}

}  // namespace

namespace {

// One vorticity/divergence pair on its way to the wind files.
struct WindPair {
    FieldBuffer p, c;                  // as read
    std::vector<double> q, d, uw, vw;  // coefficients
    FieldBuffer u, v;                  // as written
    PackNotices u_meets, v_meets;      // the notices each packing meets
};

// Bytes of pairs read ahead of the one written, at most.
constexpr std::size_t pairs_held_bytes = std::size_t{16} << 20;

}  // namespace

int convert_winds(RunContext& ctx, RecordReader& p, RecordReader& c, RecordWriter& u, RecordWriter& v,
          std::string_view pname, std::string_view cname, std::string_view uname,
          std::string_view vname) {
    Out& out = ctx.out;
    WorkPool& pool = ctx.pool;
    const int32_t pcode = char_code(pname), ccode = char_code(cname);
    SpecLayout lay;
    std::vector<double> epsi;
    Label first{};
    int wind_code = 0;
    int npairs = 0;  // pairs written
    std::vector<WindPair> batch;
    std::size_t per_batch = 1;
    // The wind records go to their files through the workers while the next
    // pairs are read and worked on; a failed write is reported before
    // anything printed after it.
    BackgroundWrites bg(pool, pairs_held_bytes);
    auto settle_writes = [&] {
        bg.finish();
        end_on_write_failure(out, bg);
    };

    // Reads the next pair into `w`; false after the last. `read` counts the
    // pairs read, written or not: the ones the messages count.
    auto read_pair = [&](Out& o, WindPair& w, int read) {
        if (!find_field(o, p, SearchKey{kind_spec, -1, pcode, -1}, w.p)) {
            if (read > 0) return false;
            say_pairs(o, 0);
            terminate_run(o, "pc2uv", -1);
        }
        if (!find_field(o, c, SearchKey{kind_spec, w.p.label[L_STEP], ccode, w.p.label[L_LEVEL]}, w.c)) {
            say_pairs(o, read);
            terminate_run(o, "pc2uv", -2);
        }
        if (!same_field_shape(w.p.label, w.c.label)) {
            print_label_line(o, w.p.label);
            print_label_line(o, w.c.label);
            terminate_run(o, "pc2uv", -3);
        }
        if (read == 0) {
            lay = value_or_end(o, spectral_layout(spectral_truncation_code(o, w.p.label, "pc2uv", -5)));
            if (!encodable_truncation(lay.tr.lr + 1, lay.tr.lm, lay.tr.ktr)) {
                o.say("pc2uv: truncation code ", lay.lrlmt, " has no wind truncation with one more meridional index");
                terminate_run(o, "pc2uv", -5);
            }
            epsi = recurrence_eps(lay);
            wind_code = wind_truncation_code(lay);
            first = w.p.label;
            // Pairs read ahead: for the workers, within the bound on the
            // memory they hold (the coefficients of a pair, about six times).
            const std::size_t pair_bytes = 6 * 16 * static_cast<std::size_t>(std::max(lay.nalp, 1));
            per_batch = pool.has_workers()
                            ? std::clamp<std::size_t>(pairs_held_bytes / pair_bytes, 1,
                                                      4 * static_cast<std::size_t>(pool.threads()))
                            : 1;
        }
        const Label& ib = w.p.label;
        if (static_cast<long long>(ib[L_ILG]) * ib[L_ILAT] != lay.la || ib[L_ILG] != first[L_ILG] ||
            ib[L_ILAT] != first[L_ILAT] || ib[L_KHEM] != first[L_KHEM]) {
            o.say("pc2uv: pair ", read + 1, " does not hold the ", lay.la, " coefficients of truncation code ",
                  lay.lrlmt, " of the first pair:");
            print_label_line(o, ib);
            terminate_run(o, "pc2uv", -4);
        }
        return true;
    };

    // The winds of the pairs read, side by side; each pair's messages, and
    // its fields, in order.
    auto write_pairs = [&](std::size_t n) {
        PackNotices after = ctx.pack_notices;
        for (std::size_t k = 0; k < n; ++k) {
            WindPair& w = batch[k];
            w.u_meets = after;
            w.v_meets = after = notices_after_packing(after, w.p.label[L_PACK]);
            after = notices_after_packing(after, w.p.label[L_PACK]);
        }
        for_each_in_order(
            pool, out, n,
            [&](std::size_t k, Out& o) {
                WindPair& w = batch[k];
                w.q.resize(2 * static_cast<std::size_t>(lay.la));
                w.d.resize(w.q.size());
                w.uw.assign(2 * static_cast<std::size_t>(lay.nalp), 0.0);
                w.vw.assign(w.uw.size(), 0.0);
                unpack_field(o, w.q, w.p);
                unpack_field(o, w.d, w.c);
                wind_coefficients(as_complex(w.uw), as_complex(w.vw), as_complex(w.q), as_complex(w.d), epsi, lay);
                Label wl = w.p.label;
                wl[L_ILG] = lay.nalp;
                wl[L_ILAT] = 1;
                wl[L_KHEM] = wind_code;
                w.u.label = wl;
                w.u.label[L_NAME] = char_code(uname);
                pack_field(o, w.u_meets, w.u, max_packed, w.uw);
                w.v.label = wl;
                w.v.label[L_NAME] = char_code(vname);
                pack_field(o, w.v_meets, w.v, max_packed, w.vw);
            },
            [&](std::size_t k) {
                WindPair& w = batch[k];
                ctx.pack_notices = notices_after_packing(ctx.pack_notices, w.p.label[L_PACK]);
                queue_packed_field(out, bg, u, w.u);
                ctx.pack_notices = notices_after_packing(ctx.pack_notices, w.p.label[L_PACK]);
                queue_packed_field(out, bg, v, w.v);
                ++npairs;
                ctx.monitor.advance();
            },
            settle_writes);
    };

    for (;;) {
        ctx.monitor.checkpoint();
        // A pair that cannot be read ends the batch; its messages and its
        // ending come once the pairs before it are written.
        std::size_t n = 0;
        bool more = true;
        HeldOutput reading;
        while (n < per_batch) {
            if (batch.size() <= n) batch.emplace_back();
            bool got = false;
            reading.run([&](Out& o) { got = read_pair(o, batch[n], npairs + static_cast<int>(n)); });
            if (!reading.empty() || !got) {
                more = got && !reading.failed();
                if (got && !reading.failed()) ++n;
                break;
            }
            ++n;
        }
        write_pairs(n);
        if (!reading.empty()) {
            settle_writes();
            reading.release(out);
        }
        if (!more) {
            settle_writes();
            return npairs;
        }
    }
}

}  // namespace kry
