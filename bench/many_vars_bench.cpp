// Memory of NetCDF-4 output with many variables. A NetCDF-4 file keeps an
// HDF5 dataset open for each of its variables until it is closed, and each
// open dataset costs memory whatever it holds. This benchmark writes N small
// variables (default 5000; each two steps of one 17 x 8 map, as
// `krygen -nospec -nodiag -nlat 8 -nlev 1 -nstep 2` gives them) through the
// netCDF library, once for each of the cache settings that the library
// offers, each in a process of its own, and reports the peak resident size
// and the time of each. Then it converts such a file with kry2nc (found next
// to this program, as is krygen) in classic, -nc4 and -zip=1 output, and
// checks kry2nc's peak in NetCDF-4 output against the goal.
//
// usage: many_vars_bench [nvar [goal-MB]]   (default 5000 270)
// Exit status 1 when kry2nc's NetCDF-4 output exceeds the goal.
#include <fmt/format.h>
#include <hdf5.h>
#include <netcdf.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t nlon = 17, nlat = 8, nstep = 2;

struct Settings {
    const char* what;
    bool netcdf4 = true;
    bool var_cache = true;       // nc_set_var_chunk_cache per variable at its definition
    std::size_t slots = 1;       // its hash slots
    bool released = true;        // nc_set_var_chunk_cache(0, 0) once the variable is written
    bool default_cache = false;  // nc_set_chunk_cache(0, 1) before the file is created
    bool metadata_cache_1mb = false;  // HDF5's metadata cache held at 1 MB (HDF5 itself; netCDF has no call)
};

void check(int status, const char* what) {
    if (status == NC_NOERR) return;
    std::fprintf(stderr, "%s: %s\n", what, nc_strerror(status));
    std::exit(2);
}

// Holds the metadata cache of every HDF5 file open in this process (the
// one the netCDF library just created) at 1 MB.
void hold_metadata_cache() {
    hid_t ids[4];
    const ssize_t n = H5Fget_obj_ids(H5F_OBJ_ALL, H5F_OBJ_FILE, 4, ids);
    for (ssize_t i = 0; i < n; ++i) {
        H5AC_cache_config_t c;
        c.version = H5AC__CURR_CACHE_CONFIG_VERSION;
        if (H5Fget_mdc_config(ids[i], &c) < 0) continue;
        c.set_initial_size = 1;
        c.initial_size = c.max_size = c.min_size = std::size_t{1} << 20;
        c.incr_mode = H5C_incr__off;
        c.flash_incr_mode = H5C_flash_incr__off;
        c.decr_mode = H5C_decr__off;
        H5Fset_mdc_config(ids[i], &c);
    }
}

// The file kry2nc writes for such an input, in the settings' way.
void write_file(const Settings& s, int nvar) {
    if (s.default_cache) check(nc_set_chunk_cache(0, 1, 1.0f), "nc_set_chunk_cache");
    int id = -1;
    check(nc_create("many.nc", NC_CLOBBER | (s.netcdf4 ? NC_NETCDF4 | NC_CLASSIC_MODEL : 0), &id), "nc_create");
    if (s.metadata_cache_1mb) hold_metadata_cache();
    int dims[4];
    check(nc_def_dim(id, "time", NC_UNLIMITED, &dims[0]), "time");
    check(nc_def_dim(id, "Z", 1, &dims[1]), "Z");
    check(nc_def_dim(id, "lat", nlat, &dims[2]), "lat");
    check(nc_def_dim(id, "lon", nlon, &dims[3]), "lon");
    std::vector<int> vars(static_cast<std::size_t>(nvar));
    const float stats[3] = {270.0f, 272.0f, 276.0f};
    for (int v = 0; v < nvar; ++v) {
        int& var = vars[static_cast<std::size_t>(v)];
        check(nc_def_var(id, fmt::format("G{:04}", v + 1).c_str(), NC_FLOAT, 4, dims, &var), "nc_def_var");
        check(nc_put_att_text(id, var, "long_name", 9, "Variable "), "long_name");
        check(nc_put_att_text(id, var, "units", 1, "K"), "units");
        check(nc_put_att_float(id, var, "min_avg_max", NC_FLOAT, 3, stats), "min_avg_max");
        if (!s.netcdf4) continue;
        const std::size_t chunks[4] = {1, 1, nlat, nlon};
        check(nc_def_var_chunking(id, var, NC_CHUNKED, chunks), "nc_def_var_chunking");
        if (s.var_cache)
            check(nc_set_var_chunk_cache(id, var, nlat * nlon * sizeof(float), s.slots, 1.0f), "var cache");
    }
    check(nc_enddef(id), "nc_enddef");
    std::vector<float> map(nlat * nlon, 271.0f);
    for (int var : vars) {
        for (std::size_t t = 0; t < nstep; ++t) {
            const std::size_t start[4] = {t, 0, 0, 0}, count[4] = {1, 1, nlat, nlon};
            check(nc_put_vara_float(id, var, start, count, map.data()), "nc_put_vara_float");
        }
        if (s.netcdf4 && s.released) check(nc_set_var_chunk_cache(id, var, 0, 0, 1.0f), "release");
    }
    check(nc_close(id), "nc_close");
}

struct Measured {
    double seconds = 0;
    double peak_mb = 0;
    int status = -1;
};

// Runs `work` in a child process and measures its peak resident size.
Measured in_child(const std::function<int()>& work) {
    std::fflush(stdout);  // or the child writes out what is buffered again
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) _exit(work());
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    Measured m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.peak_mb = static_cast<double>(use.ru_maxrss) / 1024.0;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

Measured run_program(const std::vector<std::string>& args) {
    return in_child([&] {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!std::freopen("/dev/null", "w", stdout)) return 127;
        execv(argv[0], argv.data());
        return 127;
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int nvar = argc > 1 ? std::atoi(argv[1]) : 5000;
    const double goal_mb = argc > 2 ? std::atof(argv[2]) : 270.0;
    const fs::path here = fs::canonical("/proc/self/exe").parent_path();
    const fs::path dir = fs::temp_directory_path() / fmt::format("kry2nc_many_vars_{}", ::getpid());
    fs::create_directories(dir);
    fs::current_path(dir);

    const Settings settings[] = {
        {"library defaults (no cache call)", true, false, 0, false},
        {"cache of one step, 4133 slots, released after writing", true, true, 4133, true},
        {"cache of one step, one slot per chunk, released", true, true, 1, true},
        {"  the same, not released", true, true, 1, false},
        {"  the same, released, default cache nc_set_chunk_cache(0, 1)", true, true, 1, true, true},
        {"  the same, released, HDF5 metadata cache held at 1 MB", true, true, 1, true, false, true},
        {"classic file", false},
    };
    fmt::print("{} variables of {} steps of a {} x {} map; nproc {}\n\n", nvar, nstep, nlon, nlat,
               sysconf(_SC_NPROCESSORS_ONLN));
    fmt::print("{:<64} {:>9} {:>8}\n", "netCDF library, settings", "peak MB", "time s");
    for (const Settings& s : settings) {
        const Measured m = in_child([&] {
            write_file(s, nvar);
            return 0;
        });
        fmt::print("{:<64} {:>9.1f} {:>8.2f}{}\n", s.what, m.peak_mb, m.seconds, m.status == 0 ? "" : "  FAILED");
    }

    const std::string input = (dir / "many.kry").string();
    const Measured gen = run_program({(here / "krygen").string(), "-nospec", "-nodiag", "-nlat", "8", "-nlev", "1",
                                      "-nstep", "2", "-nvar", std::to_string(nvar), "-o", input});
    if (gen.status != 0) {
        std::fprintf(stderr, "krygen failed\n");
        return 2;
    }
    setenv("QWELSRC", (here.parent_path() / "share").c_str(), 0);
    fmt::print("\n{:<64} {:>9} {:>8}\n", "kry2nc", "peak MB", "time s");
    double nc4_peak = 0;
    for (const char* format : {"", "-nc4", "-zip=1"}) {
        std::vector<std::string> args = {(here / "kry2nc").string(), "-raw_levs",
                                         fmt::format("nvar_max={}", nvar + 1)};
        if (*format) args.emplace_back(format);
        args.insert(args.end(), {"-o", "out.nc", input});
        const Measured m = run_program(args);
        fmt::print("{:<64} {:>9.1f} {:>8.2f}{}\n", *format ? format : "classic", m.peak_mb, m.seconds,
                   m.status == 0 ? "" : "  FAILED");
        if (std::string_view(format) == "-nc4") nc4_peak = m.peak_mb;
    }
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
    const bool met = nc4_peak > 0 && nc4_peak <= goal_mb;
    fmt::print("\ngoal: kry2nc -nc4 with {} variables within {:.0f} MB: {} ({:.1f} MB)\n", nvar, goal_mb,
               met ? "met" : "NOT met", nc4_peak);
    return met ? 0 : 1;
}
