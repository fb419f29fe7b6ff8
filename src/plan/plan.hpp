#pragma once
// The output as plain data, made once before anything is written.
//
// What the file holds: its dimensions, its variables (name, type,
// dimensions, attributes in order, NetCDF-4 storage) and its global
// attributes, each list in definition order; for every data variable its
// source: which fields, of which store, in which order, and the rule that
// gives each field its slab (start and count) from its label; and the
// attributes known only once the data are read (the statistics), as slots
// the statistics pass fills.
//
// How the writer makes it: the steps of its definitions, in the order of
// its calls, with the lines it says on the way (and, where the run ends
// before the file is finished, that ending), then the steps of its writes.
// A reader that only wants the dataset (no file) reads the first part and
// the sources, and never the steps.
//
// The layout builders (plan/layout.hpp) make a plan; the netCDF writer
// (ncout/render_plan.hpp) renders it and knows nothing of the layouts.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/output.hpp"
#include "plan/field_placement.hpp"
#include "plan/field_source.hpp"
#include "stats/file_stats.hpp"

namespace kry {

// The types of the classic data model.
enum class ValueType { text, int32, float32, float64 };

// One attribute: its name and values of one type.
struct PlanAtt {
    std::string name;
    ValueType type = ValueType::text;
    std::string text;
    std::vector<int> ints;
    std::vector<float> floats;
    std::vector<double> doubles;
};
PlanAtt text_att(std::string_view name, std::string_view text);
PlanAtt int_att(std::string_view name, std::vector<int> values);
PlanAtt float_att(std::string_view name, std::vector<float> values);
PlanAtt double_att(std::string_view name, std::vector<double> values);

struct PlanDim {
    std::string name;
    std::size_t length = 0;  // 0 for the unlimited one
    bool unlimited = false;
    std::string label;       // names the definition in a failure report
};

// How a NetCDF-4 file stores a data variable: in chunks that take whole the
// dimensions one field fills (`whole`) and the others one index at a time,
// deflated at `deflate_level` (0: not) and bit-rounded to `keepbits`
// mantissa bits (0: not; floats only).
struct PlanStorage {
    std::vector<std::size_t> lengths;  // of its dimensions; the unlimited one as the records expected
    std::vector<bool> whole;
    bool time_first = false;  // one time step is one index of the first dimension
    int deflate_level = 0;
    int keepbits = 0;
};

// One item of a line the writer says with the ids the library gave: the
// library's numbers are known only while the file is written.
struct NoteItem {
    enum class Kind {
        text,
        number,
        file_id,      // the file's id
        var_id,       // the id of the variable being defined (as the definition left it)
        dim_id,       // the id of dimension `index`
        var_dim_ids,  // the dimension ids of the variable being defined, blank-separated
    };
    Kind kind = Kind::text;
    std::string text;
    long long number = 0;
    int index = -1;
};
// A free-format line of such items.
using Note = std::vector<NoteItem>;

struct PlanVar {
    std::string name;
    ValueType type = ValueType::float32;
    std::vector<int> dims;  // slowest first
    std::vector<PlanAtt> atts;
    std::optional<PlanStorage> storage;
    // A failed definition first says the definition line of this kind
    // ("GRID", "DATA"; none when empty).
    std::string failure_kind;
    std::vector<Note> defined_notes;    // said right after the definition call
    std::vector<Note> attribute_notes;  // said once it is defined, before its attributes
    int source = -1;                    // index of its source in Plan::sources; -1 for none
};

// What the fields of a store fill: the store and the rule that places its
// fields. Every field goes to its slab as stored, unpacked (its rows
// reversed or cut as the rule says): the transforms (to a grid, winds,
// pressure levels) have applied their steps while they wrote the scratch
// files. A store whose fields take such a step while they are read (from
// the input, without scratch files) would name the step and its inputs
// here.
struct SourcePart {
    FieldStore store;
    FieldPlacement placement;
    FieldStep step;  // for fields the scan left in the input
};
// The values of one or more variables: an ordinary variable has one part,
// the shared variable of an ensemble one per member, the free-data records
// of a variable one part whose fields fill a variable each.
struct Source {
    std::vector<SourcePart> parts;
    // The variable whose chunk cache goes once the source is written, and
    // the name a failure report gives it.
    int cache_var = -1;
    std::string cache_name;
};

// The statistics of one data variable, reported and then stored in its
// slots.
struct StatisticsEntry {
    int var = -1;
    std::string file;  // its scratch file
    // Its fields, when they lie in the input (no scratch file), and their step.
    FieldStore store;
    FieldStep step;
    std::string name;  // its four characters, which name its records
    std::optional<FieldStats> written;  // gathered as the file was written
    StatsLineLabel line;
    bool min_avg_max = false;  // the slot "min_avg_max"
    // Slots for the missing-value marker, filled when the values hold it
    // ("_FillValue", "missing_value").
    std::vector<std::string> fill_slots;
};
struct StatisticsPass {
    std::string info_file;  // the information text file
    bool say_created = false;
    int verbose = 0;
    std::vector<StatisticsEntry> entries;
};

// Lines as the builders said them (each ending in a newline), to be said
// when the writer comes to this point; `hint` for the hint stream.
struct Said {
    std::string text;
    bool hint = false;
};
// Says the lines of `s` on `out` (its hint stream for a hint).
void say_lines(Out& out, const Said& s);
struct SayNote {
    Note note;
};
struct DefineDim {
    int dim;
};
struct DefineVar {
    int var;
};
// An attribute of variable `var` (-1: of the file), with the values it
// has at this point: one put again later stands in Plan::vars (or
// Plan::globals) where it was first put, with its last values.
struct PutAtt {
    int var;
    PlanAtt att;
};
struct RunStatistics {};
// Global attributes of doubles, one per field of the store: the free-data
// records stated as numbers without coordinates.
struct PutRecordAtts {
    FieldStore store;
    std::vector<std::string> names;
};
struct DefineStorage {
    int var;
    std::string name;  // names the variable in a failure report
};
// The run ends here, as the builders ended it.
struct EndRun {
    std::exception_ptr ending;
};
using DefineStep = std::variant<Said, SayNote, DefineDim, DefineVar, PutAtt, RunStatistics, PutRecordAtts,
                                DefineStorage, EndRun>;

// Values of a variable known before the file is written.
struct PutValues {
    int var = -1;
    ValueType type = ValueType::float64;
    std::vector<double> doubles;
    std::vector<float> floats;
    std::vector<int> ints;
    std::string text;
    bool whole = false;  // the whole variable (start and count unused)
    std::vector<std::size_t> start, count;  // both empty: a variable without dimensions
    // When not -1: the first count is the number of records the dimension
    // has by then, at most `records_max` (none: nothing is written); values
    // beyond those given are 0.
    int records_of = -1;
    std::size_t records_max = 0;
    std::string label;
};
struct WriteFields {
    int source;
};
// Values computed when the writer comes to them (they may say things or
// end the run, as the run would at that point).
struct ComputeValues {
    std::function<std::vector<PutValues>(Out&)> compute;
};
using WriteStep = std::variant<Said, PutValues, WriteFields, ComputeValues, EndRun>;

struct Plan {
    std::vector<PlanDim> dims;
    std::vector<PlanVar> vars;
    std::vector<PlanAtt> globals;
    std::vector<Source> sources;
    StatisticsPass statistics;
    // The fields the writer goes through once the statistics pass begins:
    // those it reads back for the statistics and those of the data pass.
    uint64_t fields_to_write = 0;

    std::vector<DefineStep> defines;
    std::vector<WriteStep> writes;
    Said closing;  // said once the file is closed

    int find_var(std::string_view name) const;  // -1 when there is none
    // `name` when no variable of the plan has it, else `name` with the first
    // two-digit suffix (01, 02, ...) that gives a name no variable has.
    std::string unused_var_name(std::string_view name) const;
};

}  // namespace kry
