/*
 * Turns the level words of the variables' labels into vertical axes and links each variable that
 * has labels to one of them. For such a variable the codes are collected, sorted and decoded,
 * adapted to the run's options, then compared with the axes already in ctx.coords.z; a new list of
 * codes adds a coordinate, a known one is shared. Collecting comes first because it also sets
 * zonltype, which the later steps read. Levels, codes, coefficients and interfaces sit in parallel
 * vectors, so a change of order must reach every vector that holds real values.
 */
#include "scan/vertical_coords.hpp"
#include "scan/listings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/run_end.hpp"
#include "core/termination.hpp"
#include "core/text.hpp"
#include "model/verbosity.hpp"
#include "transforms/kernel_endings.hpp"
#include "transforms/level_codes.hpp"

namespace kry {

namespace {

// Divides the lid pressure to place it on the eta scale, so plid must be in the same unit: a plid
// of 1013.2 puts the top interface at 0.01.
constexpr double p0 = 101320.0;

// Element i of the result is v[idx[i]]: {10, 20, 30} with idx {2, 0, 1} gives {30, 10, 20}. Every
// index must be below v.size().
template <class T>
std::vector<T> permuted(const std::vector<T>& v, const std::vector<std::size_t>& idx) {
    std::vector<T> r(idx.size());
    for (std::size_t i = 0; i < idx.size(); ++i) r[i] = v[idx[i]];
    return r;
}

template <class T>
void reverse_all(std::vector<T>& v) {
    std::reverse(v.begin(), v.end());
}

}  // namespace

namespace {

// The codes sorted by the levels they stand for, and whether they run
// without gaps (then they are level numbers, not levels).
struct SortedCodes {
    std::vector<double> levels;
    // codes[i] stands for levels[i]; both were put in order by the same permutation.
    std::vector<int32_t> codes;
    // Stays true for a single code, which has no neighbour to differ from.
    bool consecutive = true;
};

// Sorts an index list by decoded level rather than the codes themselves, so that levels and codes
// can be rearranged alike.
SortedCodes sort_codes(const std::vector<int32_t>& codes) {
    const std::size_t n = codes.size();
    std::vector<double> decoded(n);
    for (std::size_t i = 0; i < n; ++i) decoded[i] = level_value(codes[i]);
    std::vector<std::size_t> idx(n);
    std::iota(idx.begin(), idx.end(), 0);
    // The stable sort keeps codes that decode to the same level in the order they came.
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return decoded[a] < decoded[b]; });
    SortedCodes s{permuted(decoded, idx), permuted(codes, idx), true};
    // The difference is taken in 64 bits because two 32-bit codes can lie too far apart for 32.
    // Codes 5, 6, 7 count as consecutive; 5, 7 and 7, 6 do not.
    for (std::size_t i = 1; i < n; ++i)
        if (static_cast<long long>(s.codes[i]) - s.codes[i - 1] != 1) s.consecutive = false;
    return s;
}

// Model levels: eta = code / 1000, interfaces between them, and the hybrid
// coefficients of both from the lid pressure and the vertical coordinate.
LevelAxis eta_axis(Out& out, const RunParameters& mp, const SortedCodes& s) {
    const std::size_t n = s.codes.size();
    LevelAxis ax;
    ax.ztype = "eta levels";
    // level_axis lets lay values 0 to 4 pass, since the other kinds of axis do not use it; eta
    // levels are built for 2 alone.
    if (mp.lay != 2) {
        out.say("get_level_info: lay=", mp.lay, " is out of range.");
        stop_run();
    }
    std::vector<double> eta(n);
    for (std::size_t i = 0; i < n; ++i) eta[i] = s.levels[i] * 0.001;
    // Interfaces in ascending order: the top, then each level's surface-side one.
    std::vector<double> bnds(n + 1);
    bnds[0] = mp.plid / p0;
    // An inner interface is the geometric mean of its two levels: eta 0.2 and 0.45 meet at 0.3.
    // The last one is the surface, 1.0, so n levels have n + 1 interfaces.
    for (std::size_t i = 0; i < n; ++i) bnds[i + 1] = i + 1 < n ? std::sqrt(eta[i] * eta[i + 1]) : 1.0;
    ax.alev.resize(n);
    ax.blev.resize(n);
    end_if(out, hybrid_coefficients(ax.alev, ax.blev, static_cast<int>(n), eta, mp.icoord, mp.plid));
    ax.alev_bnds.resize(n + 1);
    ax.blev_bnds.resize(n + 1);
    end_if(out, hybrid_coefficients(ax.alev_bnds, ax.blev_bnds, static_cast<int>(n + 1), bnds, mp.icoord, mp.plid));
    // The top interface is pinned to the lid pressure with no b part. This must follow the call
    // above, which fills the same elements.
    ax.alev_bnds[0] = mp.plid;
    ax.blev_bnds[0] = 0.0;
    ax.zval = eta;
    ax.zval_bnds = bnds;
    ax.codes = s.codes;
    return ax;
}

// Levels and interfaces are turned together, so interfaces i and i + 1 still enclose level i.
// Vectors that are still empty stay empty.
void reverse_axis(LevelAxis& ax) {
    for (auto* v : {&ax.zval, &ax.zval_bnds, &ax.alev, &ax.alev_bnds, &ax.blev, &ax.blev_bnds}) reverse_all(*v);
    reverse_all(ax.codes);
}

}  // namespace

// The kind of axis is chosen in a fixed order: pressure levels if asked for, then raw codes if
// asked for or if the codes have no gaps, and eta levels for the rest.
LevelAxis level_axis(RunContext& ctx, const std::vector<int32_t>& codes, bool ascending_order,
                         bool use_pressure_levs, bool use_raw_ibuf4, int zonltype) {
    Out& out = ctx.out;
    const RunParameters& mp = ctx.params;
    const std::size_t n = codes.size();
    if (n < 1) {
        out.say("get_level_info: nlev=", static_cast<long long>(n), " is out of range.");
        stop_run();
    }
    if (mp.lay < 0 || mp.lay > 4) {
        out.say("get_level_info: lay requires a value.");
        out.say("Specify lay on the command line (e.g. lay=2)");
        terminate_run(out, "get_level_info", -1);
    }
    // This comes before the codes are sorted, so the parameters are also required when the codes
    // then prove to be consecutive and need no coefficients.
    if (!use_pressure_levs && !use_raw_ibuf4 && zonltype != 1)
        require_hybrid_parameters(out, mp, "get_level_info", -2, -3);

    const SortedCodes sorted = sort_codes(codes);
    LevelAxis ax;
    if (use_pressure_levs) {
        ax.ztype = "pressure levels";
        ax.zval = sorted.levels;
        ax.codes = sorted.codes;
    } else if (use_raw_ibuf4 || sorted.consecutive) {
        ax.ztype = "raw ibuf4 levels";
        ax.codes = sorted.codes;
        // The values are the codes themselves, not the decoded levels: codes 1, 2, 3 give 1.0,
        // 2.0, 3.0.
        ax.zval.assign(ax.codes.begin(), ax.codes.end());
    } else {
        ax = eta_axis(out, mp, sorted);
    }
    // The axis is in ascending order up to here; otherwise the largest level comes first.
    if (!ascending_order) reverse_axis(ax);
    // Only eta_axis fills the coefficients. Zeros of the same lengths let list_level_axis index
    // these vectors for any kind of axis.
    if (ax.alev.empty()) {
        ax.alev.assign(n, 0.0);
        ax.blev.assign(n, 0.0);
        ax.alev_bnds.assign(n + 1, 0.0);
        ax.blev_bnds.assign(n + 1, 0.0);
        ax.zval_bnds.assign(n + 1, 0.0);
    }
    return ax;
}

namespace {

// The level codes of a variable: its distinct level words in file order,
// or the level numbers 1..ILAT of a zonal cross-section, whose records hold
// every level at once.
std::vector<int32_t> level_codes_of(Out& out, Variable& v) {
    std::vector<int32_t> codes;
    const bool cross_section = v.kind == RecordKind::zonal && std::all_of(v.labels.begin(), v.labels.end(),
                                                               [](const Label& l) { return l[L_ILAT] > 1; });
    if (!cross_section) {
        // A level word may recur in many records, so a code is taken once. A repeat would also
        // spoil the gap test in sort_codes, since 5, 5 differ by 0.
        for (const Label& l : v.labels)
            if (std::find(codes.begin(), codes.end(), l[L_LEVEL]) == codes.end()) codes.push_back(l[L_LEVEL]);
        return codes;
    }
    // Tells level_axis to skip the hybrid parameters and apply_axis_options to treat the codes as
    // level numbers.
    v.zonltype = 1;
    // The first record's ILAT sets the number of levels for the whole variable.
    const int n = v.labels.front()[L_ILAT];
    // A record without values (ILG 0) may give any ILAT; more levels than
    // the largest field holds cannot come from real data.
    if (n > max_field_size) {
        out.say("get_vinfo: Vertical coordinate size ", n, " exceeds the largest field size ", max_field_size);
        out.say("   record: ", describe_record(v.labels.front()));
        stop_run();
    }
    for (int k = 1; k <= n; ++k) codes.push_back(k);
    return codes;
}

// What the run's options make of a decoded axis: level numbers run
// downwards, base levels replace model levels, ocean depths are in metres
// (their codes in decimetres).
void apply_axis_options(LevelAxis& ax, const RunOptions& opt, int zonltype) {
    if (zonltype == 1) {
        ax.ztype = "indexed levels";
        // Needed when pressure levels were asked for, as zval then holds decoded levels instead of
        // the numbers.
        for (std::size_t i = 0; i < ax.zval.size(); ++i) ax.zval[i] = static_cast<double>(ax.codes[i]);
    }
    // Off the ocean grid level_axis delivers 3, 2, 1, and this turns it to 1, 2, 3. The other
    // vectors hold only zeros for these kinds and need no turning.
    if (ax.ztype == "indexed levels" || ax.ztype == "raw ibuf4 levels") {
        reverse_all(ax.zval);
        reverse_all(ax.codes);
    }
    // With the largest level first, element i of the interfaces is the surface side of level i:
    // levels 0.45, 0.2 become 1.0, 0.3, and the lid at the end is dropped.
    if (opt.levels.use_base_levs && ax.ztype == "eta levels") {
        std::copy_n(ax.zval_bnds.begin(), ax.zval.size(), ax.zval.begin());
        std::copy_n(ax.alev_bnds.begin(), ax.alev.size(), ax.alev.begin());
        std::copy_n(ax.blev_bnds.begin(), ax.blev.size(), ax.blev.begin());
    }
    // Only the values are scaled, so 50 becomes 5.0; the codes stay as in the labels because axes
    // are matched by them.
    if (opt.grid.assume_ocn_hgrid)
        for (double& z : ax.zval) z /= 10.0;
}

// Lists the n levels, then the n + 1 interfaces, and relies on level_axis having sized all the
// vectors.
void list_level_axis(Out& out, const LevelAxis& ax) {
    out.say("ztype = ", ax.ztype);
    for (std::size_t i = 0; i < ax.zval.size(); ++i)
        out.line(fmt::format("{:>3}{:>5}{:16.8f}{:16.8f}{:16.8f}", i + 1, ax.codes[i], ax.zval[i], ax.alev[i],
                             ax.blev[i]));
    for (std::size_t i = 0; i < ax.zval_bnds.size(); ++i)
        out.line(fmt::format("{:>3}{:16.8f}{:16.8f}{:16.8f}", i + 1, ax.zval_bnds[i], ax.alev_bnds[i],
                             ax.blev_bnds[i]));
}

// The coordinate of a new axis: named Znn (an ocean axis of 29 or more
// levels "depth"), described by its kind of levels.
Coord level_coord(const LevelAxis& ax, int id, const RunOptions& opt) {
    const int n = static_cast<int>(ax.codes.size());
    const bool depth = opt.grid.assume_ocn_hgrid && n >= 29;
    Coord c;
    c.id = id;
    c.name = depth ? "depth" : fmt::format("Z{:02d}", c.id);
    c.nc_name = c.name;
    c.ctype = ax.ztype;
    if (ax.ztype == "pressure levels") {
        c.long_name = "Pressure";
        c.units = "hPa";
    } else if (ax.ztype == "eta levels") {
        c.long_name = opt.levels.use_base_levs ? "Model Base Level" : "Model Level";
        // Only eta levels carry coefficients; after the base-level option these belong to the
        // interfaces.
        c.a = ax.alev;
        c.b = ax.blev;
    } else if (depth) {
        c.long_name = "Depth";
        c.units = "m";
    } else if (ax.ztype == "indexed levels") {
        c.long_name = "Level Index";
    } else {
        c.long_name = c.name;
    }
    c.nval = n;
    c.val = ax.zval;
    // The key by which build_vertical_coords recognises this axis for later variables.
    c.level_codes = ax.codes;
    return c;
}

}  // namespace

void build_vertical_coords(RunContext& ctx, std::vector<Variable>& vars) {
    Out& out = ctx.out;
    const RunOptions& opt = ctx.opt;
    auto& table = ctx.coords.z;
    // Ids are the position in the table plus one, so they start again at 1 on each call.
    table.clear();

    for (Variable& v : vars) {
        // The steps below read the first label, so a variable without labels is passed over and
        // keeps its z_id.
        if (v.labels.empty()) continue;
        const std::vector<int32_t> codes = level_codes_of(out, v);
        LevelAxis ax = level_axis(ctx, codes, opt.grid.assume_ocn_hgrid, opt.levels.use_pressure_levs, opt.levels.use_raw_ibuf4,
                                      v.zonltype);
        apply_axis_options(ax, opt, v.zonltype);
        if (at_least(opt.run.verbose, Verbosity::records)) list_level_axis(out, ax);

        // Variables on the same levels share one axis.
        auto same = std::find_if(table.begin(), table.end(),
                                 [&](const Coord& c) { return c.level_codes && *c.level_codes == ax.codes; });
        // Codes must agree in number and order, but the kind of axis is not compared: a
        // cross-section of 3 levels can share with raw codes 1, 2, 3, and the first variable's
        // description stays.
        if (same != table.end()) {
            v.z_id = same->id;
            v.nzdim = same->nval;
            continue;
        }
        Coord c = level_coord(ax, static_cast<int>(table.size()) + 1, opt);
        v.z_id = c.id;
        v.nzdim = c.nval;
        if (at_least(opt.run.verbose, Verbosity::records)) {
            out.say("Vertical Coordinate:");
            list_coord(out, c);
        }
        // The coordinate is moved away here, so its id and size are read and listed before.
        table.push_back(std::move(c));
    }
}

}  // namespace kry
