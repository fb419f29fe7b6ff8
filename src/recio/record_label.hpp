#pragma once
// The eight-word record label of a Krynd field and the rules that follow
// from it. Index 0..7 holds KIND, nstep, NAME, level, ILG, ILAT, KHEM, PACK.
//
// On disk a field is two framed records: a 64-byte label record and a data
// record whose length follows from the label (`checked_record_size`). Lengths are counted
// in 32-bit units, two to a 64-bit word; the label takes 16 units on disk.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recio/four_char_code.hpp"

namespace kry {

class Out;

using Label = std::array<int32_t, 8>;

enum LabelWord : std::size_t { L_KIND = 0, L_STEP, L_NAME, L_LEVEL, L_ILG, L_ILAT, L_KHEM, L_PACK };

// Default capacities: the largest field in 64-bit values, and the largest
// data record in 32-bit units. Callers pass a capacity (`maxpk`, in 32-bit
// units) to the read and write routines; buffers grow to the record at hand
// and never beyond that capacity.
inline constexpr int64_t max_field_size = 2075040;
inline constexpr int64_t max_packed = 4150080;

// Bytes of a label record's payload (8 words of 64 bits).
inline constexpr std::size_t label_bytes = 64;

// What a label says about its data record.
struct RecordSize {
    int npack = 0;     // |PACK|, 0..32
    int64_t nwds = 0;  // values in the field (2*ILG*ILAT for SPEC/FOUR, 10 for LABL)
    int64_t len = 0;   // label plus data in 32-bit units: 2*(8 + data words)

    int64_t data_units() const { return len - 16; }
    std::size_t data_bytes() const { return static_cast<std::size_t>(len - 16) * 4; }
    bool packed() const { return npack >= 2; }
};

// Why a label cannot describe a data record.
enum class LabelFault {
    none,
    pack_out_of_range,  // |PACK| > 32
    bad_size,           // ILG*ILAT negative, or above the 32-bit range
};

// The length rule, computed in 64-bit arithmetic. Returns nullopt (and the
// fault, when asked) for a label that cannot describe a record. A zero
// ILG*ILAT is a valid, empty field.
std::optional<RecordSize> record_size(const Label& ibuf, LabelFault* fault = nullptr);

// The length rule as the record routines apply it: a label with |PACK| > 32
// prints the label and ends the run through terminate_run("LBLCHK", -1); a label whose
// ILG*ILAT is negative or overflows 32 bits does the same with code -2.
// Classic name: lblchk.
RecordSize checked_record_size(Out& out, const Label& ibuf);

// For a packing density of 2..32: the bit width of one value (64/density)
// and the number of values in one 32-bit unit (32/nbits; twice that per
// 64-bit word).
int pack_nbits(int npack);
int pack_per32(int npack);

// Label record payload <-> label. Decoding takes the first four bytes of the
// two character words and the low 32 bits of the integer words; encoding
// writes four blanks after each code and zero high halves.
Label decode_label(const unsigned char* payload64);
void encode_label(const Label& ibuf, unsigned char* payload64);

// "CHAR" and "LABL" records hold text: their words are moved as bytes.
inline bool is_text_kind(int32_t kind) { return kind == kind_char || kind == kind_labl; }

// The kind and name as their exact four characters.
inline std::string kind_text(const Label& ibuf) { return code_text(ibuf[L_KIND]); }
inline std::string name_text(const Label& ibuf) { return code_text(ibuf[L_NAME]); }

// Fixed layouts in which labels are printed, after `lead` (for instance the
// " " or "0" that some messages put in front).
enum class LabelLayout {
    narrow,    // KIND, nstep (10), 2 blanks, NAME, level ILG ILAT KHEM PACK (6 each)
    print_label_line,    // KIND, nstep (10), 2 blanks, NAME, level (10), ILG ILAT KHEM PACK (8 each)
    spaced,    // KIND, blank, nstep (10), blank, NAME, blank, level..PACK (8 each)
    listing,   // KIND, blank, nstep (10), blank, NAME, level..PACK (8 each), numbers never cut
    unplaced,  // KIND, nstep (10), blank, NAME, blank, level..PACK (8 each), numbers never cut
};
std::string label_line(const Label& ibuf, LabelLayout layout, std::string_view lead = {});

// The record a label describes, in words, for messages that refuse it:
// KIND "NAME" step N level N ILG N ILAT N, every number whole.
std::string describe_record(const Label& ibuf);

// Prints the label as one line: a blank, then the print_label_line layout.
// Classic name: prtlab.
void print_label_line(Out& out, const Label& ibuf);

// True when the two labels agree in kind, ILG, ILAT and KHEM.
// Classic name: cmplbl.
bool same_field_shape(const Label& kbuf, const Label& lbuf);

// Sets every word whose argument is not -1.
// Classic name: setlab.
void set_label_words(Label& ibuf, int32_t i1, int32_t i2, int32_t i3, int32_t i4, int32_t i5, int32_t i6,
            int32_t i7, int32_t i8);

// A field in memory: its label and its data record. The data are held in
// file form (big-endian words, text in reading order) and sized to the
// record that was read or built; they never exceed the caller's capacity.
struct FieldBuffer {
    Label label{};
    std::vector<unsigned char> data;
};

// Text of an unpacked "CHAR"/"LABL" record as its bytes in file order,
// eight characters per 64-bit word.
inline std::string_view record_text(const FieldBuffer& buf) {
    return {reinterpret_cast<const char*>(buf.data.data()), buf.data.size()};
}

}  // namespace kry
