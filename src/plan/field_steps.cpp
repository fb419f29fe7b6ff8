/*
 * Reads one field of a store straight from the input and gives it the form and label that the
 * store's step leaves it with. read_field_in_input finds the field's offset and label and hands
 * them to read_at_step, which branches on the kind of step. For pressure levels the path turns
 * back on itself: a set is interpolated from model levels and surface pressure that are themselves
 * read through read_at_step. Readers on several threads share those sets through a
 * PressureSetCache, whose mutex guards its map and its spare work spaces but is not held during an
 * interpolation. stored_label works out the label alone, so its cases must agree with what
 * read_at_step produces.
 */
#include "plan/field_steps.hpp"

#include <cmath>
#include <future>

#include "core/termination.hpp"
#include "recio/record_io.hpp"
#include "transforms/kernel_endings.hpp"
#include "transforms/level_interp.hpp"
#include "transforms/pressure_file.hpp"
#include "transforms/pressure_levels.hpp"
#include "scan/scanned_field.hpp"
#include "stats/field_stats.hpp"

namespace kry {

// Reads no values, only the label found by the scan. A k past the end makes at() throw, whereas
// read_field_in_input returns false for it.
Label stored_label(const FieldStore& store, const FieldStep& step, std::size_t k) {
    Label l = store.input.at(k).label;
    switch (step.kind) {
        case FieldStep::Kind::as_scanned:
            // The packing is held to -4..4: a stored 6 becomes 4 and -7 becomes -4.
            if (l[L_PACK] > 4) l[L_PACK] = 4;  // as the scratch file's writer stores it
            if (l[L_PACK] < -4) l[L_PACK] = -4;
            break;
        case FieldStep::Kind::pressure_levels: break;  // labelled by the stage
        case FieldStep::Kind::to_grid:
        case FieldStep::Kind::wind_to_grid:
            // The grid is one longitude wider than ilg: ilg 128 and ilat 64 give a record of 129
            // by 64. Step and level carry over; a wind also takes its name from the step, because
            // its label in the store need not have it.
            l = Label{kind_grid, l[L_STEP], step.kind == FieldStep::Kind::wind_to_grid ? step.source_name : l[L_NAME],
                      l[L_LEVEL], step.ilg + 1, step.ilat, 0, 1};
            break;
    }
    // Comes after the switch so that it overrides the packing chosen there, as read_at_step does
    // for a derived field.
    if (step.derived != FieldStep::Derived::none) l[L_PACK] = 1;
    return l;
}

namespace {

// Declared ahead because interpolate_set calls it and it leads back to interpolate_set. The inner
// reads leave the cache at null: its keys are the set numbers of one store and would mean other
// sets in a nested one.
bool read_at_step(Out& out, PackNotices& notices, SynthesisPlans& plans, const RecordReader& input, uint64_t offset,
                  const Label& label, const FieldStep& step, std::size_t k, FieldBuffer& buf,
                  std::vector<double>& work, PressureSetCache* cache = nullptr);

// The pressure levels of set `n` of a pressure-level variable: its model
// levels and LNSP read through their own steps and interpolated as the file
// interpolation interpolates a set; empty when a field cannot be read.
std::shared_ptr<const InterpolatedSet> interpolate_set(Out& out, PackNotices& notices, SynthesisPlans& plans,
                                                       const RecordReader& input, const PressureSets& p,
                                                       std::size_t n, std::vector<double>& work, SetWork& w,
                                                       WorkPool* pool) {
    const std::size_t npl = p.levp.size();
    const std::vector<std::size_t>& set = p.sets[n];
    const auto nsl = static_cast<int>(set.size());
    auto result = std::make_shared<InterpolatedSet>();
    std::vector<double>& f = w.values;
    FieldBuffer& level = w.level;
    std::vector<double>& pslog = w.pslog;
    // Values per level, taken from the first level of the set; row i of f starts at i * la.
    std::size_t la = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (!read_at_step(out, notices, plans, input, p.offsets[set[i]], p.labels[set[i]], *p.source, set[i], level,
                          work))
            return nullptr;
        const auto nwds = static_cast<std::size_t>(checked_record_size(out, level.label).nwds);
        if (i == 0) {
            la = nwds;
            // Counted in 64 bits before anything is allocated. With la 100, 3 model levels and 5
            // pressure levels this compares 100 * (5 + 1) = 600 with the limit.
            if (static_cast<int64_t>(la) * (static_cast<int64_t>(std::max<std::size_t>(npl, set.size())) + 1) >
                eta2pl_max_work)
                terminate_run(out, "eta2pl", -4);
            // The interpolation works in place, so f needs rows for the larger of the two level
            // counts: 3 model levels in and 5 pressure levels out take 5 rows.
            f.assign(la * std::max<std::size_t>(npl, set.size()), 0.0);
        }
        unpack_field(out, std::span<double>(f).subspan(i * la, std::min(la, nwds)), level);
    }
    // Kept now because level is reused for the surface pressure below. It is the label of the last
    // level read and serves as the pattern for every output level.
    const Label set_label = level.label;
    const std::size_t j = p.lnsp_of_set[n];
    if (!read_at_step(out, notices, plans, input, p.lnsp_offsets[j], p.lnsp_labels[j], *p.lnsp_step, j, level, work))
        return nullptr;
    pslog.resize(static_cast<std::size_t>(checked_record_size(out, level.label).nwds));
    unpack_field(out, pslog, level);
    // A pressure that is not positive has no logarithm; it is taken as 1, which gives 0.
    if (p.lnsp_from_ps) {
        // As the stage writes ln(PS) to its file before it interpolates.
        for (double& v : pslog) v = std::log(v > 0.0 ? v : 1.0);
        level.label[L_NAME] = char_code("LNSP");
        pack_field(out, notices, level, max_packed, pslog);
    }
    // The columns pair each value of a level with the surface pressure at the same index, so both
    // fields must have the same shape.
    if (!same_field_shape(level.label, set_label)) terminate_run(out, "eta2pl", -8);
    const std::vector<double> prlog = value_or_end(out, target_log_pressures(p.levp));
    const HybridCoefficients hybrid = value_or_end(out, model_level_coefficients(p.model_levels, p.coord, p.plid));
    // The columns shared out over the run's workers, as the file
    // interpolation shares them (the same values whoever computes them).
    interpolate_columns(f, static_cast<int>(la), prlog, static_cast<int>(npl), nsl, pslog, p.rlup, p.rldn, hybrid.a,
                        hybrid.b, pool, &w.columns);
    result->levels.resize(npl);
    for (std::size_t m = 0; m < npl; ++m) {
        FieldBuffer& b = result->levels[m];
        b.label = set_label;
        b.label[L_LEVEL] = p.levp[m];
        // After the interpolation row m holds pressure level m: with la 100, level 2 is values 200
        // to 299.
        std::vector<double> values(f.begin() + static_cast<std::ptrdiff_t>(m * la),
                                   f.begin() + static_cast<std::ptrdiff_t>((m + 1) * la));
        pack_field(out, notices, b, max_packed, values);
    }
    return result;
}

// Set n, interpolated once for all its levels when a cache is given: the
// first reader of a set interpolates it, the others wait for it.
std::shared_ptr<const InterpolatedSet> pressure_set(Out& out, PackNotices& notices, SynthesisPlans& plans,
                                                    const RecordReader& input, const PressureSets& p, std::size_t n,
                                                    std::vector<double>& work, PressureSetCache* cache) {
    // Without a cache the set is interpolated again for each level asked for, with its own work
    // space and no pool.
    if (!cache) {
        SetWork w;
        return interpolate_set(out, notices, plans, input, p, n, work, w, nullptr);
    }
    std::promise<std::shared_ptr<const InterpolatedSet>> mine;
    std::shared_future<std::shared_ptr<const InterpolatedSet>> known;
    bool first = false;
    {
        // Looking up and entering the set are one step under the lock, so two readers cannot both
        // become the first.
        std::lock_guard lock(cache->mutex);
        auto found = cache->sets.find(n);
        if (found == cache->sets.end()) {
            first = true;
            known = mine.get_future().share();
            // The future is entered before the work starts, so later readers find it and wait. The
            // map is ordered by set number and gives up its lowest; even if that is the set just
            // entered, known still holds the result.
            cache->sets.emplace(n, known);
            // Fields are read in order, a bounded number ahead: sets well
            // behind the newest are done with.
            while (cache->sets.size() > cache->kept) cache->sets.erase(cache->sets.begin());
        } else {
            known = found->second;
        }
    }
    // Waits outside the lock, since the first reader needs the mutex again to finish. A null set
    // or an exception reaches the waiting readers just as it reaches the first.
    if (!first) return known.get();
    std::unique_ptr<SetWork> w;
    {
        // Takes a spare work space if there is one. It leaves the list while in use, so two
        // interpolations never share one.
        std::lock_guard lock(cache->mutex);
        if (!cache->spare.empty()) {
            w = std::move(cache->spare.back());
            cache->spare.pop_back();
        }
    }
    if (!w) w = std::make_unique<SetWork>();
    try {
        mine.set_value(interpolate_set(out, notices, plans, input, p, n, work, *w, cache->pool));
    } catch (...) {
        // The promise must be fulfilled on failure too: the waiting readers then get the real
        // exception, and the work space is still handed back below.
        mine.set_exception(std::current_exception());
    }
    {
        std::lock_guard lock(cache->mutex);
        cache->spare.push_back(std::move(w));
    }
    return known.get();
}

// Field k of a pressure-level variable: level k % npl of its set, packed
// as the file interpolation writes it.
bool pressure_level_field(Out& out, PackNotices& notices, SynthesisPlans& plans, const RecordReader& input,
                          const FieldStep& step, const Label& label, std::size_t k, FieldBuffer& buf,
                          std::vector<double>& work, PressureSetCache* cache) {
    const PressureSets& p = *step.pressure;
    const std::size_t npl = p.levp.size();
    // Also keeps the divisions by npl from dividing by zero. With 5 levels a set, k = 12 is set 2,
    // level 2, both counted from 0.
    if (npl == 0 || k / npl >= p.sets.size()) return false;
    const std::shared_ptr<const InterpolatedSet> set = pressure_set(out, notices, plans, input, p, k / npl, work, cache);
    if (!set) return false;
    // Copied, because other readers may be using the same set.
    buf = set->levels[k % npl];
    buf.label[L_LEVEL] = label[L_LEVEL];
    return true;
}

bool read_at_step(Out& out, PackNotices& notices, SynthesisPlans& plans, const RecordReader& input, uint64_t offset,
                  const Label& label, const FieldStep& step, std::size_t k, FieldBuffer& buf,
                  std::vector<double>& work, PressureSetCache* cache) {
    if (step.kind == FieldStep::Kind::pressure_levels)
        return pressure_level_field(out, notices, plans, input, step, label, k, buf, work, cache);
    if (step.kind == FieldStep::Kind::wind_to_grid) {
        const WindPairs& w = *step.winds;
        // Winds are found by k in the pairs; the offset and label passed in are not used. Both
        // vorticity and divergence are needed for either component.
        if (k >= w.vort_offsets.size()) return false;
        FieldBuffer vort, div;
        if (!read_field_as_scanned(out, notices, input, w.vort_offsets[k], w.vort_labels[k], vort, work) ||
            !read_field_as_scanned(out, notices, input, w.div_offsets[k], w.div_labels[k], div, work))
            return false;
        wind_field(out, notices, vort, div, step.v_component, step.source_name, buf);
        spectral_field_to_grid(out, notices, plans, step.ilg, step.ilat, true, buf, work);
        return true;
    }
    // The store's label bears the derived name, but the record in the input still has the source
    // name, so the read must look for that one.
    Label in_input = label;
    if (step.derived != FieldStep::Derived::none) in_input[L_NAME] = step.source_name;
    if (!read_field_as_scanned(out, notices, input, offset, in_input, buf, work)) return false;
    if (step.kind == FieldStep::Kind::to_grid)
        spectral_field_to_grid(out, notices, plans, step.ilg, step.ilat, false, buf, work);
    if (step.derived == FieldStep::Derived::none) return true;
    // The surface pressure, as the default run writes it to its scratch
    // file: unpacked, under the derived field's label.
    work.resize(static_cast<std::size_t>(checked_record_size(out, buf.label).nwds));
    unpack_field(out, work, buf);
    // Both ways end in a pressure 100 times the input's unit: 1000 becomes 100000, and so does its
    // logarithm, about 6.908, through exp. Values equal to spval mark gaps and are left as they
    // are.
    const bool from_log = step.derived == FieldStep::Derived::pa_from_log_hpa;
    for (double& v : work)
        if (v != spval) v = from_log ? 100.0 * std::exp(v) : 100.0 * v;
    buf.label[L_NAME] = label[L_NAME];
    buf.label[L_PACK] = 1;
    pack_field(out, notices, buf, max_packed, work);
    return true;
}

}  // namespace

bool read_field_in_input(Out& out, PackNotices& notices, SynthesisPlans& plans, const RecordReader& input,
                         const FieldStore& store, const FieldStep& step, std::size_t k, FieldBuffer& buf,
                         std::vector<double>& work, PressureSetCache* sets) {
    // Checked here because the indexing below does not check.
    if (k >= store.input.size()) return false;
    return read_at_step(out, notices, plans, input, store.input[k].offset, store.input[k].label, step, k, buf, work,
                        sets);
}

}  // namespace kry
