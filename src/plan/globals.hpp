#pragma once
// The global attributes of the layouts. Internal to the layout builders.
#include <string>
#include <string_view>

#include "plan/layout_parts.hpp"

namespace kry {

// The usual set: the user's "GLOBAL_ATTR" attributes (first or last) or,
// without them, "title" and "Krynd_file"; "Conventions" when given;
// "history"; and the data licence unless it is turned off.
struct GlobalsStyle {
    std::string_view conventions;  // empty: none
    std::string history;
    bool user_first = true;
};
void usual_globals(Planning& p, const GlobalsStyle& style);
// The classic set.
void classic_globals(Planning& p);

// The forecast project's set, with its "Conventions" replaced when
// `conventions` is given.
void project_globals(Planning& p, std::string_view conventions, const std::string& history);

}  // namespace kry
