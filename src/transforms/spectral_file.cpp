#include "transforms/spectral_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "core/fixed_width.hpp"
#include "core/held_output.hpp"
#include "core/termination.hpp"
#include "recio/background_writes.hpp"
#include "recio/packing.hpp"
#include "recio/record_io.hpp"
#include "transforms/kernel_endings.hpp"
#include "transforms/spectral_grid.hpp"
#include "transforms/synthesis_plan.hpp"
#include "transforms/truncation.hpp"

namespace kry {

namespace {

std::size_t to_size(long long v) { return static_cast<std::size_t>(v); }

// Bytes of packed grid records held at most before they are written.
constexpr std::size_t packed_bytes_held = std::size_t{8} << 20;

// A record with `la` coefficients under truncation code `lrlmt`, old-style
// labels taken by their sizes.
bool holds_truncation(const Label& ib, int la, int lrlmt) {
    if (static_cast<long long>(ib[L_ILG]) * ib[L_ILAT] != la) return false;
    if (ib[L_KHEM] >= 100) return ib[L_KHEM] == lrlmt;
    // The size test comes first so that encode_truncation is reached only with sizes a code can
    // hold.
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
            int npkgg, int batches_per_call, const WrittenStats* written, std::size_t stats_key) {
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

    WorkPool& pool = ctx.pool;
    std::vector<double> sc, grid;
    std::vector<FieldBuffer> fields;   // the grid records written, one a level
    std::vector<RecordStats> level_stats;
    SynthesisWork work;
    long long done = 0;  // records written
    // The grid records go to the file through the workers while the next
    // levels are read and transformed. Before anything else is printed, the
    // writes queued are finished: a failed one is reported first, as a
    // direct write would have been.
    BackgroundWrites bg(pool, packed_bytes_held);
    auto settle_writes = [&] {
        bg.finish();
        end_on_write_failure(out, bg);
    };

    // Transforms the first n records read in this call and writes them. The
    // levels are unpacked and packed side by side; what each writes and
    // prints follows in file order.
    auto write_levels = [&](const std::vector<FieldBuffer>& records, int n) {
        if (n < 1) return;
        const auto nl = to_size(n);
        if (sc.size() < to_size(spec_words) * nl) sc.resize(to_size(spec_words) * nl);
        for_each_in_order(
            pool, out, nl,
            [&](std::size_t l, Out& o) {
                unpack_field(o, std::span<double>(sc).subspan(to_size(spec_words) * l, to_size(spec_words)),
                             records[l]);
            },
            [](std::size_t) {}, settle_writes);
        if (grid.size() < to_size(field) * nl) grid.resize(to_size(field) * nl);
        if (auto e = synthesize(plan, std::span<const double>(sc.data(), to_size(spec_words) * nl), n, grid, work,
                                &pool)) {
            settle_writes();
            end_if(out, e);
        }
        if (kuv == 1) scale_wind_images(plan, grid, n, &pool);
        // The levels are packed in groups that bound the records held.
        const std::size_t group = std::clamp<std::size_t>(packed_bytes_held / (8 * to_size(field)), 1, nl);
        if (fields.size() < group) fields.resize(group);
        if (level_stats.size() < group) level_stats.resize(group);
        for (std::size_t first = 0; first < nl; first += group) {
            const std::size_t count = std::min(group, nl - first);
            // The notices each level meets: those its predecessors left.
            std::vector<PackNotices> met = notices_met(ctx.pack_notices, npkgg, count);
            for_each_in_order(
                pool, out, count,
                [&](std::size_t k, Out& o) {
                    const Label& in = records[first + k].label;
                    FieldBuffer& b = fields[k];
                    b.label = Label{kind_grid, in[L_STEP], in[L_NAME], in[L_LEVEL], plan.ilg1, ilat, 0, npkgg};
                    const std::span<double> values =
                        std::span<double>(grid).subspan(to_size(field) * (first + k), to_size(field));
                    pack_field(o, met[k], b, max_packed, values);
                    if (written) level_stats[k] = written->of_record(o, stats_key, b.label, values);
                },
                [&](std::size_t k) {
                    ctx.monitor.advance();
                    ctx.pack_notices = notices_after_packing(ctx.pack_notices, npkgg);
                    if (written) written->add(stats_key, level_stats[k]);
                    queue_packed_field(out, bg, gg, fields[k]);
                },
                settle_writes);
        }
        done += n;
    };

    // A worker reads the next call's records while this call's are worked
    // on; a read that fails ends the call there, and what it printed and
    // how it ended come once the records before it are checked.
    struct CallRead {
        std::vector<FieldBuffer> records;
        int count = 0;
        bool more = true;  // the file may hold more records
        HeldOutput held;
    };
    std::array<CallRead, 2> calls;
    auto read_call = [&](CallRead& c) {
        c.count = 0;
        c.more = true;
        c.held.run([&](Out& o) {
            while (c.count < per_call) {
                if (c.records.size() <= to_size(c.count)) c.records.emplace_back();
                if (!find_field(o, ss, key, c.records[to_size(c.count)])) {
                    c.more = false;
                    return;
                }
                ++c.count;
            }
        });
        if (c.held.failed()) c.more = false;
    };
    TaskAhead ahead(pool);
    ahead.begin([&] { read_call(calls[0]); });
    for (std::size_t k = 0;; ++k) {
        ahead.wait();
        ctx.monitor.checkpoint();
        CallRead& cur = calls[k % 2];
        if (cur.more) ahead.begin([&, next = &calls[(k + 1) % 2]] { read_call(*next); });
        for (int n = 0; n < cur.count; ++n) {
            if (!holds_truncation(cur.records[to_size(n)].label, la, lrlmt)) {
                // Batches before this record's were complete and are written
                // first, as one batch at a time would have done.
                const long long index = done + n;
                write_levels(cur.records, static_cast<int>(index / maxlev * maxlev - done));
                settle_writes();
                terminate_run(out, "spec2gg", -(10 + static_cast<int>(index % maxlev) + 1));
            }
        }
        if (!cur.held.empty()) {
            settle_writes();
            cur.held.release(out);
        }
        write_levels(cur.records, cur.count);
        if (!cur.more) break;
    }
    settle_writes();
    return static_cast<int>(std::min<long long>(done, std::numeric_limits<int>::max()));
}

}  // namespace kry
