#pragma once
// Reading the user metadata file ("-m") into the user metadata store.
#include <string_view>

#include "core/output.hpp"
#include "model/usr_meta_store.hpp"

namespace kry {

// Reads the file `path` (trailing blanks ignored) into `store`, replacing
// what it held. Lines ending in "&" continue on the next line; blank lines
// and lines starting with "#" are skipped. Entry lines are
//   variable: NAME [= NEWNAME] [: SUPER LABEL]
//   label: SUPER LABEL
//   VNAME: NEWNAME          (renames the current entry)
// and every other line is an attribute, "TYPE NAME: VALUES" with TYPE one of
// char, int, float, double. Attributes before the first entry line form the
// "GLOBAL_ATTR" entry, stored first. Any error prints its message and stops
// the run with status 1.
// Classic name: read_usr_meta.
void read_user_metadata(Out& out, std::string_view path, UserMetadata& store);

}  // namespace kry
