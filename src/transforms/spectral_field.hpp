#pragma once
// The spectral conversion of one field at a time, for fields read where
// they lie rather than from the variables' scratch files: each function
// makes the record the file conversions (convert_spectral_file,
// convert_winds) would write for the field, bit for bit.
#include <memory>
#include <mutex>
#include <span>
#include <tuple>
#include <map>
#include <vector>

#include "core/output.hpp"
#include "recio/packing.hpp"
#include "recio/record_label.hpp"
#include "transforms/synthesis_plan.hpp"

namespace kry {

// Synthesis plans by truncation code and grid, made once and shared by
// the threads that read; a plan that cannot be made ends the run as the
// file conversion does.
class SynthesisPlans {
public:
    std::shared_ptr<const SynthesisPlan> get(Out& out, int lrlmt, int ilg, int ilat);

private:
    std::mutex mutex_;
    std::map<std::tuple<int, int, int>, std::shared_ptr<const SynthesisPlan>> plans_;
};

// Makes the synthesis plan of the spectral field labelled `label` onto
// ilg+1 by ilat points, ending the run where the file conversion would end
// at that field's first transform (a truncation or grid it cannot take).
void check_synthesis(Out& out, const Label& label, int ilg, int ilat);

// The spectral field in `buf` (as its scratch file holds it) onto ilg+1 by
// ilat points: `buf` becomes the GRID record the spectral file conversion
// writes (PACK 1); wind images are turned into winds when `winds`.
void spectral_field_to_grid(Out& out, PackNotices& notices, SynthesisPlans& plans, int ilg, int ilat, bool winds,
                            FieldBuffer& buf, std::vector<double>& work);

// The wind component (U, or V when `v_component`) of the vorticity and
// divergence fields in `vort` and `div` (as their scratch files hold them),
// as the wind conversion writes it, under the name `name`: into `buf`.
void wind_field(Out& out, PackNotices& notices, const FieldBuffer& vort, const FieldBuffer& div, bool v_component,
                int32_t name, FieldBuffer& buf);

}  // namespace kry
