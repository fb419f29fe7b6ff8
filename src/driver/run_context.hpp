#pragma once
// Everything one run shares between its stages. There is one RunContext per
// run, passed by reference; nothing is kept in globals.
#include "driver/modpar.hpp"
#include "driver/output.hpp"
#include "driver/run_options.hpp"
#include "meta/usr_meta_store.hpp"
#include "ocean/ocean_grid.hpp"
#include "scan/vtype.hpp"

namespace kry {

// Notices that the record writer prints at most once per run.
struct PackNotices {
    bool density_above_4_warned = false;
    bool density_3_advised = false;
};

struct RunContext {
    explicit RunContext(Out& o) : out(o) {}
    Out& out;
    RunOptions opt;
    ModPar modpar;
    CoordTables coords;
    UsrMeta usr;
    OceanGrid ocean;
    PackNotices pack_notices;
};

}  // namespace kry
