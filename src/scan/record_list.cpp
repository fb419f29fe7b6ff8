/*
 * Builds lists of record nodes and prints them one line per node. Appending creates the node first
 * and then fills in the fields given, the label before the values and the text, because both take
 * their expected length from the label already stored in the node. Input that is too short or out
 * of range ends the run with a message. Printing reads the stored label, count and names and
 * changes nothing.
 */
#include "scan/record_list.hpp"

#include <algorithm>

#include "core/output.hpp"
#include "core/run_end.hpp"
#include "core/text.hpp"
#include "core/fixed_width.hpp"

namespace kry {

namespace {

void set_ibuf(Out& out, RecordNode& node, std::span<const int32_t> ibuf) {
    if (ibuf.size() < 8) {
        out.say("crec_put: *** ERROR *** ibuf is less than 8 words.");
        abort_run();
    }
    Label l;
    std::copy_n(ibuf.begin(), 8, l.begin());
    node.ibuf = l;
    node.kind = kind_text(l);
    node.name = name_text(l);
}

void set_data(Out& out, RecordNode& node, std::span<const double> data) {
    const auto supplied = static_cast<int64_t>(data.size());
    int64_t ndata = 0;
    if (node.ibuf) {
        const Label& l = *node.ibuf;
        // Widening ILG before the multiplication keeps the product in 64 bits. ILG 10 and ILAT 3
        // ask for 30 values, or 60 for kind_spec; 70 supplied values would be cut to that count.
        ndata = static_cast<int64_t>(l[L_ILG]) * l[L_ILAT];
        if (l[L_KIND] == kind_spec) ndata *= 2;
    }
    // A label that gives no positive size takes what was supplied.
    if (ndata <= 0) ndata = supplied;
    if (ndata > supplied) {
        out.say("crec_put: Invalid data record length.");
        out.say("  ndata = ", ndata, " input record length = ", supplied);
        abort_run();
    }
    node.ndata = static_cast<int32_t>(ndata);
    node.data.emplace(data.begin(), data.begin() + ndata);
}

void set_text(Out& out, RecordNode& node, std::span<const std::string> text) {
    const auto supplied = static_cast<int64_t>(text.size());
    int64_t ntext = supplied;
    if (node.ibuf) {
        const Label& l = *node.ibuf;
        // ILG counts words of eight characters, so 1 to 16 pass (8 to 128 characters), while 17
        // gives 136 and ends the run.
        int64_t width = 8 * static_cast<int64_t>(l[L_ILG]);
        if (width < 1 || width > static_cast<int64_t>(crec_text_width)) {
            out.say("CREC_PUT: ibuf(5) is out of range on text record.");
            out.line(label_line(l, LabelLayout::spaced));
            out.say("  Valid range is 1 to 128 inclusive.");
            abort_run();
        }
        // ILAT gives the number of lines to keep; below 1 the supplied count stands.
        if (l[L_ILAT] >= 1) ntext = l[L_ILAT];
    }
    if (ntext > supplied) {
        out.say("CREC_INIT: Invalid text record length.");
        out.say("  ntext = ", ntext, " input dimension of text = ", supplied);
        abort_run();
    }
    node.ntext = static_cast<int32_t>(ntext);
    auto& lines = node.text.emplace();
    lines.reserve(static_cast<std::size_t>(ntext));
    for (int64_t i = 0; i < ntext; ++i) lines.push_back(pad(text[static_cast<std::size_t>(i)], crec_text_width));
}

// Cutting comes before trimming, so blanks that the cut leaves at the end go too: "ab   cdef" at
// width 5 becomes "ab".
std::string cut_trimmed(std::string_view s, std::size_t width) {
    return std::string(trim_right(s.substr(0, std::min(s.size(), width))));
}

}  // namespace

RecordNode& crec_append(Out& out, RecordList& self, const CrecFields& fields) {
    RecordNode& node = self.emplace_back();
    node.name = "    ";
    node.kind = "    ";
    if (fields.ibuf) set_ibuf(out, node, *fields.ibuf);
    if (fields.data) set_data(out, node, *fields.data);
    if (fields.text) set_text(out, node, *fields.text);
    if (fields.label) node.label = cut_trimmed(*fields.label, crec_label_width);
    if (fields.file) node.file = cut_trimmed(*fields.file, crec_file_width);
    return node;
}

void crec_print_list(Out& out, const RecordList& self, int verbose, std::optional<std::string_view> tag) {
    if (self.empty()) {
        if (tag)
            out.say("crec_print_list: *** WARNING *** Uninitialized node.", " ", trim_right(*tag));
        else
            out.say("crec_print_list: *** WARNING *** Uninitialized node.");
        return;
    }
    std::string lead_tag;
    if (tag && !is_blank(*tag)) lead_tag = std::string(trim_right(*tag)) + " ### ";
    int number = 0;
    for (const RecordNode& node : self) {
        std::string s = fixed_int(++number, 6) + " ### " + lead_tag;
        if (node.ibuf) {
            s += label_line(*node.ibuf, LabelLayout::spaced, "   ");
            // From verbosity 2 the count is shown even when it is zero, along with super label and
            // file; below that only a positive count appears. A node without a label shows none of
            // these.
            if (verbose >= 2) {
                s += "   ndata= " + fixed_int(node.ndata, 8) + "   " + node.label + "  file: " + node.file;
            } else if (node.ndata > 0) {
                s += "   ndata= " + fixed_int(node.ndata, 8);
            }
        } else {
            s += "ibuf not associated";
        }
        out.line(s);
    }
}

}  // namespace kry
