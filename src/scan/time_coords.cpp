#include "scan/time_coords.hpp"
#include "scan/listings.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/run_end.hpp"
#include "core/text.hpp"
#include "model/verbosity.hpp"
#include "timecal/date_like_labels.hpp"

namespace kry {

namespace {

// A TIME record holds a whole series in one field; a series longer than the
// largest field the reader accepts cannot come from a real record.
constexpr long long max_time_series = 2075040;

struct Candidate {
    std::vector<long long> values;
    std::vector<std::size_t> members;  // indices into vars
    bool time_invariant() const { return values.size() == 1 && values[0] == 0; }
};

void print_int_rows(Out& out, const std::vector<long long>& v, std::size_t per_line, int width) {
    print_rows(out, v, per_line, [width](long long x) { return fmt::format("{:>{}}", x, width); });
}

// The length of a TIME variable's series, from its first label: ILG*ILAT, or
// the one of the two that is positive.
long long series_length(Out& out, const Variable& v) {
    const Label& first = v.labels.front();
    const long long ilg = first[L_ILG], ilat = first[L_ILAT];
    if (ilg < 1 && ilat < 1) {
        out.say(trim_right(v.vid));
        out.say("get_vinfo: ***ERROR*** ibuf(5) or ibuf(6) is ", "out of range. ibuf(5)=", ilg,
                "  ibuf(6)=", ilat);
        stop_run();
    }
    const long long nt = ilg < 1 ? ilat : ilat < 1 ? ilg : ilg * ilat;
    if (nt > max_time_series) {
        out.say("get_vinfo: ***ERROR*** TIME record ", trim_right(v.vid), " is too long. nt=", nt);
        stop_run();
    }
    return nt;
}

// The axis a time series gives when no earlier variable has one of its
// length: its value numbers, or the invariant axis for a single value of
// the two fields that never change.
Candidate series_axis(Out& out, const Variable& v, long long nt, bool first_axis) {
    Candidate c;
    if (nt == 1 && (v.name == " DZG" || v.name == "PORG")) {
        c.values = {0};
        if (!first_axis) out.say("time invariant: ", v.name);
    } else {
        c.values.resize(static_cast<std::size_t>(nt));
        for (long long k = 0; k < nt; ++k) c.values[static_cast<std::size_t>(k)] = k + 1;
    }
    return c;
}

void list_steps(Out& out, const Variable& v, const std::vector<long long>& steps,
                const std::vector<long long>& sorted, const std::vector<long long>& uniq) {
    out.say("steps of ", trim_right(v.vid), ":");
    print_int_rows(out, steps, 8, 10);
    out.say("sorted:");
    print_int_rows(out, sorted, 8, 10);
    out.say("unique:");
    print_int_rows(out, uniq, 8, 10);
}

// The distinct steps of a variable's records, in increasing order.
std::vector<long long> distinct_steps(Out& out, const Variable& v, int verbose) {
    std::vector<long long> steps;
    steps.reserve(v.labels.size());
    for (const Label& l : v.labels) steps.push_back(l[L_STEP]);
    std::vector<long long> sorted = steps;
    std::stable_sort(sorted.begin(), sorted.end());
    std::vector<long long> uniq = sorted;
    uniq.erase(std::unique(uniq.begin(), uniq.end()), uniq.end());
    if (at_least(verbose, Verbosity::files)) list_steps(out, v, steps, sorted, uniq);
    return uniq;
}

std::size_t find_axis(const std::vector<Candidate>& cands, auto&& same) {
    for (std::size_t j = 0; j < cands.size(); ++j)
        if (same(cands[j])) return j;
    return cands.size();
}

// Variables with the same time axis share it: a time series shares with an
// earlier series of its length, any other variable with one whose distinct
// steps are the same. DATA records have no time axis.
std::vector<Candidate> group_time_axes(Out& out, int verbose, const std::vector<Variable>& vars) {
    std::vector<Candidate> cands;
    for (std::size_t iv = 0; iv < vars.size(); ++iv) {
        const Variable& v = vars[iv];
        if (v.labels.empty() || v.kind == RecordKind::data) continue;
        std::size_t joined;
        if (v.kind == RecordKind::series) {
            const long long nt = series_length(out, v);
            if (at_least(verbose, Verbosity::trace)) out.say("TIME ", v.name, "  nt=", nt);
            joined = find_axis(cands, [&](const Candidate& c) { return static_cast<long long>(c.values.size()) == nt; });
            if (joined == cands.size()) cands.push_back(series_axis(out, v, nt, cands.empty()));
        } else {
            std::vector<long long> uniq = distinct_steps(out, v, verbose);
            joined = find_axis(cands, [&](const Candidate& c) { return c.values == uniq; });
            if (joined == cands.size()) cands.push_back(Candidate{std::move(uniq), {}});
        }
        cands[joined].members.push_back(iv);
        if (at_least(verbose, Verbosity::trace))
            out.say("  nt=", cands[joined].values.size(), " ntidx=", joined + 1);
    }
    return cands;
}

void list_time_groups(Out& out, const std::vector<Candidate>& cands, const std::vector<Variable>& vars) {
    for (std::size_t j = 0; j < cands.size(); ++j) {
        out.say("TIME COORD ", j + 1, " OF LENGTH ", cands[j].values.size(), " :: ");
        print_int_rows(out, cands[j].values, 8, 10);
        out.say("UNIQUE VARIABLE IDS ASSOCIATED WITH TIME COORD ", j + 1, " :: ");
        for (std::size_t m : cands[j].members) out.line("  " + std::string(trim_right(vars[m].vid)));
    }
}

void list_time_coords(Out& out, const std::vector<Coord>& table) {
    for (const Coord& t : table) {
        out.say("Time Coordinate:", t.id);
        list_coord(out, t);
        out.line(fmt::format("   name=\"{}\"   long_name=\"{}\"   units=\"{}\"", t.name, t.long_name,
                             t.units));
        out.say("  nval = ", t.nval);
        print_rows(out, *t.val, 10, [](double x) { return fmt::format("{:>14.2f}", x); });
        print_int_rows(out, std::vector<long long>(t.steps->begin(), t.steps->end()), 10, 10);
        out.say("Variable ids associated with this time coord:");
        for (const auto& id : *t.vids) out.line("  " + std::string(trim_right(id)));
    }
}

// The coordinate of one shared axis, linked to its variables. A single axis
// is "time"; several are numbered T01, T02, ...
Coord time_coord(const TimeOptions& time, const Candidate& c, int id, bool only_one, std::vector<Variable>& vars) {
    Coord t;
    t.id = id;
    if (only_one) {
        t.name = "time";
        t.long_name = std::string(trim_right(time.time_long_name));
    } else {
        t.name = fmt::format("T{:02d}", t.id);
        t.long_name = t.name;
    }
    t.units = std::string(trim_right(time.time_units));
    t.nc_name = std::string(trim(t.name));
    t.nval = static_cast<int>(c.values.size());
    t.val = std::vector<double>(c.values.begin(), c.values.end());
    t.steps = std::vector<int64_t>(c.values.begin(), c.values.end());
    t.nvids = static_cast<int>(c.members.size());
    std::vector<std::string> vids;
    for (std::size_t m : c.members) {
        vids.push_back(vars[m].vid);
        vars[m].t_id = t.id;
        vars[m].ntdim = t.nval;
    }
    t.vids = std::move(vids);
    return t;
}

}  // namespace

void build_time_coords(RunContext& ctx, std::vector<Variable>& vars) {
    const RunOptions& opt = ctx.opt;
    const std::vector<Candidate> cands = group_time_axes(ctx.out, opt.run.verbose, vars);
    if (at_least(opt.run.verbose, Verbosity::records)) list_time_groups(ctx.out, cands, vars);

    // A single step 0 is no time axis, unless every variable must have one.
    auto kept = [&](const Candidate& c) { return opt.time.always_add_time_coord || !c.time_invariant(); };
    const auto nkept = std::count_if(cands.begin(), cands.end(), kept);
    auto& table = ctx.coords.t;
    table.clear();
    for (const auto& c : cands)
        if (kept(c)) table.push_back(time_coord(opt.time, c, static_cast<int>(table.size()) + 1, nkept == 1, vars));
    if (at_least(opt.run.verbose, Verbosity::records)) list_time_coords(ctx.out, table);
}

std::string date_labels_hint(const RunContext& ctx, const std::vector<Variable>& vars) {
    const RunOptions& opt = ctx.opt;
    if (!trim(opt.time.time_labels).empty() || opt.meta.forecast.any() || !ctx.params.time_udunits) return {};
    std::vector<int64_t> labels;
    for (const Variable& v : vars) {
        if (v.t_id <= 0 || v.kind == RecordKind::data) continue;
        // Fields that never change (step 0) have no time labels.
        if (std::all_of(v.labels.begin(), v.labels.end(), [](const Label& l) { return l[L_STEP] == 0; })) continue;
        for (std::size_t i = 0; i < v.labels.size(); ++i) {
            const int64_t step = v.labels[i][L_STEP];
            if (i > 0 && step < v.labels[i - 1][L_STEP]) return {};
            if (i == 0 || step != v.labels[i - 1][L_STEP]) labels.push_back(step);  // each step once
        }
    }
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    const std::string_view layout = date_layout_of_labels(labels);
    if (layout.empty()) return {};
    return fmt::format("kry2nc: hint: the time labels of this file look like dates laid out as {0}; "
                       "-time_labels={0} gives the time axis these dates", layout);
}

}  // namespace kry
