#pragma once
// Encoding of field values in a data record: plain 64-bit words (density 0
// or 1) or values quantised to nbits = 64/density bits between a stored
// minimum and maximum (density 2..32). Packing is lossy, so the packer
// replaces its input by the values as they will read back.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recio/record_label.hpp"

namespace kry {

class Out;
// Notices that the record writer prints at most once per run.
struct PackNotices {
    bool density_above_4_warned = false;
    bool density_3_advised = false;
};
// The notices given once pack_field has packed a record of density `pack`
// after those in `n`: what a record packed later meets.
PackNotices notices_after_packing(PackNotices n, int32_t pack);
// The notices each of `count` records of density `pack` meets, packed one
// after the other after those in `n`.
std::vector<PackNotices> notices_met(PackNotices n, int32_t pack, std::size_t count);

// The notices pack_field gives for a record of density `pack` (stored at 4
// when above it; 3 advised against), each once in a run.
void say_pack_notices(Out& out, PackNotices& notices, int32_t pack);

// Fields whose range is at most this are stored as one constant value.
inline constexpr double constant_field_range = 1.0e-38;

// Unpacks the data record of `buf` into the first nwds values of `g`.
// Packed "SPEC" and "FOUR" records get the imaginary parts of their leading
// coefficients set to exactly zero. Text kinds are copied as bytes. A data
// part shorter than the label says, or a `g` with fewer than nwds values,
// is reported and ends the run through terminate_run("RECUP2", -1).
// Classic name: recup2.
void unpack_field(Out& out, std::span<double> g, const FieldBuffer& buf);

// unpack_field straight into 32-bit floats, each the float nearest to the value
// unpack_field gives: the first min(nwds, f.size()) values of the record, zeros
// after them. Fast for gridded, zonal and time-series records; other kinds
// go through unpack_field. Faults end the run as in unpack_field.
// Classic name: recup2_float.
void unpack_field_float(Out& out, std::span<float> f, const FieldBuffer& buf);

// The fast part of unpack_field_float, which needs no output and may run on
// any thread: the nwds values of a gridded, zonal or time-series record with
// the label `label` and the data record `data` into the first nwds values of
// `f`. Returns false, having written nothing, for every record that
// unpack_field_float would take another way (other kinds, a label that
// does not give a size, a short data record, an `f` smaller than nwds).
[[nodiscard]] bool unpack_plain_field_float(const Label& label, std::span<const unsigned char> data,
                                            std::span<float> f);

// Builds the data record for the label in `buf.ibuf` from the nwds values of
// `g`. Densities above 4 become 4 (sign kept) and density 3 is kept; each
// prints its notice once per run. "CHAR" records are always written with
// PACK 1; packed records get PACK = density (sign dropped). When packing,
// `g` is overwritten with the decoded values. A record larger than `maxpk`
// units prints the label and ends the run through terminate_run("RECPK2", -2).
// Classic name: recpk2.
void pack_field(Out& out, PackNotices& notices, FieldBuffer& buf, int64_t maxpk, std::span<double> g);

// Whether unpacking the data record of `buf` and writing it again with
// pack_field would give back exactly the bytes it has, so that a copy of the
// record is the same as a rewrite and saves the repacking. True for
// unpacked numeric records; for records packed at density 2 or 4 when the
// integers span the full range (as pack_field writes them), the padding is
// zero, the decoding is exact to well below half a quantisation step, and
// the stored range is one pack_field can give (its minimum not above 1e38, its
// maximum not below -1e38, where its search starts). Never for text,
// spectral or Fourier records, nor for constant fields.
[[nodiscard]] bool rewrites_unchanged(const FieldBuffer& buf, const RecordSize& rs);

// Extremes and sum of the values of a record, taken straight from its data
// record without storing them: the same bits as folding std::min and
// std::max over the values unpack_field gives, in order, from the largest
// and the lowest double, and as adding in order those that differ from
// `skip`. Only for records that rewrites_unchanged accepts (the scan
// copies those as they are and needs their values for nothing else): the
// extremes of a packed record are taken from the ends of its range, which
// holds for those records alone.
struct ValueSums {
    double vmin = 0.0;
    double vmax = 0.0;
    double sum = 0.0;
    long long count = 0;  // values added to sum
};
// The same for values in memory.
[[nodiscard]] ValueSums sum_values(std::span<const double> values, double skip);
// `data` is the record's data record.
[[nodiscard]] ValueSums sum_unchanged_values(std::span<const unsigned char> data, const RecordSize& rs, double skip);

// Quantisation kernels on the packed area (in file form: big-endian 32-bit
// units). `x` holds the nv values. They follow the bit layout of the record
// format: per32 values per unit, the first in the most significant used
// bits, unused bits zero.
struct PackRange {
    double xmin = 0.0;
    double xmax = 0.0;
};
// Scans x for its range (starting from 1e38 / -1e38), applies the constant
// field rule, stores the integers into `packed` (ceil(nv/per64) words, fully
// written including zero padding) and replaces x by the decoded values.
PackRange pack_values(std::span<double> x, int nbits, unsigned char* packed);
// Decodes nv values from `packed` with the given header range.
void unpack_values(const unsigned char* packed, int nbits, PackRange range, std::span<double> x);
// The constant-field rule: both ends take the value closer to zero.
PackRange equalise_constant(PackRange r);

// Text records in a value array: eight characters per 64-bit value, in
// reading order.
std::string text_of_values(std::span<const double> g);
// Fills `nwords` values of `g` (resized to fit) with `text`, blank-padded.
void values_of_text(std::string_view text, std::size_t nwords, std::vector<double>& g);

}  // namespace kry
