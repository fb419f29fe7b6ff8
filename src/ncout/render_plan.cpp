#include "ncout/render_plan.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "ncout/nc4_storage.hpp"
#include "ncout/nc_types.hpp"
#include "ncout/output_guard.hpp"
#include "plan/statistics_pass.hpp"
#include "recio/record_io.hpp"

namespace kry {

namespace {

// Model output stores the levels of one time step one after another, and in
// the netCDF variable they follow each other too. Fields that continue the
// pending block along the level dimension join it, and the block goes out
// in one call: far fewer and larger writes than one call per field, each
// of which has the library read and rewrite whole I/O blocks around it.
class SlabWriter {
public:
    // Blocks are kept below this many values (64 MB of floats).
    static constexpr std::size_t max_values = std::size_t{16} << 20;

    // `lengths`: of the variable's dimensions, the unlimited one SIZE_MAX.
    SlabWriter(NcFile& nc, int varid, std::string_view what, std::vector<float>& values,
               std::vector<std::size_t> lengths)
        : nc_(nc), varid_(varid), what_(what), values_(values), lengths_(std::move(lengths)) {}

    // Room for the values of one field placed at start/count; `along` is
    // the dimension along which fields may be joined (none: -1).
    std::span<float> place(const std::vector<std::size_t>& start, const std::vector<std::size_t>& count, int along) {
        // A field whose label claims more points than the variable's axes
        // hold (a record without values may claim any number) is refused as
        // the library would refuse its write, before room for it is made.
        if (const int status = outside_axes(start, count); status != NC_NOERR) {
            flush();
            nc_.check(status, what_);
        }
        std::size_t n = 1;
        for (std::size_t c : count) n *= c;
        if (!joins(start, count, along) || used_ + n > max_values) {
            flush();
            start_ = start;
            count_ = count;
        } else {
            count_[static_cast<std::size_t>(along)] += count[static_cast<std::size_t>(along)];
        }
        const std::size_t at = used_;
        used_ += n;
        // The area only grows: growing it zero-fills, and every value placed
        // is overwritten anyway, so it is not cleared between blocks.
        if (values_.size() < used_) values_.resize(used_);
        return std::span<float>(values_).subspan(at, n);
    }

    void flush() {
        if (start_.empty()) return;
        nc_.put_vara_float(varid_, start_.data(), count_.data(), values_.data(), what_);
        start_.clear();
        count_.clear();
        used_ = 0;
    }

private:
    // The library's status for a write at start/count: a start beyond an
    // axis, or a count that runs past its end.
    int outside_axes(const std::vector<std::size_t>& start, const std::vector<std::size_t>& count) const {
        for (std::size_t i = 0; i < start.size() && i < lengths_.size(); ++i)
            if (start[i] > lengths_[i]) return NC_EINVALCOORDS;
        for (std::size_t i = 0; i < count.size() && i < lengths_.size(); ++i)
            if (count[i] > lengths_[i] - std::min(start[i], lengths_[i])) return NC_EEDGE;
        return NC_NOERR;
    }

    bool joins(const std::vector<std::size_t>& start, const std::vector<std::size_t>& count, int along) const {
        if (along < 0 || start_.empty() || start.size() != start_.size()) return false;
        const auto a = static_cast<std::size_t>(along);
        for (std::size_t i = 0; i < start.size(); ++i) {
            if (i == a) continue;
            if (start[i] != start_[i] || count[i] != count_[i]) return false;
        }
        return start[a] == start_[a] + count_[a];
    }

    NcFile& nc_;
    int varid_;
    std::string_view what_;
    std::vector<float>& values_;
    std::size_t used_ = 0;  // values of the pending block at the front of values_
    std::vector<std::size_t> start_, count_;
    std::vector<std::size_t> lengths_;
};

class Renderer {
public:
    Renderer(Out& out, RunMonitor& monitor, WorkPool& pool, const Plan& plan, NcFile& nc, FileFormat format,
             RecordReader* input)
        : out_(out), monitor_(monitor), pool_(pool), plan_(plan), nc_(nc), format_(format), input_(input),
          dim_ids_(plan.dims.size(), -1), var_ids_(plan.vars.size(), -1) {}

    void operator()(const Said& s) { say_lines(out_, s); }
    void operator()(const SayNote& s) { out_.line(said(s.note)); }
    void operator()(const DefineDim& d) {
        const PlanDim& dim = plan_.dims[static_cast<std::size_t>(d.dim)];
        dim_ids_[static_cast<std::size_t>(d.dim)] =
            nc_.def_dim(dim.name, dim.unlimited ? NC_UNLIMITED : dim.length, dim.label);
    }
    void operator()(const DefineVar& d) { define(d.var); }
    void operator()(const PutAtt& a) { put_att(a.var < 0 ? NC_GLOBAL : var_id(a.var), a.att); }
    void operator()(const RunStatistics&) {
        monitor_.add_total(plan_.fields_to_write);
        StatisticsRun run(out_, plan_.statistics, monitor_);
        info_.emplace(plan_.statistics.info_file, &monitor_.unfinished());
        for (const StatisticsEntry& e : plan_.statistics.entries) {
            const int varid = var_id(e.var);
            const std::vector<PlanAtt> atts = run.next(e, [&] { return rounding_of(e.var, varid); }, pool_, input_);
            for (const PlanAtt& a : atts) put_att(varid, a);
        }
        run.finish();
    }
    void operator()(const PutRecordAtts& r) {
        // A few small records, read as they come.
        WorkPool in_turn;
        const FieldStep as_scanned;
        const bool in_input = input_ && fields_in_input(r.store);
        FieldStream fields(out_, in_turn, r.store, in_input ? input_ : nullptr, {&as_scanned});
        for (std::size_t k = 0; k < r.names.size() && fields.next(buf_); ++k) {
            g_.resize(static_cast<std::size_t>(checked_record_size(out_, buf_.label).nwds));
            unpack_field(out_, g_, buf_);
            nc_.put_att_double(NC_GLOBAL, r.names[k], g_);
        }
    }
    void operator()(const DefineStorage& s) {
        define_storage(nc_, var_id(s.var), plan_.vars[static_cast<std::size_t>(s.var)], s.name);
    }
    void operator()(const EndRun& e) {
        out_.flush();
        std::rethrow_exception(e.ending);
    }
    void operator()(const PutValues& v) { put_values(v); }
    void operator()(const WriteFields& w) { write_fields(plan_.sources[static_cast<std::size_t>(w.source)]); }
    void operator()(const ComputeValues& c) {
        for (const PutValues& v : c.compute(out_)) put_values(v);
    }

    // The information text file, once the statistics pass has written it:
    // kept once the output is finished, removed otherwise.
    std::optional<InfoFileGuard>& info() { return info_; }

private:
    int var_id(int var) const { return var_ids_[static_cast<std::size_t>(var)]; }

    // A line of the plan with the ids filled in, as the writer says it.
    std::string said(const Note& note) const {
        FreeLine l;
        for (const NoteItem& item : note) {
            switch (item.kind) {
                case NoteItem::Kind::text: l.text(item.text); break;
                case NoteItem::Kind::number: l.item(item.number); break;
                case NoteItem::Kind::file_id: l.item(nc_.id()); break;
                case NoteItem::Kind::var_id: l.item(defining_id_); break;
                case NoteItem::Kind::dim_id: l.item(dim_ids_[static_cast<std::size_t>(item.index)]); break;
                case NoteItem::Kind::var_dim_ids: l.text(fmt::format("{}", fmt::join(defining_dims_, " "))); break;
            }
        }
        return l.str();
    }

    void define(int k) {
        const PlanVar& v = plan_.vars[static_cast<std::size_t>(k)];
        defining_dims_.clear();
        for (int d : v.dims) defining_dims_.push_back(dim_ids_[static_cast<std::size_t>(d)]);
        defining_id_ = 0;
        const int status = nc_.def_var_status(v.name, nc_type_of(v.type), defining_dims_, defining_id_);
        for (const Note& n : v.defined_notes) out_.line(said(n));
        if (status != NC_NOERR && !v.failure_kind.empty()) {
            std::string line = fmt::format("nf_def_var:{}: nc_name={}  fid,vid={:5}{:5}  ndims={:5}  dimids: ",
                                           v.failure_kind, v.name, nc_.id(), defining_id_, defining_dims_.size());
            for (int d : defining_dims_) line += fmt::format("{:5}", d);
            out_.say(line);
        }
        nc_.check(status, "nf_def_var: " + v.name);
        var_ids_[static_cast<std::size_t>(k)] = defining_id_;
        for (const Note& n : v.attribute_notes) out_.line(said(n));
    }

    void put_att(int varid, const PlanAtt& a) {
        switch (a.type) {
            case ValueType::text: nc_.put_att_text(varid, a.name, a.text); break;
            case ValueType::int32: nc_.put_att_int(varid, a.name, a.ints); break;
            case ValueType::float32: nc_.put_att_float(varid, a.name, a.floats); break;
            case ValueType::float64: nc_.put_att_double(varid, a.name, a.doubles); break;
        }
    }

    StoredRounding rounding_of(int var, int varid) {
        const auto& storage = plan_.vars[static_cast<std::size_t>(var)].storage;
        const std::optional<BitRound> r = stored_rounding(nc_, varid, storage ? storage->keepbits : 0);
        return r ? StoredRounding(*r) : StoredRounding();
    }

    void put_values(const PutValues& v) {
        const int varid = var_id(v.var);
        std::vector<std::size_t> count = v.count;
        std::size_t needed = 0;
        if (v.records_of >= 0) {
            // As many as the records written by now.
            const std::size_t n =
                std::min(nc_.inq_dimlen(dim_ids_[static_cast<std::size_t>(v.records_of)]), v.records_max);
            if (n == 0) return;
            count[0] = n;
            needed = 1;
            for (std::size_t c : count) needed *= c;
        }
        const std::size_t* start = v.start.empty() ? nullptr : v.start.data();
        const std::size_t* counts = count.empty() ? nullptr : count.data();
        switch (v.type) {
            case ValueType::float64: {
                const double* values = v.doubles.data();
                std::vector<double> padded;
                if (v.doubles.size() < needed) {
                    padded = v.doubles;
                    padded.resize(needed, 0.0);
                    values = padded.data();
                }
                if (v.whole)
                    nc_.put_var_double(varid, values, v.label);
                else
                    nc_.put_vara_double(varid, start, counts, values, v.label);
                break;
            }
            case ValueType::float32: nc_.put_vara_float(varid, start, counts, v.floats.data(), v.label); break;
            case ValueType::int32: nc_.put_vara_int(varid, start, counts, v.ints.data(), v.label); break;
            case ValueType::text: nc_.put_vara_text(varid, start, counts, v.text.data(), v.label); break;
        }
    }

    void write_part(const SourcePart& part) {
        FieldStream fields(out_, pool_, part.store, input_, {&part.step});
        const FieldPlacer placer(part.placement);
        SlabWriter slab(nc_, var_id(part.placement.var), part.placement.put_label, f_,
                        dim_lengths(part.placement.var));
        for (int rec = 0; fields.next(buf_); ++rec) {
            monitor_.advance();
            const FieldPut put = placer.place(out_, buf_.label, rec);
            switch (put.kind) {
                case FieldPut::Kind::skip:
                case FieldPut::Kind::skip_record:
                case FieldPut::Kind::unplaced: break;
                case FieldPut::Kind::record:
                    slab.flush();
                    g_.resize(static_cast<std::size_t>(checked_record_size(out_, buf_.label).nwds));
                    unpack_field(out_, g_, buf_);
                    nc_.put_vara_double(var_id(put.var), put.start.data(), put.count.data(), g_.data(), put.put_label);
                    break;
                case FieldPut::Kind::cross_section: {
                    placer.cross_section_values(out_, buf_, g_, levels_);
                    slab.flush();
                    const std::size_t ilg = put.count[2];
                    std::vector<std::size_t> start = put.start;
                    for (std::size_t j = 0; j < static_cast<std::size_t>(std::max(part.placement.nzdim, 0)); ++j) {
                        start[1] = j;
                        nc_.put_vara_float(var_id(put.var), start.data(), put.count.data(), levels_.data() + j * ilg,
                                           put.put_label);
                    }
                    break;
                }
                case FieldPut::Kind::slab:
                    placer.slab_values(out_, buf_, fields.unpacked(), slab.place(put.start, put.count, put.along),
                                       rows_);
                    break;
            }
        }
        slab.flush();
    }

    // The lengths of a plan variable's dimensions; the unlimited one has none.
    std::vector<std::size_t> dim_lengths(int var) const {
        std::vector<std::size_t> lengths;
        if (var < 0 || static_cast<std::size_t>(var) >= plan_.vars.size()) return lengths;
        for (int d : plan_.vars[static_cast<std::size_t>(var)].dims) {
            const PlanDim& dim = plan_.dims[static_cast<std::size_t>(d)];
            lengths.push_back(dim.unlimited ? SIZE_MAX : dim.length);
        }
        return lengths;
    }

    void write_fields(const Source& source) {
        for (const SourcePart& part : source.parts) write_part(part);
        if (format_ == FileFormat::netcdf4 && source.cache_var >= 0)
            release_chunk_cache(nc_, var_id(source.cache_var), source.cache_name);
    }

    Out& out_;
    RunMonitor& monitor_;
    WorkPool& pool_;
    const Plan& plan_;
    NcFile& nc_;
    FileFormat format_;
    RecordReader* input_;
    std::vector<int> dim_ids_, var_ids_;
    // The variable being defined: its id as the definition left it, and its
    // dimensions' ids.
    int defining_id_ = 0;
    std::vector<int> defining_dims_;
    // Work areas of the fields, reused from field to field.
    FieldBuffer buf_;
    std::vector<double> g_;
    std::vector<float> f_, rows_, levels_;
    std::optional<InfoFileGuard> info_;
};

}  // namespace

DeflateCounts render_plan(Out& out, RunMonitor& monitor, WorkPool& pool, const Plan& plan, const std::string& path,
                          FileFormat format, RecordReader* input) {
    monitor.begin_phase(RunPhase::writing, 0);
    // An unfinished file is moved aside.
    OutputGuard guard(out, path, format, &monitor.unfinished());
    NcFile& nc = guard.file();
    // The chunks are deflated beside the run's other threads: one thread at
    // least (-threads=1 included), as many as the run has but one, and at
    // most 3: the chunks on their way hold some 10 MB for each (peak memory).
    nc.set_deflate_workers(std::clamp(pool.threads() - 1, 1, 3));
    Renderer render(out, monitor, pool, plan, nc, format, input);
    for (const DefineStep& step : plan.defines) std::visit(render, step);
    nc.enddef();
    for (const WriteStep& step : plan.writes) std::visit(render, step);
    monitor.checkpoint();  // the last point at which a stop leaves the output unfinished
    guard.finish();
    const DeflateCounts deflated = nc.deflate_counts();
    if (render.info()) render.info()->keep();
    render(plan.closing);
    return deflated;
}

}  // namespace kry
