/*
 * Turns a plan into a dataset in memory and answers reads of its field variables from the input's
 * records. The constructor runs the define steps, then the write steps, then assemble(), and that
 * order matters: attributes must be there before assemble() looks for _FillValue, and lengths_
 * grows with the writes until the shapes are taken from it. The write steps note where each field
 * goes and queue the other values in pieces_, which assemble() lays into arrays. read() finds the
 * fields a request meets, decodes them on up to four threads and scatters the values into the
 * caller's span. Each thread takes its buffers from work_areas_, under a lock.
 */
#include "dataset/planned_dataset.hpp"

#include <netcdf.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <thread>
#include <variant>

#include "core/run_end.hpp"
#include "plan/field_steps.hpp"
#include "recio/record_io.hpp"
#include "stats/field_stats.hpp"
#include "stats/record_stats.hpp"

namespace kry {

namespace {

// netCDF's fill value of a type, where a variable declares none.
double default_fill(ValueType t) {
    // The result is a double for all types because DatasetVariable::fill is one. The float fill
    // widens exactly, so the casts back to float in assemble() and read() give the same value
    // again.
    switch (t) {
        case ValueType::text: return 0;
        case ValueType::int32: return NC_FILL_INT;
        case ValueType::float32: return static_cast<double>(NC_FILL_FLOAT);
        case ValueType::float64: return NC_FILL_DOUBLE;
    }
    return 0;
}

// An empty list gives 1, so a variable without dimensions gets one element; a length of 0, such as
// an unlimited dimension no write has reached, gives 0 elements.
std::size_t product(const std::vector<std::size_t>& v) {
    std::size_t n = 1;
    for (std::size_t c : v) n *= c;
    return n;
}

// An attribute put as the library puts it: one of the same name is replaced
// where it stands.
void put_att(std::vector<PlanAtt>& atts, const PlanAtt& a) {
    auto same = std::find_if(atts.begin(), atts.end(), [&](const PlanAtt& x) { return x.name == a.name; });
    if (same == atts.end())
        atts.push_back(a);
    else
        *same = a;
}

}  // namespace

// The sizes of lengths_ and var_of_plan_ come from plan_, not from the parameter, which has been
// moved from by then. This works because plan_ is declared before them in the class, and members
// are initialised in order of declaration.
PlannedDataset::PlannedDataset(Out& out, Plan plan, const RecordReader& input, bool statistics)
    : plan_(std::move(plan)), input_(input), lengths_(plan_.dims.size(), 0),
      var_of_plan_(plan_.vars.size(), -1), statistics_(statistics) {
    // An unlimited dimension starts at 0 and is raised by put_values() and place_fields() to the
    // furthest record a write reaches.
    for (std::size_t d = 0; d < plan_.dims.size(); ++d) lengths_[d] = plan_.dims[d].unlimited ? 0 : plan_.dims[d].length;
    // Built from plan_, the plan's final place, since the placers refer into it. The indices match
    // plan_.sources[s].parts[p], which place_fields() and read() rely on.
    placers_.resize(plan_.sources.size());
    for (std::size_t s = 0; s < plan_.sources.size(); ++s)
        for (const SourcePart& part : plan_.sources[s].parts)
            placers_[s].push_back(std::make_unique<FieldPlacer>(part.placement));
    // Each plan variable gets an entry here, in the plan's order, before any step runs, so no
    // lookup through var_of_plan_ meets the initial -1.
    for (std::size_t k = 0; k < plan_.vars.size(); ++k) {
        const PlanVar& pv = plan_.vars[k];
        DatasetVariable v;
        v.plan_var = static_cast<int>(k);
        v.name = pv.name;
        v.type = pv.type;
        v.dims = pv.dims;
        v.source = pv.source;
        var_of_plan_[k] = static_cast<int>(vars_.size());
        vars_.push_back(std::move(v));
    }
    render_defines(out);
    render_writes(out);
    assemble();
}

// The lambda is instantiated once for each type a step can have, and `if constexpr` keeps just the
// branch of that type. A step type without a branch passes silently, so a new one that matters to
// the dataset needs its own branch.
void PlannedDataset::render_defines(Out& out) {
    for (const DefineStep& step : plan_.defines) {
        std::visit(
            [&](const auto& s) {
                using T = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<T, Said>) {
                    say_lines(out, s);
                } else if constexpr (std::is_same_v<T, PutAtt>) {
                    // A negative variable number stands for the dataset itself: the attribute is
                    // global.
                    if (s.var < 0)
                        put_att(globals_, s.att);
                    else
                        put_att(vars_[static_cast<std::size_t>(var_of_plan_[static_cast<std::size_t>(s.var)])].atts,
                                s.att);
                } else if constexpr (std::is_same_v<T, PutRecordAtts>) {
                    record_attributes(out, s);
                } else if constexpr (std::is_same_v<T, RunStatistics>) {
                    statistics_attributes(out);
                } else if constexpr (std::is_same_v<T, EndRun>) {
                    // The exception leaves the constructor, so no dataset comes into being and the
                    // steps after this one do not run.
                    std::rethrow_exception(s.ending);
                }
                // Dimensions and variables are the plan's lists; storage
                // describes a file.
            },
            step);
    }
}

// Makes one global attribute of each record: names[k] goes with the k-th field of the store, and
// the shorter of the two lists sets the end. A field that cannot be read ends the loop, and the
// attributes put before it stay.
void PlannedDataset::record_attributes(Out& out, const PutRecordAtts& r) {
    FieldBuffer buf;
    std::vector<double> g;
    PackNotices notices;
    for (std::size_t k = 0; k < r.names.size() && k < r.store.input.size(); ++k) {
        if (!read_field_in_input(out, notices, plans_, input_, r.store, FieldStep{}, k, buf, g)) break;
        // g was scratch space for the read; now it takes the size given by the label in buf, so
        // the attribute gets exactly the record's values.
        g.resize(static_cast<std::size_t>(checked_record_size(out, buf.label).nwds));
        unpack_field(out, g, buf);
        put_att(globals_, double_att(r.names[k], g));
    }
}

// Runs where its step stands among the defines, so its attributes take that place in the order,
// and one of the same name put earlier is replaced there.
void PlannedDataset::statistics_attributes(Out& out) {
    FieldBuffer buf;
    std::vector<double> work;
    PackNotices notices;
    StatsWork stats_work;
    for (const StatisticsEntry& e : plan_.statistics.entries) {
        std::vector<PlanAtt>& atts = vars_[static_cast<std::size_t>(var_of_plan_[static_cast<std::size_t>(e.var)])].atts;
        const int source = plan_.vars[static_cast<std::size_t>(e.var)].source;
        if (!statistics_) {
            // Whether the values hold the marker, from the first field alone
            // (a land mask shows in every field).
            if (e.fill_slots.empty() || source < 0) continue;
            // Only the first field of the first part is looked at. If that part is empty or the
            // field cannot be read, no marker is declared, even if a later field holds it.
            const SourcePart& part = plan_.sources[static_cast<std::size_t>(source)].parts.front();
            if (part.store.input.empty() ||
                !read_field_in_input(out, notices, plans_, input_, part.store, part.step, 0, buf, work))
                continue;
            stats_work.g.resize(static_cast<std::size_t>(checked_record_size(out, buf.label).nwds));
            unpack_field(out, stats_work.g, buf);
            // A value counts as the marker from 0.999999 times spval upwards, the same bound as in
            // the full statistics below.
            if (std::any_of(stats_work.g.begin(), stats_work.g.end(), [](double x) { return x >= spval * (1.0 - 1e-6); }))
                for (const std::string& slot : e.fill_slots) put_att(atts, float_att(slot, {static_cast<float>(spval)}));
            continue;
        }
        // The values as the writer's statistics read them back: every
        // field of the variable's store, in order.
        StatsAccumulator acc(char_code(e.name));
        // All parts feed one accumulator, so the result covers the whole variable. A failed read
        // ends its own part only; the next part is still read.
        if (source >= 0)
            for (const SourcePart& part : plan_.sources[static_cast<std::size_t>(source)].parts)
                for (std::size_t k = 0; k < part.store.input.size(); ++k) {
                    if (!read_field_in_input(out, notices, plans_, input_, part.store, part.step, k, buf, work)) break;
                    stats_work.g.resize(static_cast<std::size_t>(checked_record_size(out, buf.label).nwds));
                    unpack_field(out, stats_work.g, buf);
                    acc.add(out, buf.label, stats_work.g, stats_work);
                }
        // With nothing found, neither min_avg_max nor the fill slots are put.
        if (!acc.found()) continue;
        const FieldStats st = acc.result();
        if (e.min_avg_max)
            put_att(atts, float_att("min_avg_max", {static_cast<float>(st.vmin), static_cast<float>(st.vavg),
                                                    static_cast<float>(st.vmax)}));
        // The marker read back through 32-bit packing may lie a little off.
        if (st.vmax >= spval * (1.0 - 1e-6))
            for (const std::string& slot : e.fill_slots) put_att(atts, float_att(slot, {static_cast<float>(spval)}));
    }
}

// The steps must run in the plan's order: a PutValues that follows the number of records takes it
// from lengths_ as the steps before it have left it.
void PlannedDataset::render_writes(Out& out) {
    for (const WriteStep& step : plan_.writes) {
        std::visit(
            [&](const auto& s) {
                using T = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<T, Said>) {
                    say_lines(out, s);
                } else if constexpr (std::is_same_v<T, PutValues>) {
                    put_values(s);
                } else if constexpr (std::is_same_v<T, WriteFields>) {
                    place_fields(out, s.source);
                } else if constexpr (std::is_same_v<T, ComputeValues>) {
                    // The values are computed at this point of the sequence and then treated like
                    // those the plan holds ready.
                    for (const PutValues& v : s.compute(out)) put_values(v);
                } else if constexpr (std::is_same_v<T, EndRun>) {
                    std::rethrow_exception(s.ending);
                }
            },
            step);
    }
}

// Settles how far the write reaches and raises the unlimited length to match, but stores nothing
// yet: the arrays cannot be sized until all steps have run.
void PlannedDataset::put_values(const PutValues& v) {
    const PlanVar& pv = plan_.vars[static_cast<std::size_t>(v.var)];
    std::vector<std::size_t> count = v.count;
    // records_of is the dimension whose present length replaces the first count, capped by
    // records_max: with 12 records so far and a cap of 10, the write covers 10.
    if (v.records_of >= 0) {
        // As many as the records written by now.
        const std::size_t n = std::min(lengths_[static_cast<std::size_t>(v.records_of)], v.records_max);
        // With no records yet the write is dropped altogether, before it can raise a length.
        if (n == 0) return;
        count[0] = n;
    }
    // A whole write covers the lengths as they are now. If the unlimited dimension grows later,
    // the records added keep the fill value unless another write reaches them.
    if (v.whole) {
        count.clear();
        for (int d : pv.dims) count.push_back(lengths_[static_cast<std::size_t>(d)]);
    }
    // The records a write reaches along the unlimited dimension are there.
    if (!pv.dims.empty() && !v.whole && !count.empty()) {
        // Only the first dimension is checked for being unlimited. A write of 3 records from
        // position 4 raises a length of 5 to 7 and leaves a length of 9 alone.
        const auto d0 = static_cast<std::size_t>(pv.dims.front());
        if (plan_.dims[d0].unlimited) lengths_[d0] = std::max(lengths_[d0], v.start.at(0) + count[0]);
    }
    pieces_.push_back({v.var, v, count});
}

// Works from the stored labels alone: no field is read or unpacked here. Each one kept is noted
// with its part, its position in the store and its place in the variable, which is all read()
// needs to fetch it.
void PlannedDataset::place_fields(Out& out, int source) {
    const Source& src = plan_.sources[static_cast<std::size_t>(source)];
    for (std::size_t p = 0; p < src.parts.size(); ++p) {
        const SourcePart& part = src.parts[p];
        const FieldPlacer& placer = *placers_[static_cast<std::size_t>(source)][p];
        for (std::size_t k = 0; k < part.store.input.size(); ++k) {
            FieldPut put = placer.place(out, stored_label(part.store, part.step, k), static_cast<int>(k));
            // Any other kind leaves no trace: it adds no field and raises no length.
            if (put.kind != FieldPut::Kind::slab && put.kind != FieldPut::Kind::record &&
                put.kind != FieldPut::Kind::cross_section)
                continue;
            const PlanVar& pv = plan_.vars[static_cast<std::size_t>(put.var)];
            if (!pv.dims.empty() && !put.start.empty()) {
                const auto d0 = static_cast<std::size_t>(pv.dims.front());
                std::size_t reach = put.count.at(0);
                if (plan_.dims[d0].unlimited) lengths_[d0] = std::max(lengths_[d0], put.start[0] + reach);
            }
            DatasetVariable& v = vars_[static_cast<std::size_t>(var_of_plan_[static_cast<std::size_t>(put.var)])];
            // The first field placed sets the extent for the whole variable; later ones do not
            // change it.
            if (v.field_extent.empty()) {
                v.field_extent = put.count;
                // For a cross-section the second extent comes from nzdim, not from the put. It is
                // kept at 1 or more as a chunk size, while section_count() lets it be 0.
                if (put.kind == FieldPut::Kind::cross_section && v.field_extent.size() > 1)
                    v.field_extent[1] = static_cast<std::size_t>(std::max(part.placement.nzdim, 1));
            }
            // put is moved from here, so whatever needs its start, count or kind has to come
            // before.
            v.fields.push_back({p, k, std::move(put)});
            // read() looks up a field's part under this one source, so all fields of a variable
            // must come from the same source.
            v.source = source;
        }
    }
}

// Must follow the last write step, as the shapes are fixed here from lengths_. It works in two
// passes: first each variable gets its shape, fill value and, without fields, a filled array; then
// the queued writes are laid over those arrays in order, so a later one wins where two overlap.
void PlannedDataset::assemble() {
    for (DatasetVariable& v : vars_) {
        v.shape.clear();
        for (int d : v.dims) v.shape.push_back(lengths_[static_cast<std::size_t>(d)]);
        v.fill = default_fill(v.type);
        // The first value of _FillValue replaces the type's default, whichever list of the
        // attribute holds it.
        for (const PlanAtt& a : v.atts) {
            if (a.name != "_FillValue") continue;
            if (!a.floats.empty()) v.fill = static_cast<double>(a.floats.front());
            if (!a.doubles.empty()) v.fill = a.doubles.front();
            if (!a.ints.empty()) v.fill = a.ints.front();
        }
        // A variable without placed fields counts as one piece of its full shape.
        if (v.field_extent.empty()) v.field_extent = v.shape;
        // Variables with fields get no array: `held` stays empty, which the second pass uses to
        // skip them.
        if (!v.fields.empty()) continue;
        // Held in memory: filled, then the writes in their order.
        HeldValues h;
        const std::size_t n = product(v.shape);
        switch (v.type) {
            case ValueType::float64: h.doubles.assign(n, v.fill); break;
            case ValueType::float32: h.floats.assign(n, static_cast<float>(v.fill)); break;
            case ValueType::int32: h.ints.assign(n, static_cast<int>(v.fill)); break;
            // Text is padded with null characters, whatever v.fill says.
            case ValueType::text: h.text.assign(n, '\0'); break;
        }
        v.held = std::move(h);
    }
    // Writes into the held values, row-major over each write's section.
    for (const Piece& piece : pieces_) {
        DatasetVariable& v = vars_[static_cast<std::size_t>(var_of_plan_[static_cast<std::size_t>(piece.var)])];
        // Writes queued for a variable that has fields are left out, as its values come from the
        // input.
        if (!v.held) continue;
        const std::vector<std::size_t>& count = piece.count;
        std::vector<std::size_t> start = piece.values.start;
        // Without a start, or for a whole write, the section begins at the origin.
        if (start.empty() || piece.values.whole) start.assign(v.shape.size(), 0);
        const std::size_t nd = v.shape.size();
        // A variable without dimensions takes exactly one value, whatever the count says.
        const std::size_t total = nd == 0 ? 1 : product(count);
        std::vector<std::size_t> at(nd, 0);
        for (std::size_t i = 0; i < total; ++i) {
            std::size_t flat = 0;
            bool inside = true;
            // Row-major position: in shape {3, 4}, position {1, 2} gives 1 * 4 + 2 = 6. A position
            // outside the shape is skipped, but i still moves on, so the values after it keep
            // their places.
            for (std::size_t d = 0; d < nd; ++d) {
                const std::size_t pos = start[d] + at[d];
                if (pos >= v.shape[d]) inside = false;
                flat = flat * v.shape[d] + pos;
            }
            if (inside) {
                // Values of another type convert as the library converts them.
                const PutValues& p = piece.values;
                if (v.type == ValueType::text) {
                    v.held->text[flat] = i < p.text.size() ? p.text[i] : '\0';
                } else {
                    // A double holds each float and 32-bit integer exactly, so the detour through
                    // x loses nothing; rounding or truncation comes only with the store. Where the
                    // write has fewer values than its section, the rest become 0, not the fill
                    // value.
                    double x = 0;
                    switch (p.type) {
                        case ValueType::float64: x = i < p.doubles.size() ? p.doubles[i] : 0.0; break;
                        case ValueType::float32: x = i < p.floats.size() ? p.floats[i] : 0.0; break;
                        case ValueType::int32: x = i < p.ints.size() ? p.ints[i] : 0; break;
                        case ValueType::text: break;
                    }
                    switch (v.type) {
                        case ValueType::float64: v.held->doubles[flat] = x; break;
                        case ValueType::float32: v.held->floats[flat] = static_cast<float>(x); break;
                        case ValueType::int32: v.held->ints[flat] = static_cast<int>(x); break;
                        case ValueType::text: break;
                    }
                }
            }
            // Steps to the next position with the last dimension fastest: with count {2, 3}, {0,
            // 2} is followed by {1, 0}.
            for (std::size_t d = nd; d-- > 0;) {
                if (++at[d] < count[d]) break;
                at[d] = 0;
            }
        }
    }
    pieces_.clear();
}

namespace {

// Where a field's section meets a request: for each dimension, the
// positions of the request inside the section (position in the request,
// offset in the section).
using Hits = std::vector<std::vector<std::pair<std::size_t, std::size_t>>>;

// With start 10 and count 5, the request {8, 12, 14} gives the pairs (1, 2) and (2, 4). It returns
// at the first dimension without a hit and leaves the later lists as they were, so hits may be
// used only after a true result. Without dimensions it is true.
bool meets(const std::vector<std::size_t>& start, const std::vector<std::size_t>& count,
           std::span<const std::vector<int64_t>> index, Hits& hits) {
    const std::size_t nd = count.size();
    hits.resize(nd);
    for (std::size_t d = 0; d < nd; ++d) {
        hits[d].clear();
        for (std::size_t i = 0; i < index[d].size(); ++i) {
            // A negative index becomes a huge unsigned position and so meets no section.
            const auto pos = static_cast<std::size_t>(index[d][i]);
            if (pos >= start[d] && pos < start[d] + count[d]) hits[d].emplace_back(i, pos - start[d]);
        }
        if (hits[d].empty()) return false;
    }
    return true;
}

// Copies the section's values at the hits into the result: runs along the
// last dimension that are consecutive on both sides go in one copy.
template <class To, class From>
void scatter(std::span<To> result, const std::vector<std::size_t>& out_shape, std::span<const From> section,
             const std::vector<std::size_t>& count, const Hits& hits) {
    // Walks every combination of hits in the dimensions before the last, held in `at`, and copies
    // one row for each. Each dimension must have a hit, as it has once meets() returned true.
    const std::size_t nd = count.size();
    if (nd == 0) {
        if (!result.empty() && !section.empty()) result[0] = static_cast<To>(section[0]);
        return;
    }
    const auto& last = hits[nd - 1];
    std::vector<std::size_t> at(nd - 1, 0);
    for (;;) {
        // The same row has its own number on each side: src counts by the section's shape, dst by
        // the result's. With count {2, 3}, out_shape {4, 5} and the hit (3, 1), src becomes 1 * 3
        // = 3 and dst 3 * 5 = 15.
        std::size_t src = 0, dst = 0;
        for (std::size_t d = 0; d + 1 < nd; ++d) {
            src = src * count[d] + hits[d][at[d]].second;
            dst = dst * out_shape[d] + hits[d][at[d]].first;
        }
        src *= count[nd - 1];
        dst *= out_shape[nd - 1];
        for (std::size_t i = 0; i < last.size();) {
            // The hits (0, 4), (1, 5), (2, 7) make a run of two and then a run of one, because the
            // offset jumps from 5 to 7.
            std::size_t run = 1;
            while (i + run < last.size() && last[i + run].first == last[i].first + run &&
                   last[i + run].second == last[i].second + run)
                ++run;
            const std::size_t from = src + last[i].second;
            // If the section holds fewer values than its count promises, the copy stops at its end
            // and the rest of the result is left untouched.
            const std::size_t n = from < section.size() ? std::min(run, section.size() - from) : 0;
            std::transform(section.begin() + static_cast<std::ptrdiff_t>(from),
                           section.begin() + static_cast<std::ptrdiff_t>(from + n),
                           result.begin() + static_cast<std::ptrdiff_t>(dst + last[i].first),
                           [](From x) { return static_cast<To>(x); });
            i += run;
        }
        // Once all leading dimensions have rolled over, the last d-- wraps d to the largest value,
        // which ends the outer loop. With a single dimension that happens after the first row.
        std::size_t d = nd - 1;
        while (d-- > 0) {
            if (++at[d] < hits[d].size()) break;
            at[d] = 0;
        }
        if (d == static_cast<std::size_t>(-1)) break;
    }
}

// Whether the hits are every position of the section, in order, and the
// request holds nothing else.
bool whole_request(const std::vector<std::size_t>& out_shape, const std::vector<std::size_t>& count, const Hits& hits) {
    if (out_shape != count) return false;
    for (std::size_t d = 0; d < count.size(); ++d)
        for (std::size_t i = 0; i < hits[d].size(); ++i)
            if (hits[d][i].first != i || hits[d][i].second != i) return false;
    return true;
}

// Where in the result the hits put the whole section as one contiguous
// block, if they do: every position of the section in order, the
// dimensions after some one whole in the result, those before it single.
std::optional<std::size_t> contiguous_block(const std::vector<std::size_t>& out_shape,
                                            const std::vector<std::size_t>& count, const Hits& hits) {
    // Example: with out_shape {4, 2, 3}, count {1, 2, 3} and the section at position 2 of the
    // first dimension, k is 1, the last dimension is whole, and the offset is (2 * 2 + 0) * 3 + 0
    // = 12. The six values fill result[12] to result[17].
    const std::size_t nd = count.size();
    for (std::size_t d = 0; d < nd; ++d) {
        if (hits[d].size() != count[d]) return std::nullopt;
        for (std::size_t i = 0; i < count[d]; ++i)
            if (hits[d][i].second != i || hits[d][i].first != hits[d][0].first + i) return std::nullopt;
    }
    // Dimension k itself may cover just a part of the result, since all after it are whole. If
    // every dimension is single, k stays nd and the check below has nothing to do.
    std::size_t k = nd;  // the first dimension that is not single
    for (std::size_t d = 0; d < nd; ++d)
        if (count[d] != 1) {
            k = d;
            break;
        }
    for (std::size_t d = k + 1; d < nd; ++d)
        if (count[d] != out_shape[d]) return std::nullopt;
    std::size_t offset = 0;
    for (std::size_t d = 0; d < nd; ++d) offset = offset * out_shape[d] + hits[d][0].first;
    return offset;
}

}  // namespace

// The buffers of one pass of read_some(), used by one thread at a time. The vectors keep their
// capacity, so a set used again grows only for a larger field.
struct PlannedDataset::ReadWork {
    FieldBuffer buf;
    std::vector<double> work, g;
    std::vector<float> rows, section;
};

// Serves only variables with placed fields: `held` is not looked at, and for a variable without
// fields the result is all fill value. `index` needs one list for each dimension.
void PlannedDataset::read(Out& out, std::size_t vi, std::span<const std::vector<int64_t>> index,
                          std::span<float> floats, std::span<double> doubles) const {
    const DatasetVariable& v = vars_[vi];
    std::vector<std::size_t> out_shape;
    for (const auto& l : index) out_shape.push_back(l.size());
    // Anything that is not float64 goes to `floats`, so the caller has to size the span that
    // matches.
    const bool as_double = v.type == ValueType::float64;

    // The fields the request meets; each fills its own part of the result,
    // and what none of them fills holds the fill value.
    std::vector<std::size_t> wanted;
    bool one_whole_field = false;  // the request is one field, all of it
    {
        Hits hits;
        for (std::size_t f = 0; f < v.fields.size(); ++f) {
            const std::vector<std::size_t> count = section_count(v, v.fields[f]);
            if (!meets(v.fields[f].put.start, count, index, hits)) continue;
            wanted.push_back(f);
            one_whole_field = wanted.size() == 1 && whole_request(out_shape, count, hits);
        }
        one_whole_field = one_whole_field && wanted.size() == 1;
    }
    if (!one_whole_field) {
        if (as_double)
            std::fill(doubles.begin(), doubles.end(), v.fill);
        else
            std::fill(floats.begin(), floats.end(), static_cast<float>(v.fill));
    }
    // Reads every step-th wanted field from `first` on: of 7 fields on 3 threads, thread 1 takes
    // wanted[1] and wanted[4].
    const auto read_some = [&](Out& said, std::size_t first, std::size_t step) {
        std::unique_ptr<ReadWork> areas = work_areas_.take();
        FieldBuffer& buf = areas->buf;
        std::vector<double>& work = areas->work;
        std::vector<double>& g = areas->g;
        std::vector<float>& rows = areas->rows;
        std::vector<float>& section = areas->section;
        PackNotices notices;
        Hits hits;
        // Hands the buffers back on every way out, exceptions included. It is declared after
        // `areas`, so it is destroyed while that pointer is still alive.
        struct Giveback {
            WorkAreas& to;
            std::unique_ptr<ReadWork>& w;
            ~Giveback() { to.give(std::move(w)); }
        } giveback{work_areas_, areas};
        for (std::size_t w = first; w < wanted.size(); w += step) {
            const PlacedField& pf = v.fields[wanted[w]];
            const std::vector<std::size_t> count = section_count(v, pf);
            // The answer is known to be true, as `wanted` holds only fields that meet the request;
            // the call is for this pass's own hits.
            static_cast<void>(meets(pf.put.start, count, index, hits));
            const SourcePart& part = plan_.sources[static_cast<std::size_t>(v.source)].parts[pf.part];
            if (!read_field_in_input(said, notices, plans_, input_, part.store, part.step, pf.field, buf, work)) {
                said.say("kry2nc: ***ERROR the input no longer holds the field ",
                         describe_record(part.store.input[pf.field].label), " at byte ",
                         static_cast<int64_t>(part.store.input[pf.field].offset), "; open it again");
                stop_run();
            }
            const FieldPlacer& placer = *placers_[static_cast<std::size_t>(v.source)][pf.part];
            // A field of this kind is used as unpacked, in double precision, without the placer.
            if (pf.put.kind == FieldPut::Kind::record) {
                g.resize(static_cast<std::size_t>(checked_record_size(said, buf.label).nwds));
                unpack_field(said, g, buf);
                if (as_double)
                    scatter<double, double>(doubles, out_shape, g, count, hits);
                else
                    scatter<float, double>(floats, out_shape, g, count, hits);
                continue;
            }
            // Writing straight into the result saves the copy through `section`. It is open to
            // float results only, because slab_values() delivers floats.
            if (pf.put.kind == FieldPut::Kind::slab && !as_double) {
                // A field that fills one block of the result goes straight in.
                if (const auto at = contiguous_block(out_shape, count, hits)) {
                    placer.slab_values(said, buf, {}, floats.subspan(*at, product(count)), rows);
                    continue;
                }
            }
            if (pf.put.kind == FieldPut::Kind::slab) {
                // slab_values() fills the room it is given, so the section must have its full size
                // first.
                section.resize(product(count));
                placer.slab_values(said, buf, {}, section, rows);
            } else {
                placer.cross_section_values(said, buf, g, section);
            }
            if (as_double)
                scatter<double, float>(doubles, out_shape, section, count, hits);
            else
                scatter<float, float>(floats, out_shape, section, count, hits);
        }
    };
    // Fields are read on several threads when there are several: each
    // thread's lines follow those of the threads before it.
    const std::size_t threads =
        std::min<std::size_t>(wanted.size(), std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
    // Never more threads than wanted fields, and at most 4: 3 fields on 8 cores use 3.
    // hardware_concurrency() may return 0 when it cannot tell, which counts as 1. A single
    // thread's work runs on the caller and speaks to `out` directly.
    if (threads <= 1) {
        read_some(out, 0, 1);
        return;
    }
    // One slot for each thread, sized before the first one starts, so the threads write their
    // lines and failures without a lock.
    std::vector<std::ostringstream> lines(threads);
    std::vector<std::exception_ptr> failed(threads);
    {
        // The end of this block joins the threads, as std::jthread does on destruction. Only then
        // may `lines` and `failed` be read.
        std::vector<std::jthread> pool;
        for (std::size_t t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                Out said(lines[t]);
                // An exception that left the thread's function would end the whole program, so it
                // is kept for the caller to rethrow.
                try {
                    read_some(said, t, threads);
                } catch (...) {
                    failed[t] = std::current_exception();
                }
            });
    }
    // The lines go out before any exception is rethrown, so what a failing thread said still
    // reaches the caller.
    for (std::size_t t = 0; t < threads; ++t) {
        std::istringstream in(lines[t].str());
        for (std::string line; std::getline(in, line);) out.line(line);
    }
    // The lowest thread's exception wins and the others are dropped. That need not be the earliest
    // field: thread 0 may fail at wanted[4] and thread 1 at wanted[1].
    for (const std::exception_ptr& e : failed)
        if (e) std::rethrow_exception(e);
}

// Makes a new set when none is free, so the number of sets grows to the most passes that ever ran
// at once. The set given back last is used first.
std::unique_ptr<PlannedDataset::ReadWork> PlannedDataset::WorkAreas::take() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return std::make_unique<ReadWork>();
    std::unique_ptr<ReadWork> w = std::move(free_.back());
    free_.pop_back();
    return w;
}

void PlannedDataset::WorkAreas::give(std::unique_ptr<ReadWork> w) {
    if (!w) return;
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(w));
}

// Defined here because destroying the pointers in free_ needs the complete ReadWork, which the
// header only declares.
PlannedDataset::WorkAreas::~WorkAreas() = default;

// The count to use for reading in place of put.count: a cross-section with count {1, 1, 64} and
// nzdim 26 covers {1, 26, 64}. With nzdim 0 or less the extent is 0, meets() finds no hit, and the
// field is never read.
std::vector<std::size_t> PlannedDataset::section_count(const DatasetVariable& v, const PlacedField& pf) const {
    std::vector<std::size_t> count = pf.put.count;
    if (pf.put.kind == FieldPut::Kind::cross_section && count.size() > 1)
        count[1] = static_cast<std::size_t>(
            std::max(plan_.sources[static_cast<std::size_t>(v.source)].parts[pf.part].placement.nzdim, 0));
    return count;
}

}  // namespace kry
