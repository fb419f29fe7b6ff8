#pragma once
// Listings of the records the stages hand to each other, printed at the
// higher verbosity levels.
#include <string>
#include <vector>

#include "core/output.hpp"
#include "model/usr_meta_store.hpp"
#include "model/variable.hpp"

namespace kry {

// Diagnostic listings. print_variable_t prints nothing for verbose < 0, adds
// the variable's axes (looked up in `tables`) from 1 and its labels from 2.
void print_variable_t(Out& out, const CoordTables& tables, const Variable& var, int verbose);
void print_coord_t(Out& out, const Coord& coord);
void print_char_t(Out& out, const CharRec& char_rec);
void print_cdf_att_t(Out& out, const CdfAtt& attrib);

// The labels of one variable's records, numbered, as the scan lists them
// at the highest verbosity.
void list_records(Out& out, const std::vector<Label>& labels);

// A label as the listings show it: kind in 4 characters, a blank, the step in
// 10 columns, a blank, the name in 4 characters, then level, ILG, ILAT, KHEM
// and PACK in 8 columns each.
std::string label_listing(const Label& ibuf);

// One entry: its names, its attribute count and each attribute.
void print_usr_attr_t(Out& out, const UsrAttr& entry);

// The verbose listing of every entry that the run prints after reading the
// file.
void list_usr_meta(Out& out, const UsrMeta& store);

}  // namespace kry
