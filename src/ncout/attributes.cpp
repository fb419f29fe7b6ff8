/*
 * Decides which attributes a netCDF variable or the file itself gets. add_variable_attributes
 * reduces the target to a name and a super label, tries the user entries in table order with
 * usr_entry_matches, and hands a matching one to put_usr_attrs. The texts the records carry are
 * written only if no entry matched, the target is not the file and the run is no forecast project.
 * Texts of either source pass through att_text, and one that comes out empty leaves no attribute.
 */
#include "ncout/attributes.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/run_end.hpp"
#include "core/text.hpp"
#include "ncout/forecast_out.hpp"

namespace kry {

namespace {

constexpr std::size_t att_text_max = 256;
constexpr std::size_t att_name_max = 64;

// The first n values of an optional array, zero-filled where it is short.
template <class T, class Src>
std::vector<T> first_values(const std::optional<std::vector<Src>>& src, int n) {
    // n must not be negative, as the conversion would turn it into a huge size; the callers here
    // test for a length of at least 1 first.
    std::vector<T> v(static_cast<std::size_t>(n), T{});
    if (src)
        for (std::size_t i = 0; i < v.size() && i < src->size(); ++i)
            v[i] = static_cast<T>((*src)[i]);
    return v;
}

}  // namespace

std::string_view att_text(std::string_view s) {
    // Leading blanks go before the cut, so they use up none of the 256 characters; blanks that the
    // cut leaves at the end go after it. The result is a view into s and must not outlive it.
    return trim_right(trim_left(s).substr(0, att_text_max));
}

bool usr_entry_matches(const MetadataEntry& entry, std::string_view name, std::string_view superlab,
                       bool blank_matches) {
    std::string_view vname = trim(entry.vname);
    std::string_view label = trim(entry.label);
    name = trim(name);
    superlab = trim(superlab);
    bool match_var_lab = !vname.empty() && !label.empty();
    // With blank_matches, a blank text agrees with a blank one: an entry without a label then fits
    // every target without a super label, whatever its name.
    bool found_var = (blank_matches || !name.empty()) && name == vname;
    bool found_label = (blank_matches || !superlab.empty()) && superlab == label;
    return match_var_lab ? (found_var && found_label) : (found_var || found_label);
}

static_assert(static_cast<int>(AttType::byte) == NC_BYTE && static_cast<int>(AttType::text) == NC_CHAR &&
              static_cast<int>(AttType::short_int) == NC_SHORT && static_cast<int>(AttType::int32) == NC_INT &&
              static_cast<int>(AttType::float32) == NC_FLOAT && static_cast<int>(AttType::float64) == NC_DOUBLE);

void put_usr_attrs(RunContext& ctx, NcFile& nc, int varid, const MetadataEntry& entry) {
    Out& out = ctx.out;
    for (const AttributeValue& a : entry.attr) {
        // The name is trimmed again after the cut, which may fall just behind a blank.
        std::string name(trim(a.name).substr(0, att_name_max));
        name = std::string(trim_right(name));
        switch (a.type) {
            case AttType::byte:
                out.say("add_var_att: BYTE attribute not supported");
                // No break follows, so the code relies on stop_run not returning.
                stop_run();
            case AttType::text: {
                std::string_view text = att_text(a.char_vals);
                if (!text.empty()) nc.put_att_text(varid, name, text);
                break;
            }
            case AttType::short_int:
                out.say("add_var_att: SHORT attribute not supported");
                stop_run();
            case AttType::int32:
                // The length given in the entry decides, not the number of values: length 3 with
                // two values writes a third one of 0, and a length below 1 writes nothing.
                if (a.length >= 1) nc.put_att_int(varid, name, first_values<int>(a.int_vals, a.length));
                break;
            case AttType::float32:
                if (a.length >= 1) {
                    auto v = first_values<float>(a.float_vals, a.length);
                    nc.put_att_float(varid, name, v);
                    out.say("nval=", a.length, "  rvals: ", fmt::format("{}", fmt::join(v, " ")));
                }
                break;
            case AttType::float64:
                if (a.length >= 1)
                    nc.put_att_double(varid, name, first_values<double>(a.double_vals, a.length));
                break;
            case AttType::none:
            default:
                out.say("add_var_att: Invalid attribute type ", static_cast<int>(a.type));
                stop_run();
        }
    }
}

void add_variable_attributes(RunContext& ctx, NcFile& nc, int varid, const Variable& var, const Coord& coord,
                 int meta_in) {
    std::string_view curr_name, curr_long_name, curr_units, curr_superlab, curr_comment;
    bool use_defaults = true;
    bool use_all_matches = false;
    switch (meta_in) {
        case meta_data_var:
            curr_name = var.name;
            curr_long_name = var.long_name;
            curr_units = var.units;
            curr_comment = var.comment;
            curr_superlab = var.superlab;
            break;
        // The super label stays blank here, so an entry that gives both a name and a label cannot
        // match a coordinate.
        case meta_coord_var:
            curr_name = coord.name;
            curr_long_name = coord.long_name;
            curr_units = coord.units;
            curr_comment = coord.comment;
            break;
        case meta_global:
            curr_name = "GLOBAL_ATTR";
            use_defaults = false;
            use_all_matches = true;
            break;
        default:
            ctx.out.say("add_var_att: Invalid meta_in value ", meta_in);
            stop_run();
    }
    // Forecast projects describe their variables themselves; the built-in
    // texts are then never written.
    if (ctx.opt.forecast.chfp_forecast) {
        // User entries are still tried after this, so a target can receive both sets.
        chfp_att(ctx, nc, varid, meta_in == meta_data_var ? var.nc_name : coord.nc_name, meta_in);
        use_defaults = false;
    }

    for (const MetadataEntry& entry : ctx.usr.entries) {
        if (!usr_entry_matches(entry, curr_name, curr_superlab)) continue;
        // A matching entry without any attributes still turns the built-in texts off.
        use_defaults = false;
        put_usr_attrs(ctx, nc, varid, entry);
        if (!use_all_matches) break;
    }

    if (!use_defaults) return;
    const std::pair<const char*, std::string_view> defaults[] = {
        {"long_name", curr_long_name},
        {"units", curr_units},
        {"label", curr_superlab},
        {"comment", curr_comment},
    };
    for (const auto& [name, text] : defaults) {
        std::string_view t = att_text(text);
        if (!t.empty()) nc.put_att_text(varid, name, t);
    }
}

}  // namespace kry
