/*
 * Plans text records as character matrices and DATA records as double variables or global
 * attributes, handing its results from step to step in Planning. count_data_records numbers the
 * DATA records across all variables and fixes their lengths. records_dims turns those lengths and
 * the longest text line into dimensions. records_vars needs the dimension ids, so it comes after,
 * and it leaves the variable ids by which text_values places its characters. data_record_atts
 * needs only the counted records.
 */
#include "plan/text_data.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/run_end.hpp"
#include "core/text.hpp"
#include "model/verbosity.hpp"
#include "plan/layout_parts.hpp"
#include "recio/record_label.hpp"

namespace kry {

namespace {

// A negative ncrecs gives 0 and one past the end gives the vector's size. records_dims and
// records_vars share this bound, so every text variable had its lines measured for line_len.
int used_char_recs(const std::vector<TextRecord>& char_recs, int ncrecs) {
    return std::clamp(ncrecs, 0, static_cast<int>(char_recs.size()));
}

// Name of the k-th (1-based) of n numbered items: the base alone when there
// is one, else the base and k in at least two digits.
std::string numbered(std::string_view base, int k, int n) {
    return n == 1 ? std::string(base) : fmt::format("{}{:02}", base, k);
}

}  // namespace

DataRecords count_data_records(Out& out, const std::vector<Variable>& vars) {
    DataRecords d;
    d.first.assign(vars.size(), -1);
    // Carried from one variable to the next: sizes 5 by 4, then 0 by 0, give lengths 20 and 20
    // even when the second record belongs to another variable.
    int64_t prev = 1;
    for (std::size_t i = 0; i < vars.size(); ++i) {
        const Variable& var = vars[i];
        if (var.kind != RecordKind::data) continue;
        d.first[i] = d.ndata();
        for (int r = 0; r < var.nrec; ++r) {
            Label ib{};
            // Without a label for record r, ib stays zeroed and the record is reported and takes
            // prev.
            if (static_cast<std::size_t>(r) < var.labels.size()) ib = var.labels[static_cast<std::size_t>(r)];
            const int32_t i5 = ib[L_ILG], i6 = ib[L_ILAT];
            int64_t len = prev;
            // The product is taken in 64 bits: 50000 by 50000 is 2500000000, more than int32_t
            // holds.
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
    // -1 means not defined; the ids stay so when add_data_rec is off.
    d.datalen_id.assign(d.datalen.size(), -1);
    d.datarec_id.assign(d.datalen.size(), -1);
    return d;
}

void records_dims(Planning& p) {
    const RunOptions& opt = p.opt();
    if (opt.output.add_char_rec) {
        int max_lines = 0;
        std::size_t max_len = 0;
        for (int k = 0; k < used_char_recs(p.char_recs, p.ncrecs); ++k) {
            const TextRecord& rec = p.char_recs[static_cast<std::size_t>(k)];
            max_lines = std::max(max_lines, rec.lines);
            for (const auto& line : rec.text) max_len = std::max(max_len, trim_right(line).size());
        }
        // Without any lines text_dims stays undefined, and records_vars and text_values then pass
        // over the text.
        if (max_lines > 0) {
            // One column more than the longest line, for the NUL that text_values puts last: 12
            // characters give 13.
            p.text_dims.line_len = max_len + 1;
            p.text_dims.lines_id = p.b.dim("lines", static_cast<std::size_t>(max_lines), false, "nf_def_dim: lines");
            p.text_dims.line_len_id = p.b.dim("line_len", p.text_dims.line_len, false, "nf_def_dim: line_len");
        }
    }
    DataRecords& data = p.data;
    if (data.ndata() > 0 && opt.output.add_data_rec) {
        for (int k = 0; k < data.ndata(); ++k) {
            std::string name = numbered("ndata", k + 1, data.ndata());
            const auto kk = static_cast<std::size_t>(k);
            data.datalen_id[kk] =
                p.b.dim(name, static_cast<std::size_t>(data.datalen[kk]), false, "nf_def_dim: " + name);
        }
    }
}

void records_vars(Planning& p) {
    const RunOptions& opt = p.opt();
    // One entry for each text record, used or not; text_values skips those still at -1.
    p.text_vars.assign(p.char_recs.size(), -1);
    if (opt.output.add_char_rec && p.text_dims.defined()) {
        for (int k = 0; k < used_char_recs(p.char_recs, p.ncrecs); ++k) {
            const TextRecord& rec = p.char_recs[static_cast<std::size_t>(k)];
            if (rec.lines <= 0) continue;
            PlanVar v;
            v.name = std::string(trim(rec.nc_name));
            // Numbered by position, counting skipped records: a nameless third record is CHREC03
            // even if the first two have no lines.
            if (v.name.empty()) v.name = fmt::format("CHREC{:02}", k + 1);
            // A name a coordinate or field holds takes a suffix, as theirs do.
            v.name = p.b.plan().unused_var_name(v.name);
            v.type = ValueType::text;
            v.dims = {p.text_dims.lines_id, p.text_dims.line_len_id};
            const int var = p.b.var(std::move(v));
            p.text_vars[static_cast<std::size_t>(k)] = var;
            std::string_view long_name = att_text(rec.long_name);
            if (long_name.empty()) long_name = trim(rec.name);
            if (long_name.empty()) long_name = " ";
            p.b.att(var, text_att("long_name", long_name));
            if (!att_text(rec.superlab).empty()) p.b.att(var, text_att("label", att_text(rec.superlab)));
        }
    }
    DataRecords& data = p.data;
    if (data.ndata() == 0 || !opt.output.add_data_rec) return;
    for (int k = 0; k < data.ndata(); ++k) {
        const auto kk = static_cast<std::size_t>(k);
        PlanVar v;
        v.name = p.b.plan().unused_var_name(numbered("DATA", k + 1, data.ndata()));
        v.type = ValueType::float64;
        v.dims = {data.datalen_id[kk]};
        v.failure_kind = "DATA";
        // The note reads v.name, so it is made before v is moved into the plan.
        if (at_least(opt.run.verbose, Verbosity::definitions))
            v.attribute_notes.push_back(note_of(v.name, " k,datarec_id(k),datalen(k): ", k + 1, VarId{}, data.datalen[kk]));
        data.datarec_id[kk] = p.b.var(std::move(v));
        p.b.att(data.datarec_id[kk], text_att("long_name", "DATA"));
    }
    for (std::size_t i = 0; i < p.vars.size(); ++i) {
        const int first = data.first[i];
        // A DATA variable without records that follows the last record has first equal to ndata,
        // so the upper bound keeps the index inside datarec_id. A variable with several records
        // points at its first one.
        if (first >= 0 && first < data.ndata()) {
            p.var_of[i] = data.datarec_id[static_cast<std::size_t>(first)];
            p.ndims[i] = 1;
        }
    }
}

void data_record_atts(Planning& p) {
    const DataRecords& data = p.data;
    if (data.ndata() == 0 || !p.opt().output.add_data_rec) return;
    for (std::size_t i = 0; i < p.vars.size(); ++i) {
        if (p.vars[i].kind != RecordKind::data || i >= data.first.size() || data.first[i] < 0) continue;
        PutRecordAtts atts;
        atts.store = field_store(p.vars[i]);
        // The names run on to the last DATA record of all: with 5 records and first 2 they are
        // DATA03, DATA04 and DATA05.
        for (int k = data.first[i]; k < data.ndata(); ++k) atts.names.push_back(numbered("DATA", k + 1, data.ndata()));
        p.b.record_atts(std::move(atts));
    }
}

void text_values(Planning& p) {
    if (!p.text_dims.defined()) return;
    const std::size_t width = p.text_dims.line_len;
    for (std::size_t k = 0; k < p.char_recs.size() && k < p.text_vars.size(); ++k) {
        const TextRecord& rec = p.char_recs[k];
        if (p.text_vars[k] < 0 || rec.lines <= 0) continue;
        const std::size_t rows = static_cast<std::size_t>(rec.lines);
        PutValues put;
        put.var = p.text_vars[k];
        put.type = ValueType::text;
        // The blanks remain behind short lines and in rows for which rec.text has no line.
        put.text.assign(rows * width, ' ');
        for (std::size_t l = 0; l < rows; ++l) {
            char* row = put.text.data() + l * width;
            if (l < rec.text.size()) {
                // The line is not trimmed here, but width came from right-trimmed lengths, so the
                // cut drops only trailing blanks. With width 6, "abc" becomes three letters, two
                // blanks and the NUL.
                std::string_view line = std::string_view(rec.text[l]).substr(0, width - 1);
                std::copy(line.begin(), line.end(), row);
            }
            row[width - 1] = '\0';
        }
        put.start = {0, 0};
        put.count = {rows, width};
        put.label = "nf_put_vara_text: text record";
        p.b.put(std::move(put));
    }
}

}  // namespace kry
