#include "plan/data_vars.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/text.hpp"
#include "model/verbosity.hpp"
#include "plan/axes.hpp"
#include "plan/statistics_pass.hpp"

namespace kry {

namespace {

int dim_of(const std::vector<int>& dims, int id) {
    return id > 0 && static_cast<std::size_t>(id) <= dims.size() ? dims[static_cast<std::size_t>(id - 1)] : -1;
}

// Dimensions of one data variable, slowest first; empty when it cannot be
// defined.
std::vector<int> data_var_dims(const Planning& p, const Variable& v) {
    const AxisIds& ids = p.ids;
    const int x = dim_of(ids.xdim, v.x_id), y = dim_of(ids.ydim, v.y_id);
    const int z = dim_of(ids.zdim, v.z_id);
    const bool member = is_ensemble_member(p.opt().output, v);
    const int t = (member && p.layout.forecast_axes && v.t_id > 0 && !ids.tdim.empty()) ? ids.tdim.front()
                                                                                         : dim_of(ids.tdim, v.t_id);
    const bool zax = v.z_id > 0, tax = v.t_id > 0;
    if ((zax && z < 0) || (tax && t < 0)) return {};
    std::vector<int> d;
    if (v.kind == RecordKind::grid) {
        if (x < 0 || y < 0) return {};
        if (tax) d.push_back(t);
        if (member) d.push_back(ids.ens_dim);
        if (zax) d.push_back(z);
        d.push_back(y);
        d.push_back(x);
    } else if (v.kind == RecordKind::zonal) {
        if (y < 0) return {};
        if (tax) d.push_back(t);
        if (zax) d.push_back(z);
        d.push_back(y);
    } else if (v.kind == RecordKind::series) {
        // Time varies fastest, except where it is the record dimension:
        // netCDF needs the unlimited dimension first.
        const bool t_first = tax && zax && v.t_id == ids.tcoord_unlim;
        if (t_first) d.push_back(t);
        if (zax) d.push_back(z);
        if (tax && !t_first) d.push_back(t);
    }
    return d;
}

// The lines a definition says at higher verbosity.
void trace_definition(const Planning& p, std::size_t i, const Variable& v, PlanVar& pv) {
    const int verbose = p.opt().run.verbose;
    if (v.kind == RecordKind::grid && at_least(verbose, Verbosity::stages)) {
        pv.defined_notes.push_back(note_of(i + 1, " ", kind_name(v.kind), " ", v.name, " ", v.nc_name, "  x_id=",
                                           v.x_id, "  y_id=", v.y_id, "  z_id=", v.z_id, "  t_id=", v.t_id));
        pv.defined_notes.push_back(note_of("nc_name=", pv.name, "  fid=", FileId{}, "  vid=", VarId{}, "  ndims=",
                                           pv.dims.size(), "  dimids: ", VarDimIds{}));
        pv.attribute_notes.push_back(note_of("call add_var_att(", FileId{}, ",", VarId{}, "..."));
    } else if ((v.kind == RecordKind::zonal && at_least(verbose, Verbosity::stages)) ||
               (v.kind == RecordKind::series && at_least(verbose, Verbosity::files))) {
        pv.defined_notes.push_back(
            note_of(i + 1, " ", kind_name(v.kind), " ", v.name, " ", v.nc_name, "  z_id=", v.z_id, "  t_id=", v.t_id));
    }
}

// The name a data variable can be defined under. A blank name is none:
// the variable is named by its record kind and its position in the list, as
// a blank text record is. A name the file already holds (a coordinate such
// as "time" or "lat", or a variable defined before) takes the first free
// two-digit suffix, as variables that share a name do.
std::string definable_name(const Plan& plan, std::string_view name, RecordKind kind, std::size_t position) {
    if (name.empty()) return plan.unused_var_name(fmt::format("{}{:02}", trim(kind_name(kind)), position));
    return plan.unused_var_name(name);
}

// The data variables of one kind, in list order.
void data_kind(Planning& p, RecordKind kind) {
    Out& out = p.out();
    for (std::size_t i = 0; i < p.vars.size(); ++i) {
        Variable& v = p.vars[i];
        if (v.kind != kind) continue;
        std::vector<int> dims = data_var_dims(p, v);
        if (dims.empty()) {
            out.say("nc_write: Not defining variable: ", " ", trim_right(kind_name(v.kind)), " ", trim_right(v.name),
                    " ", trim(v.nc_name));
            continue;
        }
        const bool member = is_ensemble_member(p.opt().output, v);
        std::string name(trim(member ? v.ens_name : v.nc_name));
        if (member) {
            // Members of a field share the variable their first member defined.
            std::size_t first = 0;
            while (first < i && !(is_ensemble_member(p.opt().output, p.vars[first]) && p.var_of[first] >= 0 &&
                                  trim(p.vars[first].ens_name) == name))
                ++first;
            if (first < i) {
                p.var_of[i] = p.var_of[first];
                p.ndims[i] = p.ndims[first];
                v.nc_name = v.ens_name;
                continue;
            }
        }
        if (std::string settled = definable_name(p.b.plan(), name, v.kind, i + 1); settled != name) {
            if (member) {
                // The later members find the variable by its name.
                for (std::size_t j = i + 1; j < p.vars.size(); ++j)
                    if (is_ensemble_member(p.opt().output, p.vars[j]) && trim(p.vars[j].ens_name) == name)
                        p.vars[j].ens_name = settled;
                v.ens_name = settled;
            } else {
                v.nc_name = settled;
            }
            name = settled;
        }
        PlanVar pv;
        pv.name = name;
        pv.type = ValueType::float32;
        pv.dims = std::move(dims);
        pv.failure_kind = std::string(trim_right(kind_name(v.kind)));
        trace_definition(p, i, v, pv);
        p.ndims[i] = static_cast<int>(pv.dims.size());
        const int var = p.b.var(std::move(pv));
        p.var_of[i] = var;
        p.defined[i] = 1;
        described_attributes(p, var, described(v), AttTarget::data_var);
        if (p.layout.data_extras) p.layout.data_extras(p, var, v);
    }
}

// Which dimensions of a GRID, ZONL or TIME variable one record fills whole,
// by the dimension orders the writer gives them: a map's latitude and
// longitude, a zonal field's levels and latitudes, a time series' time
// axis (the first dimension when time is the record dimension, else the
// last one), and the one axis of a one-dimensional series.
std::vector<bool> whole_dims(const Variable& v, std::size_t n, bool first_unlimited) {
    std::vector<bool> whole(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        switch (v.kind) {
            case RecordKind::grid: whole[i] = i + 2 >= n; break;
            case RecordKind::zonal: whole[i] = i > 0 || v.t_id <= 0; break;
            default: whole[i] = n == 1 || (first_unlimited ? i == 0 : i == n - 1); break;
        }
    }
    return whole;
}

PlanStorage data_var_storage(const Planning& p, const Variable& v, const PlanVar& pv) {
    PlanStorage s;
    for (int d : pv.dims) {
        const PlanDim& dim = p.b.plan().dims[static_cast<std::size_t>(d)];
        s.lengths.push_back(dim.unlimited ? static_cast<std::size_t>(std::max(v.ntdim, 1)) : dim.length);
    }
    const bool first_unlimited = !pv.dims.empty() && p.b.plan().dims[static_cast<std::size_t>(pv.dims[0])].unlimited;
    s.whole = whole_dims(v, pv.dims.size(), first_unlimited);
    // Maps and zonal fields put their time axis first; a time series is
    // written along it, so its cache holds all of its chunks.
    s.time_first = v.kind != RecordKind::series && v.t_id > 0;
    s.deflate_level = p.opt().output.storage.deflate_level();
    s.keepbits = p.opt().output.storage.keepbits;
    return s;
}

// The axis tables the placements look positions up in, one per axis.
template <class T>
std::shared_ptr<const std::vector<T>> shared_table(const std::optional<std::vector<T>>& table,
                                                   std::shared_ptr<const std::vector<T>>& cached) {
    if (!table) return nullptr;
    if (!cached) cached = std::make_shared<const std::vector<T>>(*table);
    return cached;
}

struct AxisTables {
    std::vector<std::shared_ptr<const std::vector<int64_t>>> steps;
    std::vector<std::shared_ptr<const std::vector<int32_t>>> levels;
};

SourcePart source_part(const Planning& p, std::size_t i, AxisTables& tables) {
    const Variable& v = p.vars[i];
    const RunOptions& opt = p.opt();
    const auto& co = p.ctx.coords;
    const bool member = is_ensemble_member(opt.output, v);
    SourcePart part;
    part.store = field_store(v);
    part.step = v.step;
    FieldPlacement& r = part.placement;
    r.var = p.var_of[i];
    r.put_label = fmt::format("nf_put_vara_real: {}", trim_right(v.nc_name));
    r.axes.ndims = p.ndims[i];
    r.axes.level = v.z_id > 0;
    r.axes.time = v.t_id > 0;
    r.axes.member = member ? v.ens_member : 0;
    r.axes.series_time_first = !member && r.axes.time && v.t_id == p.ids.tcoord_unlim;
    r.kind = kind_name(v.kind);
    r.name = v.name;
    r.superlab = v.superlab;
    r.z_id = v.z_id;
    r.t_id = v.t_id;
    if (const Coord* t = table_entry(co.t, v.t_id))
        r.steps = shared_table(t->steps, tables.steps[static_cast<std::size_t>(v.t_id - 1)]);
    if (const Coord* z = table_entry(co.z, v.z_id))
        r.levels = shared_table(z->level_codes, tables.levels[static_cast<std::size_t>(v.z_id - 1)]);
    r.cross_section = v.zonltype == 1;
    r.nzdim = v.nzdim;
    r.invert_rows = opt.output.invert_ycoord;
    if (const Coord* x = table_entry(co.x, v.x_id); x && x->nval > 0) r.x_values = static_cast<std::size_t>(x->nval);
    const DataRecords& data = p.data;
    r.data_records = data.ndata() > 0 && opt.output.add_data_rec;
    if (i < data.first.size() && data.first[i] >= 0)
        for (int k = data.first[i]; k < data.ndata(); ++k) {
            r.data_vars.push_back(data.datarec_id[static_cast<std::size_t>(k)]);
            r.data_lengths.push_back(data.datalen[static_cast<std::size_t>(k)]);
        }
    return part;
}

}  // namespace

void data_vars(Planning& p) {
    for (RecordKind kind : {RecordKind::grid, RecordKind::zonal, RecordKind::series}) data_kind(p, kind);
}

namespace {
// What the statistics gathered as the fields were written are known by: the
// scratch file, or for fields left in the input the scratch file a default
// run would have written.
const std::string& written_key(const Variable& v) { return v.file_name.empty() ? v.scratch_name : v.file_name; }
}  // namespace

void statistics_slots(Planning& p) {
    const int keepbits = p.opt().output.storage.keepbits;
    const bool rounded = keepbits > 0 && keepbits < 23;
    for (std::size_t i = 0; i < p.vars.size(); ++i) {
        const auto nrec = static_cast<uint64_t>(std::max(p.vars[i].nrec, 0));
        if (p.var_of[i] >= 0) p.b.plan().fields_to_write += nrec;
        if (p.defined[i] && (rounded || !p.written.contains(written_key(p.vars[i]))))
            p.b.plan().fields_to_write += nrec;
    }
    StatisticsPass& pass = p.b.plan().statistics;
    pass.info_file = info_file_name(p.out(), p.opt().files.outfile, p.ctx.params.copy_txt_info);
    pass.say_created = p.ctx.params.copy_txt_info;
    pass.verbose = p.opt().run.verbose;
    for (std::size_t i = 0; i < p.vars.size(); ++i) {
        if (!p.defined[i]) continue;
        const Variable& v = p.vars[i];
        StatisticsEntry e;
        e.var = p.var_of[i];
        e.file = v.file_name;
        if (v.file_name.empty()) {
            e.store = field_store(v);
            e.step = v.step;
        }
        e.name = v.name;
        if (auto known = p.written.find(written_key(v)); known != p.written.end()) e.written = known->second;
        e.line = stats_line_label(v);
        e.min_avg_max = std::none_of(p.ctx.usr.entries.begin(), p.ctx.usr.entries.end(), [&](const MetadataEntry& u) {
            return usr_entry_matches(u, v.name, v.superlab, true);
        });
        if (p.layout.fill_slots) e.fill_slots = p.layout.fill_slots(p, v);
        pass.entries.push_back(std::move(e));
    }
    p.b.statistics();
}

void data_storage(Planning& p) {
    if (!p.opt().output.storage.netcdf4()) return;
    for (std::size_t i = 0; i < p.vars.size(); ++i) {
        if (!p.defined[i]) continue;
        const int var = p.var_of[i];
        p.b.storage(var, data_var_storage(p, p.vars[i], p.b.plan().vars[static_cast<std::size_t>(var)]),
                    std::string(trim(p.vars[i].nc_name)));
    }
    const DataRecords& data = p.data;
    for (std::size_t k = 0; k < data.datarec_id.size(); ++k) {
        if (data.datarec_id[k] < 0) continue;
        PlanStorage s;
        s.lengths = {static_cast<std::size_t>(std::max<int64_t>(data.datalen[k], 0))};
        s.whole = {true};
        s.deflate_level = p.opt().output.storage.deflate_level();
        s.keepbits = p.opt().output.storage.keepbits;
        p.b.storage(data.datarec_id[k], std::move(s), "DATA");
    }
}

void data_values(Planning& p) {
    AxisTables tables;
    tables.steps.resize(p.ctx.coords.t.size());
    tables.levels.resize(p.ctx.coords.z.size());
    bool ensemble_written = false;
    for (std::size_t i = 0; i < p.vars.size(); ++i) {
        const Variable& v = p.vars[i];
        if (p.var_of[i] < 0) {
            p.out().say("nc_write: Skipping variable: ", " ", trim_right(kind_name(v.kind)), " ", trim_right(v.name));
            continue;
        }
        Source src;
        std::vector<int> filled{p.var_of[i]};
        if (!is_ensemble_member(p.opt().output, v)) {
            src.parts.push_back(source_part(p, i, tables));
            if (const int first = i < p.data.first.size() ? p.data.first[i] : -1; first >= 0)
                for (int r = 1; r < v.nrec && first + r < p.data.ndata(); ++r)
                    filled.push_back(p.data.datarec_id[static_cast<std::size_t>(first + r)]);
        } else if (!ensemble_written) {
            for (std::size_t j = 0; j < p.vars.size(); ++j)
                if (is_ensemble_member(p.opt().output, p.vars[j]) && p.var_of[j] >= 0)
                    src.parts.push_back(source_part(p, j, tables));
            ensemble_written = true;
        } else {
            continue;
        }
        src.cache_var = p.var_of[i];
        src.cache_name = std::string(trim(v.nc_name));
        p.b.fields(std::move(src), filled);
    }
}

}  // namespace kry
