#pragma once
// The user metadata store: entries read from the "-m" file.
//
// The table and each entry's attribute list grow with the file: a metadata
// file may hold any number of entries and attributes per entry (the reader
// never refuses a file for its size), so nothing can be written past a fixed
// capacity. Values per attribute stay limited to `usr_nval_max`, which the
// attribute writer relies on.
#include <string>
#include <vector>

#include "model/variable.hpp"

namespace kry {

inline constexpr int usr_nval_max = 1000;  // values of one numeric attribute

// Classic name: UsrAttr.
struct MetadataEntry {
    std::string vname;      // 64; "GLOBAL_ATTR" for the global entry, empty for a label entry
    std::string new_vname;  // 64
    std::string label;      // 64
    std::vector<AttributeValue> attr;
    int nattr() const { return static_cast<int>(attr.size()); }
};

inline constexpr const char* global_attr_vname = "GLOBAL_ATTR";

// Classic name: UsrMeta.
struct UserMetadata {
    std::vector<MetadataEntry> entries;  // in file order; the global entry, when present, first
    std::string chfp_reftime_units;
    std::string chfp_leadtime_units;
    int nvar_usr_attr() const { return static_cast<int>(entries.size()); }
};

}  // namespace kry
