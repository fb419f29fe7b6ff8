/*
 * Turns the text and data records of a run into netCDF dimensions, variables, global attributes
 * and character values. count_data_records goes first: its flat list of lengths, with each
 * variable's first index into it, is what the later steps number and name the data records by.
 * Dimensions come next, then the variables built on their ids, and text values last, since netCDF
 * needs a variable defined before it is written. An id of -1 marks something not defined, and
 * later steps test for it or leave it in place. CF output gets neither the dimensions nor the
 * variables.
 */
#include "ncout/text_data.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "ncout/attributes.hpp"
#include "core/run_end.hpp"
#include "core/text.hpp"
#include "recio/open_or_end.hpp"
#include "recio/record_io.hpp"
#include "recio/record_label.hpp"

namespace kry {

namespace {

// Bounds the caller's count to the list: a negative count gives 0, one above the list's size gives
// that size, so loops can index without a further check.
int used_char_recs(const std::vector<TextRecord>& char_recs, int ncrecs) {
    return std::clamp(ncrecs, 0, static_cast<int>(char_recs.size()));
}

// Name of the k-th (1-based) of n numbered items: the base alone when there
// is one, else the base and k in at least two digits.
std::string numbered(std::string_view base, int k, int n) {
    // With n = 12, k = 3 and base "ndata" this gives "ndata03"; k = 100 simply takes three digits.
    return n == 1 ? std::string(base) : fmt::format("{}{:02}", base, k);
}

}  // namespace

// Numbers the data records of all data variables in one sequence and finds each one's length.
// Variables of other kinds keep -1 in `first`.
DataRecords count_data_records(Out& out, std::vector<Variable>& vars) {
    DataRecords d;
    d.first.assign(vars.size(), -1);
    // The last length found, carried from record to record and across variables. A record with
    // neither size positive repeats it after the message: sizes 4 by 3 give 12, and a following 0
    // by 0 gives 12 again. With no earlier record it gives 1.
    int64_t prev = 1;
    for (std::size_t i = 0; i < vars.size(); ++i) {
        Variable& var = vars[i];
        if (var.kind != RecordKind::data) continue;
        var.nc_ndims = 1;
        // Taken before this variable's own lengths are added, so it is the index of its first
        // record.
        d.first[i] = d.ndata();
        for (int r = 0; r < var.nrec; ++r) {
            // A record beyond the stored labels keeps this empty label and so takes the path of
            // one without sizes.
            Label ib{};
            if (static_cast<std::size_t>(r) < var.labels.size()) ib = var.labels[static_cast<std::size_t>(r)];
            const int32_t i5 = ib[L_ILG], i6 = ib[L_ILAT];
            int64_t len = prev;
            // Widened before multiplying, as two 32-bit sizes such as 70000 by 70000 would
            // overflow an int; the limit below then sees the true product.
            if (i5 > 0 && i6 > 0)
                len = static_cast<int64_t>(i5) * i6;
            else if (i5 > 0)
                len = i5;
            else if (i6 > 0)
                len = i6;
            else
                out.say("nc_write: invalid ibuf(5) or ibuf(6) value in", " DATA record.  ibuf(5)=",
                        i5, "  ibuf(6)=", i6);
            // A record without values (ILG or ILAT 0) takes its length from
            // the other word alone; beyond the largest field that cannot be
            // real data, and the library would write gigabytes of fill.
            if (len > max_field_size) {
                out.say("nc_write: DATA record length ", len, " exceeds the largest field size ",
                        max_field_size);
                out.say("   record: ", describe_record(ib));
                stop_run();
            }
            d.datalen.push_back(len);
            prev = len;
        }
    }
    // Sized here, one per record, so the define steps can assign by index; the ids stay -1 when
    // those steps are skipped.
    d.datalen_id.assign(d.datalen.size(), -1);
    d.datarec_id.assign(d.datalen.size(), -1);
    return d;
}

TextDims define_text_data_dims(RunContext& ctx, NcFile& nc, const std::vector<TextRecord>& char_recs,
                               int ncrecs, DataRecords& data) {
    TextDims dims;
    // CF output holds the text records as global attributes instead.
    if (ctx.opt.add_char_rec && !ctx.opt.cf_compliant) {
        int max_lines = 0;
        std::size_t max_len = 0;
        for (int k = 0; k < used_char_recs(char_recs, ncrecs); ++k) {
            const TextRecord& rec = char_recs[static_cast<std::size_t>(k)];
            max_lines = std::max(max_lines, rec.lines);
            // Trailing blanks don't count towards the width, and the widest line of all used
            // records sets it for every text variable.
            for (const auto& line : rec.text) max_len = std::max(max_len, trim_right(line).size());
        }
        if (max_lines > 0) {
            // One column more than the longest line, for the closing NUL: a longest line of 79
            // characters gives 80.
            dims.line_len = max_len + 1;
            dims.lines_id = nc.def_dim("lines", static_cast<std::size_t>(max_lines), "nf_def_dim: lines");
            dims.line_len_id = nc.def_dim("line_len", dims.line_len, "nf_def_dim: line_len");
        }
    }
    if (data.ndata() > 0 && ctx.opt.add_data_rec && !ctx.opt.cf_compliant) {
        for (int k = 0; k < data.ndata(); ++k) {
            std::string name = numbered("ndata", k + 1, data.ndata());
            data.datalen_id[static_cast<std::size_t>(k)] =
                nc.def_dim(name, static_cast<std::size_t>(data.datalen[static_cast<std::size_t>(k)]),
                           "nf_def_dim: " + name);
        }
    }
    return dims;
}

// Needs the dimension ids from define_text_data_dims. The result runs parallel to `char_recs`,
// with -1 where a record got no variable.
std::vector<int> define_text_data_vars(RunContext& ctx, NcFile& nc,
                                       const std::vector<TextRecord>& char_recs, int ncrecs,
                                       const TextDims& dims, std::vector<Variable>& vars,
                                       DataRecords& data) {
    Out& out = ctx.out;
    std::vector<int> text_vids(char_recs.size(), -1);
    if (ctx.opt.add_char_rec && dims.defined()) {
        for (int k = 0; k < used_char_recs(char_recs, ncrecs); ++k) {
            const TextRecord& rec = char_recs[static_cast<std::size_t>(k)];
            if (rec.lines <= 0) continue;
            // The fallback name uses the record's position, so a nameless third record is CHREC03
            // even if an earlier one was passed over for having no lines.
            std::string name(trim(rec.nc_name));
            if (name.empty()) name = fmt::format("CHREC{:02}", k + 1);
            // A name a coordinate or field holds takes a suffix, as theirs do.
            name = nc.unused_var_name(name);
            int vid = nc.def_var(name, NC_CHAR, {dims.lines_id, dims.line_len_id},
                                 "nf_def_var: " + name);
            text_vids[static_cast<std::size_t>(k)] = vid;
            // Falls back to the record's name and then to a single blank, so the attribute's text
            // is not empty.
            std::string_view long_name = att_text(rec.long_name);
            if (long_name.empty()) long_name = trim(rec.name);
            if (long_name.empty()) long_name = " ";
            nc.put_att_text(vid, "long_name", long_name);
            if (!att_text(rec.superlab).empty()) nc.put_att_text(vid, "label", att_text(rec.superlab));
        }
    }
    if (data.ndata() > 0 && ctx.opt.add_data_rec && !ctx.opt.cf_compliant) {
        for (int k = 0; k < data.ndata(); ++k) {
            const auto kk = static_cast<std::size_t>(k);
            const std::string name = nc.unused_var_name(numbered("DATA", k + 1, data.ndata()));
            int vid = 0;
            // The status is taken unchecked so that the line with the ids can be said before the
            // check acts on it.
            int status = nc.def_var_status(name, NC_DOUBLE, {data.datalen_id[kk]}, vid);
            if (status != NC_NOERR)
                out.say(fmt::format("nf_def_var:DATA: nc_name={}  fid,vid={:5}{:5}  ndims={:5}  dimids: {:5}",
                                    name, nc.id(), vid, 1, data.datalen_id[kk]));
            nc.check(status, "nf_def_var: " + name);
            data.datarec_id[kk] = vid;
            if (ctx.opt.verbose > 7)
                out.say(name, " k,datarec_id(k),datalen(k): ", k + 1, vid, data.datalen[kk]);
            nc.put_att_text(vid, "long_name", "DATA");
        }
        // A variable with several data records is given the id belonging to the first of them.
        for (std::size_t i = 0; i < vars.size(); ++i) {
            int first = data.first[i];
            if (first >= 0 && first < data.ndata())
                vars[i].nc_vid = stored_vid(data.datarec_id[static_cast<std::size_t>(first)]);
        }
    }
    return text_vids;
}

// Unlike the define steps this does not test for CF output, so there too the values go out as
// global attributes.
void write_data_attributes(RunContext& ctx, NcFile& nc, const std::vector<Variable>& vars,
                           const DataRecords& data) {
    if (data.ndata() == 0 || !ctx.opt.add_data_rec) return;
    Out& out = ctx.out;
    std::vector<double> g;
    FieldBuffer buf;
    for (std::size_t i = 0; i < vars.size(); ++i) {
        if (vars[i].kind != RecordKind::data || i >= data.first.size() || data.first[i] < 0) continue;
        RecordReader rd;
        open_or_end(out, rd, vars[i].file_name, {""});
        // Numbering goes on from the variable's first index as fields are read, and stops when a
        // read gives none or the total is reached.
        for (int k = data.first[i]; k < data.ndata() && read_field(out, rd, g, SearchKey{}, buf); ++k)
            nc.put_att_double(NC_GLOBAL, numbered("DATA", k + 1, data.ndata()), g);
    }
}

void write_text_values(NcFile& nc, const std::vector<TextRecord>& char_recs,
                       const std::vector<int>& text_vids, const TextDims& dims) {
    if (!dims.defined()) return;
    const std::size_t width = dims.line_len;
    std::vector<char> matrix;
    for (std::size_t k = 0; k < char_recs.size() && k < text_vids.size(); ++k) {
        const TextRecord& rec = char_recs[k];
        if (text_vids[k] < 0 || rec.lines <= 0) continue;
        const std::size_t rows = static_cast<std::size_t>(rec.lines);
        // Rows beyond the record's stored text stay blank. Refilling the whole matrix also clears
        // what the previous record left.
        matrix.assign(rows * width, ' ');
        for (std::size_t l = 0; l < rows; ++l) {
            char* row = matrix.data() + l * width;
            if (l < rec.text.size()) {
                // Cut to leave the last column for the NUL; as the width was measured without
                // trailing blanks, only those can be lost.
                std::string_view line = std::string_view(rec.text[l]).substr(0, width - 1);
                std::copy(line.begin(), line.end(), row);
            }
            row[width - 1] = '\0';
        }
        std::size_t start[2] = {0, 0};
        // Covers this record's own rows, which may be fewer than the shared lines dimension holds.
        std::size_t count[2] = {rows, width};
        nc.put_vara_text(text_vids[k], start, count, matrix.data(), "nf_put_vara_text: text record");
    }
}

}  // namespace kry
