#pragma once
// Helpers for the end-to-end tests: the real kry2nc and krygen executables
// run in a directory of their own, the input read back through the record
// library, and the output read back through the netCDF C API.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "krynd_builder.hpp"
#include "ncout/ncout_fixture.hpp"
#include "recio/record_label.hpp"
#include "test_support.hpp"

namespace kry::e2e {

using test::NcRead;
using Field = test::KryndField;

struct Run {
    int status = -1;
    std::string out;                 // standard output and standard error
    std::vector<std::string> lines;  // `out` split into lines
    bool has_line(const std::string& line) const;
    bool contains(const std::string& text) const { return out.find(text) != std::string::npos; }
};

// Whether this run of the suite repeats every conversion (with NetCDF-4
// storage or other thread counts): tests that run their own processes
// skip themselves then.
bool in_round_trip();

// Runs kry2nc with `args` in `dir`, with QWELSRC pointing at the units
// database shipped in the source tree.
Run kry2nc(const std::filesystem::path& dir, const std::vector<std::string>& args);

// The shell command that kry2nc() runs in its directory, for callers that
// run it in a setting of their own (a resource limit, the background).
std::string kry2nc_command(const std::vector<std::string>& args);

// Expects the files in `a` and `b` (not below them) to be the same: the
// same names, each the same bytes, netCDF files but for the time in their
// "history" (NetCDF-4 files read back and compared as values, attributes
// and storage settings).
void expect_same_files(const std::filesystem::path& a, const std::filesystem::path& b);

// Runs krygen with `args`; fails the test when it does not succeed.
void krygen(const std::vector<std::string>& args);

// Runs a shell command in `dir` and captures its output (standard error too).
Run run_in(const std::filesystem::path& dir, const std::string& command);

// True when `program` can be run from the PATH.
bool have_program(const std::string& program);

// Values and attributes of types the writer tests' reader leaves out.
std::vector<int> get_int(const NcRead& nc, const std::string& var);
std::vector<int> att_int(const NcRead& nc, const std::string& var, const std::string& att);
std::vector<double> att_double(const NcRead& nc, const std::string& var, const std::string& att);
// The text rows of a char variable (rows x columns), trailing NULs kept.
std::vector<std::string> get_rows(const NcRead& nc, const std::string& var);

std::string read_file(const std::filesystem::path& p);

// The line kry2nc prints for a netCDF error with the library's text.
std::string netcdf_error_line(const std::string& text);

}  // namespace kry::e2e
