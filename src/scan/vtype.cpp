/*
 * Resets, copies and prints the records for variables, coordinates, character data and attributes,
 * and lays out real numbers in the style of Fortran's G, ES and E formats. The copies follow one
 * rule: optional arrays, axis indices or text lines that the source lacks stay as the target had
 * them. The number layouts share helpers that round to significant digits, build the exponent and
 * fit the text into a fixed width. Printing a variable looks up its axes by id and hands each one
 * found to the coordinate printer, which sends real values through the G layout; attributes use
 * the ES layout.
 */
#include "scan/vtype.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "driver/output.hpp"
#include "driver/text.hpp"

namespace kry {

// ---------------------------------------------------------------- init/copy

namespace {

// After a whole-record copy: an array the source lacks keeps the target's.
template <class T>
void keep_if_absent(std::optional<T>& copied, std::optional<T>& before) {
    // Takes the array out of the target, so the caller must overwrite the target afterwards.
    if (!copied) copied = std::move(before);
}

// Copies the whole record, except that each listed optional array absent in
// `in` stays as `out` had it.
template <class R, class... Arrays>
void copy_keeping_absent(const R& in, R& out, Arrays R::*... arrays) {
    if (&in == &out) return;
    // The full copy is made before anything is moved out of `out`, so if it throws, the target is
    // still whole.
    R c = in;
    (keep_if_absent(c.*arrays, out.*arrays), ...);
    out = std::move(c);
}

}  // namespace

// Assigning a fresh value resets each member to its default, so a member added to the struct needs
// no line here. The other init functions work the same way.
void init_variable_t(Variable& var) { var = Variable{}; }

// An axis index of 0 means no axis: source x_id 0 over target x_id 3 leaves 3, while source 2
// replaces it. The dimensions are not protected like this and come from the source.
void copy_variable_t(const Variable& var_in, Variable& var_out) {
    if (&var_in == &var_out) return;
    Variable v = var_in;
    // The axis indices stand for references into the coordinate tables: an
    // axis absent in the source keeps the target's.
    for (auto [copied, before] : {std::pair{&v.x_id, &var_out.x_id}, std::pair{&v.y_id, &var_out.y_id},
                                  std::pair{&v.z_id, &var_out.z_id}, std::pair{&v.t_id, &var_out.t_id}})
        if (*copied == 0) *copied = *before;
    // Labels travel only when the source has records.
    if (var_in.nrec <= 0) v.ibuf = std::move(var_out.ibuf);
    var_out = std::move(v);
}

void init_coord_t(Coord& coord) { coord = Coord{}; }

// Counts such as nval and nvids are not in the list, so they follow the source even where an array
// stays from the target.
void copy_coord_t(const Coord& coord_in, Coord& coord_out) {
    copy_keeping_absent(coord_in, coord_out, &Coord::val, &Coord::a, &Coord::b, &Coord::ibuf2, &Coord::ibuf4,
                        &Coord::vids);
}

void copy_char_t(const CharRec& char_in, CharRec& char_out) {
    // Without this return, a self-copy would still resize the text to `lines`.
    if (&char_in == &char_out) return;
    CharRec c = char_in;
    if (char_in.lines > 0)
        c.text.resize(static_cast<std::size_t>(char_in.lines));
    else
        c.text = std::move(char_out.text);  // no lines to copy: the target keeps its own
    char_out = std::move(c);
}

void init_cdf_att_t(CdfAtt& attr) { attr = CdfAtt{}; }

// Only the numeric arrays are kept when absent. The text in char_vals is not listed, so it follows
// the source even when blank.
void copy_cdf_att_t(const CdfAtt& attr_in, CdfAtt& attr_out) {
    copy_keeping_absent(attr_in, attr_out, &CdfAtt::byte_vals, &CdfAtt::short_vals, &CdfAtt::int_vals,
                        &CdfAtt::float_vals, &CdfAtt::double_vals);
}

// ---------------------------------------------------------------- number layouts

namespace {

std::string stars(int w) { return std::string(static_cast<std::size_t>(w), '*'); }

// Right-justifies, and fills the field with stars when the text is too long: "123456" in width 5
// gives "*****". The width must not be negative, since it is cast to an unsigned size.
std::string fit(std::string s, int w) {
    if (static_cast<int>(s.size()) > w) return stars(w);
    return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

// Non-finite values print as words, right-justified.
bool non_finite(double v, int w, std::string& s) {
    if (std::isnan(v)) {
        s = fit("NaN", w);
        return true;
    }
    if (std::isinf(v)) {
        s = fit(v < 0 ? "-Infinity" : "Infinity", w);
        return true;
    }
    return false;
}

// The d significant digits of |v| rounded, and the decimal exponent e such
// that |v| = m.mmm * 10**e.
void significant(double v, int d, std::string& digits, int& e) {
    // One digit before the point and d - 1 after it make d digits. 1234.56 with d = 4 becomes
    // "1.235e+03", so digits is "1235" and e is 3. The exponent is read after rounding, so a carry
    // is already in it: 9.9996 gives "1000" and 1.
    std::string s = fmt::format("{:.{}e}", std::fabs(v), d - 1);
    auto epos = s.find('e');
    digits.clear();
    for (std::size_t i = 0; i < epos; ++i)
        if (s[i] != '.') digits += s[i];
    e = std::atoi(s.c_str() + epos + 1);
}

// Exponent part: letter and sign with two digits, or sign with three digits
// (letter dropped) when the exponent needs them.
std::string exponent_text(int e, char letter) {
    // Both forms take four characters, as in E+05 and -120, so the size of the exponent does not
    // change the width of the number.
    if (std::abs(e) <= 99) return fmt::format("{}{}{:02d}", letter, e < 0 ? '-' : '+', std::abs(e));
    return fmt::format("{}{:03d}", e < 0 ? '-' : '+', std::abs(e));
}

}  // namespace

// Uses fixed notation when the 0.ddd exponent k lies in 0..d, and an exponent otherwise. With d =
// 4, 12.34 has k = 2 and prints as "12.34", while 0.01234 has k = -1 and prints as "0.1234E-01".
// The width w must be at least 4.
std::string format_g(double v, int w, int d) {
    std::string s;
    if (non_finite(v, w, s)) return s;
    // They stand where the exponent would be, so both forms line up in a column.
    const int n = 4;  // trailing blanks of the fixed form
    // Negative zero also compares equal to 0.0, and formatting the literal drops its sign.
    if (v == 0.0) return fit(fmt::format("{:.{}f}", 0.0, d - 1), w - n) + std::string(n, ' ');
    std::string digits;
    int e = 0;
    significant(v, d, digits, e);
    // Since e comes from the rounded digits, a value that rounds up past the limit changes form:
    // with d = 4, 9999.6 gives k = 5 and prints as "0.1000E+05".
    int k = e + 1;  // exponent of the 0.ddd form
    if (k >= 0 && k <= d) {
        std::string f = fmt::format("{:.{}f}", v, d - k);
        if (k == d) f += '.';  // the point stays even without decimals
        return fit(f, w - n) + std::string(n, ' ');
    }
    return fit(fmt::format("{}0.{}{}", v < 0 ? "-" : "", digits, exponent_text(k, 'E')), w);
}

// Asks for d + 1 digits because one goes before the point. 1500 with w = 12, d = 3 and letter 'D'
// gives "1.500D+03" after three blanks.
std::string format_es(double v, int w, int d, char letter) {
    std::string s;
    if (non_finite(v, w, s)) return s;
    std::string digits;
    int e = 0;
    significant(v, d + 1, digits, e);
    if (v == 0.0) e = 0;
    return fit(fmt::format("{}{}.{}{}", v < 0 ? "-" : "", digits.substr(0, 1), digits.substr(1),
                           exponent_text(e, letter)),
               w);
}

// The mantissa starts with 0., so the exponent is one higher than in format_es: 1500 with d = 3
// gives "0.150E+04".
std::string format_e(double v, int w, int d) {
    std::string s;
    if (non_finite(v, w, s)) return s;
    // Zero keeps these digits and exponent 0. Going through the branch below would raise its
    // exponent to 1.
    std::string digits(static_cast<std::size_t>(d), '0');
    int e = 0;
    if (v != 0.0) {
        significant(v, d, digits, e);
        ++e;  // exponent of the 0.ddd form
    }
    return fit(fmt::format("{}0.{}{}", v < 0 ? "-" : "", digits, exponent_text(e, 'E')), w);
}

// Shared by the variable and character listings, so their label lines look alike. Kind and name go
// through code_text and print as text, the other words as integers.
std::string label_listing(const Label& ibuf) {
    return fmt::format("{} {:10d} {}{:8d}{:8d}{:8d}{:8d}{:8d}", code_text(ibuf[L_KIND]), ibuf[L_STEP],
                       code_text(ibuf[L_NAME]), ibuf[L_LEVEL], ibuf[L_ILG], ibuf[L_ILAT],
                       ibuf[L_KHEM], ibuf[L_PACK]);
}

// ---------------------------------------------------------------- listings

namespace {

// With four digits the longest number, such as -0.1235E+06, has 11 characters, so a width of 12
// never turns into stars.
void print_g_rows(Out& out, const std::vector<double>& vals) {
    print_rows(out, vals, 6, [](double v) { return format_g(v, 12, 4); });
}

// The width is a minimum: a longer integer pushes its row out and is not replaced by stars. The d
// format makes byte values print as numbers, not characters.
template <class T>
void print_int_rows(Out& out, const std::vector<T>& vals, std::size_t per_line, int width) {
    print_rows(out, vals, per_line, [width](T v) { return fmt::format("{:{}d}", v, width); });
}

// Ids count from 1, so id 3 is index 2. An id of 0 or one beyond the table gives null, which the
// caller skips. The pointer refers into the table and holds only while the table is unchanged.
const Coord* axis(const std::vector<Coord>& table, int id) {
    if (id < 1 || static_cast<std::size_t>(id) > table.size()) return nullptr;
    return &table[static_cast<std::size_t>(id) - 1];
}

}  // namespace

// Verbosity adds up: below 0 prints nothing, 0 the plain fields, 1 also the axes, and 2 also the
// labels.
void print_variable_t(Out& out, const CoordTables& tables, const Variable& var, int verbose) {
    if (verbose < 0) return;
    out.say("============== VARIABLE record =================");
    out.say("  kind      = ", trim_right(var.kind));
    out.say("  name      = ", trim_right(var.name));
    out.say("  superlab  = ", trim_right(var.superlab));
    out.say("  vid       = ", trim_right(var.vid));
    out.say("  nc_name   = ", trim_right(var.nc_name));
    out.say("  long_name = ", trim_right(var.long_name));
    out.say("  comment   = ", trim_right(var.comment));
    out.say("  units     = ", trim_right(var.units));
    out.say("  file_name = ", trim_right(var.file_name));
    out.say("  khem      = ", var.khem);
    out.say("  pack      = ", var.pack);
    out.say("  zonltype  = ", var.zonltype);
    out.say("  nrec      = ", var.nrec);
    out.say("  nxdim     = ", var.nxdim);
    out.say("  nydim     = ", var.nydim);
    out.say("  nzdim     = ", var.nzdim);
    out.say("  ntdim     = ", var.ntdim);
    out.say("  ens_member= ", var.ens_member);
    out.say("  ens_name  = ", trim_right(var.ens_name));
    out.say("  x_id      = ", var.x_id);
    out.say("  y_id      = ", var.y_id);
    out.say("  z_id      = ", var.z_id);
    out.say("  t_id      = ", var.t_id);
    if (verbose >= 1) {
        const struct {
            const char* heading;
            const Coord* coord;
        } axes[] = {{"X coordinate:", axis(tables.x, var.x_id)},
                    {"Y coordinate:", axis(tables.y, var.y_id)},
                    {"Z coordinate:", axis(tables.z, var.z_id)},
                    {"T coordinate:", axis(tables.t, var.t_id)}};
        for (const auto& a : axes) {
            if (!a.coord) continue;
            out.say(a.heading);
            print_coord_t(out, *a.coord);
        }
    }
    if (verbose >= 2 && !var.ibuf.empty()) {
        // A negative nrec is raised to 0 before the cast, which would otherwise turn it into a
        // huge count. With nrec 5 and three stored labels, three are printed.
        std::size_t n = std::min(var.ibuf.size(), static_cast<std::size_t>(std::max(var.nrec, 0)));
        for (std::size_t r = 0; r < n; ++r)
            out.line(fmt::format(" rec {:4d} :: {}", r + 1, label_listing(var.ibuf[r])));
    }
    out.say(std::string(48, '='));
}

void print_coord_t(Out& out, const Coord& coord) {
    out.say("============== COORD record =================");
    out.say("  id        = ", coord.id);
    out.say("  name      = ", trim_right(coord.name));
    out.say("  nc_name   = ", trim_right(coord.nc_name));
    out.say("  long_name = ", trim_right(coord.long_name));
    out.say("  comment   = ", trim_right(coord.comment));
    out.say("  ctype     = ", trim_right(coord.ctype));
    out.say("  units     = ", trim_right(coord.units));
    out.say("  nval      = ", coord.nval);
    // The pairs hold pointers, so the arrays are not copied. The first star gives the optional and
    // the second its vector, which is why presence is tested before the rows are printed.
    for (auto [heading, vals] : {std::pair{"Coordinate values:", &coord.val}, std::pair{"A values:", &coord.a},
                                 std::pair{"B values:", &coord.b}}) {
        if (!*vals) continue;
        out.say(heading);
        print_g_rows(out, **vals);
    }
    if (coord.ibuf2) {
        out.say("ibuf(2) values:");
        print_int_rows(out, *coord.ibuf2, 8, 10);
    }
    if (coord.ibuf4) {
        out.say("ibuf(4) values:");
        print_int_rows(out, *coord.ibuf4, 10, 8);
    }
    out.say("  nvids   = ", coord.nvids);
    if (coord.vids) {
        out.say("Variable names associated with this coordinate:");
        print_rows(out, *coord.vids, 20, [](const std::string& v) {
            std::string cell(" ");
            cell += pad(v, 4);
            return cell;
        });
    }
    out.say(std::string(45, '='));
}

void print_char_t(Out& out, const CharRec& char_rec) {
    out.say("============== CHAR record =================");
    out.say("  superlab = ", trim_right(char_rec.superlab));
    out.line("      ibuf = " + label_listing(char_rec.ibuf));
    out.say("      name = ", trim_right(char_rec.name));
    out.say(" long_name = ", trim_right(char_rec.long_name));
    out.say("   nc_name = ", trim_right(char_rec.nc_name));
    out.say("first_line = ", trim_right(char_rec.first_line));
    out.say("     lines = ", char_rec.lines);
    if (char_rec.lines > 0) {
        out.say("text :: ");
        // The stored count may exceed the lines actually held, so the smaller of the two bounds
        // the loop.
        std::size_t n = std::min(char_rec.text.size(), static_cast<std::size_t>(char_rec.lines));
        for (std::size_t i = 0; i < n; ++i) out.say(trim_right(char_rec.text[i]));
    }
    out.say(std::string(44, '='));
}

// Prints whichever arrays are present, whatever xtype says, so an attribute holding several kinds
// shows each of them.
void print_cdf_att_t(Out& out, const CdfAtt& attrib) {
    const std::string lead(4, ' ');
    out.say(lead, "=============== ATTRIBUTE ==================");
    out.say(lead, "   name = ", trim_right(attrib.name));
    out.say(lead, "    vid = ", attrib.vid);
    out.say(lead, "  xtype = ", attrib.xtype);
    out.say(lead, " length = ", attrib.length);
    // The text is a plain string, not an optional, so blank stands for absent.
    if (!is_blank(attrib.char_vals)) out.say(lead, "TEXT :: ", trim_right(attrib.char_vals));
    if (attrib.byte_vals) {
        out.say(lead, "BYTE :: ");
        print_int_rows(out, *attrib.byte_vals, 20, 4);
    }
    if (attrib.short_vals) {
        out.say(lead, "SHORT :: ");
        print_int_rows(out, *attrib.short_vals, 10, 8);
    }
    if (attrib.int_vals) {
        out.say(lead, "INT :: ");
        print_int_rows(out, *attrib.int_vals, 8, 10);
    }
    if (attrib.float_vals) {
        out.say(lead, "FLOAT :: ");
        // Widening a float to double keeps its value exactly, so both real kinds can share
        // format_es. Only the exponent letter, E here and D below, tells them apart.
        print_rows(out, *attrib.float_vals, 6, [](double v) { return format_es(v, 12, 3, 'E'); });
    }
    if (attrib.double_vals) {
        out.say(lead, "DOUBLE :: ");
        print_rows(out, *attrib.double_vals, 6, [](double v) { return format_es(v, 12, 3, 'D'); });
    }
    out.say(lead, std::string(44, '='));
}

}  // namespace kry
