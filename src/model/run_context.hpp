#pragma once
// Everything one run shares between its stages. There is one RunContext per
// run, passed by reference; nothing is kept in globals.
#include "core/output.hpp"
#include "deflate/deflate_counts.hpp"
#include "model/ocean_axes.hpp"
#include "model/run_options.hpp"
#include "model/run_parameters.hpp"
#include "model/usr_meta_store.hpp"
#include "model/variable.hpp"
#include "recio/packing.hpp"

namespace kry {

struct RunContext {
    explicit RunContext(Out& o) : out(o) {}
    Out& out;
    RunOptions opt;
    RunParameters params;
    CoordTables coords;
    UserMetadata usr;
    OceanGrid ocean;
    PackNotices pack_notices;
    DeflateCounts deflated;  // by the NetCDF-4 output's deflate engine, once the file is closed
};

}  // namespace kry
