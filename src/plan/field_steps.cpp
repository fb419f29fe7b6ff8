#include "plan/field_steps.hpp"

#include <cmath>

#include "recio/record_io.hpp"
#include "scan/scanned_field.hpp"
#include "stats/field_stats.hpp"

namespace kry {

bool fields_in_input(const FieldStore& store) { return store.scratch.empty() && !store.input.empty(); }

Label stored_label(const FieldStore& store, const FieldStep& step, std::size_t k) {
    Label l = store.input.at(k).label;
    switch (step.kind) {
        case FieldStep::Kind::as_scanned:
            if (l[L_PACK] > 4) l[L_PACK] = 4;  // as the scratch file's writer stores it
            if (l[L_PACK] < -4) l[L_PACK] = -4;
            break;
        case FieldStep::Kind::to_grid:
        case FieldStep::Kind::wind_to_grid:
            l = Label{kind_grid, l[L_STEP], step.kind == FieldStep::Kind::wind_to_grid ? step.source_name : l[L_NAME],
                      l[L_LEVEL], step.ilg + 1, step.ilat, 0, 1};
            break;
    }
    if (step.derived != FieldStep::Derived::none) l[L_PACK] = 1;
    return l;
}

bool read_field_in_input(Out& out, PackNotices& notices, SynthesisPlans& plans, const RecordReader& input,
                         const FieldStore& store, const FieldStep& step, std::size_t k, FieldBuffer& buf,
                         std::vector<double>& work) {
    if (k >= store.input.size()) return false;
    const FieldAt& at = store.input[k];
    if (step.kind == FieldStep::Kind::wind_to_grid) {
        const WindPairs& w = *step.winds;
        if (k >= w.vort_offsets.size()) return false;
        FieldBuffer vort, div;
        if (!read_field_as_scanned(out, notices, input, w.vort_offsets[k], w.vort_labels[k], vort, work) ||
            !read_field_as_scanned(out, notices, input, w.div_offsets[k], w.div_labels[k], div, work))
            return false;
        wind_field(out, notices, vort, div, step.v_component, step.source_name, buf);
        spectral_field_to_grid(out, notices, plans, step.ilg, step.ilat, true, buf, work);
        return true;
    }
    Label in_input = at.label;
    if (step.derived != FieldStep::Derived::none) in_input[L_NAME] = step.source_name;
    if (!read_field_as_scanned(out, notices, input, at.offset, in_input, buf, work)) return false;
    if (step.kind == FieldStep::Kind::to_grid)
        spectral_field_to_grid(out, notices, plans, step.ilg, step.ilat, false, buf, work);
    if (step.derived == FieldStep::Derived::none) return true;
    // The surface pressure, as the default run writes it to its scratch
    // file: unpacked, under the derived field's label.
    work.resize(static_cast<std::size_t>(checked_record_size(out, buf.label).nwds));
    unpack_field(out, work, buf);
    const bool from_log = step.derived == FieldStep::Derived::pa_from_log_hpa;
    for (double& v : work)
        if (v != spval) v = from_log ? 100.0 * std::exp(v) : 100.0 * v;
    buf.label[L_NAME] = at.label[L_NAME];
    buf.label[L_PACK] = 1;
    pack_field(out, notices, buf, max_packed, work);
    return true;
}

}  // namespace kry
