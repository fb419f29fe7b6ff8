#include "scan/time_coords.hpp"
#include "scan/listings.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/run_end.hpp"
#include "core/text.hpp"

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

}  // namespace

void build_time_coords(RunContext& ctx, std::vector<Variable>& vars) {
    Out& out = ctx.out;
    const RunOptions& opt = ctx.opt;
    std::vector<Candidate> cands;

    for (std::size_t iv = 0; iv < vars.size(); ++iv) {
        Variable& v = vars[iv];
        if (v.ibuf.empty() || v.kind == "DATA") continue;
        const Label& first = v.ibuf.front();
        std::size_t joined = cands.size();
        if (v.kind == "TIME") {
            long long ilg = first[L_ILG], ilat = first[L_ILAT];
            long long nt;
            if (ilg < 1 && ilat < 1) {
                out.say(trim_right(v.vid));
                out.say("get_vinfo: ***ERROR*** ibuf(5) or ibuf(6) is ", "out of range. ibuf(5)=",
                        ilg, "  ibuf(6)=", ilat);
                stop_run();
            }
            nt = ilg < 1 ? ilat : ilat < 1 ? ilg : ilg * ilat;
            if (nt > max_time_series) {
                out.say("get_vinfo: ***ERROR*** TIME record ", trim_right(v.vid),
                        " is too long. nt=", nt);
                stop_run();
            }
            if (opt.verbose > 10) out.say("TIME ", v.name, "  nt=", nt);
            for (std::size_t j = 0; j < cands.size(); ++j)
                if (static_cast<long long>(cands[j].values.size()) == nt) {
                    joined = j;
                    break;
                }
            if (joined == cands.size()) {
                Candidate c;
                if (nt == 1 && (v.name == " DZG" || v.name == "PORG")) {
                    c.values = {0};
                    if (!cands.empty()) out.say("time invariant: ", v.name);
                } else {
                    c.values.resize(static_cast<std::size_t>(nt));
                    for (long long k = 0; k < nt; ++k) c.values[static_cast<std::size_t>(k)] = k + 1;
                }
                cands.push_back(std::move(c));
            }
        } else {
            std::vector<long long> steps;
            steps.reserve(v.ibuf.size());
            for (const Label& l : v.ibuf) steps.push_back(l[L_STEP]);
            std::vector<long long> sorted = steps;
            std::stable_sort(sorted.begin(), sorted.end());
            std::vector<long long> uniq = sorted;
            uniq.erase(std::unique(uniq.begin(), uniq.end()), uniq.end());
            if (opt.verbose > 2) {
                out.say("steps of ", trim_right(v.vid), ":");
                print_int_rows(out, steps, 8, 10);
                out.say("sorted:");
                print_int_rows(out, sorted, 8, 10);
                out.say("unique:");
                print_int_rows(out, uniq, 8, 10);
            }
            for (std::size_t j = 0; j < cands.size(); ++j)
                if (cands[j].values == uniq) {
                    joined = j;
                    break;
                }
            if (joined == cands.size()) cands.push_back(Candidate{std::move(uniq), {}});
        }
        cands[joined].members.push_back(iv);
        if (opt.verbose > 10) out.say("  nt=", cands[joined].values.size(), " ntidx=", joined + 1);
    }

    if (opt.verbose > 1) {
        for (std::size_t j = 0; j < cands.size(); ++j) {
            out.say("TIME COORD ", j + 1, " OF LENGTH ", cands[j].values.size(), " :: ");
            print_int_rows(out, cands[j].values, 8, 10);
            out.say("UNIQUE VARIABLE IDS ASSOCIATED WITH TIME COORD ", j + 1, " :: ");
            for (std::size_t m : cands[j].members) out.line("  " + std::string(trim_right(vars[m].vid)));
        }
    }

    std::size_t kept = 0;
    for (const auto& c : cands)
        if (opt.always_add_time_coord || !c.time_invariant()) ++kept;

    auto& table = ctx.coords.t;
    table.clear();
    for (const auto& c : cands) {
        if (!opt.always_add_time_coord && c.time_invariant()) continue;
        Coord t;
        t.id = static_cast<int>(table.size()) + 1;
        if (kept == 1) {
            t.name = "time";
            t.long_name = std::string(trim_right(opt.time_long_name));
        } else {
            t.name = fmt::format("T{:02d}", t.id);
            t.long_name = t.name;
        }
        t.units = std::string(trim_right(opt.time_units));
        t.nc_name = std::string(trim(t.name));
        t.nval = static_cast<int>(c.values.size());
        t.val = std::vector<double>(c.values.begin(), c.values.end());
        t.ibuf2 = std::vector<int64_t>(c.values.begin(), c.values.end());
        t.nvids = static_cast<int>(c.members.size());
        std::vector<std::string> vids;
        for (std::size_t m : c.members) {
            vids.push_back(vars[m].vid);
            vars[m].t_id = t.id;
            vars[m].ntdim = t.nval;
        }
        t.vids = std::move(vids);
        table.push_back(std::move(t));
    }

    if (opt.verbose > 1) {
        for (const Coord& t : table) {
            out.say("Time Coordinate:", t.id);
            print_coord_t(out, t);
            out.line(fmt::format("   name=\"{}\"   long_name=\"{}\"   units=\"{}\"", t.name,
                                 t.long_name, t.units));
            out.say("  nval = ", t.nval);
            print_rows(out, *t.val, 10, [](double x) { return fmt::format("{:>14.2f}", x); });
            print_int_rows(out, std::vector<long long>(t.ibuf2->begin(), t.ibuf2->end()), 10, 10);
            out.say("Variable ids associated with this time coord:");
            for (const auto& id : *t.vids) out.line("  " + std::string(trim_right(id)));
        }
    }
}

}  // namespace kry
