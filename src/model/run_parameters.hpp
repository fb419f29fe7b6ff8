#pragma once
// Run parameters: model settings that the labels do not carry, given on the
// command line or found in the input's parameter records. A command-line
// value always wins; among script lines the first value found wins.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/output.hpp"

namespace kry {

struct ParamSource {
    bool from_cmdl = false;
    bool from_file = false;
    bool set() const { return from_cmdl || from_file; }
};

// Classic name: ModPar.
struct RunParameters {
    double delt = -1.0;
    double time_offset = 0.0;
    double plid = -1.0;
    double sref = -1.0;
    double spow = 1.0;
    std::string coord = std::string(5, ' ');  // 5-character field
    int32_t icoord = -1;
    std::string moist = std::string(5, ' ');
    int32_t imoist = -1;
    int lay = 2;
    int issp = -1, isgg = -1, israd = -1, isbeg = -1, istr = -1;
    bool time_udunits = true;
    bool copy_txt_info = true;
    bool atm_data = false;
    bool ocn_data = false;
    bool modpar_called = false;

    ParamSource delt_src, plid_src, coord_src, moist_src, sref_src, spow_src, lay_src;
    ParamSource issp_src, isgg_src, israd_src, isbeg_src, istr_src, atm_data_src, ocn_data_src;
};

// Result of scanning one script line for one name.
struct ScriptValue {
    bool found = false;
    std::string cval;  // the value as text (untrimmed on the right)
    double rval = 0.0;
};

// Looks for `vname`= in a script line. Aborts on a numeric-looking value
// that does not read as a number.
// Classic name: shvval.
ScriptValue script_value(Out& out, std::string_view vname, std::string_view strng);

// Sets the run parameters found in `lines` (128-character script lines).
// Classic name: def_modpar.
void set_parameters_from_script(Out& out, RunParameters& mp, const std::vector<std::string>& lines);

// Model levels are turned into hybrid coefficients from the lid pressure
// `plid` (above 0) and the vertical coordinate `coord` (not blank). A
// missing one prints "<routine>: plid requires a value." (or coord) and how
// to give it, then ends the run through terminate_run(routine, plid_code or
// coord_code).
void require_hybrid_parameters(Out& out, const RunParameters& mp, std::string_view routine, int plid_code,
                               int coord_code);

// Code of characters 2..5 of a 5-character field.
int32_t code_of_tail(std::string_view field5);

}  // namespace kry
