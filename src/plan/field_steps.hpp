#pragma once
// The fields of a store that the scan left in the input (FieldsKept::in_input),
// read by position as the default run's scratch file of the store holds
// them: read as the scan would have copied them (read_field_as_scanned),
// then taken through the store's step (FieldStep). Positioned reads only:
// several threads may read through one input at once, each with its own
// buffers and notices.
#include <cstddef>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/output.hpp"
#include "model/variable.hpp"
#include "plan/field_source.hpp"
#include "recio/packing.hpp"
#include "recio/record_file.hpp"
#include "core/work_pool.hpp"
#include "transforms/level_interp.hpp"
#include "transforms/spectral_field.hpp"

namespace kry {

// A set of pressure levels interpolated: each level packed as the file
// interpolation writes it.
struct InterpolatedSet {
    std::vector<FieldBuffer> levels;
};
// The sets of a pressure-level store that its readers in order share, so
// that each set is interpolated once for all its levels.
// Work space of one interpolation: a set's values, its surface pressure.
struct SetWork {
    std::vector<double> values, pslog;
    FieldBuffer level;
    ColumnWork columns;
};
struct PressureSetCache {
    // The newest sets kept: at least those the readers under way use (an
    // older one is interpolated again if it is asked for, to the same values).
    std::size_t kept = 4;
    std::mutex mutex;
    std::map<std::size_t, std::shared_future<std::shared_ptr<const InterpolatedSet>>> sets;
    // Work spaces kept from set to set: allocated once for each set made at
    // once, not once for each set (which would leave every worker's heap
    // holding its own).
    std::vector<std::unique_ptr<SetWork>> spare;
    // The workers that share out the columns of a set; none: its reader alone.
    WorkPool* pool = nullptr;
};

// Field k of the store into `buf`, as its scratch file would hold it after
// `step`; `work` is work space. False when the input does not hold the
// field the scan found there (it changed or is damaged there). Faults of
// the values end the run as the default run's reading would.
// `plans`: the synthesis plans of the spectral steps, shared by the readers;
// `sets`, when given, the interpolated pressure-level sets they share.
[[nodiscard]] bool read_field_in_input(Out& out, PackNotices& notices, SynthesisPlans& plans,
                                       const RecordReader& input, const FieldStore& store, const FieldStep& step,
                                       std::size_t k, FieldBuffer& buf, std::vector<double>& work,
                                       PressureSetCache* sets = nullptr);

// The label field k of the store has once read: the one the scratch file
// holds (the grid record of a spectral field, the winds' record).
Label stored_label(const FieldStore& store, const FieldStep& step, std::size_t k);

}  // namespace kry
