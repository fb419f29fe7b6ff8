#pragma once
// The records the stages hand to each other: one Variable per output
// variable, one Coord per axis, one TextRecord per text record and AttributeValue for
// one netCDF attribute value.
//
// Texts are held without trailing blanks and cut to their field widths where
// they are set; the four-character `kind` and `name` keep their exact
// 4-character form (names are right-justified codes such as "  ST").
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recio/record_label.hpp"

namespace kry {

// The kind of a variable's records. The values are the kinds' four-character
// codes, so that a kind the converter does not know is kept as it was read
// (it is treated like a grid) and prints as it was read.
enum class RecordKind : int32_t {
    grid = kind_grid,
    zonal = kind_zonl,
    spectral = kind_spec,
    fourier = kind_four,
    text = kind_char,
    super_label = kind_labl,
    series = kind_time,
    data = kind_data,
};

// The kind of the records with this label.
inline RecordKind record_kind(const Label& label) { return static_cast<RecordKind>(label[L_KIND]); }
// The kind as its four characters ("GRID").
inline std::string kind_name(RecordKind kind) { return code_text(static_cast<int32_t>(kind)); }

struct Coord {
    int id = 0;
    std::string name;       // 64
    std::string long_name;  // 128
    std::string comment;    // 512
    std::string units;      // 128
    std::string ctype;      // 64
    int nval = 0;
    std::optional<std::vector<double>> val;
    std::optional<std::vector<double>> a, b;
    std::optional<std::vector<int64_t>> steps;  // time axes: the label step of each value
    std::optional<std::vector<int32_t>> level_codes;  // vertical axes: the level code of each value
    // Time axes of labels that stand for periods: start and end of each
    // value's period, in the axis' units (absent for instants).
    std::optional<std::vector<double>> bounds;
    int nvids = 0;
    std::optional<std::vector<std::string>> vids;
    std::string nc_name;  // 128
};

// A scratch file whose every record is a field of the input copied as it
// was read: `offsets` holds the input offset of each field, in the order of
// the scratch file. The writer reads those fields from the input, which the
// scan has just brought into the page cache, instead of reading back the
// scratch file it has just pushed out.
struct InputCopies {
    std::string file;
    std::vector<uint64_t> offsets;
};

// What becomes of the fields of a variable that the scan left in the input
// (FieldsKept::in_input) before they are read as the default run's scratch
// file of the variable holds them: nothing beyond the scan's own repacking,
// or the transforms below; and then, for the surface pressure in Pa made
// from PS (hPa) or LNSP (its natural logarithm), whose fields carry the
// name `source_name` in the input, that derivation (the default run writes
// the derived values to a scratch file of their own).
// Spectral fields become grid fields of ilg+1 by ilat points as they are
// read, and the winds come from pairs of vorticity and divergence fields
// (`vorticity`, and for each of its fields the divergence field of its
// step and level) turned into U or V (`v_component`) and then onto the
// grid, as the spectral conversion writes them.
struct WindPairs {
    std::vector<uint64_t> vort_offsets, div_offsets;
    std::vector<Label> vort_labels, div_labels;
};
struct FieldStep;
// Pressure levels interpolated from the sets of model levels of a variable
// (`sets`: for each pressure-level set, the fields of its model-level set,
// as indices into `offsets` and `labels`, the variable's fields in the
// input, read through `source`) with the LNSP field of each set's step
// (`lnsp_of_set` into `lnsp_offsets`/`lnsp_labels`, read through
// `lnsp_step`, made from PS as the stage makes it when `lnsp_from_ps`); the
// interpolation's parameters as the stage takes them.
struct PressureSets {
    std::vector<uint64_t> offsets;
    std::vector<Label> labels;
    std::shared_ptr<const FieldStep> source;
    std::vector<std::vector<std::size_t>> sets;
    std::vector<uint64_t> lnsp_offsets;
    std::vector<Label> lnsp_labels;
    std::shared_ptr<const FieldStep> lnsp_step;
    bool lnsp_from_ps = false;
    std::vector<std::size_t> lnsp_of_set;
    std::vector<int32_t> levp;
    std::vector<int32_t> model_levels;  // of the first set
    double rlup = 0, rldn = 0, plid = 0;
    int32_t coord = 0;
};

struct FieldStep {
    enum class Kind { as_scanned, to_grid, wind_to_grid, pressure_levels };
    enum class Derived { none, pa_from_hpa, pa_from_log_hpa };
    Kind kind = Kind::as_scanned;
    Derived derived = Derived::none;
    int32_t source_name = 0;  // of the derived field's source; of the wind component
    int ilg = 0, ilat = 0;
    bool v_component = false;
    std::shared_ptr<const WindPairs> winds;
    std::shared_ptr<const PressureSets> pressure;  // field k: set k / levp.size(), level k % levp.size()
};

struct Variable {
    std::string superlab;   // 64
    RecordKind kind = RecordKind::grid;
    std::string name;       // 4, exact
    std::string long_name;  // 128
    std::string comment;    // 512
    std::string units;      // 128
    int nxdim = 0, nydim = 0, khem = 0, pack = 0;
    std::string file_name;  // 256
    std::string vid;        // 128
    int x_id = 0, y_id = 0, z_id = 0, t_id = 0;  // 1-based index into the tables; 0 = none
    int nzdim = 0, ntdim = 0;
    int zonltype = 0;
    int nrec = 0;
    std::vector<Label> labels;  // of the records in file order (empty = absent)
    std::string nc_name;      // 128
    int ens_member = 0;
    std::string ens_name;  // 128
    // Where the records of the scratch file the scan wrote stand in the
    // input, when it copied every one of them unchanged; they hold only while
    // `file_name` is that file.
    std::optional<InputCopies> input_copies;
    FieldStep step;
    // For fields left in the input (`file_name` empty): the name the
    // variable's scratch file has in a run that writes them, which the
    // statistics report gives as the file of its values.
    std::string scratch_name;
};

// Classic name: CharRec.
struct TextRecord {
    std::string superlab;  // 64
    std::string name;      // 4, exact
    Label label{};
    std::string long_name;   // 128
    std::string nc_name;     // 128
    std::string first_line;  // 1024
    int lines = 0;
    std::vector<std::string> text;  // `lines` lines of up to 1024 characters
};

// The type of an attribute's values. The numbers are netCDF's own type
// codes (NC_BYTE .. NC_DOUBLE), which the writer checks.
enum class AttType : int { none = 0, byte = 1, text = 2, short_int = 3, int32 = 4, float32 = 5, float64 = 6 };

// Classic name: CdfAtt.
struct AttributeValue {
    std::string name;  // 512
    int vid = -1;
    AttType type = AttType::none;
    int length = 0;
    std::string char_vals;  // 4096
    std::optional<std::vector<int8_t>> byte_vals;
    std::optional<std::vector<int16_t>> short_vals;
    std::optional<std::vector<int32_t>> int_vals;
    std::optional<std::vector<double>> float_vals;
    std::optional<std::vector<double>> double_vals;
};

// The shared coordinate tables. Entry k (1-based) is element k-1; a
// variable's x_id..t_id index them.
struct CoordTables {
    std::vector<Coord> x, y, z, t;
};

// Entry `id` (1-based) of a table, or nullptr when there is none.
inline const Coord* table_entry(const std::vector<Coord>& table, int id) {
    if (id < 1 || static_cast<std::size_t>(id) > table.size()) return nullptr;
    return &table[static_cast<std::size_t>(id) - 1];
}

// Record operations. An init gives the blank/zero state; a copy replaces the
// target's fields by the source's, except that absent parts of the source
// (axis index 0, no labels) leave the target's in place.
void clear_variable(Variable& var);
void copy_variable(const Variable& var_in, Variable& var_out);
void clear_coord(Coord& coord);

}  // namespace kry
