#pragma once
// Everything the command line decides before the input is touched: file
// names, selection lists, limits and the flags passed to the stages.
#include <cstdint>
#include <string>
#include <vector>

#include "model/storage_options.hpp"

namespace kry {

inline constexpr int nvar_usr_max = 5000;  // capacity of each selection list
inline constexpr std::size_t file_name_width = 256;

struct ForecastFlags {
    bool chfp_forecast = false;
    bool chfp2a_forecast = false;
    bool chfp2b_forecast = false;
    bool chfp2c_forecast = false;
    bool chfp2d_forecast = false;
    bool icehfp_forecast = false;
    bool shfp_forecast = false;
    bool shfphi_forecast = false;
    bool shfplo_forecast = false;
    bool nmme2c_forecast = false;
    bool nmme2d_forecast = false;
};

// Grid of the spectral fields ("-spec_grid="): lr rows of each field's
// truncation (the default), the quadratic grid of the truncation, or a
// given number of rows; always twice as many longitudes as rows.
struct SpectralGridChoice {
    enum class Kind { truncation_rows, quadratic, rows };
    Kind kind = Kind::truncation_rows;
    int rows = 0;  // Kind::rows only
};

struct RunOptions {
    // Names (trimmed; blank means unset).
    std::string kryfile;
    std::string outfbase;
    std::string outfile;
    std::string usr_meta_file;
    bool have_usr_meta = false;

    // Selection lists: names right-justified in 4 characters, labels
    // left-justified in 64 characters.
    std::vector<std::string> vlist;
    std::vector<std::string> slist;

    std::string time_long_name = "time";
    std::string time_units;
    int ensemble = 0;
    double chfp_sc_val = 0.0;

    int nrec_max = 300000;
    int nvar_max = 5000;
    int nvidx_max = 40000;

    int verbose = 0;
    bool uniform_lat = false;
    bool offset_lon = false;
    bool offset_lat = false;
    bool overlap_lon = true;
    bool interp_pl = false;
    bool use_base_levs = false;
    bool use_pressure_levs = false;
    bool use_raw_ibuf4 = false;
    bool add_abz = true;
    bool assume_atm_hgrid = true;
    bool assume_ocn_hgrid = false;
    bool always_add_time_coord = false;
    bool cf_compliant = false;  // "-CF": output that follows the CF conventions
    bool add_char_rec = true;
    bool add_data_rec = true;
    bool add_lfs = false;
    bool add_ensemble = false;
    bool with_unlimdim = true;
    bool invert_ycoord = false;
    bool add_data_licence = true;
    bool add_uv = true;
    bool keep_vort = false;
    bool keep_div = false;
    bool add_vort = false;
    bool add_div = false;

    // Threads of the run ("-threads=N"): 0 until the command line gives a
    // number, then the cores the run may use (core/usable_cores.hpp).
    int threads = 0;
    // "-noscratch": no scratch files; the fields are read from the input
    // where the scan found them and take their steps as they are read.
    bool noscratch = false;

    ForecastFlags forecast;
    StorageOptions storage;  // NetCDF-4, compression, bit rounding
    SpectralGridChoice spec_grid;

    // Layout of the label steps ("-time_labels="): blank for model steps,
    // else a date layout whose labels become dates.
    std::string time_labels;
    // The command as given, program name first, for the CF "history".
    std::string command_line;

    // "-space_needed": print the disk space the run would take, convert nothing.
    bool space_needed = false;
    // The progress line on a terminal; "-noprogress" turns it off.
    bool show_progress = true;
};

}  // namespace kry
