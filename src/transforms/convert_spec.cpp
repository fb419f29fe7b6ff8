#include "transforms/convert_spec.hpp"

#include "transforms/longitudes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/run_end.hpp"
#include "core/termination.hpp"
#include "core/fixed_width.hpp"
#include "core/text.hpp"
#include "model/verbosity.hpp"
#include "recio/open_or_end.hpp"
#include "recio/record_io.hpp"
#include "transforms/gaussian.hpp"
#include "transforms/wind_file.hpp"
#include "transforms/spectral_file.hpp"
#include "transforms/spectral_field.hpp"
#include "transforms/spectral_grid.hpp"
#include "transforms/truncation.hpp"

namespace kry {

namespace {

// The scan leaves room for this many more coordinates of each axis.
constexpr int ncadd_max = 2;

// The truncation of the code in the first label.
Truncation truncation_of(const Variable& v) {
    return decode_truncation(v.labels.empty() ? 0 : v.labels.front()[L_KHEM]);
}

// The grid of a variable: a truncation without rows (lr < 1) gets none,
// whatever the choice.
SpectralGrid grid_of(const Variable& v, const SpectralGridChoice& choice) {
    const Truncation t = truncation_of(v);
    return t.lr < 1 ? SpectralGrid{} : spectral_grid(t, choice);
}

// "-spec_grid=N" must give every field that is converted at least one row
// more than its highest degree; the run stops before any is converted
// otherwise.
void check_grid_rows(Out& out, const std::vector<Variable>& vars, const SpectralGridChoice& choice) {
    if (choice.kind != SpectralGridChoice::Kind::rows) return;
    for (const Variable& v : vars) {
        const Truncation t = truncation_of(v);
        if (v.kind != RecordKind::spectral || t.lr < 1 || choice.rows > highest_degree(t)) continue;
        out.say(fmt::format("convert_spec: -spec_grid={} is refused: spectral {} (truncation code {}, degrees up "
                            "to {}) needs at least {} rows",
                            choice.rows, trim(v.name), v.labels.front()[L_KHEM], highest_degree(t),
                            highest_degree(t) + 1));
        stop_run();
    }
}

bool is_wind_name(std::string_view name) {
    const std::string_view t = trim(name);
    return t == "P" || t == "C" || t == "VORT" || t == "DIV";
}

// Index (from 1) of the last entry with `nval` values, 0 when none.
int last_with(const std::vector<Coord>& table, int nval) {
    // The scan runs to the end so that the last match wins: sizes 97, 49, 97 give 3 for 97. The
    // result doubles as a coordinate id.
    int id = 0;
    for (std::size_t k = 0; k < table.size(); ++k)
        if (table[k].nval == nval) id = static_cast<int>(k) + 1;
    return id;
}

RecordReader open_input(Out& out, const std::string& path) {
    RecordReader r;
    open_or_end(out, r, path, {"convert_spec: *** ERROR *** cannot open ", OpenFailure::Ending::terminate, "convert_spec", -1});
    return r;
}

RecordWriter create_output(Out& out, const std::string& path) {
    RecordWriter w;
    open_or_end(out, w, path, RecordWriter::Mode::truncate,
                {"convert_spec: *** ERROR *** cannot create ", OpenFailure::Ending::terminate, "convert_spec", -2});
    return w;
}

void finish_output(Out& out, RecordWriter& w) {
    if (!w.close()) write_failed(out, w, "convert_spec", -3);
}

// Transforms the spectral records of `spec_file` onto the grid; returns the
// name of the grid-point file. `written`, when given, gathers its
// statistics for the variable `name`.
std::string to_grid_file(RunContext& ctx, const std::string& spec_file, SpectralGrid g, int kuv,
                         const WrittenStats* written, std::string_view name) {
    const std::string gg_file = spec_file + "_gg";
    RecordReader ss = open_input(ctx.out, spec_file);
    RecordWriter gg = create_output(ctx.out, gg_file);
    convert_spectral_file(ctx, ss, gg, g.ilg, g.ilat, kuv, 1, 0, written,
                          written ? written->file(gg_file, char_code(name)) : 0);
    finish_output(ctx.out, gg);
    return gg_file;
}

// The variable now describes the grid-point records of `file`, on the last
// coordinates of matching size (an axis without one keeps what it had).
void point_at_grid(const CoordTables& tables, Variable& v, const std::string& file, SpectralGrid g) {
    v.kind = RecordKind::grid;
    v.file_name = file;
    v.khem = 0;
    v.nxdim = g.ilg + 1;
    v.nydim = g.ilat;
    if (int id = last_with(tables.x, v.nxdim)) v.x_id = id;
    if (int id = last_with(tables.y, v.nydim)) v.y_id = id;
}

// One axis table as this stage extends it.
struct Axis {
    char letter;             // 'X' or 'Y'
    std::string_view name;   // of the first entry of a table: "lon" / "lat"
    std::string_view long_name;
    std::string_view units;
    std::vector<Coord> CoordTables::*table;
    int Variable::*id;
};

constexpr Axis x_axis{'X', "lon", "longitude", "degrees_east", &CoordTables::x, &Variable::x_id};
constexpr Axis y_axis{'Y', "lat", "latitude", "degrees_north", &CoordTables::y, &Variable::y_id};

struct Stage {
    Stage(RunContext& c, std::vector<Variable>& v, const WrittenStats* w)
        : ctx(c), vars(v), written(w), nvar0(v.size()) {}

    RunContext& ctx;
    std::vector<Variable>& vars;
    const WrittenStats* written;
    std::size_t nvar0;  // variables visited: those present at entry
    int nxcadd = 0, nycadd = 0;
    bool pair_done = false;
    std::size_t vort_idx = 0, div_idx = 0;  // from 1; 0 = absent
    Variable uwind, vwind;

    Out& out() { return ctx.out; }
    int verbose() const { return ctx.opt.run.verbose; }

    // Step 10: one spectral variable onto the grid; fields the scan left in
    // the input are transformed as they are read.
    void convert_one(Variable& v, SpectralGrid g) {
        if (v.file_name.empty()) {
            // The transform is made as the fields are read; whether it can
            // be made at all is settled here, where the file conversion
            // meets it.
            const auto first = std::find_if(v.labels.begin(), v.labels.end(),
                                            [](const Label& l) { return l[L_KIND] == kind_spec; });
            if (first != v.labels.end()) check_synthesis(out(), *first, g.ilg, g.ilat);
            point_at_grid(ctx.coords, v, "", g);
            v.scratch_name = std::string(trim(v.scratch_name)) + "_gg";
            v.step.kind = FieldStep::Kind::to_grid;
            v.step.ilg = g.ilg;
            v.step.ilat = g.ilat;
            if (at_least(verbose(), Verbosity::stages))
                out().say("Transformed spectral ", v.name, " onto the grid");
            return;
        }
        point_at_grid(ctx.coords, v, to_grid_file(ctx, std::string(trim(v.file_name)), g, 0, written, v.name), g);
        if (at_least(verbose(), Verbosity::stages))
            out().say("Transformed spectral ", v.name, " onto the grid");
    }

    std::string file_of(std::size_t idx) const {
        return idx > 0 ? std::string(trim(vars[idx - 1].file_name)) : std::string();
    }

    Variable wind_variable(const Variable& from, const std::string& file, SpectralGrid g, std::string_view letter,
                           std::string_view long_name) {
        Variable w;
        clear_variable(w);
        copy_variable(from, w);
        w.name = rjust(letter, 4);
        w.nc_name = std::string(letter);
        w.long_name = std::string(long_name);
        w.units = "m s-1";
        point_at_grid(ctx.coords, w, file, g);
        return w;
    }

    // Steps 3 to 9. False when the pair cannot be made; variable i then
    // stays spectral.
    bool convert_pair(std::size_t i, SpectralGrid g) {
        const std::string_view t = trim(vars[i].name);
        const bool pc = t == "P" || t == "C";
        const std::string vort_name = pc ? "   P" : "VORT";
        const std::string div_name = pc ? "   C" : " DIV";
        const bool found_vort = t == "P" || t == "VORT";
        const std::string_view partner_name = trim_right(found_vort ? div_name : vort_name);
        std::size_t partner = 0;
        for (std::size_t j = i; j < nvar0 && partner == 0; ++j)
            if (trim_right(vars[j].name) == partner_name) partner = j + 1;
        vort_idx = found_vort ? i + 1 : partner;
        div_idx = found_vort ? partner : i + 1;

        const std::string vort_file = file_of(vort_idx), div_file = file_of(div_idx);
        const auto in_input = [&](std::size_t idx) {
            return idx > 0 && vars[idx - 1].file_name.empty() && vars[idx - 1].input_copies;
        };
        auto available = [](const std::string& f) {
            std::error_code ec;
            return !f.empty() && std::filesystem::exists(f, ec);
        };
        if (in_input(vort_idx) && in_input(div_idx)) return pair_in_input(i, partner, g);
        if (!available(vort_file)) {
            out().say("Vorticity not specified or not available. ", vort_file);
            out().say("U and V will not be generated.");
            return false;
        }
        if (!available(div_file)) {
            out().say("Divergence not specified or not available. ", div_file);
            out().say("U and V will not be generated.");
            return false;
        }

        const std::string u_file = vort_file + "_u", v_file = div_file + "_v";
        {
            RecordReader p = open_input(out(), vort_file);
            RecordReader c = open_input(out(), div_file);
            RecordWriter u = create_output(out(), u_file);
            RecordWriter v = create_output(out(), v_file);
            // The names as the records carry them: a left-justified "P   "
            // pairs like "   P" but its labels hold "P   ".
            convert_winds(ctx, p, c, u, v, vars[vort_idx - 1].name, vars[div_idx - 1].name, "   U", "   V");
            finish_output(out(), u);
            finish_output(out(), v);
        }
        uwind = wind_variable(vars[i], to_grid_file(ctx, u_file, g, 1, written, "   U"), g, "U", "Zonal velocity");
        vwind = wind_variable(vars[partner - 1], to_grid_file(ctx, v_file, g, 1, written, "   V"), g, "V",
                              "Meridional velocity");
        return pair_made(g);
    }

    // Both winds are made: the pair itself goes onto the grid.
    bool pair_made(SpectralGrid g) {
        pair_done = true;
        if (at_least(verbose(), Verbosity::stages))
            out().say("Converted spectral vorticity and divergence", " to U and V winds on the grid");
        convert_one(vars[vort_idx - 1], g);
        convert_one(vars[div_idx - 1], g);
        return true;
    }

    // A pair whose fields the scan left in the input: the winds are made as
    // they are read, from each vorticity field and the divergence field of
    // its step and level (searched on from the last one found, as the wind
    // conversion searches the divergence file).
    bool pair_in_input(std::size_t i, std::size_t partner, SpectralGrid g) {
        const Variable& q = vars[vort_idx - 1];
        const Variable& d = vars[div_idx - 1];
        auto pairs = std::make_shared<WindPairs>();
        std::size_t from = 0;
        for (std::size_t k = 0; k < q.labels.size(); ++k) {
            const Label& l = q.labels[k];
            if (l[L_KIND] != kind_spec) continue;
            std::size_t j = from;
            while (j < d.labels.size() && !(d.labels[j][L_KIND] == kind_spec && d.labels[j][L_STEP] == l[L_STEP] &&
                                            d.labels[j][L_LEVEL] == l[L_LEVEL]))
                ++j;
            if (j == d.labels.size()) {
                out().say(fmt::format("pc2uv: transformed{}  pairs of P,C to U,V",
                                      fixed_int(static_cast<int>(pairs->vort_offsets.size()), 6)));
                terminate_run(out(), "pc2uv", -2);
            }
            pairs->vort_offsets.push_back(q.input_copies->offsets[k]);
            pairs->vort_labels.push_back(l);
            pairs->div_offsets.push_back(d.input_copies->offsets[j]);
            pairs->div_labels.push_back(d.labels[j]);
            from = j + 1;
        }
        auto wind = [&](const Variable& from_var, std::string_view letter, std::string_view long_name, bool v) {
            Variable w = wind_variable(from_var, "", g, letter, long_name);
            w.step.kind = FieldStep::Kind::wind_to_grid;
            w.step.source_name = char_code(rjust(letter, 4));
            w.step.ilg = g.ilg;
            w.step.ilat = g.ilat;
            w.step.v_component = v;
            w.step.winds = pairs;
            // One field for each pair, placed by the vorticity field's label.
            w.labels = pairs->vort_labels;
            w.nrec = static_cast<int>(w.labels.size());
            w.input_copies = InputCopies{"", pairs->vort_offsets};
            w.scratch_name = std::string(trim(v ? d.scratch_name : q.scratch_name)) + (v ? "_v_gg" : "_u_gg");
            return w;
        };
        if (!pairs->vort_labels.empty()) check_synthesis(out(), pairs->vort_labels.front(), g.ilg, g.ilat);
        uwind = wind(vars[i], "U", "Zonal velocity", false);
        vwind = wind(vars[partner - 1], "V", "Meridional velocity", true);
        return pair_made(g);
    }

    // Steps 12 and 13: a new coordinate for variable i when it has none.
    template <class Values>
    void add_coord(std::size_t i, bool pair, const Axis& ax, int& added, Values make_values) {
        if (vars[i].*ax.id != 0) return;
        const char lc = static_cast<char>(ax.letter - 'X' + 'x');
        if (++added > ncadd_max) {
            out().say(fmt::format("convert_spec: n{}cadd is out of range.", lc));
            out().say(fmt::format("  n{}cadd=", lc), added, fmt::format("  n{}cadd_max=", lc), ncadd_max);
            stop_run();
        }
        std::vector<Coord>& table = ctx.coords.*ax.table;
        const int k = static_cast<int>(table.size()) + 1;
        const std::vector<double> values = make_values();
        Coord c;
        clear_coord(c);
        const std::string numbered = fmt::format("{}{:02d}", ax.letter, k);
        c.id = k;
        c.name = k == 1 ? std::string(ax.name) : numbered;
        c.nc_name = c.name;
        c.long_name = k == 1 ? std::string(ax.long_name) : numbered;
        c.units = k == 1 ? std::string(ax.units) : std::string();
        c.nval = static_cast<int>(values.size());
        c.val = values;
        c.nvids = 0;
        table.push_back(std::move(c));

        vars[i].*ax.id = k;
        if (pair) {
            uwind.*ax.id = k;
            vwind.*ax.id = k;
            vars[(i + 1 == vort_idx ? div_idx : vort_idx) - 1].*ax.id = k;
        }

        if (at_least(verbose(), Verbosity::records)) {
            out().say("Added additional ", std::string(1, ax.letter), " coordinate for variable ",
                      trim_right(vars[i].name));
            if (ax.letter == 'X')
                out().say("offset_lon=", Flag{ctx.opt.grid.offset_lon}, "  overlap_lon=", Flag{ctx.opt.grid.overlap_lon});
        }
        if (at_least(verbose(), Verbosity::values)) {
            out().say("New ", std::string(1, ax.letter), " coordinate values:");
            out().say(fmt::format("  n{}coord=", lc), k, "  nval=", static_cast<int>(values.size()));
            print_rows(out(), values, 10, [](double v) { return format_e(v, 12, 4); });
        }
    }

    // Steps 14 and 15.
    void place(const Variable& wind, bool keep, std::size_t idx, std::string_view missing) {
        // Keeping the source variable appends the wind; otherwise the wind takes over its slot and
        // the list keeps its length.
        if (keep) {
            vars.push_back(wind);
        } else if (idx > 0) {
            vars[idx - 1] = wind;
        } else {
            out().say("convert_spec: ***WARNING *** ", missing);
            vars.push_back(wind);
        }
    }
};

// The fields the stage writes, about: one grid field per spectral record,
// and for a wind pair the records of U and V (spectral and grid, counted
// as three fields a pair).
uint64_t fields_to_transform(const TransformOptions& transforms, const std::vector<Variable>& vars) {
    uint64_t n = 0;
    bool wind = false;
    for (const Variable& v : vars) {
        if (v.kind != RecordKind::spectral) continue;
        const auto nrec = static_cast<uint64_t>(std::max(v.nrec, 0));
        n += nrec;
        if (transforms.add_uv && is_wind_name(v.name) && !wind) {
            n += 3 * nrec;
            wind = true;
        }
    }
    return n;
}

}  // namespace

void convert_spec(RunContext& ctx, std::vector<Variable>& vars, const VariableListing& list_converted,
                  const WrittenStats* written) {
    ctx.monitor.begin_phase(RunPhase::transforms, fields_to_transform(ctx.opt.transforms, vars));
    Stage st(ctx, vars, written);
    const RunOptions& opt = ctx.opt;
    check_grid_rows(ctx.out, vars, opt.transforms.spec_grid);
    for (std::size_t i = 0; i < st.nvar0; ++i) {
        if (vars[i].kind != RecordKind::spectral) continue;
        const bool pair = opt.transforms.add_uv && is_wind_name(vars[i].name);
        if (pair && st.pair_done) continue;
        const SpectralGrid g = grid_of(vars[i], opt.transforms.spec_grid);
        if (g.ilat < 1) {
            ctx.out.say("convert_spec: *** WARNING *** spectral ", trim_right(vars[i].name),
                        " is not converted: truncation code ",
                        vars[i].labels.empty() ? 0 : vars[i].labels.front()[L_KHEM],
                        " of its first label gives no grid rows.");
            continue;
        }
        if (pair) {
            if (!st.convert_pair(i, g)) continue;
        } else {
            st.convert_one(vars[i], g);
        }
        if (list_converted) list_converted(vars[i]);
        st.add_coord(i, pair, x_axis, st.nxcadd,
                     [&] { return longitude_values(g.ilg + 1, opt.grid.offset_lon, opt.grid.overlap_lon); });
        st.add_coord(i, pair, y_axis, st.nycadd, [&] { return gaussian_lat_axis(g.ilat); });
    }
    if (st.pair_done) {
        st.place(st.uwind, opt.transforms.keep_vort, st.vort_idx, "vort_idx is out of range. Vorticity is missing.");
        st.place(st.vwind, opt.transforms.keep_div, st.div_idx, "div_idx is out of range. Divergence is missing.");
    }
}

}  // namespace kry
