/*
 * Adds global attributes to the plan, with -1 in place of a variable id. usual_globals chooses
 * between the user's attributes and a default title and file name, and classic_globals calls it
 * with a fixed style; project_globals takes the forecast set instead.
 */
#include "plan/globals.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "meta/forecast.hpp"
#include "plan/history.hpp"
#include "plan/licence.hpp"

namespace kry {

void usual_globals(Planning& p, const GlobalsStyle& style) {
    const auto& entries = p.ctx.usr.entries;
    auto global = std::find_if(entries.begin(), entries.end(),
                               [](const MetadataEntry& e) { return trim(e.vname) == global_attr_vname; });
    // An entry without attributes counts as none, so the defaults are still written.
    const bool user_globals = global != entries.end() && global->nattr() > 0;
    if (user_globals && style.user_first) user_global_attributes(p);
    if (!user_globals) {
        p.b.att(-1, text_att("title", "Converted from Krynd format"));
        std::string_view kry = trim_right(p.opt().files.kryfile);
        // A blank file name is written as one space, not as an empty text.
        p.b.att(-1, text_att("Krynd_file", kry.empty() ? " " : kry));
    }
    if (!style.conventions.empty()) p.b.att(-1, text_att("Conventions", style.conventions));
    p.b.att(-1, text_att("history", style.history));
    if (p.opt().meta.add_data_licence) p.b.att(-1, text_att("Krynd_data_licence", data_licence_text()));
    if (user_globals && !style.user_first) user_global_attributes(p);
}

void classic_globals(Planning& p) { usual_globals(p, {{}, history_text(), true}); }

void project_globals(Planning& p, std::string_view conventions, const std::string& history) {
    for (const TextAtt& a : forecast_global_atts(p.opt().meta.forecast, history)) {
        // Only replaces: if the set has no "Conventions", none is added.
        const bool replaced = a.name == "Conventions" && !conventions.empty();
        p.b.att(-1, text_att(a.name, replaced ? conventions : std::string_view(a.value)));
    }
}

}  // namespace kry
