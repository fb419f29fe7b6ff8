#include "dataset/planned_dataset.hpp"

#include <netcdf.h>

#include <algorithm>
#include <variant>

#include "core/run_end.hpp"
#include "plan/field_steps.hpp"
#include "recio/record_io.hpp"

namespace kry {

namespace {

// netCDF's fill value of a type, where a variable declares none.
double default_fill(ValueType t) {
    switch (t) {
        case ValueType::text: return 0;
        case ValueType::int32: return NC_FILL_INT;
        case ValueType::float32: return static_cast<double>(NC_FILL_FLOAT);
        case ValueType::float64: return NC_FILL_DOUBLE;
    }
    return 0;
}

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

// The lines of a plan's steps as the writer says them; notes with the
// library's ids get the ids the library gives in definition order.
void say(Out& out, const Said& s) {
    std::string_view text = s.text;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (s.hint)
            out.hint(line);
        else
            out.line(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
}

}  // namespace

PlannedDataset::PlannedDataset(Out& out, Plan plan, const RecordReader& input)
    : plan_(std::move(plan)), input_(input), lengths_(plan_.dims.size(), 0),
      var_of_plan_(plan_.vars.size(), -1) {
    for (std::size_t d = 0; d < plan_.dims.size(); ++d) lengths_[d] = plan_.dims[d].unlimited ? 0 : plan_.dims[d].length;
    placers_.resize(plan_.sources.size());
    for (std::size_t s = 0; s < plan_.sources.size(); ++s)
        for (const SourcePart& part : plan_.sources[s].parts)
            placers_[s].push_back(std::make_unique<FieldPlacer>(part.placement));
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

void PlannedDataset::render_defines(Out& out) {
    for (const DefineStep& step : plan_.defines) {
        std::visit(
            [&](const auto& s) {
                using T = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<T, Said>) {
                    say(out, s);
                } else if constexpr (std::is_same_v<T, PutAtt>) {
                    if (s.var < 0)
                        put_att(globals_, plan_.globals[static_cast<std::size_t>(s.att)]);
                    else
                        put_att(vars_[static_cast<std::size_t>(var_of_plan_[static_cast<std::size_t>(s.var)])].atts,
                                plan_.vars[static_cast<std::size_t>(s.var)].atts[static_cast<std::size_t>(s.att)]);
                } else if constexpr (std::is_same_v<T, PutRecordAtts>) {
                    record_attributes(out, s);
                } else if constexpr (std::is_same_v<T, EndRun>) {
                    std::rethrow_exception(s.ending);
                }
                // Dimensions and variables are the plan's lists; the
                // statistics are left out; storage describes a file.
            },
            step);
    }
}

void PlannedDataset::record_attributes(Out& out, const PutRecordAtts& r) {
    FieldBuffer buf;
    std::vector<double> g;
    PackNotices notices;
    for (std::size_t k = 0; k < r.names.size() && k < r.store.input.size(); ++k) {
        if (!read_field_in_input(out, notices, plans_, input_, r.store, FieldStep{}, k, buf, g)) break;
        g.resize(static_cast<std::size_t>(checked_record_size(out, buf.label).nwds));
        unpack_field(out, g, buf);
        put_att(globals_, double_att(r.names[k], g));
    }
}

void PlannedDataset::render_writes(Out& out) {
    for (const WriteStep& step : plan_.writes) {
        std::visit(
            [&](const auto& s) {
                using T = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<T, Said>) {
                    say(out, s);
                } else if constexpr (std::is_same_v<T, PutValues>) {
                    put_values(s);
                } else if constexpr (std::is_same_v<T, WriteFields>) {
                    place_fields(out, s.source);
                } else if constexpr (std::is_same_v<T, ComputeValues>) {
                    for (const PutValues& v : s.compute(out)) put_values(v);
                } else if constexpr (std::is_same_v<T, EndRun>) {
                    std::rethrow_exception(s.ending);
                }
            },
            step);
    }
}

void PlannedDataset::put_values(const PutValues& v) {
    const PlanVar& pv = plan_.vars[static_cast<std::size_t>(v.var)];
    std::vector<std::size_t> count = v.count;
    if (v.records_of >= 0) {
        // As many as the records written by now.
        const std::size_t n = std::min(lengths_[static_cast<std::size_t>(v.records_of)], v.records_max);
        if (n == 0) return;
        count[0] = n;
    }
    if (v.whole) {
        count.clear();
        for (int d : pv.dims) count.push_back(lengths_[static_cast<std::size_t>(d)]);
    }
    // The records a write reaches along the unlimited dimension are there.
    if (!pv.dims.empty() && !v.whole && !count.empty()) {
        const auto d0 = static_cast<std::size_t>(pv.dims.front());
        if (plan_.dims[d0].unlimited) lengths_[d0] = std::max(lengths_[d0], v.start.at(0) + count[0]);
    }
    pieces_.push_back({v.var, v, count});
}

void PlannedDataset::place_fields(Out& out, int source) {
    const Source& src = plan_.sources[static_cast<std::size_t>(source)];
    for (std::size_t p = 0; p < src.parts.size(); ++p) {
        const SourcePart& part = src.parts[p];
        const FieldPlacer& placer = *placers_[static_cast<std::size_t>(source)][p];
        for (std::size_t k = 0; k < part.store.input.size(); ++k) {
            FieldPut put = placer.place(out, stored_label(part.store, part.step, k), static_cast<int>(k));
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
            if (v.field_extent.empty()) {
                v.field_extent = put.count;
                if (put.kind == FieldPut::Kind::cross_section && v.field_extent.size() > 1)
                    v.field_extent[1] = static_cast<std::size_t>(std::max(part.placement.nzdim, 1));
            }
            v.fields.push_back({p, k, std::move(put)});
            v.source = source;
        }
    }
}

void PlannedDataset::assemble() {
    for (DatasetVariable& v : vars_) {
        v.shape.clear();
        for (int d : v.dims) v.shape.push_back(lengths_[static_cast<std::size_t>(d)]);
        v.fill = default_fill(v.type);
        for (const PlanAtt& a : v.atts) {
            if (a.name != "_FillValue") continue;
            if (!a.floats.empty()) v.fill = static_cast<double>(a.floats.front());
            if (!a.doubles.empty()) v.fill = a.doubles.front();
            if (!a.ints.empty()) v.fill = a.ints.front();
        }
        if (v.field_extent.empty()) v.field_extent = v.shape;
        if (!v.fields.empty()) continue;
        // Held in memory: filled, then the writes in their order.
        HeldValues h;
        const std::size_t n = product(v.shape);
        switch (v.type) {
            case ValueType::float64: h.doubles.assign(n, v.fill); break;
            case ValueType::float32: h.floats.assign(n, static_cast<float>(v.fill)); break;
            case ValueType::int32: h.ints.assign(n, static_cast<int>(v.fill)); break;
            case ValueType::text: h.text.assign(n, '\0'); break;
        }
        v.held = std::move(h);
    }
    // Writes into the held values, row-major over each write's section.
    for (const Piece& piece : pieces_) {
        DatasetVariable& v = vars_[static_cast<std::size_t>(var_of_plan_[static_cast<std::size_t>(piece.var)])];
        if (!v.held) continue;
        const std::vector<std::size_t>& count = piece.count;
        std::vector<std::size_t> start = piece.values.start;
        if (start.empty() || piece.values.whole) start.assign(v.shape.size(), 0);
        const std::size_t nd = v.shape.size();
        const std::size_t total = nd == 0 ? 1 : product(count);
        std::vector<std::size_t> at(nd, 0);
        for (std::size_t i = 0; i < total; ++i) {
            std::size_t flat = 0;
            bool inside = true;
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
            for (std::size_t d = nd; d-- > 0;) {
                if (++at[d] < count[d]) break;
                at[d] = 0;
            }
        }
    }
    pieces_.clear();
}

void PlannedDataset::read(Out& out, std::size_t vi, std::span<const std::vector<int64_t>> index,
                          std::span<float> floats, std::span<double> doubles) const {
    const DatasetVariable& v = vars_[vi];
    const std::size_t nd = v.shape.size();
    std::vector<std::size_t> out_shape;
    for (const auto& l : index) out_shape.push_back(l.size());
    const bool as_double = v.type == ValueType::float64;
    if (as_double)
        std::fill(doubles.begin(), doubles.end(), v.fill);
    else
        std::fill(floats.begin(), floats.end(), static_cast<float>(v.fill));
    FieldBuffer buf;
    std::vector<double> work, g;
    std::vector<float> f, rows;
    PackNotices notices;
    // For each dimension, the positions of the request within a field's
    // section: (position in the request, offset in the section).
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> hits(nd);
    for (const PlacedField& pf : v.fields) {
        const FieldPut& put = pf.put;
        std::vector<std::size_t> count = put.count;
        if (put.kind == FieldPut::Kind::cross_section)
            count[1] = static_cast<std::size_t>(
                std::max(plan_.sources[static_cast<std::size_t>(v.source)].parts[pf.part].placement.nzdim, 0));
        bool any = true;
        for (std::size_t d = 0; d < nd && any; ++d) {
            hits[d].clear();
            const std::size_t s = put.start[d];
            for (std::size_t i = 0; i < index[d].size(); ++i) {
                const auto pos = static_cast<std::size_t>(index[d][i]);
                if (pos >= s && pos < s + count[d]) hits[d].emplace_back(i, pos - s);
            }
            any = !hits[d].empty();
        }
        if (!any) continue;
        const SourcePart& part = plan_.sources[static_cast<std::size_t>(v.source)].parts[pf.part];
        if (!read_field_in_input(out, notices, plans_, input_, part.store, part.step, pf.field, buf, work)) {
            out.say("kry2nc: ***ERROR the input no longer holds the field ", describe_record(part.store.input[pf.field].label),
                    " at byte ", static_cast<int64_t>(part.store.input[pf.field].offset), "; open it again");
            stop_run();
        }
        const FieldPlacer& placer = *placers_[static_cast<std::size_t>(v.source)][pf.part];
        std::vector<double> section_d;
        std::vector<float> section_f;
        if (put.kind == FieldPut::Kind::slab) {
            section_f.resize(product(count));
            placer.slab_values(out, buf, {}, section_f, rows);
        } else if (put.kind == FieldPut::Kind::cross_section) {
            placer.cross_section_values(out, buf, g, section_f);
        } else {
            g.resize(static_cast<std::size_t>(checked_record_size(out, buf.label).nwds));
            unpack_field(out, g, buf);
            section_d = g;
        }
        // The outer product of the hits, from the section into the result.
        std::vector<std::size_t> at(nd, 0);
        for (;;) {
            std::size_t src = 0, dst = 0;
            for (std::size_t d = 0; d < nd; ++d) {
                src = src * count[d] + hits[d][at[d]].second;
                dst = dst * out_shape[d] + hits[d][at[d]].first;
            }
            const double value = section_d.empty() ? static_cast<double>(src < section_f.size() ? section_f[src] : 0.0f)
                                                   : (src < section_d.size() ? section_d[src] : 0.0);
            if (as_double)
                doubles[dst] = value;
            else
                floats[dst] = section_d.empty() ? (src < section_f.size() ? section_f[src] : 0.0f) : static_cast<float>(value);
            std::size_t d = nd;
            while (d-- > 0) {
                if (++at[d] < hits[d].size()) break;
                at[d] = 0;
            }
            if (d == static_cast<std::size_t>(-1)) break;
        }
    }
}

}  // namespace kry
