#pragma once
// The data licence stored as the "Krynd_data_licence" global attribute.
#include <string_view>

namespace kry {

// Fixed text of 976 characters, lines separated by line feeds: a grant of
// licence and a no-warranty clause.
std::string_view data_licence_text();

}  // namespace kry
