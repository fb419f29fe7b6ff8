#pragma once
// Entry points that feed arbitrary bytes to the parts of kry2nc that read
// outside input. The libFuzzer targets and the corpus regression test call
// the same functions, so every input the fuzzer kept is replayed in CI.
//
// Each entry writes the files it needs into the current directory, which the
// caller must make a scratch directory of its own. The endings of a run
// (RunEnd) are expected answers to bad input and are caught here; anything
// else escapes, or trips a sanitizer, and is a finding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kry::fuzz {

using Bytes = std::span<const uint8_t>;

// The bytes as a Krynd file: read with every record routine (read_field over
// all fields, read_level_set level runs, read_buffered in each mode, keyed searches), and
// as the ocean grid description file "OCN_GRID".
void records_entry(Bytes data);

// The whole scan of an input file. The first byte chooses run options, the
// second the record limits; the rest is the file. Writes scratch files.
void scan_entry(Bytes data);

// The bytes as a user metadata file, read and listed.
void usr_meta_entry(Bytes data);

// The bytes split at NUL characters into an argument vector, parsed as the
// command line, followed by the driver's checks on the selection lists.
void cmdline_entry(Bytes data);

// A whole conversion, as the program runs it: the first byte chooses the
// output format and the layout options (classic, 64-bit offsets, NetCDF-4,
// compressed, bit rounded; "-CF", "-time_labels", "-pl", a forecast
// preset), the second their levels and a few run options; the rest is the
// input file. A conversion that ends normally, or converts a damaged input
// up to its damage, must leave a netCDF file whose every variable reads
// back. The run takes place in a directory of its own below the current
// one, removed afterwards.
void conversion_entry(Bytes data);

struct Target {
    std::string_view name;  // also the corpus directory name
    void (*entry)(Bytes);
};
inline constexpr Target targets[] = {
    {"records", records_entry},
    {"scan", scan_entry},
    {"usr_meta", usr_meta_entry},
    {"cmdline", cmdline_entry},
    {"conversion", conversion_entry},
};

}  // namespace kry::fuzz
