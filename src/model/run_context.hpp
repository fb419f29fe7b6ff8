#pragma once
// Everything one run shares between its stages. There is one RunContext per
// run, passed by reference; nothing is kept in globals.
#include "core/output.hpp"
#include "core/work_pool.hpp"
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
    // The run's worker threads, shared by the stages (started once the
    // command line has given their number); declared first, so that it is
    // the last member to go.
    WorkPool pool;
    RunOptions opt;
    RunParameters params;
    CoordTables coords;
    UserMetadata usr;
    OceanGrid ocean;
    PackNotices pack_notices;
};

}  // namespace kry
