// kry2nc: converts one Krynd-format model output file into one netCDF file.
#include <H5public.h>
#include <malloc.h>

#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/run_end.hpp"
#include "core/run_monitor.hpp"
#include "driver/run_sequence.hpp"
#include "model/run_context.hpp"
#include "process_signals.hpp"
#include "progress_line.hpp"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // Fields of a few MB are made on one thread and freed on another. With
    // its threshold for mapping a block on its own moving up as such blocks
    // are freed, the allocator would serve them from the threads' arenas
    // instead and keep what they free: at 8 threads and 1025 x 512 that
    // doubled what the run holds (fields reused as they are, the mapping
    // of one costs nothing measurable). First, before any thread starts.
    (void)mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Beyond the file-size limit a write then fails with EFBIG, which the run
    // reports, instead of the signal killing the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    // A NetCDF-4 file that could not be closed (a full disk) stays open in
    // HDF5, whose clean-up at exit would then crash on it: the run would end
    // in a segmentation fault instead of its status. A finished file leaves
    // that clean-up nothing to do. It must come before HDF5 first starts.
    (void)H5dont_atexit();
    kry::Out out(std::cout, &std::cerr);
    kry::RunMonitor monitor;
    // First: every thread made later inherits the blocked stop signals.
    kry::StopSignals signals(out, monitor);
    int status = kry::status_ok;
    int stopped_by = 0;
    {
        kry::ProgressLine progress(out, monitor);
        try {
            const std::vector<std::string> args(argv + 1, argv + argc);
            kry::RunContext ctx(out, monitor);
            kry::run_conversion(ctx, args);
        } catch (const kry::RunEnd& end) {
            status = end.status;
            if (end.ending == kry::Ending::interrupted) stopped_by = end.signal;
        } catch (...) {
            // Caught here, not left to std::terminate, so that the stack unwinds
            // and every stage cleans up: the output guard moves an unfinished
            // netCDF file aside on the way.
            status = kry::report_unexpected_failure(out, std::current_exception());
        }
    }  // the progress line is cleared
    if (stopped_by != 0) signals.end_by(stopped_by);
    out.flush();  // standard output goes through `out` alone: the signal thread may still use it
    return status;
}
