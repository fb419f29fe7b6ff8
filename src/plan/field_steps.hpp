#pragma once
// The fields of a store that the scan left in the input (FieldsKept::in_input),
// read by position as the default run's scratch file of the store holds
// them: read as the scan would have copied them (read_field_as_scanned),
// then taken through the store's step (FieldStep). Positioned reads only:
// several threads may read through one input at once, each with its own
// buffers and notices.
#include <cstddef>
#include <vector>

#include "core/output.hpp"
#include "model/variable.hpp"
#include "plan/field_source.hpp"
#include "recio/packing.hpp"
#include "recio/record_file.hpp"
#include "transforms/spectral_field.hpp"

namespace kry {

// Field k of the store into `buf`, as its scratch file would hold it after
// `step`; `work` is work space. False when the input does not hold the
// field the scan found there (it changed or is damaged there). Faults of
// the values end the run as the default run's reading would.
// `plans`: the synthesis plans of the spectral steps, shared by the readers.
[[nodiscard]] bool read_field_in_input(Out& out, PackNotices& notices, SynthesisPlans& plans,
                                       const RecordReader& input, const FieldStore& store, const FieldStep& step,
                                       std::size_t k, FieldBuffer& buf, std::vector<double>& work);

// The label field k of the store has once read: the one the scratch file
// holds (the grid record of a spectral field, the winds' record).
Label stored_label(const FieldStore& store, const FieldStep& step, std::size_t k);

}  // namespace kry
