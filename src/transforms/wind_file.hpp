#pragma once
// Spectral wind images from the vorticity and divergence files of a wind
// pair, written as two new spectral files.
#include <string_view>

#include "model/run_context.hpp"
#include "recio/record_file.hpp"

namespace kry {

// Reads the "SPEC" records named `pname` from `p` in order and, for each,
// the "SPEC" record named `cname` of the same step and level from `c`
// (searching forward; divergence records without a partner are passed
// over). Writes the coefficients of u cos(lat)/a and v cos(lat)/a under the
// vorticity label with the names `uname` and `vname`, the wind truncation
// (one more meridional index) in word 7, its coefficient count in word 5
// and 1 in word 6. Names are the exact 4-character fields ("   P", "VORT").
//
// Ends: no vorticity record at all prints "convert_winds: transformed     0  pairs
// of P,C to U,V" and terminate_run("convert_winds", -1); a missing divergence record prints
// the same with the pairs done and terminate_run("convert_winds", -2); a pair whose labels
// differ in kind, word 5, 6 or 7 prints both labels and terminate_run("convert_winds", -3). A
// pair whose truncation differs from the first pair's, or whose coefficient
// count does not fit its truncation code, is reported with terminate_run("convert_winds", -4);
// a truncation whose wind truncation no code can hold with terminate_run("convert_winds", -5).
// A truncation the layout refuses ends with the message and code of its
// reason (transforms/kernel_endings.hpp).
// Returns the number of pairs.
// Classic name: pc2uv.
int convert_winds(RunContext& ctx, RecordReader& p, RecordReader& c, RecordWriter& u, RecordWriter& v,
          std::string_view pname, std::string_view cname, std::string_view uname,
          std::string_view vname);

}  // namespace kry
