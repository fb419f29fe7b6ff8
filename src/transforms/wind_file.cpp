#include "transforms/wind_file.hpp"

#include <fmt/format.h>

#include <complex>
#include <span>
#include <vector>

#include "core/fixed_width.hpp"
#include "core/termination.hpp"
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
    return {reinterpret_cast<Complex*>(x.data()), x.size() / 2};
}

void say_pairs(Out& out, int npairs) {
    out.say(fmt::format("pc2uv: transformed{}  pairs of P,C to U,V", fixed_int(npairs, 6)));
}

}  // namespace

int convert_winds(RunContext& ctx, RecordReader& p, RecordReader& c, RecordWriter& u, RecordWriter& v,
          std::string_view pname, std::string_view cname, std::string_view uname,
          std::string_view vname) {
    Out& out = ctx.out;
    const int32_t pcode = char_code(pname), ccode = char_code(cname);
    FieldBuffer pb, cb, wb;
    std::vector<double> q, d, uw, vw;
    SpecLayout lay;
    std::vector<double> epsi;
    Label first{};
    int wind_code = 0;
    int npairs = 0;

    for (;;) {
        if (npairs > 0) ctx.monitor.advance();
        if (!find_field(out, p, SearchKey{kind_spec, -1, pcode, -1}, pb)) {
            if (npairs > 0) return npairs;
            say_pairs(out, 0);
            terminate_run(out, "pc2uv", -1);
        }
        if (!find_field(out, c, SearchKey{kind_spec, pb.label[L_STEP], ccode, pb.label[L_LEVEL]}, cb)) {
            say_pairs(out, npairs);
            terminate_run(out, "pc2uv", -2);
        }
        if (!same_field_shape(pb.label, cb.label)) {
            print_label_line(out, pb.label);
            print_label_line(out, cb.label);
            terminate_run(out, "pc2uv", -3);
        }
        if (npairs == 0) {
            lay = value_or_end(out, spectral_layout(spectral_truncation_code(out, pb.label, "pc2uv", -5)));
            if (!encodable_truncation(lay.tr.lr + 1, lay.tr.lm, lay.tr.ktr)) {
                out.say("pc2uv: truncation code ", lay.lrlmt,
                        " has no wind truncation with one more meridional index");
                terminate_run(out, "pc2uv", -5);
            }
            epsi = recurrence_eps(lay);
            wind_code = wind_truncation_code(lay);
            first = pb.label;
            uw.assign(2 * static_cast<std::size_t>(lay.nalp), 0.0);
            vw.assign(uw.size(), 0.0);
        }
        const Label& ib = pb.label;
        if (static_cast<long long>(ib[L_ILG]) * ib[L_ILAT] != lay.la || ib[L_ILG] != first[L_ILG] ||
            ib[L_ILAT] != first[L_ILAT] || ib[L_KHEM] != first[L_KHEM]) {
            out.say("pc2uv: pair ", npairs + 1, " does not hold the ", lay.la,
                    " coefficients of truncation code ", lay.lrlmt, " of the first pair:");
            print_label_line(out, ib);
            terminate_run(out, "pc2uv", -4);
        }

        q.resize(2 * static_cast<std::size_t>(lay.la));
        d.resize(q.size());
        unpack_field(out, q, pb);
        unpack_field(out, d, cb);
        wind_coefficients(as_complex(uw), as_complex(vw), as_complex(q), as_complex(d), epsi, lay);

        wb.label = ib;
        wb.label[L_ILG] = lay.nalp;
        wb.label[L_ILAT] = 1;
        wb.label[L_KHEM] = wind_code;
        wb.label[L_NAME] = char_code(uname);
        write_field(out, ctx.pack_notices, u, uw, wb);
        wb.label[L_NAME] = char_code(vname);
        write_field(out, ctx.pack_notices, v, vw, wb);
        ++npairs;
    }
}

}  // namespace kry
