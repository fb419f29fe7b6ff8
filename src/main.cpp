// kry2nc: converts one Krynd-format model output file into one netCDF file.
#include <H5public.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "model/run_context.hpp"
#include "core/run_end.hpp"
#include "driver/run_sequence.hpp"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // Beyond the file-size limit a write then fails with EFBIG, which the run
    // reports, instead of the signal killing the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    // A NetCDF-4 file that could not be closed (a full disk) stays open in
    // HDF5, whose clean-up at exit would then crash on it: the run would end
    // in a segmentation fault instead of its status. A finished file leaves
    // that clean-up nothing to do. It must come before HDF5 first starts.
    (void)H5dont_atexit();
    kry::Out out(std::cout, &std::cerr);
    int status = kry::status_ok;
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        kry::RunContext ctx(out);
        kry::run_conversion(ctx, args);
    } catch (const kry::RunEnd& end) {
        status = end.status;
    } catch (...) {
        // Caught here, not left to std::terminate, so that the stack unwinds
        // and every stage cleans up: the output guard moves an unfinished
        // netCDF file aside on the way.
        status = kry::report_unexpected_failure(out, std::current_exception());
    }
    out.flush();
    std::cout.flush();
    return status;
}
