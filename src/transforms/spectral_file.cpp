#include "transforms/spectral_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "core/fixed_width.hpp"
#include "core/termination.hpp"
#include "recio/packing.hpp"
#include "recio/record_io.hpp"
#include "transforms/kernel_endings.hpp"
#include "transforms/spectral_grid.hpp"
#include "transforms/synthesis_plan.hpp"
#include "transforms/truncation.hpp"

namespace kry {

namespace {

std::size_t to_size(long long v) { return static_cast<std::size_t>(v); }

// A record with `la` coefficients under truncation code `lrlmt`, old-style
// labels taken by their sizes.
bool holds_truncation(const Label& ib, int la, int lrlmt) {
    if (static_cast<long long>(ib[L_ILG]) * ib[L_ILAT] != la) return false;
    if (ib[L_KHEM] >= 100) return ib[L_KHEM] == lrlmt;
    return encodable_truncation(ib[L_ILG], ib[L_ILAT], ktr_rhomboidal) &&
           encode_truncation(ib[L_ILG], ib[L_ILAT], ktr_rhomboidal) == lrlmt;
}

}  // namespace

int spectral_truncation_code(Out& out, const Label& ibuf, std::string_view routine, int code) {
    if (ibuf[L_KHEM] >= 100) return ibuf[L_KHEM];
    if (!encodable_truncation(ibuf[L_ILG], ibuf[L_ILAT], ktr_rhomboidal)) {
        out.say(routine, ": old-style spectral label (truncation code below 100) with sizes ",
                ibuf[L_ILG], " by ", ibuf[L_ILAT], " that no truncation code can hold:");
        print_label_line(out, ibuf);
        terminate_run(out, routine, code);
    }
    return label_truncation_code(ibuf[L_KHEM], ibuf[L_ILG], ibuf[L_ILAT]);
}

int convert_spectral_file(RunContext& ctx, RecordReader& ss, RecordWriter& gg, int ilg, int ilat, int kuv,
            int npkgg, int batches_per_call) {
    Out& out = ctx.out;
    if (npkgg == 0) npkgg = 1;
    const SearchKey key{kind_spec, -1, -1, -1};
    FieldBuffer buf;

    if (!find_field(out, ss, key, buf)) {
        out.say(fmt::format("spec2gg: {} records converted", fixed_int(0, 6)));
        terminate_run(out, "spec2gg", -2);
    }
    ss.rewind();
    const int lrlmt = spectral_truncation_code(out, buf.label, "spec2gg", -4);

    const long long ilg1 = static_cast<long long>(ilg) + 1;
    const long long field = ilg1 * std::max(ilat, 0);
    if (field > max_field_size) {
        out.say("spec2gg: a grid of ", ilg1, " by ", ilat, " points exceeds the largest record of ",
                max_field_size, " values");
        terminate_run(out, "spec2gg", -3);
    }
    auto planned = make_synthesis_plan(lrlmt, ilg, ilat);
    if (!planned) end_run(out, planned.error(), spectral_grid_hint(ilg));
    const SynthesisPlan plan = std::move(planned).value();
    const int la = plan.lay.la;
    const long long spec_words = 2LL * la;
    const int maxlev = spec2gg_batch_levels(la, plan.ilg1, ilat);
    if (batches_per_call < 1) batches_per_call = spec2gg_batches_per_call(maxlev, spec_words + field);
    const int per_call = maxlev * batches_per_call;

    std::vector<double> sc, grid;
    std::vector<Label> labels;
    SynthesisWork work;
    long long done = 0;  // records written

    // Transforms the first n records read in this call and writes them.
    auto write_levels = [&](int n) {
        if (n < 1) return;
        if (grid.size() < to_size(field) * to_size(n)) grid.resize(to_size(field) * to_size(n));
        end_if(out, synthesize(plan, std::span<const double>(sc.data(), to_size(spec_words) * to_size(n)), n,
                               grid, work));
        if (kuv == 1) scale_wind_images(plan, grid, n);
        for (int l = 0; l < n; ++l) {
            ctx.monitor.advance();
            const Label& in = labels[to_size(l)];
            buf.label = Label{kind_grid, in[L_STEP], in[L_NAME], in[L_LEVEL], plan.ilg1, ilat, 0, npkgg};
            write_field(out, ctx.pack_notices, gg,
                    std::span<double>(grid).subspan(to_size(field) * to_size(l), to_size(field)), buf);
        }
        done += n;
    };

    for (;;) {
        labels.clear();
        int n = 0;
        bool more = true;
        while (n < per_call) {
            ctx.monitor.checkpoint();
            if (!find_field(out, ss, key, buf)) {
                more = false;
                break;
            }
            const Label& ib = buf.label;
            if (!holds_truncation(ib, la, lrlmt)) {
                // Batches before this record's were complete and are written
                // first, as one batch at a time would have done.
                const long long index = done + n;
                write_levels(static_cast<int>(index / maxlev * maxlev - done));
                terminate_run(out, "spec2gg", -(10 + static_cast<int>(index % maxlev) + 1));
            }
            // Grown as records arrive (a short file needs little), never shrunk.
            if (sc.size() < to_size(spec_words) * to_size(n + 1)) sc.resize(to_size(spec_words) * to_size(n + 1));
            unpack_field(out, std::span<double>(sc).subspan(to_size(spec_words) * to_size(n), to_size(spec_words)), buf);
            labels.push_back(ib);
            ++n;
        }
        write_levels(n);
        if (!more) break;
    }
    return static_cast<int>(std::min<long long>(done, std::numeric_limits<int>::max()));
}

}  // namespace kry
