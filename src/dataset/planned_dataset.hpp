#pragma once
// The dataset a plan describes, without a file: the second renderer of a
// plan beside the netCDF writer. Its dimensions, variables and attributes
// are the plan's, in its order; the values the writer would put before
// and between the fields (coordinates, bounds, coefficients, computed
// times) are rendered into memory at once; the fields of the data
// variables stay in the input and are read on demand, each through its
// store's step and placed as the writer places it. Reading is const and
// may run on several threads at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/output.hpp"
#include "plan/field_placement.hpp"
#include "plan/field_steps.hpp"
#include "plan/plan.hpp"
#include "recio/record_file.hpp"

namespace kry {

// The values of a variable held in memory, in the variable's type, row
// after row of its shape.
struct HeldValues {
    std::vector<double> doubles;
    std::vector<float> floats;
    std::vector<int> ints;
    std::string text;
};

// One field of a data variable: the part of its source and the field's
// position in that part's store, and where the writer puts it.
struct PlacedField {
    std::size_t part = 0;
    std::size_t field = 0;
    FieldPut put;
};

struct DatasetVariable {
    int plan_var = -1;
    std::string name;
    ValueType type = ValueType::float32;
    std::vector<int> dims;           // plan dimensions, slowest first
    std::vector<std::size_t> shape;  // their lengths
    std::vector<PlanAtt> atts;       // in the order the writer puts them
    std::optional<HeldValues> held;  // known at opening; none for fields read on demand
    int source = -1;                 // Plan::sources index of its fields
    std::vector<PlacedField> fields;
    // The extent of one field along each dimension: how dask chunks it.
    std::vector<std::size_t> field_extent;
    // The value where no field was placed: _FillValue, or netCDF's default.
    double fill = 0;
};

class PlannedDataset {
public:
    // Renders `plan` into memory: what it says goes to `out`, and an ending
    // of the run in its steps is thrown there. `input` is the input file,
    // open, whose fields the plan's stores name; it must outlive this.
    // The statistics attributes, which need every value, are computed with
    // `statistics` (every field read once); without it min_avg_max is left
    // out and the missing-value marker is declared where a variable's first
    // field holds it.
    PlannedDataset(Out& out, Plan plan, const RecordReader& input, bool statistics = false);
    // The placers refer into the plan it holds.
    PlannedDataset(const PlannedDataset&) = delete;
    PlannedDataset& operator=(const PlannedDataset&) = delete;

    const std::vector<PlanDim>& dims() const { return plan_.dims; }
    // The dimensions' lengths as the file would have them (the unlimited
    // one: the records written).
    const std::vector<std::size_t>& lengths() const { return lengths_; }
    const std::vector<DatasetVariable>& variables() const { return vars_; }
    const std::vector<PlanAtt>& globals() const { return globals_; }

    // The values of variable `v` at the outer product of `index` (one list
    // of positions per dimension) into `floats` or `doubles` (the one of its
    // type, sized to the product of the lists' lengths), reading only the
    // fields that hold any of them. What the reads say goes to `out`; a
    // field the input no longer holds ends with an error message.
    void read(Out& out, std::size_t v, std::span<const std::vector<int64_t>> index, std::span<float> floats,
              std::span<double> doubles) const;

private:
    void render_defines(Out& out);
    void render_writes(Out& out);
    void put_values(const PutValues& v);
    void place_fields(Out& out, int source);
    void record_attributes(Out& out, const PutRecordAtts& r);
    void statistics_attributes(Out& out);
    void assemble();
    // The extent of a field's section along each dimension (a zonal
    // cross-section's levels counted).
    std::vector<std::size_t> section_count(const DatasetVariable& v, const PlacedField& pf) const;

    Plan plan_;
    const RecordReader& input_;
    std::vector<std::vector<std::unique_ptr<FieldPlacer>>> placers_;  // by source, then part
    std::vector<std::size_t> lengths_;
    std::vector<PlanAtt> globals_;
    std::vector<DatasetVariable> vars_;
    std::vector<int> var_of_plan_;  // plan variable -> index in vars_
    struct Piece {
        int var;
        PutValues values;
        std::vector<std::size_t> count;  // as written
    };
    std::vector<Piece> pieces_;
    mutable SynthesisPlans plans_;  // shared by the readers
    // Work areas of the reads, kept from read to read: a field's buffers
    // allocated anew for every read would be faulted in anew each time.
    struct ReadWork;
    class WorkAreas {
    public:
        std::unique_ptr<ReadWork> take();
        void give(std::unique_ptr<ReadWork> w);
        ~WorkAreas();

    private:
        std::mutex mutex_;
        std::vector<std::unique_ptr<ReadWork>> free_;
    };
    mutable WorkAreas work_areas_;
    bool statistics_ = false;
};

}  // namespace kry
