#pragma once
// Where each field of a store goes in its variable. The rule (plain data,
// part of the plan) holds what the placement needs of the variable and its
// axes; the placer applies it to a field's label: the array section (start
// and count per dimension) from the field's kind, its positions on the time
// and level axes and the variable's axes, or the reason it has no place,
// said as the writer's messages say it before the run ends.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/output.hpp"
#include "recio/packing.hpp"
#include "recio/record_label.hpp"

namespace kry {

enum class PlaceFailure {
    none,
    ndims,                 // the dimension count does not fit the axes
    level,                 // the level is not on the level axis
    level_listed,          // the same, reported with the axis' level codes
    time,                  // the step is not on the time axis
    level_or_time,         // either is missing where both are needed
    disposition,           // a kind the writer does not place
    disposition_with_ids,  // a placeable kind on axes the writer cannot handle
};

struct RecordPlace {
    std::vector<std::size_t> start, count;
    // The level dimension, along which the records of consecutive levels
    // join into one write; -1 when there is none.
    int along = -1;
    PlaceFailure failure = PlaceFailure::none;
    int code = 0;  // the termination code of a failure
    bool placed() const { return failure == PlaceFailure::none; }
};

// The variable as the placement sees it.
struct VariableAxes {
    int ndims = 0;
    bool level = false, time = false;  // has a level axis, a time axis
    // Ensemble member number (from 1) when the record goes into the shared
    // ensemble variable, 0 for an ordinary variable.
    int member = 0;
    // A time series whose time axis is the record dimension is stored as
    // (time, level); otherwise as (level, time).
    bool series_time_first = false;
};

// The record's place. `kind` is the record kind code, `tidx` and `zidx` its
// 1-based positions on the time and level axes (0: not found), `ilg` and
// `ilat` its sizes. A zonal cross-section (values for every level in one
// record) is not placed here.
RecordPlace place_record(int32_t kind, const VariableAxes& var, int tidx, int zidx, std::size_t ilg,
                         std::size_t ilat);

// How the fields of one store fill their variable.
struct FieldPlacement {
    int var = -1;           // the plan variable
    std::string put_label;  // of the writes of its slabs
    VariableAxes axes;
    // The variable as the messages name it: kind and name (four characters
    // each), super label, its axis numbers.
    std::string kind, name, superlab;
    int z_id = 0, t_id = 0;
    // The label steps of its time axis and the level codes of its level
    // axis, by position (null when the axis has no such table); shared by
    // the variables on the axis.
    std::shared_ptr<const std::vector<int64_t>> steps;
    std::shared_ptr<const std::vector<int32_t>> levels;
    // A zonal cross-section (every level in one record) of this many levels.
    bool cross_section = false;
    int nzdim = 0;
    bool invert_rows = false;  // gridded records: the rows go in reverse order
    // Gridded records: the values a row keeps, those of the longitude axis
    // (which may leave out a repeated cyclic column); 0 for all of them.
    std::size_t x_values = 0;
    // The free-data records, each a variable of its own: the variables and
    // the lengths they were defined with, in record order.
    bool data_records = false;
    std::vector<int> data_vars;
    std::vector<int64_t> data_lengths;
};

// What to do with one field.
struct FieldPut {
    enum class Kind {
        slab,             // its values (floats) fill start/count of `var`; `along` as in RecordPlace
        record,           // all its values, as doubles, fill `var` whole (count)
        cross_section,    // its levels (floats), one row each: t, level j, all latitudes
        skip,             // nothing
        skip_record,      // nothing: a free-data record whose length is not the one defined
        unplaced,         // no place: `why`
    };
    Kind kind = Kind::skip;
    int var = -1;
    std::vector<std::size_t> start, count;
    int along = -1;
    std::string_view put_label;
    RecordPlace why;           // unplaced
    int64_t defined_length = 0, record_length = 0;  // skip_record
};

// Applies a rule. Its positions on the axes are looked up by hash:
// searching a long time axis from its start for every field would make the
// data pass quadratic in the number of steps. The first entry of a value
// wins, as in a search from the start.
class FieldPlacer {
public:
    explicit FieldPlacer(const FieldPlacement& rule);

    // The place of the `rec`-th field (from 0) of the store, whose label is
    // `label`, or why it has none; nothing is said.
    FieldPut locate(const Label& label, int rec) const;
    // The same as the writer takes it: a field that has no place ends the
    // run after the writer's lines (terminate_run with "NC_WRITE_VAR", or
    // "NC_WRITE_ENS" for ensemble members, and the code of the case); a
    // free-data record of another length is said to be skipped.
    FieldPut place(Out& out, const Label& label, int rec) const;

    // The values of a slab field in `buf` (`unpacked`: as unpacked ahead,
    // or empty) into `f`: 32-bit floats, rows reversed and cut to the
    // axis as the rule says. `rows` is work space.
    void slab_values(Out& out, const FieldBuffer& buf, std::span<const float> unpacked, std::span<float> f,
                     std::vector<float>& rows) const;
    // The levels of a cross-section in `buf`, row after row, into `f`
    // (nzdim rows of ILG values); a record of fewer levels ends the run.
    void cross_section_values(Out& out, const FieldBuffer& buf, std::vector<double>& g,
                              std::vector<float>& f) const;

private:
    [[noreturn]] void fail(Out& out, const RecordPlace& place, const Label& ib) const;
    void print_steps(Out& out) const;
    void print_levels(Out& out) const;
    int time(int32_t step) const;
    int level(int32_t level) const;

    const FieldPlacement& rule_;
    std::unordered_map<int64_t, int> t_, z_;
};

}  // namespace kry
