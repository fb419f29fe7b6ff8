/*
 * Fills the ocean grid either from the records of a description file or from tables built into the
 * program. For the file, a first pass takes the grid size from the label of the " LAT" field, the
 * arrays are sized from it, and a second pass checks each field against that size and copies cell
 * centres and edges out. One reader serves both passes and is rewound between them. A bad
 * description ends the run through terminate_run, while a missing file just selects the built-in
 * tables, which have no edges.
 */
#include "ocean/ocean_grid.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "core/termination.hpp"
#include "model/verbosity.hpp"
#include "recio/record_io.hpp"

namespace kry {

const std::array<double, nlon_o_t47>& lon_o_t47() {
    static const std::array<double, nlon_o_t47> lon = [] {
        std::array<double, nlon_o_t47> a{};
        // The first centre lies half a step west of 0, the last at -0.9375 + 1.875 * 191 =
        // 357.1875, and 192 steps of 1.875 close the full circle of 360 degrees.
        for (int i = 0; i < nlon_o_t47; ++i) a[static_cast<std::size_t>(i)] = -0.9375 + 1.875 * i;
        return a;
    }();
    return lon;
}

const std::array<double, nlat_o_t47>& lat_o_t47() {
    static const std::array<double, nlat_o_t47> lat = [] {
        static const double north[48] = {
            0.9279485345, 2.783845425, 4.639743328, 6.495642185, 8.351542473, 10.2074461,
            12.06335163,  13.91926003, 15.77517319, 17.63109016, 19.48701286, 21.34294128,
            23.19887543,  25.05481911, 26.91076851, 28.76672935, 30.62269974, 32.47868347,
            34.33467865,  36.19068909, 38.04671478, 39.90276337, 41.75883102, 43.61491776,
            45.47103882,  47.32718658, 49.18336868, 51.03959274, 52.89586258, 54.75218582,
            56.60857773,  58.46503448, 60.32159042, 62.17824554, 64.03504181, 65.89198303,
            67.74915314,  69.60655212, 71.46434021, 73.3225174,  75.18144989, 77.0411377,
            78.90260315,  80.76583862, 82.63531494, 84.51101685, 86.58665466, 88.86221313};
        std::array<double, nlat_o_t47> a{};
        // The table holds the northern rows only, from the equator outwards, and is mirrored to
        // get the southern ones. For i = 0 the rows 48 and 47 get +0.9279485345 and -0.9279485345;
        // for i = 47 the rows 95 and 0 get the outermost pair, so the result ascends from south to
        // north.
        for (int i = 0; i < 48; ++i) {
            a[static_cast<std::size_t>(48 + i)] = north[i];
            a[static_cast<std::size_t>(47 - i)] = -north[i];
        }
        return a;
    }();
    return lat;
}

namespace {

SearchKey grid_key(const char* name) {
    SearchKey k;
    k.kind = char_code("GRID");
    k.nstep = 0;
    k.name = char_code(name);
    k.level = 0;
    return k;
}

// Grid columns described by a field: its ILG less the unused last column,
// in 64 bits, since ILG may be any 32-bit value (the smallest one has no
// predecessor in 32 bits).
int64_t described_columns(const Label& label) { return int64_t{label[L_ILG]} - 1; }

// Reads the next `name` field into `work`; false when it is not found.
// A field that does not have the size of the " LAT" field is refused: the
// columns and rows taken from it would not exist.
bool read_grid_field(Out& out, RecordReader& iu, const char* name, std::vector<double>& work,
                FieldBuffer& buf, int64_t nx, int ny) {
    // A missing field is reported to the caller instead of ending the run here, so that each field
    // keeps its own exit code.
    if (!read_field(out, iu, work, grid_key(name), buf, ocn_field_capacity)) return false;
    if (described_columns(buf.label) != nx || buf.label[L_ILAT] != ny) {
        out.say("read_ocn_coords: field ", name, " has size ", buf.label[L_ILG], buf.label[L_ILAT],
                " but the grid needs ", nx + 1, ny);
        terminate_run(out, "READ_OCN_COORDS", -16);
    }
    return true;
}

void print_values(Out& out, const std::vector<double>& v) {
    print_rows(out, v, 10, [](double x) { return fmt::format("{:16.7E}", x); });
}

}  // namespace

void set_ocn_grid_size(Out& out, RecordReader& iu, int& nx, int& ny) {
    FieldBuffer buf;
    std::vector<double> work;
    // Rewinding before the search and again after it makes the result independent of where the
    // reader stood, and leaves it at the start for read_ocn_coords, which does not rewind before
    // its own first search.
    iu.rewind();
    if (!find_field(out, iu, grid_key(" LAT"), buf, ocn_field_capacity)) terminate_run(out, "SET_OCN_GRID_SIZE", -1);
    const int64_t columns = described_columns(buf.label);
    ny = buf.label[L_ILAT];
    // Tested on the 64-bit value: an ILG of 1 leaves no column once the unused last one is taken
    // off. Past this point the count is at least 1 and fits an int, so the narrowing below loses
    // nothing.
    if (columns < 1 || ny < 1) {
        out.say("set_ocn_grid_size: invalid ocean grid size nx,ny: ", columns, ny);
        terminate_run(out, "SET_OCN_GRID_SIZE", -2);
    }
    nx = static_cast<int>(columns);
    iu.rewind();
}

void read_ocn_coords(Out& out, RecordReader& iu, std::vector<double>& lat, std::vector<double>& lon,
                     std::vector<double>& lat_bnds, std::vector<double>& lon_bnds) {
    FieldBuffer buf;
    if (!find_field(out, iu, grid_key(" LAT"), buf, ocn_field_capacity)) terminate_run(out, "READ_OCN_COORDS", -4);
    const int64_t nx = described_columns(buf.label);
    const int ny = buf.label[L_ILAT];
    // The search above has moved past the " LAT" label, and the same field must be met again when
    // its values are read below.
    iu.rewind();
    // All four array sizes are checked before anything is copied, because the loops below index
    // the caller's vectors without bounds checks.
    if (static_cast<int64_t>(lon.size()) != nx || static_cast<long long>(lat.size()) != ny) {
        out.say("read_ocn_coords: Horizontal grid size mismatch.");
        out.say("             input nx,ny: ", static_cast<long long>(lon.size()),
                static_cast<long long>(lat.size()));
        out.say("  data description nx,ny: ", nx, ny);
        terminate_run(out, "READ_OCN_COORDS", -7);
    }
    if (static_cast<int64_t>(lon_bnds.size()) != nx + 1) {
        out.say("read_ocn_coords: Dimension size of lon_bnds must be ", nx + 1);
        terminate_run(out, "READ_OCN_COORDS", -9);
    }
    if (static_cast<long long>(lat_bnds.size()) != ny + 1LL) {
        out.say("read_ocn_coords: Dimension size of lat_bnds must be ", ny + 1);
        terminate_run(out, "READ_OCN_COORDS", -10);
    }
    std::vector<double> a, h;
    // Values lie row by row with ILG = nx + 1 of them per row, the unused last column included.
    // With nx = 192, row 1 therefore starts at index 193, not 192.
    const std::size_t row = static_cast<std::size_t>(nx) + 1;
    if (!read_grid_field(out, iu, " LAT", a, buf, nx, ny)) terminate_run(out, "READ_OCN_COORDS", -12);
    if (!read_grid_field(out, iu, "LATH", h, buf, nx, ny)) terminate_run(out, "READ_OCN_COORDS", -13);
    // "LATH" supplies one edge per row, taken as the northern one, so the southern edge of the
    // first row has to be set here, to the south pole.
    lat_bnds[0] = -90.0;
    for (std::size_t j = 0; j < static_cast<std::size_t>(ny); ++j) {
        // One value stands for the whole row: the first column is taken as its latitude.
        lat[j] = a[j * row];
        lat_bnds[j + 1] = h[j * row];
    }
    if (!read_grid_field(out, iu, " LON", a, buf, nx, ny)) terminate_run(out, "READ_OCN_COORDS", -14);
    if (!read_grid_field(out, iu, "LONH", h, buf, nx, ny)) terminate_run(out, "READ_OCN_COORDS", -15);
    // The western edge of the first cell is the eastern edge of the last cell, one turn back. A
    // last edge of 358.125 gives -1.875.
    lon_bnds[0] = h[static_cast<std::size_t>(nx) - 1] - 360.0;
    // Longitudes come from the first row only, and the unused column at index nx is not read.
    for (std::size_t i = 0; i < static_cast<std::size_t>(nx); ++i) {
        lon[i] = a[i];
        lon_bnds[i + 1] = h[i];
    }
}

void setup_ocean_grid(Out& out, OceanGrid& grid, int verbose) {
    const char* file = "OCN_GRID";
    std::error_code ec;
    // With the error code passed in, a failing query does not throw but returns false, so the
    // built-in grid is then used.
    if (std::filesystem::exists(file, ec)) {
        RecordReader iu;
        if (!iu.open(file)) {
            out.say("kry2nc_driver: ***ERROR opening ", file);
            terminate_run(out, "kry2nc_driver", -5);
        }
        // The size must be known before the arrays are assigned, since read_ocn_coords checks
        // their lengths and does not resize them.
        set_ocn_grid_size(out, iu, grid.nlon_o, grid.nlat_o);
        grid.lat_o.assign(static_cast<std::size_t>(grid.nlat_o), 0.0);
        grid.lon_o.assign(static_cast<std::size_t>(grid.nlon_o), 0.0);
        grid.bnds_lat_o.assign(static_cast<std::size_t>(grid.nlat_o) + 1, 0.0);
        grid.bnds_lon_o.assign(static_cast<std::size_t>(grid.nlon_o) + 1, 0.0);
        if (at_least(verbose, Verbosity::stages)) out.say("Reading ocean coordinate data...");
        read_ocn_coords(out, iu, grid.lat_o, grid.lon_o, grid.bnds_lat_o, grid.bnds_lon_o);
        if (at_least(verbose, Verbosity::files)) {
            out.say("Ocean grid:");
            out.line(fmt::format("lat_o: {:>6}", grid.nlat_o));
            print_values(out, grid.lat_o);
            if (at_least(verbose, Verbosity::values)) {
                out.line("bnds_lat_o: ");
                print_values(out, grid.bnds_lat_o);
            }
            out.line(fmt::format("lon_o: {:>6}", grid.nlon_o));
            print_values(out, grid.lon_o);
            if (at_least(verbose, Verbosity::values)) {
                out.line("bnds_lon_o: ");
                print_values(out, grid.bnds_lon_o);
            }
        }
        return;
    }
    grid.nlon_o = nlon_o_t47;
    grid.nlat_o = nlat_o_t47;
    if (at_least(verbose, Verbosity::records))
        out.say("kry2nc_driver: ocean data description file is missing.", " Using default for ",
                "t47", " resolution");
    grid.lon_o.assign(lon_o_t47().begin(), lon_o_t47().end());
    grid.lat_o.assign(lat_o_t47().begin(), lat_o_t47().end());
    // The built-in grid supplies centres only. Edge arrays left empty, not zero-filled, show this,
    // so a user of the edges has to check their size first.
    grid.bnds_lat_o.clear();
    grid.bnds_lon_o.clear();
}

}  // namespace kry
