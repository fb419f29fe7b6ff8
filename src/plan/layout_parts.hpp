#pragma once
// The parts the layouts are made of, and the state one planning shares
// between them. Internal to the layout builders.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "meta/forecast.hpp"
#include "model/run_context.hpp"
#include "plan/cf_layout.hpp"
#include "plan/plan_builder.hpp"
#include "plan/text_data.hpp"
#include "stats/field_stats.hpp"

namespace kry {

// Everything a layout defines is known by its index in the plan (dimension
// or variable), which stands where the classic writer kept library ids.

// The coordinates' dimensions and variables, by axis and position, and the
// ensemble dimension (-1 = none).
struct AxisIds {
    std::vector<int> xdim, ydim, zdim, tdim;
    std::vector<int> xvar, yvar, zvar, tvar, avar, bvar;
    int ens_dim = -1;
    int tcoord_unlim = 0;  // 1-based; 0 = no record dimension
};

// What forecast mode defines (-1 = none).
struct ForecastIds {
    int string4 = -1, string15 = -1, string60 = -1, time_bnd_dim = -1;
    int reftime = -1, leadtime = -1, time_bnd = -1;
    int institution = -1, experiment_id = -1, source = -1, realization = -1;
    int sc = -1;
};

// What the CF additions define (-1 = none).
struct CfIds {
    int nv_dim = -1;
    std::vector<int> xbnds, ybnds, tbnds;
    int forecast_time = -1, forecast_time_bnds = -1;
    // The bounds of hybrid levels and their coefficients, by level axis.
    std::vector<int> zbnds, abnds, bbnds;
};

struct Layout;

// What an attribute set is made for.
enum class AttTarget { data_var = 1, coord_var = 2, global = 3 };

struct Planning {
    Planning(RunContext& c, std::vector<Variable>& v, std::vector<TextRecord>& t, int n, const ScratchStats& w,
             const Layout& l)
        : ctx(c), vars(v), char_recs(t), ncrecs(n), written(w), layout(l) {}

    RunContext& ctx;
    std::vector<Variable>& vars;
    std::vector<TextRecord>& char_recs;
    int ncrecs;
    const ScratchStats& written;
    const Layout& layout;
    PlanBuilder b;
    AxisIds ids;
    ForecastIds forecast;
    // The forecast times, once the writer has computed them.
    std::shared_ptr<ForecastTimes> forecast_times = std::make_shared<ForecastTimes>();
    CfIds cf;
    CfLayout cf_layout;
    DataRecords data;
    TextDims text_dims;
    std::vector<int> text_vars;  // by text record; -1 for none
    // By list variable: the plan variable its fields go to (-1: none), its
    // dimension count there, and whether it defined that variable itself
    // (an ensemble's later members and the DATA variables do not).
    std::vector<int> var_of;
    std::vector<int> ndims;
    std::vector<char> defined;

    Out& out() { return b.out(); }
    const RunOptions& opt() const { return ctx.opt; }
};

// A part a layout leaves out.
void no_part(Planning&);

// One way of laying the output out: the parts in which the layouts differ,
// chosen once for the run. Every part adds to the plan in the order the
// writer makes its calls; a part a layout does not name adds nothing.
struct Layout {
    // Before anything is defined (the file does not exist yet).
    void (*prepare)(Planning&) = no_part;
    void (*globals)(Planning&) = no_part;
    // Forecast axes: one level axis named "level" (and no user rename of
    // it), coordinate variables of type float, no time coordinate
    // variables, members of an ensemble on the first time axis.
    bool forecast_axes = false;
    // Time values from the labels (days of the model's calendar, periods
    // with bounds) whatever the labels are, not only for dated labels.
    bool label_times = false;
    // The bounds dimension, the coordinate variables' extras and the values
    // of the bounds.
    void (*bounds_dim)(Planning&) = no_part;
    void (*coordinate_extras)(Planning&) = no_part;
    void (*bounds_values)(Planning&) = no_part;
    // Forecast dimensions, variables and values.
    void (*forecast_dims)(Planning&) = no_part;
    void (*forecast_vars)(Planning&) = no_part;
    void (*forecast_values)(Planning&) = no_part;
    // The projects' own attributes of a target, which replace its built-in
    // texts (none: the built-in texts, unless a user entry describes it).
    void (*project_attributes)(Planning&, int var, std::string_view nc_name, AttTarget target) = nullptr;
    // What a data variable gets besides its described attributes.
    void (*data_extras)(Planning&, int var, const Variable& v) = nullptr;
    // The names of the fill-value slots of a data variable.
    std::vector<std::string> (*fill_slots)(Planning&, const Variable& v) = nullptr;
    // The text and free-data records: variables of their own, or global
    // attributes.
    void (*records_dims)(Planning&) = no_part;
    void (*records_vars)(Planning&) = no_part;
    void (*records_atts)(Planning&) = no_part;
};

// The texts an attribute set is made from.
struct Described {
    std::string_view name, long_name, units, comment, superlab, nc_name;
};
Described described(const Variable& v);
Described described(const Coord& c);

// Whether a user entry applies to a target with this name and super label.
// An entry that gives both a name and a label needs both to agree, any other
// entry needs either. Texts are compared trimmed; unless `blank_matches`, a
// blank name or label of the target never agrees.
bool usr_entry_matches(const MetadataEntry& entry, std::string_view name, std::string_view superlab,
                       bool blank_matches = false);
// The first user entry that applies to a target, or none.
const MetadataEntry* user_entry(const RunContext& ctx, std::string_view name, std::string_view superlab);
// Every attribute of `entry`, in order, on `var`. Byte, short and unknown
// types end the run after their message.
void user_attributes(Planning& p, int var, const MetadataEntry& entry);
// The attributes of a data or coordinate variable: the forecast projects'
// in forecast mode, then those of the first user entry that matches it, else
// its built-in long_name, units, label and comment.
void described_attributes(Planning& p, int var, const Described& d, AttTarget target);
// The attributes of every "GLOBAL_ATTR" user entry.
void user_global_attributes(Planning& p);
// A text cut the way attribute texts are: left-justified, at most 256
// characters, trailing blanks removed.
std::string_view att_text(std::string_view s);

// Forecast mode's attributes of a target: the global set, or those the
// projects give the netCDF name `nc_name`.
void forecast_attributes(Planning& p, int var, std::string_view nc_name, AttTarget target);

// A line of items, as the writer says it with the ids filled in.
struct FileId {};
struct VarId {};
struct VarDimIds {};
struct DimId {
    int dim;
};

namespace note_items {
inline NoteItem item(NoteItem::Kind kind, std::string text = {}, long long number = 0, int index = -1) {
    return {kind, std::move(text), number, index};
}
inline void add(Note& n, std::string_view t) { n.push_back(item(NoteItem::Kind::text, std::string(t))); }
template <class T>
    requires std::is_integral_v<T>
void add(Note& n, T x) {
    n.push_back(item(NoteItem::Kind::number, {}, static_cast<long long>(x)));
}
inline void add(Note& n, FileId) { n.push_back(item(NoteItem::Kind::file_id)); }
inline void add(Note& n, VarId) { n.push_back(item(NoteItem::Kind::var_id)); }
inline void add(Note& n, VarDimIds) { n.push_back(item(NoteItem::Kind::var_dim_ids)); }
inline void add(Note& n, DimId d) { n.push_back(item(NoteItem::Kind::dim_id, {}, 0, d.dim)); }
}  // namespace note_items

template <class... Items>
Note note_of(const Items&... items) {
    Note n;
    (note_items::add(n, items), ...);
    return n;
}

}  // namespace kry
