#include "transforms/pressure_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <unordered_set>

#include "core/fixed_width.hpp"
#include "core/held_output.hpp"
#include "core/run_end.hpp"
#include "core/termination.hpp"
#include "core/text.hpp"
#include "recio/background_writes.hpp"
#include "recio/open_or_end.hpp"
#include "transforms/kernel_endings.hpp"
#include "transforms/level_codes.hpp"
#include "transforms/level_interp.hpp"
#include "transforms/pressure_levels.hpp"

namespace kry {

namespace {

constexpr int32_t name_lnsp = char_code("LNSP");


// A scratch file the stage cannot open or create aborts the run.
constexpr OpenFailure cannot_open{"convert_eta2pl: *** ERROR *** Cannot open "};
constexpr OpenFailure cannot_create{"convert_eta2pl: *** ERROR *** Cannot create "};

RecordReader open_reader(Out& out, const std::string& path) {
    RecordReader r;
    open_or_end(out, r, path, cannot_open);
    return r;
}

RecordWriter open_writer(Out& out, const std::string& path) {
    RecordWriter w;
    open_or_end(out, w, path, RecordWriter::Mode::truncate, cannot_create);
    return w;
}

void close_writer(Out& out, RecordWriter& w) {
    if (!w.close()) write_failed(out, w, "convert_eta2pl", -3);
}

// Writes ln(PS) of every GRID record of `ps_file` to `ln_file`, under the name
// LNSP; values of 0 or below count as 1. Returns the number of records.
int lnsp_from_ps(RunContext& ctx, const std::string& ps_file, const std::string& ln_file) {
    Out& out = ctx.out;
    RecordReader in = open_reader(out, ps_file);
    RecordWriter lw = open_writer(out, ln_file);
    const SearchKey grids{kind_grid, -1, -1, -1};
    FieldBuffer buf;
    std::vector<double> g;
    int nrec = 0;
    while (read_field(out, in, g, grids, buf)) {
        ctx.monitor.add_total(1);  // not known before
        ctx.monitor.advance();
        for (double& v : g) v = std::log(v > 0.0 ? v : 1.0);
        buf.label[L_NAME] = name_lnsp;
        out.line(label_line(buf.label, LabelLayout::spaced));
        write_field(out, ctx.pack_notices, lw, g, buf);
        ++nrec;
    }
    close_writer(out, lw);
    return nrec;
}

// The scratch file with the LNSP records, or an empty text when there is
// neither LNSP nor PS with GRID records.
std::string find_lnsp_file(RunContext& ctx, const std::vector<Variable>& vars) {
    for (const Variable& v : vars)
        if (trim(v.name) == "LNSP") return std::string(trim(v.file_name));
    for (const Variable& v : vars) {
        if (trim(v.name) != "PS") continue;
        const std::string ps_file(trim(v.file_name));
        const std::string ln_file = "ln_" + ps_file;
        return lnsp_from_ps(ctx, ps_file, ln_file) > 0 ? ln_file : std::string();
    }
    return {};
}

// The GRID record of level 1 at `step` in the LNSP file. The steps of a
// variable usually come in the order of the LNSP file, so the search goes on
// from the previous find and goes back to the top only when that fails.
bool read_lnsp(Out& out, RecordReader& lnsp, int32_t step, std::vector<double>& g, FieldBuffer& buf,
               int64_t maxpk) {
    const SearchKey key{kind_grid, step, -1, 1};
    return read_field(out, lnsp, g, key, buf, maxpk) || read_field(out, lnsp, g, key, buf, maxpk, true);
}

// The variable whose fields give ln(surface pressure) when the fields lie
// in the input: LNSP, else PS (its logarithm taken as the fields are read).
// Named as the stage names its LNSP file; empty when there is neither.
const Variable* lnsp_variable(const std::vector<Variable>& vars, bool& from_ps) {
    from_ps = false;
    for (const Variable& v : vars)
        if (trim(v.name) == "LNSP" && v.input_copies) return &v;
    for (const Variable& v : vars)
        if (trim(v.name) == "PS" && v.input_copies) {
            from_ps = true;
            return &v;
        }
    return nullptr;
}

std::string lnsp_in_input(const std::vector<Variable>& vars) {
    bool from_ps = false;
    const Variable* v = lnsp_variable(vars, from_ps);
    return v ? (from_ps ? "ln_" : "") + std::string(trim(v->vid)) : std::string();
}

// Whether the fields of `v` are read onto the grid (spectral fields and
// the winds), and the kind one has once read.
bool read_onto_grid(const Variable& v) {
    return v.step.kind == FieldStep::Kind::to_grid || v.step.kind == FieldStep::Kind::wind_to_grid;
}
int32_t read_kind(const Variable& v, const Label& l) { return read_onto_grid(v) ? kind_grid : l[L_KIND]; }
// The shape words (kind, sizes, hemisphere) of a field of `v` once read.
Label read_shape(const Variable& v, Label l) {
    l[L_KIND] = read_kind(v, l);
    if (read_onto_grid(v)) {
        l[L_ILG] = v.step.ilg + 1;
        l[L_ILAT] = v.step.ilat;
        l[L_KHEM] = 0;
    }
    return l;
}

// Interpolation of a variable whose fields lie in the input: its sets of
// model levels and the LNSP field of each set's step are found here from
// the labels, as the file interpolation finds them in its files; the
// values are interpolated as the fields are read (FieldStep).
void pressure_levels_in_input(Out& out, const std::vector<Variable>& vars, Variable& v,
                              const std::vector<int32_t>& levp, double rlup, double rldn, int32_t coord, double plid) {
    auto p = std::make_shared<PressureSets>();
    p->offsets = v.input_copies->offsets;
    p->labels = v.labels;
    p->source = std::make_shared<const FieldStep>(v.step);
    p->levp = levp;
    p->rlup = rlup;
    p->rldn = rldn;
    p->coord = coord;
    p->plid = plid;
    // Sets as read_level_set reads them: a numeric field and the fields
    // after it of its name with another level than the set's first.
    for (std::size_t k = 0; k < v.labels.size();) {
        const Label& first = v.labels[k];
        if (is_text_kind(first[L_KIND])) {
            ++k;
            continue;
        }
        std::vector<std::size_t> set{k};
        for (++k; k < v.labels.size(); ++k) {
            const Label& l = v.labels[k];
            if (is_text_kind(l[L_KIND]) || l[L_NAME] != first[L_NAME] || l[L_LEVEL] == first[L_LEVEL]) break;
            set.push_back(k);
        }
        p->sets.push_back(std::move(set));
    }
    if (p->sets.empty()) {
        out.line("0 ETA2PL INTERPOLATED" + fixed_int(0, 5) + " SETS OF ");
        terminate_run(out, "eta2pl", -5);
    }
    for (std::size_t k : p->sets.front()) p->model_levels.push_back(v.labels[k][L_LEVEL]);
    bool from_ps = false;
    const Variable& lnsp = *lnsp_variable(vars, from_ps);
    p->lnsp_offsets = lnsp.input_copies->offsets;
    p->lnsp_labels = lnsp.labels;
    p->lnsp_step = std::make_shared<const FieldStep>(lnsp.step);
    p->lnsp_from_ps = from_ps;
    // The GRID record of level 1 at the set's step: searched on from the
    // previous find, then from the top, as read_lnsp searches its file.
    // The shapes are checked here, from the labels, in the order the file
    // interpolation checks them as it reads, so that a run without scratch
    // files ends where that one ends: before the output is begun.
    std::size_t next = 0;
    const Label first_shape = read_shape(v, v.labels[p->sets.front().back()]);
    for (const auto& set : p->sets) {
        const int32_t step = v.labels[set.back()][L_STEP];
        if (!same_field_shape(read_shape(v, v.labels[set.back()]), first_shape)) terminate_run(out, "eta2pl", -6);
        std::vector<int32_t> levels;
        for (std::size_t k : set) levels.push_back(v.labels[k][L_LEVEL]);
        if (levels != p->model_levels) {
            out.say("eta2pl: *** ERROR *** The levels at step ", step, " differ from those of the first set.");
            terminate_run(out, "eta2pl", -6);
        }
        const auto matches = [&](std::size_t j) {
            const Label& l = lnsp.labels[j];
            return read_kind(lnsp, l) == kind_grid && l[L_STEP] == step && l[L_LEVEL] == 1;
        };
        std::size_t j = next;
        while (j < lnsp.labels.size() && !matches(j)) ++j;
        if (j == lnsp.labels.size())
            for (j = 0; j < lnsp.labels.size() && !matches(j);) ++j;
        if (j == lnsp.labels.size()) terminate_run(out, "eta2pl", -7);
        if (!same_field_shape(read_shape(lnsp, lnsp.labels[j]), first_shape)) terminate_run(out, "eta2pl", -8);
        p->lnsp_of_set.push_back(j);
        next = j + 1;
    }
    // One field for each level of each set, under the label the file
    // interpolation writes it with.
    std::vector<Label> labels;
    for (const auto& set : p->sets)
        for (int32_t level : levp) {
            Label l = v.labels[set.back()];
            l[L_KIND] = read_kind(v, l);
            if (read_onto_grid(v)) {
                if (v.step.kind == FieldStep::Kind::wind_to_grid) l[L_NAME] = v.step.source_name;
                l[L_ILG] = v.step.ilg + 1;
                l[L_ILAT] = v.step.ilat;
                l[L_KHEM] = 0;
                l[L_PACK] = 1;
            }
            l[L_LEVEL] = level;
            if (l[L_PACK] > 4) l[L_PACK] = 4;
            if (l[L_PACK] < -4) l[L_PACK] = -4;
            labels.push_back(l);
        }
    v.labels = std::move(labels);
    v.nrec = static_cast<int>(v.labels.size());
    v.input_copies = InputCopies{"", std::vector<uint64_t>(v.labels.size(), 0)};
    FieldStep step;
    step.kind = FieldStep::Kind::pressure_levels;
    step.pressure = std::move(p);
    v.step = std::move(step);
}

}  // namespace

bool on_model_levels(const CoordTables& coords, const Variable& var) {
    const Coord* z = table_entry(coords.z, var.z_id);
    if (!z) return false;
    const auto& codes = z->level_codes;
    if (!codes || codes->empty()) return false;
    const bool any_negative = std::any_of(codes->begin(), codes->end(), [](int32_t c) { return c < 0; });
    const bool all_in_range =
        std::all_of(codes->begin(), codes->end(), [](int32_t c) { return c >= -1100 && c <= 1100; });
    return any_negative && all_in_range;
}

void convert_pressure_levels(RunContext& ctx, std::vector<Variable>& vars, const std::vector<int>& levp,
                             const WrittenStats* written) {
    Out& out = ctx.out;
    const RunParameters& mp = ctx.params;
    require_hybrid_parameters(out, mp, "convert_eta2pl", -1, -2);

    std::vector<std::size_t> ml_idx;
    for (std::size_t i = 0; i < vars.size(); ++i)
        if (on_model_levels(ctx.coords, vars[i])) ml_idx.push_back(i);
    if (ml_idx.empty()) {
        out.say("convert_eta2pl: No model level fields were found");
        out.say("   No interpolation to pressure levels done");
        return;
    }

    // Distinct steps in order of first appearance.
    std::vector<int64_t> steps;
    std::unordered_set<int64_t> seen;
    for (std::size_t i : ml_idx) {
        const Coord* t = table_entry(ctx.coords.t, vars[i].t_id);
        if (!t || !t->steps) continue;
        const auto& axis_steps = t->steps;
        for (int64_t s : *axis_steps)
            if (seen.insert(s).second) steps.push_back(s);
    }

    // The fields written: every level of every set of each variable, and
    // ln(PS) when it has to be made first.
    uint64_t fields = 0;
    for (std::size_t i : ml_idx) {
        const Variable& v = vars[i];
        fields += static_cast<uint64_t>(std::max(v.nrec, 0)) / static_cast<uint64_t>(std::max(v.nzdim, 1)) *
                  levp.size();
    }
    ctx.monitor.begin_phase(RunPhase::pressure_levels, fields);
    const bool in_input = std::all_of(ml_idx.begin(), ml_idx.end(), [&](std::size_t i) {
        return vars[i].file_name.empty() && vars[i].input_copies;
    });
    const std::string fname_lnsp = in_input ? lnsp_in_input(vars) : find_lnsp_file(ctx, vars);
    if (fname_lnsp.empty()) {
        out.say("kry2nc_driver: Interpolation to pressure levels",
                " requires ln(surface pressure) which is not present.");
        out.say("   No interpolation will be done.");
        return;
    }

    if (!steps.empty()) {
        out.say(" Variables converted from model levels to pressure levels");
        print_rows(out, ml_idx, 20, [&](std::size_t i) { return " " + pad(vars[i].name, 4); });
        out.say(" at times");
        print_rows(out, steps, 8, [](int64_t s) { return fixed_int(s, 10); });
    }

    const int npl = static_cast<int>(levp.size());
    if (npl < 1) {
        out.say("convert_eta2pl: npl = ", npl, " is out of range");
        stop_run();
    }

    // The new axis runs from the highest pressure to the lowest.
    std::vector<int32_t> levels(levp.rbegin(), levp.rend());
    std::vector<double> pressures(levels.size());
    level_value(pressures, levels, npl);
    Coord plev;
    clear_coord(plev);
    plev.id = static_cast<int>(ctx.coords.z.size()) + 1;
    plev.name = "plev";
    plev.nc_name = "plev";
    plev.long_name = "Pressure Level";
    plev.comment = "interpolated from model levels";
    plev.units = "hPa";
    plev.ctype = "pressure levels";
    plev.nval = npl;
    plev.val = std::move(pressures);
    plev.level_codes = std::move(levels);
    ctx.coords.z.push_back(std::move(plev));
    const int plev_id = static_cast<int>(ctx.coords.z.size());

    // Both slopes are zero: constant continuation above and below the column.
    const double rlup = 0.0, rldn = 0.0;
    const std::vector<int32_t> levp32(levp.begin(), levp.end());
    for (std::size_t i : ml_idx) {
        Variable& v = vars[i];
        if (in_input) {
            pressure_levels_in_input(out, vars, v, levp32, rlup, rldn, mp.icoord, mp.plid);
            v.scratch_name = std::string(trim(v.scratch_name)) + "_pl";
            v.nzdim = npl;
            v.z_id = plev_id;
            continue;
        }
        const std::string in_file(trim(v.file_name));
        const std::string pl_file = in_file + "_pl";
        {
            RecordReader etal = open_reader(out, in_file);
            RecordReader lnsp = open_reader(out, fname_lnsp);
            RecordWriter pl = open_writer(out, pl_file);
            interpolate_file_to_pressure(out, ctx.pack_notices, ctx.pool, etal, lnsp, pl, levp32, rlup, rldn,
                                         mp.icoord, mp.plid, max_packed, written,
                                         written ? written->file(pl_file, char_code(v.name)) : 0, &ctx.monitor);
            close_writer(out, pl);
        }
        v.file_name = pl_file;
        v.nzdim = npl;
        v.z_id = plev_id;
    }
}

void interpolate_file_to_pressure(Out& out, PackNotices& notices, WorkPool& pool, RecordReader& etal,
                                  RecordReader& lnsp, RecordWriter& pl, std::span<const int32_t> levp, double rlup,
                                  double rldn, int32_t coord, double plid, int64_t maxpk, const WrittenStats* written,
                                  std::size_t stats_key, RunMonitor* monitor) {
    const std::vector<double> prlog = value_or_end(out, target_log_pressures(levp));
    const int npl = static_cast<int>(levp.size());

    std::vector<int32_t> lev;
    Label first{};
    first_set_levels(out, lev, first, etal);
    const int nsl = static_cast<int>(lev.size());
    if (nsl < 1 || nsl > eta2pl_max_levels) terminate_run(out, "eta2pl", -3);
    checked_record_size(out, first);  // a label that cannot describe a field ends the run here
    const int64_t nwds = static_cast<int64_t>(first[L_ILG]) * first[L_ILAT];
    if (nwds * (std::max(npl, nsl) + 1) > eta2pl_max_work) terminate_run(out, "eta2pl", -4);
    const auto la = static_cast<std::size_t>(nwds);

    const HybridCoefficients hybrid = value_or_end(out, model_level_coefficients(lev, coord, plid));

    FieldBuffer ps_buf;
    std::vector<FieldBuffer> level_bufs;
    std::vector<double> f, pslog;
    ColumnWork columns;
    const std::size_t work = la * static_cast<std::size_t>(std::max(npl, nsl));
    // What each level written adds to the statistics, worked out beside its
    // packing and added in file order.
    std::vector<RecordStats> level_stats(levp.size());
    LevelSetHooks hooks;
    if (written) {
        hooks.beside = [&](Out& o, std::size_t l, const Label& label, std::span<const double> g) {
            level_stats[l] = written->of_record(o, stats_key, label, g);
        };
        hooks.in_order = [&](std::size_t l) { written->add(stats_key, level_stats[l]); };
    }
    // The sets go to the file through the workers while the next one is
    // read and interpolated; a worker reads the next set while this one is
    // worked on, holding what reading it prints until its turn.
    BackgroundWrites bg(pool, std::size_t{16} << 20);
    struct SetRead {
        LevelSetFields set;
        std::vector<int32_t> lev;
        FieldBuffer buf;  // the set's last label
        HeldOutput held;
        bool found = false;
    };
    std::array<SetRead, 2> reads;
    auto read_set = [&](SetRead& r) {
        r.found = false;
        r.held.run([&](Out& o) { r.found = read_level_set_fields(o, etal, r.set, r.lev, r.buf, maxpk); });
    };
    TaskAhead ahead(pool);
    ahead.begin([&] { read_set(reads[0]); });
    for (std::size_t k = 0;; ++k) {
        ahead.wait();
        if (monitor) monitor->checkpoint();
        SetRead& cur = reads[k % 2];
        cur.held.release(out);
        if (!cur.found) {
            if (k > 0) break;
            out.line("0 ETA2PL INTERPOLATED" + fixed_int(0, 5) + " SETS OF ");
            terminate_run(out, "eta2pl", -5);
        }
        ahead.begin([&, next = &reads[(k + 1) % 2]] { read_set(*next); });
        if (!same_field_shape(cur.buf.label, first)) terminate_run(out, "eta2pl", -6);
        const int32_t step = cur.buf.label[L_STEP];
        if (cur.lev != lev) {
            // The coefficients belong to the first set's levels; another set of
            // levels cannot be interpolated with them.
            out.say("eta2pl: *** ERROR *** The levels at step ", step, " differ from those of the first set.");
            terminate_run(out, "eta2pl", -6);
        }
        if (!read_lnsp(out, lnsp, step, pslog, ps_buf, maxpk)) terminate_run(out, "eta2pl", -7);
        if (!same_field_shape(ps_buf.label, first)) terminate_run(out, "eta2pl", -8);

        unpack_level_set(out, pool, cur.set, f);
        if (f.size() < work) f.resize(work);
        interpolate_columns(f, static_cast<int>(la), prlog, npl, nsl, pslog, rlup, rldn, hybrid.a, hybrid.b, &pool,
                            &columns);
        queue_level_set(out, notices, pool, bg, pl, std::span<double>(f).first(la * levp.size()), levp, cur.buf,
                        level_bufs, maxpk, hooks);
        if (monitor) monitor->advance(levp.size());  // each field written is a point where the run may stop
    }
    bg.finish();
    end_on_write_failure(out, bg);
}

void first_set_levels(Out& out, std::vector<int32_t>& levels, Label& ibuf, RecordReader& nf, bool rewind_first) {
    levels.clear();
    if (rewind_first) nf.rewind();
    FieldBuffer buf;
    // Label reads only: the data records are passed over.
    auto next_label = [&] {
        const BufferedRead r = read_buffered(out, nf, buf, -1, BufferedReadMode::label_skip);
        return r.status == BufferedReadStatus::exact_fit && r.len > 0;
    };
    bool found = false;
    while (next_label()) {
        if (!found) {
            if (is_text_kind(buf.label[L_KIND])) continue;
            ibuf = buf.label;
            levels.push_back(buf.label[L_LEVEL]);
            found = true;
            continue;
        }
        if (is_text_kind(buf.label[L_KIND]) || buf.label[L_LEVEL] == levels.front()) break;
        levels.push_back(buf.label[L_LEVEL]);
    }
    nf.rewind();
}

}  // namespace kry
