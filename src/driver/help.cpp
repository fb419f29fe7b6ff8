/*
 * Holds the help text as two constant tables of lines and prints them, in a long or a short form,
 * just before the run ends. One number, the mode, decides both how much is printed and how the run
 * stops: zero prints both tables and stops with the success status, while any other value prints
 * just the start of the first table and passes that value on to the terminating call. The tables
 * are plain text and their sizes are constants in the header, so a line added or removed here
 * needs the matching constant changed too.
 */
#include "driver/help.hpp"

#include "core/run_end.hpp"
#include "core/termination.hpp"
#include "core/text.hpp"

namespace kry {

// The order of the lines matters as well as their number, because the short help is a prefix of
// this table. Its 35 lines run from the usage line to the one for "-h", at index 34; the
// project-specific options and the metadata file description come after it. A new line placed
// before "-h" therefore needs both help_lines_total and help_lines_short raised by one, or "-h"
// drops out of the short help.
const std::array<std::string_view, help_lines_total>& help_text() {
    // Built once, on the first call. The array size is fixed at 91: an extra entry does not
    // compile, but a missing one does, leaving an empty view at the end that prints as a blank
    // line. In these raw strings quotes and backslashes need no escaping, but a closing
    // parenthesis directly followed by a quote ends the literal, so text must not contain that
    // pair.
    static const std::array<std::string_view, help_lines_total> lines = {
        R"(  Usage: kry2nc [options] Krynd_file)",
        R"(Purpose: Converts a Krynd format data file to netcdf)",
        R"(Options:)",
        R"(  vname=value ...define certain parameters, recognized parameters are:)",
        R"(                   delt, plid, coord, moist, sref, spow, lay)",
        R"(                   time_offset, nrec_max, nvidx_max, nvar_max,)",
        R"(                   ensemble)",
        R"(                 No spaces are allowed in vname=value assignments)",
        R"(  -s slist    ...a comma separated list of superlabels to convert)",
        R"(                 default: all sets)",
        R"(  -v vlist    ...a blank separated list of variables to convert)",
        R"(                 default: all variables)",
        R"(  -o ncfile   ...output netcdf file name)",
        R"(  -m meta_data_file ...read user supplied meta data from a file)",
        R"(                       Use -h to see meta_data_file decsription)",
        R"(  -pressure_levs ...interpret ibuf(4) values as coded pressure levels)",
        R"(                    The default assumption is that they are model levels)",
        R"(  -lfs        ...create netcdf files with large file support)",
        R"(  -raw_time   ...do not modify ibuf(2) values)",
        R"(  -raw_levs   ...do not modify ibuf(4) values)",
        R"(  -no_data_licence ...do not include global meta data summarizing the Krynd data licence)",
        R"(  -no_atm_hgrid ...do not assume a horizontal AGCM grid)",
        R"(  -nocd       ...do not include any CHAR or DATA records in the output netcdf file)",
        R"(  -base_levs  ...determine base model levels from ibuf(4) values)",
        R"(  -pl         ...interpolate to a default set of pressure levels)",
        R"(  -go         ...offset grid  (see also -gu) (default: no offset))",
        R"(  -golon      ...offset longitude only (default: no offset))",
        R"(  -golat      ...offset  latitude only (see also -gu) (default: no offset))",
        R"(  -gu         ...uniform grid (default: gaussian))",
        R"(  -gr         ...non-overlapping grid (default: overlap))",
        R"(  -gx         ...implies -go -gu -gr)",
        R"(  -k          ...keep temporary directory)",
        R"(  -d          ...increase verbosity (additive))",
        R"(  -notxt      ...do not create the .txt info file)",
        R"(  -h          ...help (extended usage message))",
        R"(  -chfp2a     ...add "auxillary" variables specific to)",
        R"(  -chfp2b     ...the GOAPP CHFP project)",
        R"(  -chfp2c     ...)",
        R"(  -chfp2d     ...)",
        R"(  -SHFPlo     ...add "auxillary" variables specific to)",
        R"(  -SHFPhi     ...the StratHFP project)",
        R"(  -IceHFP     ...add "auxillary" variables specific to the Tiskel IceHFP project)",
        R"(  -nmme2c     ...add "auxillary" variables specific to)",
        R"(  -nmme2d     ...the NMME project)",
        R"()",
        R"(meta_data_file description:)",
        R"(  The user may supply a text file containing variable specifc meta data.)",
        R"(  In this file blank lines and lines whose first non-whitespace character is "#" are ignored.)",
        R"(  Leading and trailing whitespace is stripped from all other lines.)",
        R"(  Case is significant everywhere.)",
        R"(  The file will contain sections that start with lines of the form:)",
        R"()",
        R"(    variable: KRY_VNAME [= NEW_VNAME] [: SUPER LABEL])",
        R"()",
        R"(  The keyword "variable" must be the first word on the line, followed by a colon (:).)",
        R"(  This is followed by the Krynd variable name (represented as KRY_VNAME) and optionally)",
        R"(  followed by an assignment to a new variable name to be used in the output netcdf file.)",
        R"(  There may be an optional super label appended on this line, preceeded by a colon.)",
        R"(  If the super label is present then both variable name and super label must match)",
        R"(  those found in the Krynd binary file in order to use the associated meta data.)",
        R"(  Space is optional around both ":" and "=" whenever they appear.)",
        R"(  All other lines will describe attributes associated with the current variable.)",
        R"(  Attribute descriptions are of the form:)",
        R"()",
        R"(    att_type att_name : att_value)",
        R"(  where att_type is one of "char", "int", "float" or "double")",
        R"(        att_name is the name of the attribute)",
        R"(        att_value is a text string for type "char" or a comma (,) separated list of numbers for other types.)",
        R"()",
        R"(  Attributes defined before the first variable entry line will be added to the netcdf file as global attributes.)",
        R"(  Attribute definitions may be continued on to the next line when the current line ends with the character "&".)",
        R"()",
        R"(Example of a meta data description file:)",
        R"()",
        R"(##### Global meta data #####)",
        R"(char comment: This is a line of text that is &)",
        R"( continued on to the next line.)",
        R"()",
        R"(##### Variable specific meta data #####)",
        R"(variable: ST)",
        R"(  char     long_name : Screen Temperature)",
        R"(  float   _FillValue : 1e38)",
        R"()",
        R"(variable : U=ua)",
        R"(  char standard_name: eastward_wind)",
        R"(  char         units: m s-1)",
        R"()",
        R"(variable: SHUM : Q)",
        R"(  char long_name : Specific Humidity)",
        R"(  char   comment : Both variable name "SHUM" and super label "Q" must match those found in the input file.)",
        R"()",
    };
    // The reference stays valid until the program ends, since the table is static and its views
    // point at string literals; callers need no copy.
    return lines;
}

// Kept apart from the first table so that lines can be added here without moving the cut-off of
// the short help.
const std::array<std::string_view, help_lines_options>& help_text_options() {
    // The size is the sum of the five section constants, 7 + 5 + 6 + 5 + 7 = 30, and each
    // section's count includes its heading and its closing blank line. The compiler checks just
    // the sum, so a line moved between sections goes unnoticed unless both constants are adjusted.
    // In the spectral example, T42 gives (3*42+1)/2 = 63.5, so the first even row count is 64,
    // with 2*64 = 128 longitudes.
    static const std::array<std::string_view, help_lines_options> lines = {
        // help_lines_storage lines
        R"(NetCDF-4 output:)",
        R"(  -nc4        ...write a NetCDF-4 file (HDF5 storage, classic data model); overrides -lfs)",
        R"(  -zip=N      ...compress every data variable with shuffle and deflate level N (1 to 9); implies -nc4)",
        R"(  -keepbits=N ...round 32-bit float data to N significant mantissa bits (1 to 23))",
        R"(                 with the library's BitRound; implies -nc4, and -zip=1 unless -zip is given)",
        R"(  Example: kry2nc -keepbits=12 -zip=4 -o run.nc run.kry)",
        R"()",
        // help_lines_cf lines
        R"(CF output:)",
        R"(  -CF         ...write a file that follows the CF conventions (1.11))",
        R"(  -time_labels=LAYOUT ...the time labels are dates laid out as LAYOUT: YYYYMMDDHH, YYYYMMDD,)",
        R"(                 YYYYMM, YYYY or their short forms (YYMM, ...); MODEL (model steps) by default)",
        R"()",
        // help_lines_spectral lines
        R"(Spectral fields:)",
        R"(  -spec_grid=quadratic ...transform them onto the usual Gaussian grid of their truncation: the fewest)",
        R"(                 even rows N >= (3T+1)/2 whose 2*N longitudes the transform can factor (T42: 64 rows,)",
        R"(                 128 longitudes); default: lr rows and 2*lr longitudes, lr = T+1 for truncation T)",
        R"(  -spec_grid=N ...transform them onto N Gaussian rows and 2*N longitudes (N >= T+1))",
        R"()",
        // help_lines_threads lines
        R"(Threads:)",
        R"(  -threads=N  ...use up to N threads (1 to 1024); the output is the same for every N; default: the)",
        R"(                 cores the run may use (its CPU affinity, and its cgroup's CPU quota where one is set))",
        R"(  -threads=1  ...run on the main thread alone)",
        R"()",
        // help_lines_run lines
        R"(Run:)",
        R"(  -noprogress ...no progress line (shown on standard error only when it is a terminal))",
        R"(  -noscratch  ...write no scratch files: the netCDF file and the information text file alone, the)",
        R"(                 same as without it; every field is read again from the input as it is written)",
        R"(  -space_needed ...print the bytes the scratch files and the output would take)",
        R"(                 (lines scratch_bytes N and output_bytes N), convert nothing)",
        R"()",
    };
    return lines;
}

// Does not return on either path, so callers need no code after it to handle the help case.
void usage(Out& out, int mode) {
    const auto& lines = help_text();
    // Any mode but 0, negative ones included, selects the short form. Neither constant may exceed
    // the table's 91 entries, because the loop below indexes without a bounds check.
    int n = mode == 0 ? help_lines_total : help_lines_short;
    for (int i = 0; i < n; ++i) out.say(trim_right(lines[static_cast<std::size_t>(i)]));
    if (mode == 0) {
        // The first table ends with an empty line, which separates its metadata example from the
        // first heading here; the long help comes to 91 + 30 = 121 lines.
        for (std::string_view line : help_text_options()) out.say(trim_right(line));
        // Flushed while the output object is still at hand, before the stop ends the run.
        out.flush();
        // This call must not come back: control would otherwise fall through to the terminating
        // call below with mode 0.
        stop_run(status_ok);
    }
    // Reached with a nonzero mode alone, which is handed on unchanged. Since the function is
    // declared noreturn, this call has to end the run; running off the end of the function would
    // be undefined behaviour.
    terminate_run(out, "KRY2NC", mode);
}

}  // namespace kry
