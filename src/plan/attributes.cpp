// Descriptive attributes of data variables, coordinate variables and the
// file itself, merged from the forecast projects' set, the user metadata
// entries and the texts the records carry.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/run_end.hpp"
#include "core/text.hpp"
#include "plan/layout_parts.hpp"

namespace kry {

namespace {

constexpr std::size_t att_text_max = 256;
constexpr std::size_t att_name_max = 64;

// The first n values of an optional array, zero-filled where it is short.
template <class T, class Src>
std::vector<T> first_values(const std::optional<std::vector<Src>>& src, int n) {
    // An attribute may claim more values than it carries: a length of 3 with the values 5 and 7
    // gives 5, 7, 0, and an absent array gives zeros throughout. `n` must not be negative, as it
    // is converted to an unsigned size; the callers here test for at least 1.
    std::vector<T> v(static_cast<std::size_t>(n), T{});
    if (src)
        for (std::size_t i = 0; i < v.size() && i < src->size(); ++i)
            v[i] = static_cast<T>((*src)[i]);
    return v;
}

}  // namespace

Described described(const Variable& v) { return {v.name, v.long_name, v.units, v.comment, v.superlab, v.nc_name}; }

// A coordinate has no superlabel, so described_attributes writes no default "label" for it.
Described described(const Coord& c) { return {c.name, c.long_name, c.units, c.comment, {}, c.nc_name}; }

std::string_view att_text(std::string_view s) {
    // Leading blanks go before the cut so that they do not use up the 256 characters, and trailing
    // ones after it, because the cut itself can end on a blank.
    return trim_right(trim_left(s).substr(0, att_text_max));
}

bool usr_entry_matches(const MetadataEntry& entry, std::string_view name, std::string_view superlab,
                       bool blank_matches) {
    std::string_view vname = trim(entry.vname);
    std::string_view label = trim(entry.label);
    name = trim(name);
    superlab = trim(superlab);
    // An entry that gives both a name and a label must match on both; one that gives a single
    // criterion matches on that alone. Without `blank_matches`, a blank name or superlabel finds
    // nothing; otherwise an entry with no label would match every variable that has no superlabel.
    bool match_var_lab = !vname.empty() && !label.empty();
    bool found_var = (blank_matches || !name.empty()) && name == vname;
    bool found_label = (blank_matches || !superlab.empty()) && superlab == label;
    return match_var_lab ? (found_var && found_label) : (found_var || found_label);
}

// The first match in entry order wins. The pointer refers into ctx.usr.entries and holds only
// while that list is unchanged.
const MetadataEntry* user_entry(const RunContext& ctx, std::string_view name, std::string_view superlab) {
    for (const MetadataEntry& e : ctx.usr.entries)
        if (usr_entry_matches(e, name, superlab)) return &e;
    return nullptr;
}

void user_attributes(Planning& p, int var, const MetadataEntry& entry) {
    Out& out = p.out();
    for (const AttributeValue& a : entry.attr) {
        std::string name(trim(a.name).substr(0, att_name_max));
        // Trimmed a second time because the cut to 64 characters can leave a blank at the end.
        name = std::string(trim_right(name));
        switch (a.type) {
            case AttType::byte:
                out.say("add_var_att: BYTE attribute not supported");
                stop_run();
            case AttType::text: {
                std::string_view text = att_text(a.char_vals);
                if (!text.empty()) p.b.att(var, text_att(name, text));
                break;
            }
            case AttType::short_int:
                out.say("add_var_att: SHORT attribute not supported");
                stop_run();
            case AttType::int32:
                // A length below 1 leaves the attribute out, for the numeric types alike, just as
                // an empty text does above.
                if (a.length >= 1) p.b.att(var, int_att(name, first_values<int>(a.int_vals, a.length)));
                break;
            case AttType::float32:
                if (a.length >= 1) {
                    auto v = first_values<float>(a.float_vals, a.length);
                    p.b.att(var, float_att(name, v));
                    out.say("nval=", a.length, "  rvals: ", fmt::format("{}", fmt::join(v, " ")));
                }
                break;
            case AttType::float64:
                if (a.length >= 1) p.b.att(var, double_att(name, first_values<double>(a.double_vals, a.length)));
                break;
            case AttType::none:
            default:
                out.say("add_var_att: Invalid attribute type ", static_cast<int>(a.type));
                stop_run();
        }
    }
}

void described_attributes(Planning& p, int var, const Described& d, AttTarget target) {
    bool use_defaults = true;
    // Forecast projects describe their variables themselves; the built-in
    // texts are then never written.
    if (p.layout.project_attributes) {
        p.layout.project_attributes(p, var, d.nc_name, target);
        use_defaults = false;
    }
    // A matching entry replaces the built-in texts as a whole, even when its own attribute list is
    // empty; its attributes are added after those of the project.
    if (const MetadataEntry* entry = user_entry(p.ctx, d.name, d.superlab)) {
        use_defaults = false;
        user_attributes(p, var, *entry);
    }
    if (!use_defaults) return;
    const std::pair<const char*, std::string_view> defaults[] = {
        {"long_name", d.long_name},
        {"units", d.units},
        {"label", d.superlab},
        {"comment", d.comment},
    };
    for (const auto& [name, text] : defaults) {
        std::string_view t = att_text(text);
        if (!t.empty()) p.b.att(var, text_att(name, t));
    }
}

void user_global_attributes(Planning& p) {
    // Every matching entry contributes here, unlike in user_entry, and -1 in place of a variable
    // index addresses the file itself.
    for (const MetadataEntry& entry : p.ctx.usr.entries)
        if (usr_entry_matches(entry, global_attr_vname, "")) user_attributes(p, -1, entry);
}

}  // namespace kry
