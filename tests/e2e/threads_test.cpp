// Every thread count converts alike: for inputs whose fields the stages
// share out over the workers (spectral fields in several batches, winds,
// pressure levels, packed and unpacked grids), and for inputs that fail in
// the middle of those stages, the runs with -threads=1, 2 and 8 end with
// the status, the messages, the scratch files, the information text file
// and the netCDF file of the default run.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/run_end.hpp"
#include "core/termination.hpp"
#include "e2e/e2e_support.hpp"

extern char** environ;

namespace kry {
namespace {

namespace fs = std::filesystem;

struct ThreadsCase {
    const char* name;
    std::function<void(const fs::path& input)> make;  // writes the input
    std::vector<std::string> options;
    int status;          // of every run
    std::string shows;   // a text the run's messages hold
};

void PrintTo(const ThreadsCase& c, std::ostream* os) { *os << c.name; }

std::function<void(const fs::path&)> krygen_input(std::vector<std::string> args) {
    return [args](const fs::path& input) {
        std::vector<std::string> a = args;
        a.insert(a.end(), {"-o", input.string()});
        e2e::krygen(a);
    };
}

// `steps` steps of spectral T15 records (120 coefficients, a batch of 100
// levels on the 31 x 15 grid) of `names`; `alter` may change a label
// before its field is written.
void spectral_input(const fs::path& input, const std::vector<std::string>& names, int steps,
                    const std::function<void(Label&)>& alter = {}) {
    std::vector<test::KryndField> fields;
    for (int k = 0; k < steps; ++k)
        for (const std::string& n : names) {
            test::KryndField f{test::make_label("SPEC", 6 * (k + 1), n, 1, 120, 1, 15152, 2), {}};
            f.values.resize(240);
            for (std::size_t i = 0; i < f.values.size(); ++i)
                f.values[i] = std::sin(0.1 * static_cast<double>(i) + k) * (i < 2 ? 0.0 : 1.0 / (1.0 + static_cast<double>(i)));
            f.values[0] = 250.0 + k;
            if (alter) alter(f.label);
            fields.push_back(std::move(f));
        }
    test::write_krynd_fields(input.string(), fields);
}

// A krygen input with `change` applied to its fields.
std::function<void(const fs::path&)> altered_krygen_input(std::vector<std::string> args,
                                                          std::function<void(std::vector<test::KryndField>&)> change) {
    return [args, change](const fs::path& input) {
        krygen_input(args)(input);
        std::vector<test::KryndField> fields = test::read_krynd_fields(input.string());
        change(fields);
        test::write_krynd_fields(input.string(), fields);
    };
}

class ThreadCounts : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(ThreadCounts, ConvertLikeTheDefaultRun) {
    const ThreadsCase& c = GetParam();
    test::TempDir top;
    c.make(top.path() / "in.kry");
    auto convert = [&](const std::string& dir_name, const std::string& threads) {
        const fs::path dir = top.path() / dir_name;
        fs::create_directories(dir);
        fs::copy_file(top.path() / "in.kry", dir / "in.kry");
        std::vector<std::string> args = c.options;
        if (!threads.empty()) args.insert(args.begin(), threads);
        args.insert(args.end(), {"-o", "out.nc", "in.kry"});
        return std::make_pair(dir, e2e::kry2nc(dir, args));
    };
    const auto [default_dir, first] = convert("default", "");
    EXPECT_EQ(first.status, c.status) << first.out;
    EXPECT_TRUE(first.contains(c.shows)) << first.out;
    for (const char* threads : {"-threads=1", "-threads=2", "-threads=8"}) {
        SCOPED_TRACE(threads);
        const auto [dir, run] = convert(threads + 1, threads);
        EXPECT_EQ(run.status, first.status);
        EXPECT_EQ(run.out, first.out);
        e2e::expect_same_files(default_dir, dir);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ThreadCounts,
    ::testing::Values(
        // T, VORT, DIV (so winds) and LNSP in two batches each, with gridded fields.
        ThreadsCase{"SpectralWindsAndGrids", krygen_input({"-trunc", "32", "-nlat", "32", "-nlev", "12", "-nstep", "12"}),
                    {}, status_ok, "nc_write: Created netcdf file out.nc"},
        ThreadsCase{"PressureLevelsFromSpectralSurfacePressure",
                    krygen_input({"-nlat", "24", "-trunc", "24", "-nlev", "9", "-nstep", "8"}), {"-pl"}, status_ok,
                    "nc_write: Created netcdf file out.nc"},
        ThreadsCase{"PressureLevelsOfPackedGrids",
                    krygen_input({"-nlat", "24", "-nlev", "20", "-nstep", "10", "-nvar", "2", "-nospec", "-mlev",
                                  "-gridlnsp", "-pack", "4"}),
                    {"-pl"}, status_ok, "nc_write: Created netcdf file out.nc"},
        ThreadsCase{"UnpackedGrids", krygen_input({"-nlat", "32", "-nlev", "8", "-nstep", "6", "-pack", "1"}), {},
                    status_ok, "nc_write: Created netcdf file out.nc"},
        ThreadsCase{"Listed", krygen_input({}), {"-d", "-d", "-d"}, status_ok, "nc_write: Created netcdf file out.nc"},
        ThreadsCase{"Compressed", krygen_input({"-nlat", "24", "-nlev", "6", "-nstep", "4"}), {"-zip=1"}, status_ok,
                    "nc_write: Created netcdf file out.nc"},
        // A record of another truncation (R15, the same coefficient count) in
        // the third batch: the first two batches are written, then the run ends.
        ThreadsCase{"SpectralRecordOfAnotherTruncationInTheThirdBatch",
                    [](const fs::path& input) {
                        int k = 0;
                        spectral_input(input, {"   T"}, 250, [&](Label& l) {
                            if (k++ == 230) l[L_KHEM] = 15150;
                        });
                    },
                    {"-raw_levs"}, status_abort, termination_banner("spec2gg", -(10 + 30 + 1))},
        // A vorticity record without its divergence after 180 pairs.
        ThreadsCase{"VorticityWithoutDivergenceAfter180Pairs",
                    [](const fs::path& input) {
                        int k = 0;
                        spectral_input(input, {"VORT", " DIV"}, 250, [&](Label& l) {
                            if (k++ == 2 * 180 + 1) l[L_STEP] = 99999;
                        });
                    },
                    {"-raw_levs"}, status_abort, "pc2uv: transformed   180  pairs of P,C to U,V\n" +
                                                     termination_banner("pc2uv", -2)},
        // One set of model levels whose levels differ from the others'.
        ThreadsCase{"PressureLevelsOfASetWithOtherLevels",
                    altered_krygen_input({"-nlat", "24", "-nlev", "6", "-nstep", "12", "-nvar", "1", "-nospec",
                                          "-mlev", "-gridlnsp"},
                                         [](std::vector<test::KryndField>& fields) {
                                             // The third level of the ninth step.
                                             int seen = 0;
                                             for (test::KryndField& f : fields)
                                                 if (f.name() == "  ST" && ++seen == 8 * 6 + 3) f.label[L_LEVEL] += 1;
                                         }),
                    {"-pl"}, status_abort, termination_banner("eta2pl", -6)},
        // The input ends in the middle of a field.
        ThreadsCase{"InputEndsInsideAField",
                    [](const fs::path& input) {
                        krygen_input({"-nlat", "24", "-trunc", "24", "-nlev", "6", "-nstep", "6"})(input);
                        fs::resize_file(input, fs::file_size(input) * 2 / 3);
                    },
                    {}, status_input_damaged, "is damaged: the field at byte"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The threads a run has at once, as often as the system shows them while
// it runs; and its exit status.
std::pair<int, int> most_threads_of_run(const fs::path& dir, const std::vector<std::string>& args) {
    const std::string command = "cd '" + dir.string() + "' && exec env " + e2e::kry2nc_command(args) + " >/dev/null 2>&1";
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    int most = 0, status = 0;
    for (;;) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("Threads:")) most = std::max(most, std::stoi(line.substr(8)));
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        ::usleep(100);
    }
    return {most, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A run of N threads has at most N at any time for its work: one alone
// with -threads=1, the scratch writes, the read-ahead and every stage's work
// included. The process has two more of its own: one waits for the stop
// signals, one passes held-back lines on and draws the progress line.
TEST(ThreadCounts, ARunNeverHasMoreThreadsThanItMayUse) {
    test::TempDir dir;
    e2e::krygen({"-nlat", "32", "-trunc", "32", "-nlev", "12", "-nstep", "40", "-o", (dir.path() / "in.kry").string()});
    for (int n : {1, 2, 3, 8}) {
        SCOPED_TRACE(n);
        const auto [most, status] =
            most_threads_of_run(dir.path(), {"-threads=" + std::to_string(n), "-pl", "-o", "out.nc", "in.kry"});
        EXPECT_EQ(status, 0);
        EXPECT_GE(most, 1);
        constexpr int process_threads = 2;
        EXPECT_LE(most, n + process_threads);
    }
}

}  // namespace
}  // namespace kry
