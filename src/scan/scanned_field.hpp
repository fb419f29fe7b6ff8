#pragma once
// A field that the scan left in the input (FieldsKept::in_input), read as
// the scan would have copied it into its variable's scratch file: a record
// that a rewrite gives back unchanged as it is, any other repacked from its
// values (as the scan's scratch files hold it), so that every later stage
// sees the same bits as from the scratch file.
#include <cstdint>
#include <vector>

#include "core/output.hpp"
#include "recio/packing.hpp"
#include "recio/record_file.hpp"
#include "recio/record_label.hpp"

namespace kry {

// The field whose label record begins at `offset` of `in` into `buf`, read
// with positioned reads (nothing of the reader changes, so several threads
// may read through one reader at once), then repacked where the scan would
// have repacked it (`values` is work space; `notices` takes the packer's
// notices, said on `out`). False, with nothing said, when the bytes there
// are not one whole field with label `label`: the input changed or is
// damaged there.
[[nodiscard]] bool read_field_as_scanned(Out& out, PackNotices& notices, const RecordReader& in, uint64_t offset,
                                         const Label& label, FieldBuffer& buf, std::vector<double>& values);

}  // namespace kry
