/*
 * Prints records as plain text on an Out: labels, variables, coordinates, text records, attributes
 * and user metadata. The larger listings are built from the smaller ones: list_variable goes
 * through list_coord and label_listing, and both metadata listings hand each attribute to
 * list_attribute. Records are taken by const reference and no state is kept between calls, so the
 * order of calls matters only for the order of the output. Only list_variable tests the verbosity;
 * the other functions print whenever they are called, so that choice rests with their callers.
 */
#include "scan/listings.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/fixed_width.hpp"
#include "core/text.hpp"
#include "model/verbosity.hpp"

namespace kry {

std::string label_listing(const Label& ibuf) { return label_line(ibuf, LabelLayout::listing); }

// Numbers start at 1 because the counter is raised before it is printed; an empty list prints
// nothing.
void list_records(Out& out, const std::vector<Label>& labels) {
    int number = 0;
    for (const Label& l : labels) out.line(fixed_int(++number, 6) + " ### " + label_line(l, LabelLayout::spaced, "   "));
}


namespace {

void print_g_rows(Out& out, const std::vector<double>& vals) {
    print_rows(out, vals, 6, [](double v) { return format_g(v, 12, 4); });
}

// The inner braces of the format take the width at run time: 42 with width 8 becomes six blanks
// and the digits. A number wider than its field is not cut, so it shifts the columns after it but
// loses no digits. The d form prints even character-sized elements as numbers.
template <class T>
void print_int_rows(Out& out, const std::vector<T>& vals, std::size_t per_line, int width) {
    print_rows(out, vals, per_line, [width](T v) { return fmt::format("{:{}d}", v, width); });
}

}  // namespace

void list_variable(Out& out, const CoordTables& tables, const Variable& var, int verbose) {
    if (!at_least(verbose, Verbosity::report)) return;
    out.say("============== VARIABLE record =================");
    out.say("  kind      = ", trim_right(kind_name(var.kind)));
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
    if (at_least(verbose, Verbosity::stages)) {
        // Pairs each heading with its looked-up axis, so that one loop prints all four in the
        // order X, Y, Z, T.
        const struct {
            const char* heading;
            const Coord* coord;
        } axes[] = {{"X coordinate:", table_entry(tables.x, var.x_id)},
                    {"Y coordinate:", table_entry(tables.y, var.y_id)},
                    {"Z coordinate:", table_entry(tables.z, var.z_id)},
                    {"T coordinate:", table_entry(tables.t, var.t_id)}};
        for (const auto& a : axes) {
            // A null entry drops the heading together with the coordinate, and keeps the
            // dereference below valid. The ids above are printed as stored either way.
            if (!a.coord) continue;
            out.say(a.heading);
            list_coord(out, *a.coord);
        }
    }
    if (at_least(verbose, Verbosity::records) && !var.labels.empty()) {
        // A negative nrec is raised to 0 before the cast; otherwise it would turn into a huge
        // unsigned count and min would pick every label. With 3 labels, nrec 5 lists 3 of them,
        // nrec 2 lists 2 and nrec -1 lists none.
        std::size_t n = std::min(var.labels.size(), static_cast<std::size_t>(std::max(var.nrec, 0)));
        for (std::size_t r = 0; r < n; ++r)
            out.line(fmt::format(" rec {:4d} :: {}", r + 1, label_listing(var.labels[r])));
    }
    out.say(std::string(48, '='));
}

void list_coord(Out& out, const Coord& coord) {
    out.say("============== COORD record =================");
    out.say("  id        = ", coord.id);
    out.say("  name      = ", trim_right(coord.name));
    out.say("  nc_name   = ", trim_right(coord.nc_name));
    out.say("  long_name = ", trim_right(coord.long_name));
    out.say("  comment   = ", trim_right(coord.comment));
    out.say("  ctype     = ", trim_right(coord.ctype));
    out.say("  units     = ", trim_right(coord.units));
    out.say("  nval      = ", coord.nval);
    // The pairs hold pointers, so the value arrays are not copied into the list. One star reaches
    // the member, which may be unset and is then passed over with its heading; two stars reach its
    // values.
    for (auto [heading, vals] : {std::pair{"Coordinate values:", &coord.val}, std::pair{"A values:", &coord.a},
                                 std::pair{"B values:", &coord.b}}) {
        if (!*vals) continue;
        out.say(heading);
        print_g_rows(out, **vals);
    }
    if (coord.steps) {
        out.say("ibuf(2) values:");
        // Eight fields of 10 columns take 80 columns, as do the ten fields of 8 used for the level
        // codes below.
        print_int_rows(out, *coord.steps, 8, 10);
    }
    if (coord.level_codes) {
        out.say("ibuf(4) values:");
        print_int_rows(out, *coord.level_codes, 10, 8);
    }
    out.say("  nvids   = ", coord.nvids);
    if (coord.vids) {
        out.say("Variable names associated with this coordinate:");
        // Each cell is a blank followed by the name padded to 4, so names of up to 4 characters
        // line up in steps of 5 columns.
        print_rows(out, *coord.vids, 20, [](const std::string& v) {
            std::string cell(" ");
            cell += pad(v, 4);
            return cell;
        });
    }
    out.say(std::string(45, '='));
}

void list_text_record(Out& out, const TextRecord& char_rec) {
    out.say("============== CHAR record =================");
    out.say("  superlab = ", trim_right(char_rec.superlab));
    out.line("      ibuf = " + label_listing(char_rec.label));
    out.say("      name = ", trim_right(char_rec.name));
    out.say(" long_name = ", trim_right(char_rec.long_name));
    out.say("   nc_name = ", trim_right(char_rec.nc_name));
    out.say("first_line = ", trim_right(char_rec.first_line));
    out.say("     lines = ", char_rec.lines);
    if (char_rec.lines > 0) {
        out.say("text :: ");
        std::size_t n = std::min(char_rec.text.size(), static_cast<std::size_t>(char_rec.lines));
        for (std::size_t i = 0; i < n; ++i) out.say(trim_right(char_rec.text[i]));
    }
    out.say(std::string(44, '='));
}

// Each value array is tested by itself, not chosen by the type, so an attribute with several
// arrays set lists them all and one with none shows just its header fields. The indent goes before
// the headings and rules; print_rows is not given it.
void list_attribute(Out& out, const AttributeValue& attrib) {
    const std::string lead(4, ' ');
    out.say(lead, "=============== ATTRIBUTE ==================");
    out.say(lead, "   name = ", trim_right(attrib.name));
    out.say(lead, "    vid = ", attrib.vid);
    out.say(lead, "  xtype = ", static_cast<int>(attrib.type));
    out.say(lead, " length = ", attrib.length);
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
        // Floats widen to double without loss. The exponent letter, E here and D below, is the
        // only difference between the two formats, so doubles are not shown with more digits than
        // floats.
        print_rows(out, *attrib.float_vals, 6, [](double v) { return format_es(v, 12, 3, 'E'); });
    }
    if (attrib.double_vals) {
        out.say(lead, "DOUBLE :: ");
        print_rows(out, *attrib.double_vals, 6, [](double v) { return format_es(v, 12, 3, 'D'); });
    }
    out.say(lead, std::string(44, '='));
}


void list_metadata_entry(Out& out, const MetadataEntry& entry) {
    out.line("=========  USR_ATTR_T =========");
    out.line(fmt::format("    vname: {}", trim_right(entry.vname)));
    out.line(fmt::format("new_vname: {}", trim_right(entry.new_vname)));
    out.line(fmt::format("    label: {}", trim_right(entry.label)));
    out.line(fmt::format("   nattr: {:3d}", entry.nattr()));
    // The loop follows the stored attributes themselves, not the count printed above.
    for (const AttributeValue& a : entry.attr) list_attribute(out, a);
    out.say("*** END USR_ATTR_T *** END USR_ATTR_T ***");
    out.say("");
}

// Writes the entry fields itself instead of calling list_metadata_entry, so a field added to one
// listing must be added to the other as well. The blank line comes before each entry here, but
// after it there. An empty store prints nothing.
void list_user_metadata(Out& out, const UserMetadata& store) {
    for (const MetadataEntry& entry : store.entries) {
        out.say("");
        out.say("#########################");
        out.say("usr_attr%vname    : ", trim_right(entry.vname));
        out.say("usr_attr%new_vname: ", trim_right(entry.new_vname));
        out.say("usr_attr%label    : ", trim_right(entry.label));
        out.say("usr_attr%nattr    : ", entry.nattr());
        for (const AttributeValue& a : entry.attr) list_attribute(out, a);
    }
}

}  // namespace kry
