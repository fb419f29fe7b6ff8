#pragma once
// Everything the command line decides before the input is touched: file
// names, selection lists, limits and the flags passed to the stages,
// grouped by the stage that reads them.
#include <cstdint>
#include <string>
#include <vector>

#include "model/forecast_presets.hpp"
#include "model/storage_options.hpp"
#include "model/verbosity.hpp"

namespace kry {

inline constexpr int nvar_usr_max = 5000;  // capacity of each selection list
inline constexpr std::size_t file_name_width = 256;

// Grid of the spectral fields ("-spec_grid="): lr rows of each field's
// truncation (the default), the quadratic grid of the truncation, or a
// given number of rows; always twice as many longitudes as rows.
struct SpectralGridChoice {
    enum class Kind { truncation_rows, quadratic, rows };
    Kind kind = Kind::truncation_rows;
    int rows = 0;  // Kind::rows only
};

// The files the run reads and writes; names trimmed, blank means unset.
struct FileOptions {
    std::string kryfile;
    std::string outfbase;
    std::string outfile;
    std::string usr_meta_file;
    bool have_usr_meta = false;
};

// What the scan keeps of the input, and the room its tables have.
struct SelectionOptions {
    // Selection lists: names right-justified in 4 characters, labels
    // left-justified in 64 characters.
    std::vector<std::string> vlist;
    std::vector<std::string> slist;

    int nrec_max = 300000;
    int nvar_max = 5000;
    int nvidx_max = 40000;
};

// The horizontal coordinates the scan builds (and the spectral transforms
// follow): atmospheric or ocean grids, offsets, the repeated column.
struct GridOptions {
    bool uniform_lat = false;
    bool offset_lon = false;
    bool offset_lat = false;
    bool overlap_lon = true;
    bool assume_atm_hgrid = true;
    bool assume_ocn_hgrid = false;
};

// The vertical coordinates and the pressure levels.
struct LevelOptions {
    bool interp_pl = false;
    bool use_base_levs = false;
    bool use_pressure_levs = false;
    bool use_raw_ibuf4 = false;
    bool add_abz = true;
};

// The time coordinates.
struct TimeOptions {
    std::string time_long_name = "time";
    std::string time_units;
    bool always_add_time_coord = false;
    // Layout of the label steps ("-time_labels="): blank for model steps,
    // else a date layout whose labels become dates.
    std::string time_labels;
};

// The spectral transforms and the winds.
struct TransformOptions {
    bool add_uv = true;
    bool keep_vort = false;
    bool keep_div = false;
    SpectralGridChoice spec_grid;
};

// What the output file holds besides the data, and how it is stored.
struct OutputOptions {
    bool add_char_rec = true;
    bool add_data_rec = true;
    bool add_lfs = false;
    bool with_unlimdim = true;
    bool invert_ycoord = false;
    bool add_ensemble = false;
    int ensemble = 0;
    StorageOptions storage;  // NetCDF-4, compression, bit rounding
};

// What the output file says of itself: the conventions it follows, the
// projects it is made for, where it comes from.
struct MetadataOptions {
    bool cf_compliant = false;  // "-CF": output that follows the CF conventions
    bool add_data_licence = true;
    ForecastPresets forecast;
    double chfp_sc_val = 0.0;
    // The command as given, program name first, for the CF "history".
    std::string command_line;
};

// How the run goes: what it reports, the threads it uses, whether it
// converts at all.
struct RunControl {
    int verbose = 0;  // see model/verbosity.hpp
    // Threads of the run ("-threads=N"): 0 until the command line gives a
    // number, then the cores the run may use (core/usable_cores.hpp).
    int threads = 0;
    // "-noscratch": no scratch files; the fields are read from the input
    // where the scan found them and take their steps as they are read.
    bool noscratch = false;
    // "-space_needed": print the disk space the run would take, convert nothing.
    bool space_needed = false;
    // The progress line on a terminal; "-noprogress" turns it off.
    bool show_progress = true;
};

// The options by the stage that reads them.
struct RunOptions {
    FileOptions files;
    SelectionOptions selection;
    GridOptions grid;
    LevelOptions levels;
    TimeOptions time;
    TransformOptions transforms;
    OutputOptions output;
    MetadataOptions meta;
    RunControl run;
};

}  // namespace kry
