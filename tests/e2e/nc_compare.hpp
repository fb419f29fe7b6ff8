#pragma once
// Whole netCDF files read back through the C API and compared the way a
// reader sees them: dimensions, variables, attributes and values, whatever
// the storage underneath (classic, 64-bit offset or NetCDF-4).
#include <netcdf.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kry::e2e {

struct NcAttValue {
    std::string name;
    nc_type type = NC_NAT;
    std::vector<double> numbers;  // numeric attributes
    std::string text;             // text attributes
};

struct NcVarValue {
    std::string name;
    nc_type type = NC_NAT;
    std::vector<std::string> dims;
    std::vector<NcAttValue> atts;
    std::vector<double> numbers;  // numeric variables, unwritten values as the fill value
    std::string text;             // char variables
    const NcAttValue* att(const std::string& att_name) const;
};

struct NcContents {
    std::vector<std::pair<std::string, std::size_t>> dims;
    std::string unlimited;  // empty: none
    std::vector<NcAttValue> global;
    std::vector<NcVarValue> vars;
};

// Everything a reader sees in `path`; a file that cannot be read fails the
// test and gives empty contents.
NcContents read_nc_contents(const std::string& path);

// Expects `written` to read back as `classic` does. With `keepbits` > 0,
// the variables that carry the library's BitRound attribute (which must
// name `keepbits`) hold float values within half a unit of the
// `keepbits`-th mantissa bit of the classic values, exactly those with 23,
// and their "min_avg_max" describes those values; every other variable and
// attribute is the same. The date in "history" may differ.
void expect_same_contents(const NcContents& classic, const NcContents& written, int keepbits = 0);

// The bound for one value: |x' - x| <= 2^-(keepbits+1) * 2^e for
// x = m * 2^e with 1 <= m < 2.
bool within_rounding(double classic, double written, int keepbits);

}  // namespace kry::e2e
