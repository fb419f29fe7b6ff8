#pragma once
// Turning any text into a name the netCDF library accepts.
#include <string>
#include <string_view>

namespace kry {

// The text left-justified and cut to 256 characters, with every character up
// to the last non-blank one replaced by a safe one: blank -> "_", double
// quote -> "q", apostrophe -> "p", "." -> "d", "*" -> "s", letters, digits
// and "-" kept, anything else -> "_". A first character that is not an ASCII
// letter or digit becomes "x". The result carries no trailing blanks; a blank
// text gives an empty result.
// Classic name: valid_ncname.
std::string clean_netcdf_name(std::string_view name_in);

}  // namespace kry
