#include "scan/space_estimate.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/text.hpp"
#include "model/variable.hpp"
#include "recio/record_label.hpp"
#include "scan/scratch_files.hpp"
#include "transforms/truncation.hpp"

namespace kry {

uint64_t SpaceEstimate::scratch_bytes() const {
    return std::accumulate(scratch.begin(), scratch.end(), uint64_t{0},
                           [](uint64_t s, const ScratchFileSize& f) { return s + f.bytes; });
}

namespace {

// Both records of a field on disk: the framed label record and the framed
// data record.
constexpr uint64_t frame_bytes = 8;
constexpr uint64_t field_overhead = label_bytes + 2 * frame_bytes;

// A field as the record writer stores it: densities above 4 become 4.
uint64_t stored_field_bytes(Label l) {
    if (l[L_PACK] > 4) l[L_PACK] = 4;
    if (l[L_PACK] < -4) l[L_PACK] = -4;
    const std::optional<RecordSize> rs = record_size(l);
    return rs ? field_overhead + rs->data_bytes() : 0;
}

// An unpacked grid-point field of ilg x ilat values, as the transforms write it.
uint64_t unpacked_grid_bytes(int64_t ilg, int64_t ilat) {
    return field_overhead + 8 * static_cast<uint64_t>(ilg) * static_cast<uint64_t>(ilat);
}

constexpr std::size_t small_record = std::size_t{256} << 10;

// One variable as the scan will make it, from its labels.
struct Tally {
    std::string name;  // the exact 4 characters
    Label first{};
    uint64_t nrec = 0;
    uint64_t scratch_bytes = 0;  // its scratch file
    uint64_t spec_records = 0;   // of kind SPEC, the ones the transforms take
    uint64_t grid_records = 0;   // of kind GRID
    // Every record's level and step; made distinct (and sorted) by finish().
    std::vector<int32_t> levels;
    std::vector<int32_t> steps;
    bool all_rows_above_one = true;  // every record has ILAT > 1 (a zonal cross-section when ZONL)

    RecordKind kind() const { return record_kind(first); }
    bool cross_section() const { return kind() == RecordKind::zonal && all_rows_above_one; }

    void add(const Label& l) {
        if (nrec == 0) first = l;
        ++nrec;
        scratch_bytes += stored_field_bytes(l);
        if (l[L_KIND] == kind_spec) ++spec_records;
        if (l[L_KIND] == kind_grid) ++grid_records;
        levels.push_back(l[L_LEVEL]);
        steps.push_back(l[L_STEP]);
        if (l[L_ILAT] <= 1) all_rows_above_one = false;
    }
    void finish() {
        for (std::vector<int32_t>* v : {&levels, &steps}) {
            std::sort(v->begin(), v->end());
            v->erase(std::unique(v->begin(), v->end()), v->end());
            v->shrink_to_fit();
        }
    }
};

// What the scan keeps of the input: the variables in the order it creates
// them and the bytes of the text and DATA records the writer stores.
struct LabelWalk {
    std::vector<Tally> vars;
    uint64_t text_bytes = 0;
};

LabelWalk walk_labels(const SelectionOptions& selection, RecordReader& in) {
    LabelWalk w;
    // A variable is a name under a super label (as the scan groups them: the
    // label without its outer blanks, none before the first super label).
    std::unordered_map<std::string, uint32_t> superlabel_ids{{std::string(), 0}};
    uint32_t superlabel_id = 0;
    std::unordered_map<uint64_t, std::size_t> by_key;
    std::optional<std::string> superlabel;
    std::array<unsigned char, label_bytes> lab{};
    std::vector<unsigned char> text;
    long long nrecs = 0;

    auto superlabel_passes = [&] {
        if (selection.slist.empty() || !superlabel) return true;
        const std::string_view cur = trim(*superlabel);
        return std::any_of(selection.slist.begin(), selection.slist.end(), [&](const std::string& s) { return trim(s) == cur; });
    };
    auto name_passes = [&](int32_t name) {
        if (selection.vlist.empty()) return true;
        return std::any_of(selection.vlist.begin(), selection.vlist.end(),
                           [&](const std::string& s) { return char_code(s) == name; });
    };

    in.rewind();
    while (nrecs < selection.nrec_max && static_cast<long long>(w.vars.size()) < selection.nvar_max) {
        if (in.read_record_into(lab) != ReadStatus::ok) break;
        const Label l = decode_label(lab.data());
        const std::optional<RecordSize> rs = record_size(l);
        // The scan ends the run at a label it cannot size and at a field
        // beyond the record buffer.
        if (!rs || rs->data_units() > max_packed) break;
        if (l[L_KIND] == kind_labl) {
            if (in.read_record(text, rs->data_bytes()) != ReadStatus::ok) break;
            const std::string_view t(reinterpret_cast<const char*>(text.data()), text.size());
            superlabel = std::string(trim_right(pad(t.substr(0, 64), 64)));
            // A blank one still differs from none: " :: " follows the name.
            superlabel_id = superlabel_ids.try_emplace(" " + std::string(trim(*superlabel)),
                                                       static_cast<uint32_t>(superlabel_ids.size()))
                                .first->second;
            continue;
        }
        // Small data records are read through: passing over each one would
        // cost the reader a system call per field.
        if (rs->data_bytes() <= small_record ? in.read_record(text, rs->data_bytes()) != ReadStatus::ok
                                             : in.skip_record() != ReadStatus::ok)
            break;
        if (!superlabel_passes() || !name_passes(l[L_NAME])) continue;
        if (l[L_KIND] == kind_char) {
            w.text_bytes += rs->data_bytes();
            continue;
        }
        ++nrecs;
        const uint64_t key = uint64_t{superlabel_id} << 32 | static_cast<uint32_t>(l[L_NAME]);
        auto [it, added] = by_key.try_emplace(key, w.vars.size());
        if (added) {
            w.vars.emplace_back();
            w.vars.back().name = name_text(l);
        }
        w.vars[it->second].add(l);
        if (l[L_KIND] == kind_data) w.text_bytes += 8 * static_cast<uint64_t>(rs->nwds);
    }
    in.rewind();
    for (Tally& t : w.vars) t.finish();
    return w;
}

// A variable as the stages after the scan leave it.
struct Planned {
    const Tally* from = nullptr;  // the scan's variable whose labels it keeps
    std::string file;             // its scratch file now
    RecordKind kind = RecordKind::grid;
    int64_t nx = 0, ny = 0;  // field sizes
    int64_t nz = 1;          // levels in the output
    uint64_t records = 0;    // fields in its file
    uint64_t field_bytes = 0;  // one field as its file holds it
    bool on_pressure_levels = false;
};

struct Grid {
    int64_t ilg1 = 0, ilat = 0;
    uint64_t field_bytes() const { return unpacked_grid_bytes(ilg1, ilat); }
};

// The grid a spectral variable is transformed onto; none when the stage
// leaves it spectral or refuses it.
std::optional<Grid> transform_grid(const Tally& t) {
    const int lr = decode_truncation(t.first[L_KHEM]).lr;
    if (lr < 1) return std::nullopt;
    const Grid g{2LL * lr + 1, lr};
    if (g.ilg1 * g.ilat > max_field_size) return std::nullopt;
    return g;
}

// The spectral field of the winds that the pair of labels like `vort`
// gives: the coefficients of one more meridional index.
std::optional<Label> wind_label(const Label& vort) {
    int code = vort[L_KHEM];
    if (code < 100) {
        if (!encodable_truncation(vort[L_ILG], vort[L_ILAT], ktr_rhomboidal)) return std::nullopt;
        code = label_truncation_code(code, vort[L_ILG], vort[L_ILAT]);
    }
    const auto lay = spectral_layout(code);
    if (!lay) return std::nullopt;
    Label w = vort;
    w[L_ILG] = lay.value().nalp;
    w[L_ILAT] = 1;
    return w;
}

bool is_wind_name(std::string_view name) {
    const std::string_view t = trim(name);
    return t == "P" || t == "C" || t == "VORT" || t == "DIV";
}

Planned planned_from_scan(const Tally& t, int n) {
    Planned p;
    p.from = &t;
    p.file = scratch_file_name(n);
    p.kind = t.kind();
    p.nx = p.kind == RecordKind::zonal ? 0 : t.first[L_ILG];
    p.ny = p.kind == RecordKind::zonal ? t.first[L_ILG] : t.first[L_ILAT];
    p.nz = t.cross_section() ? t.first[L_ILAT] : static_cast<int64_t>(t.levels.size());
    p.records = t.nrec;
    p.field_bytes = t.nrec > 0 ? t.scratch_bytes / t.nrec : 0;
    return p;
}

void to_grid(Planned& p, const std::string& file, Grid g, uint64_t records) {
    p.file = file;
    p.kind = RecordKind::grid;
    p.nx = g.ilg1;
    p.ny = g.ilat;
    p.records = records;
    p.field_bytes = g.field_bytes();
}

class Plan {
public:
    Plan(const RunOptions& opt, const LabelWalk& walk) : opt_(opt), walk_(walk) {
        for (std::size_t i = 0; i < walk.vars.size(); ++i) {
            vars_.push_back(planned_from_scan(walk.vars[i], static_cast<int>(i) + 1));
            add_file(vars_.back().file, walk.vars[i].scratch_bytes);
        }
    }

    // The spectral conversion, in its order: each spectral variable onto its
    // grid; the first complete wind pair also through "_u" and "_v" files.
    void transforms() {
        const std::size_t nvar0 = vars_.size();
        bool pair_done = false;
        std::optional<Planned> uwind, vwind;
        std::size_t vort_idx = 0, div_idx = 0;  // from 1
        for (std::size_t i = 0; i < nvar0; ++i) {
            if (vars_[i].kind != RecordKind::spectral) continue;
            const Tally& t = *vars_[i].from;
            const bool pair = opt_.transforms.add_uv && is_wind_name(t.name);
            if (pair && pair_done) continue;
            const std::optional<Grid> g = transform_grid(t);
            if (!g) continue;
            if (!pair) {
                convert_one(vars_[i], *g);
                continue;
            }
            const std::string_view n = trim(t.name);
            const bool pc = n == "P" || n == "C";
            const bool found_vort = n == "P" || n == "VORT";
            const std::string_view partner_name =
                trim_right(found_vort ? (pc ? "   C" : " DIV") : (pc ? "   P" : "VORT"));
            std::size_t partner = 0;
            for (std::size_t j = i; j < nvar0 && partner == 0; ++j)
                if (trim_right(vars_[j].from->name) == partner_name) partner = j + 1;
            if (partner == 0) continue;
            vort_idx = found_vort ? i + 1 : partner;
            div_idx = found_vort ? partner : i + 1;
            Planned& vort = vars_[vort_idx - 1];
            Planned& div = vars_[div_idx - 1];
            const uint64_t pairs = vort.from->spec_records;
            const std::optional<Label> wl = wind_label(vort.from->first);
            const uint64_t wind_field = wl ? stored_field_bytes(*wl) : 0;
            const std::string u_file = vort.file + "_u", v_file = div.file + "_v";
            add_file(u_file, pairs * wind_field);
            add_file(v_file, pairs * wind_field);
            uwind = vars_[i];
            vwind = vars_[partner - 1];
            to_grid(*uwind, u_file + "_gg", *g, pairs);
            to_grid(*vwind, v_file + "_gg", *g, pairs);
            add_file(uwind->file, pairs * g->field_bytes());
            add_file(vwind->file, pairs * g->field_bytes());
            pair_done = true;
            convert_one(vort, *g);
            convert_one(div, *g);
        }
        if (!pair_done) return;
        place(*uwind, opt_.transforms.keep_vort, vort_idx);
        place(*vwind, opt_.transforms.keep_div, div_idx);
    }

    // The interpolation of every variable on model levels to `npl` pressure
    // levels, with ln(PS) made first when there is PS but no LNSP.
    void pressure_levels(std::size_t npl) {
        std::vector<std::size_t> ml;
        for (std::size_t i = 0; i < vars_.size(); ++i)
            if (on_model_levels(vars_[i])) ml.push_back(i);
        if (ml.empty()) return;
        const auto lnsp = std::find_if(vars_.begin(), vars_.end(),
                                       [](const Planned& p) { return trim(p.from->name) == "LNSP"; });
        if (lnsp == vars_.end()) {
            const auto ps = std::find_if(vars_.begin(), vars_.end(),
                                         [](const Planned& p) { return trim(p.from->name) == "PS"; });
            if (ps == vars_.end()) return;
            // The GRID records of the PS file, rewritten under another name.
            const uint64_t grids = ps->kind == RecordKind::grid && ps->from->kind() != RecordKind::grid
                                       ? ps->records
                                       : ps->from->grid_records;
            add_file("ln_" + ps->file, grids * ps->field_bytes);
            if (grids == 0) return;
        }
        for (std::size_t i : ml) {
            Planned& p = vars_[i];
            const uint64_t nsl = std::max<uint64_t>(p.from->levels.size(), 1);
            const uint64_t sets = (p.records + nsl - 1) / nsl;
            p.file += "_pl";
            p.records = sets * npl;
            p.nz = static_cast<int64_t>(npl);
            p.on_pressure_levels = true;
            add_file(p.file, p.records * p.field_bytes);
        }
    }

    uint64_t output_bytes() const {
        // The header, the global attributes (the licence text among them)
        // and the coordinates take a few kilobytes; the allowance is ample.
        uint64_t bytes = 64 * 1024 + walk_.text_bytes;
        for (const Planned& p : vars_) {
            const uint64_t nt = std::max<uint64_t>(p.from->steps.size(), 1);
            const uint64_t nz = static_cast<uint64_t>(std::max<int64_t>(p.nz, 1));
            uint64_t values = 0;
            switch (p.kind) {
            case RecordKind::grid:
                values = static_cast<uint64_t>(std::max<int64_t>(p.nx, 0)) *
                         static_cast<uint64_t>(std::max<int64_t>(p.ny, 0)) * nz * nt;
                break;
            case RecordKind::zonal:
                values = static_cast<uint64_t>(std::max<int64_t>(p.ny, 0)) * nz * nt;
                break;
            case RecordKind::series: {
                const Label& f = p.from->first;
                const uint64_t len = static_cast<uint64_t>(std::max(f[L_ILG], 1)) *
                                     static_cast<uint64_t>(std::max(f[L_ILAT], 1));
                values = len * std::max<uint64_t>(nz, p.records);
                break;
            }
            default:
                break;  // not a variable of the output, or counted with the text
            }
            // Each variable's attributes and coordinate values, ample too.
            bytes += 4 * values + 4096 + 16 * static_cast<uint64_t>(std::max<int64_t>(p.nx, 0) +
                                                                    std::max<int64_t>(p.ny, 0)) +
                     16 * (nz + nt);
        }
        return bytes;
    }

    std::vector<ScratchFileSize> take_files() { return std::move(files_); }

private:
    void add_file(const std::string& name, uint64_t bytes) { files_.push_back({name, bytes}); }

    void convert_one(Planned& p, Grid g) {
        to_grid(p, p.file + "_gg", g, p.from->spec_records);
        add_file(p.file, p.records * p.field_bytes);
    }

    void place(const Planned& wind, bool keep, std::size_t idx) {
        if (keep || idx == 0)
            vars_.push_back(wind);
        else
            vars_[idx - 1] = wind;
    }

    // As the interpolation decides it: level codes with a negative one, all
    // within -1100..1100; a zonal cross-section's levels are its rows.
    static bool on_model_levels(const Planned& p) {
        if (p.from->cross_section()) return false;
        const auto& codes = p.from->levels;
        return !codes.empty() && std::any_of(codes.begin(), codes.end(), [](int32_t c) { return c < 0; }) &&
               std::all_of(codes.begin(), codes.end(), [](int32_t c) { return c >= -1100 && c <= 1100; });
    }

    const RunOptions& opt_;
    const LabelWalk& walk_;
    std::vector<Planned> vars_;
    std::vector<ScratchFileSize> files_;
};

}  // namespace

SpaceEstimate estimate_space(const RunOptions& opt, RecordReader& in, std::size_t pressure_levels) {
    const LabelWalk walk = walk_labels(opt.selection, in);
    Plan plan(opt, walk);
    plan.transforms();
    if (opt.levels.interp_pl) plan.pressure_levels(pressure_levels);
    SpaceEstimate e;
    e.output_bytes = plan.output_bytes();
    e.scratch = plan.take_files();
    return e;
}

}  // namespace kry
