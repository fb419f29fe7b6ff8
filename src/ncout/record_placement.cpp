#include "ncout/record_placement.hpp"

#include "recio/four_char_code.hpp"

namespace kry {

namespace {

// Builds an array section one dimension at a time, positions 1-based.
class Section {
public:
    Section& at(int index) {
        start_.push_back(static_cast<std::size_t>(index - 1));
        count_.push_back(1);
        return *this;
    }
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
    if (no_level) return failed(v.time ? PlaceFailure::level_or_time : PlaceFailure::level, r.missing_code);
    if (no_time) return failed(v.level ? PlaceFailure::level_or_time : PlaceFailure::time, r.missing_code);
    Section s;
    if (v.time) s.at(tidx);
    if (v.member > 0) s.at(v.member);
    if (v.level) s.at_level(zidx);
    return s.all(ilat).all(ilg).place();
}

RecordPlace place_zonal(const VariableAxes& v, int tidx, int zidx, std::size_t ilat_rows) {
    if (v.ndims == 1) return Section().all(ilat_rows).place();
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
        return v.series_time_first ? Section().all(n).at(zidx).place() : Section().at(zidx).all(n).place();
    }
    return failed(PlaceFailure::disposition_with_ids, -9);
}

}  // namespace

RecordPlace place_record(int32_t kind, const VariableAxes& var, int tidx, int zidx, std::size_t ilg,
                         std::size_t ilat) {
    if (kind == kind_grid) return place_grid(var, tidx, zidx, ilg, ilat);
    if (var.member > 0) return failed(PlaceFailure::disposition, -9);
    if (kind == kind_zonl) return place_zonal(var, tidx, zidx, ilg);
    if (kind == kind_time) return place_series(var, zidx, ilg * ilat);
    return failed(PlaceFailure::disposition, -9);
}

}  // namespace kry
