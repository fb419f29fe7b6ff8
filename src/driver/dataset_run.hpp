#pragma once
// A run that plans the output a conversion would write and writes nothing:
// no output, no scratch file, no lock, no information text file. The
// xarray backend presents what it plans as a dataset and reads the fields
// from the input when they are asked for.
#include <string>
#include <vector>

#include "model/run_context.hpp"
#include "plan/plan.hpp"
#include "recio/record_file.hpp"
#include "scan/scan_input.hpp"

namespace kry {

struct DatasetRun {
    RecordReader input;  // open, for the fields' reads
    ScanResult scan;     // the variables, their fields left in the input
    // Where the input is damaged, in the line the conversion ends with; the
    // dataset holds the fields before the damage. Empty for a whole input.
    std::string damage;
    Plan plan;  // of the output the conversion would write
};

// The steps of a conversion up to its output (command line, ocean grid,
// user metadata, the input, the selection, the scan with the fields left
// in the input, the spectral fields and the pressure levels) and the plan
// of the output, with the
// converter's messages said on ctx.out and its endings thrown as RunEnd.
// `options` are the converter's options without the input file; the input
// is opened as `input` and named so in what the run says and records.
DatasetRun plan_dataset(RunContext& ctx, const std::vector<std::string>& options, const std::string& input);

}  // namespace kry
