#pragma once
// The user metadata store: entries read from the "-m" file.
#include <string>
#include <vector>

#include "scan/vtype.hpp"

namespace kry {

struct UsrAttr {
    std::string vname;      // 64; "GLOBAL_ATTR" for the global entry
    std::string new_vname;  // 64
    std::string label;      // 64
    std::vector<CdfAtt> attr;
    int nattr() const { return static_cast<int>(attr.size()); }
};

struct UsrMeta {
    std::vector<UsrAttr> entries;
    std::string chfp_reftime_units;
    std::string chfp_leadtime_units;
};

}  // namespace kry
