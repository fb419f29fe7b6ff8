#pragma once
// The netCDF type of a plan's value type.
#include <netcdf.h>

#include "plan/plan.hpp"

namespace kry {

inline nc_type nc_type_of(ValueType t) {
    switch (t) {
        case ValueType::text: return NC_CHAR;
        case ValueType::int32: return NC_INT;
        case ValueType::float32: return NC_FLOAT;
        case ValueType::float64: break;
    }
    return NC_DOUBLE;
}

}  // namespace kry
