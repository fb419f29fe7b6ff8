#pragma once
// Everything one run shares between its stages. There is one RunContext per
// run, passed by reference; nothing is kept in globals.
#include "core/output.hpp"
#include "core/run_monitor.hpp"
#include "core/work_pool.hpp"
#include "deflate/deflate_counts.hpp"
#include "model/ocean_axes.hpp"
#include "model/run_options.hpp"
#include "model/run_parameters.hpp"
#include "model/usr_meta_store.hpp"
#include "model/variable.hpp"
#include "recio/packing.hpp"

namespace kry {

struct RunContext {
    // A run of its own, that no other thread watches (the tests').
    explicit RunContext(Out& o) : out(o), monitor(own_monitor_) {}
    // A run of the process that owns `m`: it watches the run's progress and
    // may ask it to stop.
    RunContext(Out& o, RunMonitor& m) : out(o), monitor(m) {}
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

private:
    RunMonitor own_monitor_;

public:
    Out& out;
    RunMonitor& monitor;
    // The run's worker threads, shared by the stages (started once the
    // command line has given their number); declared before the data the
    // stages share, so that it goes after them.
    WorkPool pool;
    RunOptions opt;
    RunParameters params;
    CoordTables coords;
    UserMetadata usr;
    OceanGrid ocean;
    PackNotices pack_notices;
    DeflateCounts deflated;  // by the NetCDF-4 output's deflate engine, once the file is closed
};

}  // namespace kry
