/*
 * Turns record labels into sizes, bytes and text. A label is eight words in memory and 64 bytes on
 * file, and record_size derives from it alone how long the data record must be, which is what the
 * readers and writers rely on. checked_record_size is the form that ends the run on a bad label,
 * while record_size leaves the decision to its caller. The printed forms share one table of column
 * layouts.
 */
#include "recio/record_label.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include "core/output.hpp"
#include "core/termination.hpp"
#include "recio/byte_order.hpp"
#include "core/fixed_width.hpp"

namespace kry {

std::string describe_record(const Label& ibuf) {
    return fmt::format("{} \"{}\" step {} level {} ILG {} ILAT {}", kind_text(ibuf), name_text(ibuf),
                       ibuf[L_STEP], ibuf[L_LEVEL], ibuf[L_ILG], ibuf[L_ILAT]);
}

// Bits per packed value: 4 gives 16 and 3 gives 21, rounded down; 0, 1 and negative densities mean
// unpacked 64-bit values.
int pack_nbits(int npack) { return npack >= 2 ? 64 / npack : 64; }

// Whole values per 32 bits, as none straddles two units: density 5 gives 12 bits and 2 values,
// with 8 bits unused. Returns 0 for unpacked data. npack must not exceed 64, which would leave
// zero bits to divide by.
int pack_per32(int npack) {
    int nbits = pack_nbits(npack);
    return nbits <= 32 ? 32 / nbits : 0;
}

std::optional<RecordSize> record_size(const Label& ibuf, LabelFault* fault) {
    auto fail = [&](LabelFault f) -> std::optional<RecordSize> {
        if (fault) *fault = f;
        return std::nullopt;
    };
    if (fault) *fault = LabelFault::none;
    RecordSize rs;
    // Widened first, because the absolute value of the smallest 32-bit integer does not fit in 32
    // bits. The sign of PACK has no effect on the size.
    int64_t pack = std::llabs(static_cast<int64_t>(ibuf[L_PACK]));
    if (pack > 32) return fail(LabelFault::pack_out_of_range);
    rs.npack = static_cast<int>(pack);

    const int32_t kind = ibuf[L_KIND];
    if (kind == kind_labl) {
        // The size is fixed, so ILG and ILAT of such a label are not checked.
        rs.nwds = 10;
    } else {
        // Multiplied in 64 bits so that an overflowing product is caught by the range check
        // instead of wrapping.
        int64_t points = static_cast<int64_t>(ibuf[L_ILG]) * ibuf[L_ILAT];
        if (points < 0 || points > std::numeric_limits<int32_t>::max()) return fail(LabelFault::bad_size);
        rs.nwds = (kind == kind_spec || kind == kind_four) ? 2 * points : points;
    }

    int64_t words = rs.nwds;
    if (rs.npack >= 2) {
        int64_t per64 = std::max(2 * pack_per32(rs.npack), 1);
        bool spectral = kind == kind_spec;
        // A spectral field keeps one value out of the packed ones, at the cost of a third leading
        // word. With 100 points and density 2, nwds is 200: 199 values at 2 per word take 100
        // words, 103 with the leading ones.
        int64_t nv = spectral ? std::max<int64_t>(rs.nwds - 1, 0) : rs.nwds;
        words = (spectral ? 3 : 2) + (nv + per64 - 1) / per64;
    }
    // In 32-bit units, with the 8 label words included: a 96 by 48 grid at density 4 has 4608
    // values, 2 + 1152 words and so a length of 2324.
    rs.len = 2 * (8 + words);
    return rs;
}

RecordSize checked_record_size(Out& out, const Label& ibuf) {
    LabelFault fault;
    if (auto rs = record_size(ibuf, &fault)) return *rs;
    out.line(label_line(ibuf, LabelLayout::narrow, " "));
    if (fault == LabelFault::pack_out_of_range) terminate_run(out, "LBLCHK", -1);
    out.say("LBLCHK: *** ERROR *** Invalid field size. ILG*ILAT = ",
            static_cast<int64_t>(ibuf[L_ILG]) * ibuf[L_ILAT]);
    terminate_run(out, "LBLCHK", -2);
}

Label decode_label(const unsigned char* p) {
    Label ibuf;
    for (std::size_t i = 0; i < 8; ++i) {
        const unsigned char* w = p + 8 * i;
        if (i == L_KIND || i == L_NAME) {
            std::memcpy(&ibuf[i], w, 4);  // the characters in reading order
        } else {
            // Numbers are 64-bit big-endian on file; only the low half is kept.
            ibuf[i] = static_cast<int32_t>(load_be32(w + 4));
        }
    }
    return ibuf;
}

void encode_label(const Label& ibuf, unsigned char* p) {
    for (std::size_t i = 0; i < 8; ++i) {
        unsigned char* w = p + 8 * i;
        if (i == L_KIND || i == L_NAME) {
            std::memcpy(w, &ibuf[i], 4);
            std::memset(w + 4, ' ', 4);
        } else {
            // The high half is zero for negative numbers too; decode_label still gets them back,
            // as it reads only the low half.
            store_be32(w, 0);
            store_be32(w + 4, static_cast<uint32_t>(ibuf[i]));
        }
    }
}

namespace {

struct LayoutSpec {
    std::string_view after_kind;
    std::string_view before_name;
    std::string_view after_name;
    int level_width;
    int size_width;  // ILG, ILAT, KHEM, PACK
    // The printed messages cut a number too wide for its column to
    // asterisks; the listings widen the column instead.
    bool cut;
};

// Indexed by LabelLayout; the step always takes 10 columns.
constexpr LayoutSpec label_layouts[] = {
    {"", "  ", "", 6, 6, true},
    {"", "  ", "", 10, 8, true},
    {" ", " ", " ", 8, 8, true},
    {" ", " ", "", 8, 8, false},
    {"", " ", " ", 8, 8, false},
};
// A layout added to the enum without a row here fails to compile instead of indexing past the
// table.
static_assert(std::size(label_layouts) == static_cast<std::size_t>(LabelLayout::unplaced) + 1);

}  // namespace

std::string label_line(const Label& ibuf, LabelLayout layout, std::string_view lead) {
    const LayoutSpec& f = label_layouts[static_cast<std::size_t>(layout)];
    auto number = [&](int64_t v, int width) { return f.cut ? fixed_int(v, width) : fmt::format("{:>{}}", v, width); };
    std::string s(lead);
    s += kind_text(ibuf);
    s += f.after_kind;
    s += number(ibuf[L_STEP], 10);
    s += f.before_name;
    s += name_text(ibuf);
    s += f.after_name;
    s += number(ibuf[L_LEVEL], f.level_width);
    // Relies on ILG, ILAT, KHEM and PACK being consecutive label words.
    for (std::size_t i = L_ILG; i <= L_PACK; ++i) s += number(ibuf[i], f.size_width);
    return s;
}

void print_label_line(Out& out, const Label& ibuf) { out.line(label_line(ibuf, LabelLayout::print_label_line, " ")); }

// Step, name, level and PACK may differ.
bool same_field_shape(const Label& kbuf, const Label& lbuf) {
    return kbuf[L_KIND] == lbuf[L_KIND] && kbuf[L_ILG] == lbuf[L_ILG] &&
           kbuf[L_ILAT] == lbuf[L_ILAT] && kbuf[L_KHEM] == lbuf[L_KHEM];
}

// An argument of -1 leaves its word as it was, so -1 itself cannot be stored this way.
void set_label_words(Label& ibuf, int32_t i1, int32_t i2, int32_t i3, int32_t i4, int32_t i5, int32_t i6,
            int32_t i7, int32_t i8) {
    const int32_t v[8] = {i1, i2, i3, i4, i5, i6, i7, i8};
    for (std::size_t k = 0; k < 8; ++k)
        if (v[k] != -1) ibuf[k] = v[k];
}

}  // namespace kry
