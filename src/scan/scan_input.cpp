#include "scan/scan_input.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <list>
#include <unordered_map>

#include "core/run_end.hpp"
#include "core/text.hpp"
#include "meta/builtin_meta.hpp"
#include "core/netcdf_name.hpp"
#include "model/verbosity.hpp"
#include "recio/packing.hpp"
#include "recio/record_io.hpp"
#include "scan/horizontal_coords.hpp"
#include "stats/record_stats.hpp"
#include "scan/scratch_files.hpp"
#include "scan/time_coords.hpp"
#include "scan/vertical_coords.hpp"
#include "scan/listings.hpp"

namespace kry {

namespace {

constexpr int max_char_lines = 2000;
// The limit is in characters and a record's width is 8 * ILG, so ILG may run from 1 to 16.
constexpr int max_char_line = 128;

std::string spaced_label(const Label& l) { return label_line(l, LabelLayout::spaced, " "); }

// The lines of a text record: ILAT lines of 8*ILG characters each.
std::vector<std::string> text_lines(const FieldBuffer& buf, std::size_t width) {
    std::string_view t = record_text(buf);
    const Label& l = buf.label;
    std::size_t len = static_cast<std::size_t>(8 * l[L_ILG]);
    std::vector<std::string> lines;
    for (int i = 0; i < l[L_ILAT]; ++i) {
        std::size_t at = static_cast<std::size_t>(i) * len;
        // Text that ends early yields blank lines rather than fewer of them, so the result still
        // has ILAT entries, the number text_record stores in c.lines.
        std::string_view line = at < t.size() ? t.substr(at, len) : std::string_view{};
        lines.push_back(std::string(trim_right(pad(line, std::min(len, width)))));
    }
    return lines;
}

// Items whose names are equal, as groups of their indices in order of first
// appearance.
template <class T, class Name>
std::vector<std::vector<std::size_t>> equal_name_groups(const std::vector<T>& items, Name name) {
    std::vector<std::vector<std::size_t>> groups;
    std::unordered_map<std::string, std::size_t> group_of;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // try_emplace is offered the index the next new group would get, and keeps the old one
        // when the name is known: names A, B, A give the groups {0, 2} and {1}.
        auto [it, added] = group_of.try_emplace(name(items[i]), groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(i);
    }
    return groups;
}

// What the scan gathers for one variable. Its position in vars_ plus one is the number of its
// scratch file, so entries must not be reordered or removed.
struct ScanVar {
    std::string key;
    int32_t name_code = 0;
    std::string superlab;
    std::vector<Label> labels;
    // Statistics of the values written to the scratch file, for the kinds
    // the writer reports on; any other kind leaves them to the writer.
    std::optional<StatsAccumulator> stats;
    // Input offsets of the fields copied unchanged, while all of them were.
    std::vector<uint64_t> input_offsets;
    bool all_copied = true;
};

class Scanner {
public:
    Scanner(RunContext& ctx, RecordReader& in, FieldsKept kept)
        : ctx_(ctx), out_(ctx.out), opt_(ctx.opt), in_(in), in_place_(kept != FieldsKept::scratch_files),
          gather_(kept != FieldsKept::in_input),
          scratch_(ctx.out, ctx.pack_notices, ctx.opt.run.verbose, ctx.pool) {}

    ScanResult run();

private:
    bool superlabel_passes() const {
        if (opt_.selection.slist.empty() || superlabels_.empty()) return true;
        std::string_view cur = trim(superlabels_.back());
        return std::any_of(opt_.selection.slist.begin(), opt_.selection.slist.end(),
                           [&](const std::string& s) { return trim(s) == cur; });
    }
    bool name_passes(int32_t name) const {
        if (opt_.selection.vlist.empty()) return true;
        return std::any_of(opt_.selection.vlist.begin(), opt_.selection.vlist.end(),
                           [&](const std::string& s) { return char_code(s) == name; });
    }
    void parameter_record(const std::string& which);
    void text_record();
    void numeric_record();
    // Adds the record in buf_ (its values in g_ unless `unchanged`) to the
    // variable's statistics. For a record copied unchanged it may instead
    // return the work that finds them from its bytes, to run before they
    // are written.
    BackgroundWrites::Inspect add_statistics(ScanVar& v, const RecordSize& rs, bool unchanged);
    void gather_in_place(ScanVar& v);
    void unpack_values(const RecordSize& rs) {
        g_.resize(static_cast<std::size_t>(rs.nwds));
        unpack_field(out_, g_, buf_);
    }
    std::vector<Variable> fill_variables();
    Variable make_variable(std::size_t i);
    void warn_inconsistent_labels(const std::vector<Variable>& vars);
    void name_char_records();

    RunContext& ctx_;
    Out& out_;
    const RunOptions& opt_;
    RecordReader& in_;
    const bool in_place_;  // the fields stay in the input
    const bool gather_;    // the data are read and their statistics gathered
    ScratchFiles scratch_;
    StatsWork stats_work_;
    ScratchStats stats_;  // of the scratch files written
    FieldBuffer buf_;
    std::vector<double> g_;
    std::vector<std::string> superlabels_;
    std::vector<ScanVar> vars_;
    std::unordered_map<std::string, std::size_t> by_key_;
    std::vector<TextRecord> chars_;
    long long nrecs_ = 0;
    bool parm_seen_ = false, parc_seen_ = false;
    std::optional<Label> last_complete_;
    uint64_t field_offset_ = 0;  // where the field being scanned begins in the input
    // Fields left in the input: data records summed by the workers while
    // this thread reads on, oldest first, and their buffers, once done, for
    // reuse. Each record's sums are its own, and the variable's statistics
    // fold them in file order, so records of any variable may be summed at
    // once, on whichever workers.
    struct SummedRecord {
        explicit SummedRecord(WorkPool& pool) : task(pool) {}
        std::vector<unsigned char> data;
        TaskAhead task;  // after `data`: waited for before it goes
    };
    void sum_ahead(BackgroundWrites::Inspect sums);
    void wait_for_oldest_sum();
    std::list<SummedRecord> summing_, summed_;  // a list: tasks stay where they are
    std::size_t summing_bytes_ = 0;
};

// The bytes of records being summed at once, beyond the first: a few large
// fields at a time, within the memory a run may hold.
constexpr std::size_t max_summing_bytes = std::size_t{24} << 20;

void Scanner::wait_for_oldest_sum() {
    SummedRecord& r = summing_.front();
    r.task.wait();
    summing_bytes_ -= r.data.size();
    summed_.splice(summed_.end(), summing_, summing_.begin());
}

void Scanner::sum_ahead(BackgroundWrites::Inspect sums) {
    const std::size_t bytes = buf_.data.size();
    // One record for each worker at most; with one thread, the sum runs
    // on this thread before the next record is summed.
    const std::size_t most = static_cast<std::size_t>(std::max(ctx_.pool.threads() - 1, 1));
    while (!summing_.empty() && (summing_.size() >= most || summing_bytes_ + bytes > max_summing_bytes))
        wait_for_oldest_sum();
    if (summed_.empty()) summed_.emplace_back(ctx_.pool);
    summing_.splice(summing_.end(), summed_, summed_.begin());
    SummedRecord& r = summing_.back();
    r.data.swap(buf_.data);
    summing_bytes_ += bytes;
    r.task.begin([&r, sums = std::move(sums)] { sums(r.data); });
}

void Scanner::parameter_record(const std::string& which) {
    const Label& l = buf_.label;
    long long width = 8LL * l[L_ILG];
    if (width < 1 || width > max_char_line) {
        out_.say("get_vinfo: Invalid ibuf(5) value in ", which, " record");
        out_.line(spaced_label(l));
        stop_run();
    }
    if (l[L_ILAT] < 1 || l[L_ILAT] > max_char_lines) {
        out_.say("get_vinfo: Invalid ibuf(6) value in ", which, " record");
        out_.line(spaced_label(l));
        stop_run();
    }
    std::vector<std::string> lines = text_lines(buf_, max_char_line);
    if (at_least(opt_.run.verbose, Verbosity::files)) {
        out_.say("Parameter record ", which, ":");
        for (const auto& s : lines) out_.say(s);
    }
    set_parameters_from_script(out_, ctx_.params, lines);
}

void Scanner::text_record() {
    const Label& l = buf_.label;
    long long width = 8LL * l[L_ILG];
    if (width < 1 || width > max_char_line) {
        out_.say("get_vinfo: Invalid ibuf(5) value in CHAR record");
        out_.line(spaced_label(l));
        return;
    }
    if (l[L_ILAT] < 1 || l[L_ILAT] > max_char_lines) {
        out_.say("get_vinfo: Invalid ibuf(6) value in CHAR record");
        out_.line(spaced_label(l));
        return;
    }
    TextRecord c;
    c.superlab = superlabels_.empty() ? std::string() : superlabels_.back();
    c.label = l;
    c.name = name_text(l);
    c.long_name = std::string(trim_right(c.name));
    c.nc_name.clear();
    for (char ch : c.name)
        if (ch != ' ') c.nc_name += ch;
    c.lines = l[L_ILAT];
    c.text = text_lines(buf_, 1024);
    c.first_line = c.text.empty() ? std::string() : c.text.front();
    if (at_least(opt_.run.verbose, Verbosity::files)) {
        out_.say("Text record ", c.name, " lines=", c.lines);
        for (const auto& s : c.text) out_.say(s);
    }
    chars_.push_back(std::move(c));
}

void Scanner::numeric_record() {
    const Label& l = buf_.label;
    ++nrecs_;
    if (at_least(opt_.run.verbose, Verbosity::records))
        out_.line(fmt::format("{:>8} {}", nrecs_, label_line(l, LabelLayout::spaced)));
    std::string name4 = name_text(l);
    std::string key = superlabels_.empty()
                          ? name4
                          : name4 + " :: " + std::string(trim(superlabels_.back()));
    key = key.substr(0, 128);
    auto it = by_key_.find(key);
    std::size_t iv;
    if (it == by_key_.end()) {
        iv = vars_.size();
        by_key_.emplace(key, iv);
        ScanVar v;
        v.key = key;
        v.name_code = l[L_NAME];
        v.superlab = superlabels_.empty() ? std::string() : superlabels_.back();
        if (gather_) v.stats.emplace(l[L_NAME]);
        vars_.push_back(std::move(v));
        int n = static_cast<int>(vars_.size());
        if (at_least(opt_.run.verbose, Verbosity::records)) {
            out_.line(fmt::format(" nrec={:>5}  nvar={:>5}  vid={}", nrecs_, n, key));
            if (!in_place_) out_.say("   Creating file ", scratch_file_name(n));
        }
        if (!in_place_) scratch_.create(n, key);
    } else {
        iv = it->second;
    }
    ScanVar& v = vars_[iv];
    v.labels.push_back(l);
    if (static_cast<long long>(v.labels.size()) > opt_.selection.nvidx_max) {
        out_.say("get_vinfo: Max per variable record ", "count exceeded. nvidx_max=", opt_.selection.nvidx_max);
        out_.say("   Reset nvidx_max on the command line", " to something greater than ",
                 opt_.selection.nvidx_max);
        stop_run();
    }
    if (in_place_) {
        v.input_offsets.push_back(field_offset_);
        // The packer's notices, where the copy into a scratch file would give them.
        say_pack_notices(out_, ctx_.pack_notices, l[L_PACK]);
        if (gather_) gather_in_place(v);
        return;
    }
    // A record copied as it is needs its values only for the statistics,
    // and the common statistics come from one pass over its data record:
    // the values are unpacked only when something else needs them.
    const RecordSize rs = checked_record_size(out_, l);
    const bool unchanged = rewrites_unchanged(buf_, rs);
    // The statistics of a record copied as it is come from its bytes, on
    // the thread that writes them to the scratch file where they can; those
    // of a record packed anew come from its values as they read back.
    BackgroundWrites::Inspect sums;
    if (unchanged)
        sums = add_statistics(v, rs, true);
    else
        unpack_values(rs);
    scratch_.append(static_cast<int>(iv) + 1, unchanged, g_, buf_, std::move(sums));
    if (!unchanged) add_statistics(v, rs, false);
    if (!unchanged) v.all_copied = false;
    if (v.all_copied) {
        v.input_offsets.push_back(field_offset_);
    } else {
        v.input_offsets.clear();
        v.input_offsets.shrink_to_fit();
    }
}

// The statistics of a field left in the input, as its copy into a scratch
// file would gather them: from its bytes when the copy would be the bytes
// read, else from its values packed anew as they read back.
void Scanner::gather_in_place(ScanVar& v) {
    const RecordSize rs = checked_record_size(out_, buf_.label);
    if (rewrites_unchanged(buf_, rs)) {
        BackgroundWrites::Inspect sums = add_statistics(v, rs, true);
        if (!sums) return;
        // Summed by a worker while this thread reads the next fields, as
        // the writer of the scratch files would sum it.
        sum_ahead(std::move(sums));
        return;
    }
    unpack_values(rs);
    const Label kept = buf_.label;
    PackNotices given{true, true};  // said above
    pack_field(out_, given, buf_, max_packed, g_);
    buf_.label = kept;
    add_statistics(v, rs, false);
}

BackgroundWrites::Inspect Scanner::add_statistics(ScanVar& v, const RecordSize& rs, bool unchanged) {
    if (!v.stats) return {};
    const Label& l = buf_.label;
    const int32_t kind = l[L_KIND];
    // One record of another kind drops the variable's statistics for good: stats is then empty,
    // and later calls return at the top.
    if (kind != kind_grid && kind != kind_zonl && kind != kind_time) {
        v.stats.reset();
    } else if (unchanged && v.stats->takes_sums(l)) {
        // The extremes and the sum, the whole of what the record adds, are
        // left to whoever writes its bytes.
        return [sums = v.stats->add_sums_later(), rs](std::span<const unsigned char> data) {
            *sums = sum_unchanged_values(data, rs, spval);
        };
    } else {
        // An unchanged record has not been unpacked yet, but its weighted mean needs the values; a
        // repacked one already has them in g_.
        if (unchanged) unpack_values(rs);
        v.stats->add(out_, l, g_, stats_work_);
    }
    return {};
}

void Scanner::name_char_records() {
    for (const auto& group : equal_name_groups(chars_, [](const TextRecord& c) { return c.nc_name; })) {
        if (group.size() < 2) continue;
        // The base is copied because the loop renames the first member too: three records called
        // NOTE become NOTE001, NOTE002 and NOTE003. A name that occurs once is left as it is.
        const std::string base = chars_[group.front()].nc_name;
        for (std::size_t m = 0; m < group.size(); ++m)
            chars_[group[m]].nc_name = base + fmt::format("{:03d}", m + 1);
    }
}

Variable Scanner::make_variable(std::size_t i) {
    ScanVar& sv = vars_[i];
    Variable v;
    const Label& first = sv.labels.front();
    v.nrec = static_cast<int>(sv.labels.size());
    v.superlab = sv.superlab;
    if (!in_place_)
        v.file_name = scratch_.name(static_cast<int>(i) + 1);
    else
        v.scratch_name = scratch_file_name(static_cast<int>(i) + 1);
    v.vid = sv.key;
    v.kind = record_kind(first);
    v.name = name_text(first);
    v.nc_name = clean_netcdf_name(trim(v.name));
    // A zonal record's first size is its latitudes.
    v.nxdim = v.kind == RecordKind::zonal ? 0 : first[L_ILG];
    v.nydim = v.kind == RecordKind::zonal ? first[L_ILG] : first[L_ILAT];
    v.khem = first[L_KHEM];
    v.pack = first[L_PACK];
    if (sv.stats && sv.stats->found()) stats_.emplace(in_place_ ? v.scratch_name : v.file_name, sv.stats->result());
    if (sv.all_copied) v.input_copies = InputCopies{v.file_name, std::move(sv.input_offsets)};
    if (at_least(opt_.run.verbose, Verbosity::records)) {
        out_.line(spaced_label(first));
        out_.say("i,var(i)%kind,var(i)%name,var(i)%file_name:", static_cast<int>(i + 1), " ", kind_name(v.kind), " ",
                 v.name, " ", v.file_name);
        out_.say("i,var(i)%nc_name,var(i)%vid:", static_cast<int>(i + 1), " ", v.nc_name, " ", v.vid);
        out_.say("i,var(i)%nxdim,var(i)%nydim:", static_cast<int>(i + 1), v.nxdim, v.nydim);
    }
    v.labels = std::move(sv.labels);
    return v;
}

// Records of one variable are expected to agree with its first record.
void Scanner::warn_inconsistent_labels(const std::vector<Variable>& vars) {
    for (std::size_t i = 0; i < vars.size(); ++i) {
        const Variable& v = vars[i];
        const Label& f = v.labels.front();
        int n = static_cast<int>(i + 1);
        // All records are folded into one yes or no, so a variable gets one message per label word
        // however many of its records differ.
        auto differs = [&](std::size_t w) {
            return std::any_of(v.labels.begin(), v.labels.end(), [&](const Label& l) { return l[w] != f[w]; });
        };
        if (differs(L_KIND)) {
            out_.say("KIND differs for variable ", n);
            out_.say("KIND = ", kind_text(f), "  NAME = ", name_text(f));
        }
        if (differs(L_NAME)) {
            out_.say("NAME differs for variable ", n);
            out_.say("KIND = ", kind_text(f), "  NAME = ", name_text(f));
        }
        if (v.kind != RecordKind::data) {
            if (differs(L_ILG)) out_.say("ibuf(5) differs for variable ", v.name);
            if (differs(L_ILAT)) out_.say("ibuf(6) differs for variable ", v.name);
        }
        if (differs(L_KHEM)) out_.say("ibuf(7) differs for variable ", v.name);
        if (differs(L_PACK)) out_.say("ibuf(8) differs for variable ", v.name);
    }
}

// Variables sharing a netCDF name become numbered members of a group.
void number_ensemble_members(std::vector<Variable>& vars) {
    for (const auto& group : equal_name_groups(vars, [](const Variable& v) { return v.nc_name; })) {
        if (group.size() < 2) continue;
        // Two variables with the netCDF name T become T01 and T02, in order of first appearance,
        // and both keep T as ens_name. A name without a double gets no number.
        const std::string base = vars[group.front()].nc_name;
        for (std::size_t m = 0; m < group.size(); ++m) {
            Variable& v = vars[group[m]];
            v.nc_name = base + fmt::format("{:02d}", m + 1);
            v.ens_member = static_cast<int>(m + 1);
            v.ens_name = base;
        }
    }
}

// A map or zonal field whose first record holds no values (ILG or ILAT 0)
// would give an axis of no points, which no output format can hold (a
// fixed dimension of length 0 is an unlimited one); a map, zonal field or
// series none of whose records holds a value has nothing to write. Such a
// variable is left out, with one line, before any axis or group is formed
// from it; its scratch file stays like the others. A series, or a zonal
// field whose levels (ILAT) are 0 at first, with values in later records
// converts as before.
void skip_variables_without_values(Out& out, std::vector<Variable>& vars) {
    auto empty = [](const Label& l) { return static_cast<int64_t>(l[L_ILG]) * l[L_ILAT] == 0; };
    std::erase_if(vars, [&](const Variable& v) {
        if (v.kind != RecordKind::grid && v.kind != RecordKind::zonal && v.kind != RecordKind::series) return false;
        const Label& first = v.labels.front();
        const bool no_points = v.kind == RecordKind::grid ? empty(first)
                               : v.kind == RecordKind::zonal ? first[L_ILG] == 0
                                                             : false;
        if (!no_points && !std::all_of(v.labels.begin(), v.labels.end(), empty)) return false;
        out.line(fmt::format(" get_vinfo: Skipping variable without values:  {} {} (ILG {}, ILAT {})",
                             trim_right(kind_name(v.kind)), trim_right(v.name), first[L_ILG], first[L_ILAT]));
        return true;
    });
}

std::vector<Variable> Scanner::fill_variables() {
    while (!summing_.empty()) wait_for_oldest_sum();  // the statistics are whole
    std::vector<Variable> vars;
    vars.reserve(vars_.size() + 2);  // room for the winds
    for (std::size_t i = 0; i < vars_.size(); ++i) vars.push_back(make_variable(i));
    warn_inconsistent_labels(vars);
    skip_variables_without_values(out_, vars);
    number_ensemble_members(vars);
    return vars;
}

ScanResult Scanner::run() {
    struct Limit {
        const char* name;
        int value;
    };
    for (Limit lim : {Limit{"nrec_max", opt_.selection.nrec_max}, Limit{"nvidx_max", opt_.selection.nvidx_max},
                      Limit{"nvar_max", opt_.selection.nvar_max}}) {
        if (lim.value < 1) {
            out_.say("get_vinfo: Invalid max record size. ", lim.name, " = ", lim.value);
            stop_run();
        }
    }

    const SearchKey any;
    ctx_.monitor.begin_phase(RunPhase::scan, in_.size());
    while (nrecs_ < opt_.selection.nrec_max && static_cast<long long>(vars_.size()) < opt_.selection.nvar_max) {
        // Numeric records are unpacked only where their values are needed.
        field_offset_ = in_.tell();
        ctx_.monitor.set_done(field_offset_);
        ctx_.monitor.checkpoint();
        if (!(in_place_ && !gather_ ? find_field_label(out_, in_, any, buf_, max_packed)
                        : find_field(out_, in_, any, buf_, max_packed)))
            break;
        last_complete_ = buf_.label;
        const RecordKind kind = record_kind(buf_.label);
        if (kind == RecordKind::super_label) {
            superlabels_.push_back(
                std::string(trim_right(pad(record_text(buf_).substr(0, 64), 64))));
            continue;
        }
        std::string name = name_text(buf_.label);
        if (kind == RecordKind::text && name == "PARM" && !parm_seen_) {
            parm_seen_ = true;
            parameter_record("PARM");
        } else if (kind == RecordKind::text && name == "PARC" && !parc_seen_) {
            parc_seen_ = true;
            parameter_record("PARC");
        }
        if (!superlabel_passes() || !name_passes(buf_.label[L_NAME])) continue;
        if (kind == RecordKind::text)
            text_record();
        else
            numeric_record();
    }

    scratch_.close_all();
    in_.rewind();

    if (nrecs_ >= opt_.selection.nrec_max) {
        out_.say("get_vinfo: Max record count exceeded. nrec = ", nrecs_);
        out_.say("   Reset nrec_max on the command line", " to something greater than ", opt_.selection.nrec_max);
        stop_run();
    }
    if (static_cast<long long>(vars_.size()) >= opt_.selection.nvar_max) {
        out_.say("get_vinfo: Max number of variables exceeded. nvar = ",
                 static_cast<long long>(vars_.size()));
        out_.say("   Reset nvar_max on the command line", " to something greater than ", opt_.selection.nvar_max);
        stop_run();
    }

    ScanResult r;
    r.damage = in_.damage();
    r.last_complete = last_complete_;
    name_char_records();
    r.ncrecs = static_cast<int>(chars_.size());
    r.char_recs = std::move(chars_);
    if (r.char_recs.empty()) r.char_recs.emplace_back();

    if (vars_.empty()) {
        // The driver ends the run when there is no text record either; a
        // file of text records alone is still converted.
        out_.say("get_vinfo: No variables found in ", in_.path());
        return r;
    }

    if (at_least(opt_.run.verbose, Verbosity::values)) {
        out_.say("   nvar nrec/var var");
        for (std::size_t i = 0; i < vars_.size(); ++i)
            out_.line(fmt::format("{:>7}{:>9} {}", i + 1, vars_[i].labels.size(),
                                  code_text(vars_[i].name_code)));
    }
    if (at_least(opt_.run.verbose, Verbosity::labels)) {
        for (const ScanVar& v : vars_)
            for (const Label& l : v.labels) out_.line(" " + v.key + " :: " + label_line(l, LabelLayout::spaced));
    }
    if (at_least(opt_.run.verbose, Verbosity::trace))
        for (const ScanVar& v : vars_) list_records(out_, v.labels);

    r.vars = fill_variables();
    r.stats = std::move(stats_);
    if (r.vars.empty()) {
        out_.say("get_vinfo: No variables found in ", in_.path());
        return r;
    }
    build_time_coords(ctx_, r.vars);
    attach_builtin_metadata(r.vars);
    build_vertical_coords(ctx_, r.vars);
    build_horizontal_coords(ctx_, r.vars);
    return r;
}

}  // namespace

ScanResult scan_input(RunContext& ctx, RecordReader& in, FieldsKept kept) {
    Scanner s(ctx, in, kept);
    return s.run();
}

}  // namespace kry
