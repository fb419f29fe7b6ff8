/*
 * Turns one in-memory spectral record into a grid record, or a vorticity and divergence pair into
 * a spectral wind record. Both paths unpack coefficients to doubles, run the kernel, set the new
 * label and then pack into the caller's buffer. Grid conversions share synthesis plans through a
 * mutex-guarded cache, while the wind path builds its layout on each call. Input that a kernel
 * refuses ends the run.
 */
#include "transforms/spectral_field.hpp"

#include <complex>

#include "core/termination.hpp"
#include "recio/record_io.hpp"
#include "transforms/kernel_endings.hpp"
#include "transforms/spectral_file.hpp"
#include "transforms/spectral_grid.hpp"
#include "transforms/truncation.hpp"
#include "transforms/winds.hpp"

namespace kry {

std::shared_ptr<const SynthesisPlan> SynthesisPlans::get(Out& out, int lrlmt, int ilg, int ilat) {
    std::lock_guard lock(mutex_);
    // Indexing inserts a null pointer for a new key, so null means not yet made. The lock stays
    // held while the plan is built, so threads wanting the same grid build it once.
    auto& p = plans_[{lrlmt, ilg, ilat}];
    if (!p) {
        auto planned = make_synthesis_plan(lrlmt, ilg, ilat);
        if (!planned) end_run(out, planned.error(), spectral_grid_hint(ilg));
        p = std::make_shared<const SynthesisPlan>(std::move(planned).value());
    }
    return p;
}

void check_synthesis(Out& out, const Label& label, int ilg, int ilat) {
    SynthesisPlans plans;
    static_cast<void>(plans.get(out, spectral_truncation_code(out, label, "spec2gg", -4), ilg, ilat));
}

void spectral_field_to_grid(Out& out, PackNotices& notices, SynthesisPlans& plans, int ilg, int ilat, bool winds,
                            FieldBuffer& buf, std::vector<double>& work) {
    const int lrlmt = spectral_truncation_code(out, buf.label, "spec2gg", -4);
    const std::shared_ptr<const SynthesisPlan> plan = plans.get(out, lrlmt, ilg, ilat);
    const auto spec_words = static_cast<std::size_t>(2 * plan->lay.la);
    std::vector<double> sc(spec_words);
    unpack_field(out, sc, buf);
    const auto field = static_cast<std::size_t>(plan->ilg1) * static_cast<std::size_t>(ilat);
    // Sized exactly, since pack_field takes the whole vector: ilg 128 and ilat 64 give 129 * 64 =
    // 8256 values, even if an earlier field left it larger.
    work.resize(field);
    SynthesisWork synthesis;
    end_if(out, synthesize(*plan, sc, 1, work, synthesis));
    if (winds) scale_wind_images(*plan, work, 1);
    const Label in = buf.label;
    buf.label = Label{kind_grid, in[L_STEP], in[L_NAME], in[L_LEVEL], plan->ilg1, ilat, 0, 1};
    pack_field(out, notices, buf, max_packed, work);
}

void wind_field(Out& out, PackNotices& notices, const FieldBuffer& vort, const FieldBuffer& div, bool v_component,
                int32_t name, FieldBuffer& buf) {
    using Complex = std::complex<double>;
    // The layout below comes from vort alone, so div must have the same shape.
    if (!same_field_shape(vort.label, div.label)) {
        print_label_line(out, vort.label);
        print_label_line(out, div.label);
        terminate_run(out, "pc2uv", -3);
    }
    const SpecLayout lay = value_or_end(out, spectral_layout(spectral_truncation_code(out, vort.label, "pc2uv", -5)));
    const std::vector<double> epsi = recurrence_eps(lay);
    std::vector<double> q(2 * static_cast<std::size_t>(lay.la)), d(q.size());
    std::vector<double> uw(2 * static_cast<std::size_t>(lay.nalp), 0.0), vw(uw.size(), 0.0);
    unpack_field(out, q, vort);
    unpack_field(out, d, div);
    // Views the doubles as real and imaginary pairs without copying, so the kernel's results land
    // directly in uw and vw.
    auto complex = [](std::vector<double>& x) { return std::span<Complex>(reinterpret_cast<Complex*>(x.data()), x.size() / 2); };
    wind_coefficients(complex(uw), complex(vw), complex(q), complex(d), epsi, lay);
    buf.label = vort.label;
    buf.label[L_ILG] = lay.nalp;
    buf.label[L_ILAT] = 1;
    buf.label[L_KHEM] = wind_truncation_code(lay);
    buf.label[L_NAME] = name;
    pack_field(out, notices, buf, max_packed, v_component ? vw : uw);
}

}  // namespace kry
