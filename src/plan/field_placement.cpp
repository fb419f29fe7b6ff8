/*
 * Works out where one input record goes in the output variable and prepares its values in the
 * shape that place expects. The label's step and level are looked up as 1-based positions, with 0
 * for not found, and the record kind then selects the rule that builds zero-based starts and
 * counts. A placer first locates a record, then either reports why it has no place or hands back
 * the place; the value routines reorder or cut the unpacked data to match. The row width is worked
 * out both when locating and when filling, and the two must agree.
 */
#include "plan/field_placement.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "core/termination.hpp"
#include "core/text.hpp"
#include "recio/four_char_code.hpp"

namespace kry {

namespace {

// Builds an array section one dimension at a time, positions 1-based.
class Section {
public:
    // Takes a 1-based position and stores a zero-based start, so callers must have ruled out 0
    // first: index 0 would wrap to a huge unsigned start.
    Section& at(int index) {
        start_.push_back(static_cast<std::size_t>(index - 1));
        count_.push_back(1);
        return *this;
    }
    // Notes which dimension the level occupies before adding it. For time 3, level 2 of a 64 by
    // 128 map the start is {2, 1, 0, 0}, the count {1, 1, 64, 128} and the level dimension 1; an
    // ensemble position in between would make it 2.
    Section& at_level(int index) {
        along_ = static_cast<int>(start_.size());
        return at(index);
    }
    Section& all(std::size_t n) {
        start_.push_back(0);
        count_.push_back(n);
        return *this;
    }
    RecordPlace place() const { return {start_, count_, along_, PlaceFailure::none, 0}; }

private:
    std::vector<std::size_t> start_, count_;
    int along_ = -1;
};

RecordPlace failed(PlaceFailure why, int code) { return {{}, {}, -1, why, code}; }

// How each writer checks a GRID record, by the variable's axes.
struct GridRule {
    int ndims;                  // dimension count required; 0: any
    PlaceFailure ndims_failure;
    int ndims_code;
    // One code serves both axes, so a variable with level and time does not tell by its code which
    // of them was missing.
    int missing_code;           // a needed axis position not found
};

// [ensemble][level][time]. An ordinary variable checks its dimension count
// on every record; the ensemble writer checked the count's range before,
// and only the five-dimensional case here.
constexpr GridRule grid_rules[2][2][2] = {
    {{{2, PlaceFailure::ndims, -2, 0}, {3, PlaceFailure::ndims, -5, -6}},
     {{3, PlaceFailure::ndims, -3, -4}, {4, PlaceFailure::ndims, -5, -8}}},
    {{{0, PlaceFailure::none, 0, 0}, {0, PlaceFailure::none, 0, -4}},
     {{0, PlaceFailure::none, 0, -3}, {5, PlaceFailure::disposition_with_ids, -6, -5}}},
};

RecordPlace place_grid(const VariableAxes& v, int tidx, int zidx, std::size_t ilg, std::size_t ilat) {
    const GridRule& r = grid_rules[v.member > 0][v.level][v.time];
    if (r.ndims != 0 && v.ndims != r.ndims) return failed(r.ndims_failure, r.ndims_code);
    const bool no_level = v.level && zidx <= 0, no_time = v.time && tidx <= 0;
    if (no_level && no_time) return failed(PlaceFailure::level_or_time, r.missing_code);
    // With both axes present the failure is the combined one even if just the level is missing,
    // which makes the message print both tables. The time case below mirrors this.
    if (no_level) return failed(v.time ? PlaceFailure::level_or_time : PlaceFailure::level, r.missing_code);
    if (no_time) return failed(v.level ? PlaceFailure::level_or_time : PlaceFailure::time, r.missing_code);
    Section s;
    // The order of these calls is the dimension order of the variable: time, ensemble member,
    // level, latitude, longitude. It has to match the order in which the dimensions were defined.
    if (v.time) s.at(tidx);
    if (v.member > 0) s.at(v.member);
    if (v.level) s.at_level(zidx);
    return s.all(ilat).all(ilg).place();
}

RecordPlace place_zonal(const VariableAxes& v, int tidx, int zidx, std::size_t ilat_rows) {
    // A single dimension means one row of latitudes, so neither position is looked at.
    if (v.ndims == 1) return Section().all(ilat_rows).place();
    // Exactly one of the two axes is present, which needs two dimensions: that axis and latitude.
    if (v.level != v.time) {
        if (v.ndims != 2) return failed(PlaceFailure::ndims, -7);
        if (v.level && zidx <= 0) return failed(PlaceFailure::level, -4);
        if (v.time && tidx <= 0) return failed(PlaceFailure::time, -6);
        Section s;
        if (v.time) s.at(tidx);
        if (v.level) s.at_level(zidx);
        return s.all(ilat_rows).place();
    }
    if (v.ndims == 3) {
        if (tidx <= 0) return failed(PlaceFailure::time, -6);
        if (zidx <= 0) return failed(PlaceFailure::level_listed, -4);
        return Section().at(tidx).at_level(zidx).all(ilat_rows).place();
    }
    return failed(PlaceFailure::disposition_with_ids, -9);
}

// A time series fills its time axis in one record; its records are never
// joined, since in the (time, level) layout consecutive levels are not
// consecutive in the file.
RecordPlace place_series(const VariableAxes& v, int zidx, std::size_t n) {
    if (v.ndims == 1) return Section().all(n).place();
    if (v.ndims == 2 && v.level) {
        if (zidx <= 0) return failed(PlaceFailure::level, -4);
        // The level is added with at() and not at_level(), so no level dimension is recorded for
        // the place. For level 3 of a 120-step series the start is {0, 2} with count {120, 1} when
        // time comes first, else {2, 0} with count {1, 120}.
        return v.series_time_first ? Section().all(n).at(zidx).place() : Section().at(zidx).all(n).place();
    }
    return failed(PlaceFailure::disposition_with_ids, -9);
}

}  // namespace

// The label's first length means something different for each kind: the row length of a map, the
// number of latitudes of a zonal record, and one factor of the length of a time series.
RecordPlace place_record(int32_t kind, const VariableAxes& var, int tidx, int zidx, std::size_t ilg,
                         std::size_t ilat) {
    if (kind == kind_grid) return place_grid(var, tidx, zidx, ilg, ilat);
    if (var.member > 0) return failed(PlaceFailure::disposition, -9);
    if (kind == kind_zonl) return place_zonal(var, tidx, zidx, ilg);
    if (kind == kind_time) return place_series(var, zidx, ilg * ilat);
    return failed(PlaceFailure::disposition, -9);
}

namespace {

// The record in `buf` as 32-bit floats into `f`, as unpack_field_float
// gives them; `unpacked`, when not empty, holds them already (all nwds of
// them).
void unpack_into(Out& out, std::span<float> f, const FieldBuffer& buf, std::span<const float> unpacked) {
    // Values unpacked earlier are reused only if they fit the target; otherwise the record is
    // unpacked again from the buffer.
    if (unpacked.empty() || f.size() < unpacked.size()) {
        unpack_field_float(out, f, buf);
        return;
    }
    std::copy(unpacked.begin(), unpacked.end(), f.begin());
    // The target may be longer than the record, and it can be a reused buffer, so the rest is
    // zeroed to keep old values out.
    std::fill(f.begin() + static_cast<std::ptrdiff_t>(unpacked.size()), f.end(), 0.0f);
}

template <class T>
void index_positions(const std::shared_ptr<const std::vector<T>>& values, std::unordered_map<int64_t, int>& map) {
    // Without a table the map stays empty, and each lookup then gives 0. A value listed twice
    // keeps its first position, because emplace does not overwrite: in 10, 20, 10 the value 10 is
    // at position 1.
    if (!values) return;
    map.reserve(values->size());
    for (std::size_t j = 0; j < values->size(); ++j)
        map.emplace(static_cast<int64_t>((*values)[j]), static_cast<int>(j + 1));
}

int find_position(const std::unordered_map<int64_t, int>& map, int64_t value) {
    auto it = map.find(value);
    return it == map.end() ? 0 : it->second;
}

// A negative length counts as 0; cast directly it would become an enormous size.
std::size_t label_size(int32_t word) { return static_cast<std::size_t>(std::max(word, 0)); }

}  // namespace

FieldPlacer::FieldPlacer(const FieldPlacement& rule) : rule_(rule) {
    index_positions(rule.steps, t_);
    index_positions(rule.levels, z_);
}

int FieldPlacer::time(int32_t step) const { return find_position(t_, step); }
int FieldPlacer::level(int32_t level) const { return find_position(z_, level); }

void FieldPlacer::print_steps(Out& out) const {
    if (rule_.steps) out.say("tcoord%ibuf2: ", fmt::format("{}", fmt::join(*rule_.steps, " ")));
}

void FieldPlacer::print_levels(Out& out) const {
    if (rule_.levels) out.say("zcoord%ibuf4: ", fmt::format("{}", fmt::join(*rule_.levels, " ")));
}

// Members and ordinary variables have their own wording and termination name. The member switch
// names just the failures place_grid can give a member, with the unknown disposition as its
// default.
void FieldPlacer::fail(Out& out, const RecordPlace& place, const Label& ib) const {
    const std::string_view name = trim_right(rule_.name);
    const std::string_view superlab = trim_right(rule_.superlab);
    auto print_label = [&] { out.say(label_line(ib, LabelLayout::unplaced)); };
    if (rule_.axes.member > 0) {
        switch (place.failure) {
        case PlaceFailure::level:
            out.say("level ", ib[L_LEVEL], " is out of range for ", rule_.name);
            break;
        case PlaceFailure::time:
            out.say("time ", ib[L_STEP], " is out of range for ", rule_.name);
            print_steps(out);
            break;
        case PlaceFailure::level_or_time:
            out.say("level ", ib[L_LEVEL], " or time ", ib[L_STEP], " is out of range for ", rule_.name);
            print_levels(out);
            print_steps(out);
            break;
        default:
            out.say("Disposition unknown for ", name, "   kind=GRID z_id=", rule_.z_id, " t_id=", rule_.t_id);
            print_label();
            break;
        }
        terminate_run(out, "NC_WRITE_ENS", place.code);
    }
    switch (place.failure) {
    case PlaceFailure::ndims:
        out.say("nc_write_var: ndims = ", rule_.axes.ndims, " is out of range for ", name, " ", superlab);
        break;
    case PlaceFailure::level:
    case PlaceFailure::level_listed:
        out.say("nc_write_var: level ", ib[L_LEVEL], " is out of range for ", name);
        if (place.failure == PlaceFailure::level_listed) print_levels(out);
        break;
    case PlaceFailure::time:
        out.say("nc_write_var: time ", ib[L_STEP], " is out of range for ", name);
        print_steps(out);
        break;
    case PlaceFailure::level_or_time:
        out.say("nc_write_var: level ", ib[L_LEVEL], " or time ", ib[L_STEP], " is out of range for ", name);
        print_levels(out);
        print_steps(out);
        break;
    case PlaceFailure::disposition_with_ids:
        out.say("nc_write_var: Disposition unknown for ", name, " ", superlab, "  z_id=", rule_.z_id,
                "  t_id=", rule_.t_id);
        print_label();
        break;
    case PlaceFailure::disposition:
    case PlaceFailure::none:
        out.say("nc_write_var: Disposition unknown for ", name, " ", superlab);
        print_label();
        break;
    }
    terminate_run(out, "NC_WRITE_VAR", place.code);
}

// Decides the place without printing or stopping; failures travel back in the result, for place()
// to report.
FieldPut FieldPlacer::locate(const Label& ib, int rec) const {
    const int32_t kind = ib[L_KIND];
    const std::size_t ilg = label_size(ib[L_ILG]);
    const std::size_t ilat = label_size(ib[L_ILAT]);
    const bool member = rule_.axes.member > 0;
    FieldPut put;
    put.var = rule_.var;
    // An ensemble variable takes GRID records only. For other kinds the result carries nothing but
    // the variable.
    if (member && kind != kind_grid) return put;
    if (!member && kind == kind_data && rule_.data_records) {
        const auto k = static_cast<std::size_t>(rec);
        // Widened before multiplying: 50000 by 50000 is 2500000000, more than 32 bits signed can
        // hold.
        put.record_length = static_cast<int64_t>(ib[L_ILG]) * ib[L_ILAT];
        put.defined_length = k < rule_.data_lengths.size() ? rule_.data_lengths[k] : 0;
        // `rec` counts from the variable's first DATA record. The index test must stand beside the
        // length test, since a record past the end has defined length 0 and an empty one would
        // otherwise match it and index beyond the list.
        if (k >= rule_.data_vars.size() || put.record_length != put.defined_length) {
            put.kind = FieldPut::Kind::skip_record;
            return put;
        }
        put.kind = FieldPut::Kind::record;
        put.var = rule_.data_vars[k];
        put.start = {0};
        put.count = {static_cast<std::size_t>(put.defined_length)};
        put.put_label = "nf_put_vara_double: DATA";
        return put;
    }
    const int tidx = time(ib[L_STEP]);
    if (!member && kind == kind_zonl && rule_.cross_section) {
        if (tidx <= 0) {
            put.kind = FieldPut::Kind::unplaced;
            put.why = RecordPlace{{}, {}, -1, PlaceFailure::time, -6};
            return put;
        }
        // Start and count describe one row, at the first level of this time, while
        // cross_section_values delivers the rows of all levels together.
        put.kind = FieldPut::Kind::cross_section;
        put.start = {static_cast<std::size_t>(tidx - 1), 0, 0};
        put.count = {1, 1, ilg};
        put.put_label = "nf_put_vara_real: ZONL";
        return put;
    }
    // A map row longer than the x axis is cut to it: 129 values on an axis of 128 give 128.
    // slab_values makes the same cut, so a change here needs one there.
    const std::size_t keep = kind == kind_grid && rule_.x_values > 0 ? std::min(ilg, rule_.x_values) : ilg;
    RecordPlace place = place_record(kind, rule_.axes, tidx, level(ib[L_LEVEL]), keep, ilat);
    if (!place.placed()) {
        put.kind = FieldPut::Kind::unplaced;
        put.why = std::move(place);
        return put;
    }
    put.kind = FieldPut::Kind::slab;
    put.start = std::move(place.start);
    put.count = std::move(place.count);
    put.along = place.along;
    put.put_label = rule_.put_label;
    return put;
}

// A skipped DATA record is only announced and still returned, whereas an unplaced record goes to
// fail(), which terminates the run.
FieldPut FieldPlacer::place(Out& out, const Label& ib, int rec) const {
    FieldPut put = locate(ib, rec);
    if (put.kind == FieldPut::Kind::unplaced) fail(out, put.why, ib);
    if (put.kind == FieldPut::Kind::skip_record)
        out.say(trim_right(rule_.kind), " ", trim_right(rule_.name), " record length out of range. datalen=",
                put.defined_length, " ibuf(5)*ibuf(6)=", put.record_length);
    return put;
}

void FieldPlacer::slab_values(Out& out, const FieldBuffer& buf, std::span<const float> unpacked, std::span<float> f,
                              std::vector<float>& rows) const {
    const bool grid = buf.label[L_KIND] == kind_grid;
    const bool invert_rows = grid && rule_.invert_rows;
    const std::size_t nx = label_size(buf.label[L_ILG]);
    std::size_t keep = grid && rule_.x_values > 0 ? std::min(nx, rule_.x_values) : nx;
    // With no reversal and no cut the record goes straight into `f`. Empty rows also leave here,
    // which keeps the division by `keep` below from dividing by zero.
    if ((!invert_rows && keep >= nx) || nx == 0) {
        unpack_into(out, f, buf, unpacked);
        return;
    }
    // Reversed along y on request, and cut to the first `keep` columns when
    // the axis leaves out the repeated last one (`f` then holds keep values
    // a row).
    keep = std::min(keep, nx);
    // The row count comes from the size of `f`, not from the label. With 8192 values and 128 kept
    // per row there are 64 rows, and `rows` then needs 64 times 129, or 8256, values to hold the
    // uncut record.
    const std::size_t ny = f.size() / keep;
    rows.resize(keep == nx ? f.size() : ny * nx);
    unpack_into(out, rows, buf, unpacked);
    // Source rows are nx apart and target rows keep apart. Reversed, the first of 64 rows lands at
    // offset 63 times 128, which is 8064.
    for (std::size_t j = 0; j < ny; ++j)
        std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(j * nx), keep,
                    f.begin() + static_cast<std::ptrdiff_t>((invert_rows ? ny - 1 - j : j) * keep));
    // Values beyond the last whole row are copied in place, unreversed: 10 values in rows of 4
    // leave the last two. In the cut case `rows` holds whole rows only.
    if (keep == nx)
        for (std::size_t i = ny * nx; i < f.size(); ++i) f[i] = rows[i];
}

void FieldPlacer::cross_section_values(Out& out, const FieldBuffer& buf, std::vector<double>& g,
                                       std::vector<float>& f) const {
    const std::size_t ilg = label_size(buf.label[L_ILG]);
    const std::size_t nz = static_cast<std::size_t>(std::max(rule_.nzdim, 0));
    // The whole record is unpacked as doubles at the size its label gives, and only then compared
    // with the levels expected.
    g.resize(static_cast<std::size_t>(checked_record_size(out, buf.label).nwds));
    unpack_field(out, g, buf);
    // The copy below reads nz times ilg values from `g`, so a shorter record must stop here. A
    // longer one passes, and its surplus is dropped.
    if (g.size() < nz * ilg) {
        out.say("nc_write_var: record of ", trim_right(rule_.name), " holds fewer than ", rule_.nzdim, " levels");
        terminate_run(out, "NC_WRITE_VAR", -10);
    }
    f.resize(nz * ilg);
    std::transform(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(f.size()), f.begin(),
                   [](double v) { return static_cast<float>(v); });
}

}  // namespace kry
