#pragma once
// Built-in descriptions of the model's variables: a fixed table keyed by the
// 4-character variable name, giving a long name and units.
#include <string>
#include <string_view>
#include <vector>

#include "model/variable.hpp"

namespace kry {

// One table entry. Only name, long_name and units take part in the lookup;
// the other fields document the field and are kept for completeness.
struct VMeta {
    std::string name;           // 4, the lookup key (case-sensitive)
    std::string long_name;      // 128
    std::string units;          // 128, free form; empty when unitless
    std::string levels;         // 10: "1", "ILEV", "IGND" or empty
    std::string save_interval;  // 10: "ISGG", "ISRAD", "ISBEG", "ISDAY", "invariant" or empty
    std::string comment;        // 512
    std::string original_name;  // 128, empty in every built-in entry
    std::string standard_name;  // 128, empty in every built-in entry
};

inline constexpr int nvmeta_max = 1000;  // capacity the table was designed for
inline constexpr int nvmeta_builtin = 187;

// The built-in table, in its fixed order. Built once on first use and never
// changed afterwards.
const std::vector<VMeta>& init_meta_data();

// The key under which a variable is looked up: its super label, or its name
// when it has none or when the label is one of the ocean-model header labels.
// Leading and trailing blanks removed.
std::string vmeta_key(const Variable& var);

// Sets long_name and units of every variable: long_name becomes the key (cut
// to 128) and units empty, then each table entry whose name equals the key
// overwrites both (so the last equal entry wins).
// Classic name: get_vmeta.
void attach_builtin_metadata(std::vector<Variable>& vars);

// What the CF output knows of a variable beyond its classic description.
struct CfDescription {
    bool found = false;          // the table knows the field
    std::string standard_name;   // empty unless the meaning is certain
    std::string units;           // the table's units, as written there
    std::string long_name;       // a better long name than the classic one, or empty
    // A quantity of one level (at the surface, or at a height above it),
    // whatever the level code of its records says.
    bool single_level = false;
};

// The field's CF description: the table entry of its lookup key, else of its
// name, else one of the fields only the CF output describes.
CfDescription cf_description(const Variable& var);

}  // namespace kry
