#pragma once
// Listings of the records the stages hand to each other, printed at the
// higher verbosity levels.
#include <string>
#include <vector>

#include "core/output.hpp"
#include "model/usr_meta_store.hpp"
#include "model/variable.hpp"

namespace kry {

// Diagnostic listings. list_variable prints nothing below Verbosity::report,
// adds the variable's axes (looked up in `tables`) from Verbosity::stages and
// its labels from Verbosity::records.
// Classic name: print_variable_t.
void list_variable(Out& out, const CoordTables& tables, const Variable& var, int verbose);
// Classic name: print_coord_t.
void list_coord(Out& out, const Coord& coord);
// Classic name: print_char_t.
void list_text_record(Out& out, const TextRecord& char_rec);
// Classic name: print_cdf_att_t.
void list_attribute(Out& out, const AttributeValue& attrib);

// The labels of one variable's records, numbered, as the scan lists them
// at the highest verbosity.
void list_records(Out& out, const std::vector<Label>& labels);

// A label as the listings show it: kind in 4 characters, a blank, the step in
// 10 columns, a blank, the name in 4 characters, then level, ILG, ILAT, KHEM
// and PACK in 8 columns each.
std::string label_listing(const Label& ibuf);

// One entry: its names, its attribute count and each attribute.
// Classic name: print_usr_attr_t.
void list_metadata_entry(Out& out, const MetadataEntry& entry);

// The verbose listing of every entry that the run prints after reading the
// file.
// Classic name: list_usr_meta.
void list_user_metadata(Out& out, const UserMetadata& store);

}  // namespace kry
