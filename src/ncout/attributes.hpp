#pragma once
// Descriptive attributes of data variables, coordinate variables and the
// file itself, merged from the user metadata entries and the texts the
// records carry.
#include <string_view>

#include "model/run_context.hpp"
#include "ncout/nc_file.hpp"

namespace kry {

// What an attribute set is written for.
inline constexpr int meta_data_var = 1;
inline constexpr int meta_coord_var = 2;
inline constexpr int meta_global = 3;

// Whether a user entry applies to a target with this name and super label.
// An entry that gives both a name and a label needs both to agree, any other
// entry needs either. Texts are compared trimmed; unless `blank_matches`, a
// blank name or label of the target never agrees.
bool usr_entry_matches(const MetadataEntry& entry, std::string_view name, std::string_view superlab,
                       bool blank_matches = false);

// Writes every attribute of `entry` to `varid`, in order. Byte, short and
// unknown types end the run after their message.
void put_usr_attrs(RunContext& ctx, NcFile& nc, int varid, const MetadataEntry& entry);

// Attributes of one target: `var` is read for meta_data_var, `coord` for
// meta_coord_var (the other is a dummy); meta_global writes the attributes
// of every "GLOBAL_ATTR" entry to the file. A matching user entry replaces
// the built-in long_name, units, label and comment. `varid` is the library
// id (NC_GLOBAL for the file).
// Classic name: add_var_att.
void add_variable_attributes(RunContext& ctx, NcFile& nc, int varid, const Variable& var, const Coord& coord,
                 int meta_in);

// A text cut the way attribute texts are: left-justified, at most 256
// characters, trailing blanks removed.
std::string_view att_text(std::string_view s);

}  // namespace kry
