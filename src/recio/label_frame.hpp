#pragma once
// Whether bytes look like the beginning of a Krynd file: a framed label
// record (the first thing every Krynd file holds) whose two length markers
// agree, whose kind and name are printable codes and whose data record,
// where the bytes reach it, begins with the length the label gives. For a
// reader that must tell a Krynd file from other formats by its first bytes
// alone; netCDF, HDF5 and GRIB files begin with magic texts that read as
// lengths far beyond a label record.
#include <cstddef>
#include <span>

namespace kry {

// The most bytes starts_with_label_record looks at: a label record of up to
// this many bytes of payload (the format allows longer label records than
// the 64 bytes it reads of them), its two markers and the data record's
// first marker.
inline constexpr std::size_t max_label_record_payload = 4096;
inline constexpr std::size_t label_frame_probe_bytes = 4 + max_label_record_payload + 4 + 4;

// `head`: the first bytes of a file, as many as it has up to
// label_frame_probe_bytes.
bool starts_with_label_record(std::span<const unsigned char> head);

}  // namespace kry
