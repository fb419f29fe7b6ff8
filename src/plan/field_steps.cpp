#include "plan/field_steps.hpp"

#include <cmath>

#include "recio/record_io.hpp"
#include "scan/scanned_field.hpp"
#include "stats/field_stats.hpp"

namespace kry {

bool fields_in_input(const FieldStore& store) { return store.scratch.empty() && !store.input.empty(); }

bool read_field_in_input(Out& out, PackNotices& notices, const RecordReader& input, const FieldStore& store,
                         const FieldStep& step, std::size_t k, FieldBuffer& buf, std::vector<double>& work) {
    if (k >= store.input.size()) return false;
    const FieldAt& at = store.input[k];
    Label in_input = at.label;
    if (step.kind != FieldStep::Kind::as_scanned) in_input[L_NAME] = step.source_name;
    if (!read_field_as_scanned(out, notices, input, at.offset, in_input, buf, work)) return false;
    if (step.kind == FieldStep::Kind::as_scanned) return true;
    // The surface pressure, as the default run writes it to its scratch
    // file: unpacked, under the derived field's label.
    work.resize(static_cast<std::size_t>(checked_record_size(out, buf.label).nwds));
    unpack_field(out, work, buf);
    const bool from_log = step.kind == FieldStep::Kind::pa_from_log_hpa;
    for (double& v : work)
        if (v != spval) v = from_log ? 100.0 * std::exp(v) : 100.0 * v;
    buf.label[L_NAME] = at.label[L_NAME];
    buf.label[L_PACK] = 1;
    pack_field(out, notices, buf, max_packed, work);
    return true;
}

}  // namespace kry
