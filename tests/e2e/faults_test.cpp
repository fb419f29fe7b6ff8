// The program under faults: inputs it cannot read, a disk that fills while
// it writes scratch files or the netCDF file, an output that vanishes during
// the run. Every fault must end
// with a clear message and a non-zero status, and must never leave a file
// under the output name that looks complete.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>

#include "core/termination.hpp"
#include "core/text.hpp"
#include "e2e/e2e_support.hpp"
#include "recio/byte_order.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t KiB = 1024, MiB = KiB * KiB;

// Runs kry2nc with `args` in `dir` with every file it writes limited to
// `max_bytes`: beyond that size a write fails as on a full disk.
e2e::Run kry2nc_with_file_limit(const fs::path& dir, rlim_t max_bytes, const std::vector<std::string>& args) {
    const std::string command = e2e::kry2nc_command(args);
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit lim{max_bytes, max_bytes};
        setrlimit(RLIMIT_FSIZE, &lim);
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (chdir(dir.c_str()) == 0) execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    e2e::Run r;
    std::array<char, 4096> buf;
    for (ssize_t n; (n = read(fds[0], buf.data(), buf.size())) > 0;) r.out.append(buf.data(), static_cast<std::size_t>(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.lines = test::lines_of(r.out);
    return r;
}

// Classic and 64-bit offset files begin with "CDF", NetCDF-4 (HDF5) files
// with the HDF5 signature.
bool is_netcdf(const fs::path& p) {
    const std::string head = e2e::read_file(p).substr(0, 8);
    return head.starts_with("CDF") || head == "\x89HDF\r\n\x1a\n";
}

// The inputs of these tests carry no parameter records; the runs take their
// level words as they are (-raw_levs).
//
// One gridded variable of `nstep` steps on a 128 x 64 grid at density 4:
// its scratch file holds 16-bit values and the netCDF file 32-bit floats,
// so the output is about twice as large as the largest scratch file
// (660 KB of scratch, 1.3 MB of output for 40 steps).
void write_density4_input(const fs::path& p, int nstep) {
    test::KryndBuilder b(p.string());
    for (int s = 1; s <= nstep; ++s)
        b.field("GRID", s, "  ST", 1, 128, 64, 4, [s](std::size_t i) { return s + 0.001 * static_cast<double>(i % 997); });
    b.close();
}


// ------------------------------------------------------- unreadable input

struct UnreadableCase {
    const char* name;
    const char* input;
    std::function<void(const fs::path& dir)> make;
    const char* reason;
    bool root_reads_it = false;  // root reads a file whatever its permissions
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class FaultsUnreadableInput : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(FaultsUnreadableInput, EndsWithReasonAndNoFiles) {
    const UnreadableCase& c = GetParam();
    if (c.root_reads_it && geteuid() == 0) GTEST_SKIP() << "running as root, which reads the file anyway";
    test::TempDir dir;
    c.make(dir.path());
    e2e::Run r = e2e::kry2nc(dir.path(), {c.input});
    EXPECT_EQ(r.status, status_error_stop) << r.out;
    EXPECT_TRUE(r.has_line(std::string(" kry2nc_driver ***ERROR opening ") + c.input)) << r.out;
    EXPECT_TRUE(r.has_line(std::string(" kry2nc: ") + c.input + ": " + c.reason)) << r.out;
    EXPECT_FALSE(fs::exists(dir / "KRY2NC_0001"));
    EXPECT_FALSE(fs::exists(dir / "in.kry.nc"));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FaultsUnreadableInput,
    ::testing::Values(
        UnreadableCase{"Missing", "in.kry", [](const fs::path&) {}, "No such file or directory"},
        UnreadableCase{"Directory", "in.kry", [](const fs::path& d) { fs::create_directory(d / "in.kry"); },
                       "Is a directory"},
        // Opening a pipe without a writer must not wait for one.
        UnreadableCase{"Fifo", "in.kry", [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "in.kry").c_str(), 0644), 0); },
                       "not a regular file"},
        UnreadableCase{"Device", "/dev/null", [](const fs::path&) {}, "not a regular file"},
        UnreadableCase{"NoReadPermission", "in.kry",
                       [](const fs::path& d) {
                           write_density4_input(d / "in.kry", 1);
                           fs::permissions(d / "in.kry", fs::perms::none);
                       },
                       "Permission denied", true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// -------------------------------------------------------------- full disk

struct FullDiskCase {
    const char* name;
    rlim_t limit;
    int status;
    std::function<std::vector<std::string>()> lines;
    bool output_created;
    std::vector<std::string> options = {};
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class FaultsFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// Output files of an earlier run are there: a complete out.nc and an
// out.nc.incomplete. A run that fails before it creates the output leaves
// both alone; one that fails while writing it replaces the old
// out.nc.incomplete with its own partial file and leaves no out.nc.
TEST_P(FaultsFullDisk, EndsWithReportAndNoCompleteLookingOutput) {
    const FullDiskCase& c = GetParam();
    test::TempDir dir;
    write_density4_input(dir / "in.kry", 40);
    for (const char* old : {"out.nc", "out.nc.incomplete", "out.txt"}) std::ofstream(dir / old) << "old";

    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-raw_levs", "-o", "out.nc", "in.kry"});
    e2e::Run r = kry2nc_with_file_limit(dir.path(), c.limit, args);
    EXPECT_EQ(r.status, c.status) << r.out;
    for (const std::string& line : c.lines()) EXPECT_TRUE(r.has_line(line)) << line << "\n" << r.out;
    EXPECT_FALSE(r.contains("Created netcdf file")) << r.out;
    if (c.output_created) {
        EXPECT_FALSE(fs::exists(dir / "out.nc"));
        EXPECT_TRUE(is_netcdf(dir / "out.nc.incomplete"));
        // The text file went with the output it was written for.
        EXPECT_FALSE(fs::exists(dir / "out.txt"));
    } else {
        EXPECT_EQ(e2e::read_file(dir / "out.nc"), "old");
        EXPECT_EQ(e2e::read_file(dir / "out.nc.incomplete"), "old");
        EXPECT_EQ(e2e::read_file(dir / "out.txt"), "old");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FaultsFullDisk,
    ::testing::Values(
        FullDiskCase{"ScratchFiles", 64 * KiB, status_abort,
                     [] {
                         return std::vector<std::string>{" kry2nc: ***ERROR writing KRY2NC_0001: File too large",
                                                         termination_banner("RECPUT", -2)};
                     },
                     false},
        FullDiskCase{"NetcdfFile", 1 * MiB, status_error_stop,
                     [] {
                         return std::vector<std::string>{e2e::netcdf_error_line("File too large"),
                                                         " kry2nc: the incomplete output is kept as out.nc.incomplete"};
                     },
                     true},
        // HDF5 storage fails with a code of its own; the report names the
        // system's reason all the same.
        FullDiskCase{"NetcdfFourFile", 1 * MiB, status_error_stop,
                     [] {
                         return std::vector<std::string>{" nf_put_vara_real: ST:   return code -101",
                                                         e2e::netcdf_error_line("File too large"),
                                                         " kry2nc: the incomplete output is kept as out.nc.incomplete"};
                     },
                     true, {"-nc4"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A file system that fills up: the output directory is a small tmpfs,
// mounted in a user and mount namespace of the run's own (skipped where the
// system allows none). The scratch files lie outside it.
class FaultsFullFileSystem : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(FaultsFullFileSystem, EndsNamingTheSystemsReasonInEveryFormat) {
    test::TempDir dir;
    if (e2e::run_in(dir.path(), "unshare -r -m true").status != 0)
        GTEST_SKIP() << "no user namespaces here: no file system to fill";
    write_density4_input(dir / "in.kry", 40);
    fs::create_directory(dir / "small");
    std::vector<std::string> args = GetParam();
    args.insert(args.end(), {"-raw_levs", "-o", "small/out.nc", "in.kry"});
    const std::string run = "mount -t tmpfs -o size=64k tmpfs small && " + e2e::kry2nc_command(args) +
                            "; echo status=$?; ls small";
    std::string quoted = "'";
    for (char c : run) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const e2e::Run r = e2e::run_in(dir.path(), "unshare -r -m sh -c " + quoted + "'");
    EXPECT_TRUE(r.has_line("status=1")) << r.out;
    EXPECT_TRUE(r.has_line(e2e::netcdf_error_line("No space left on device"))) << r.out;
    EXPECT_TRUE(r.has_line(" kry2nc: the incomplete output is kept as small/out.nc.incomplete")) << r.out;
    EXPECT_TRUE(r.has_line("out.nc.incomplete")) << r.out;
    EXPECT_FALSE(r.has_line("out.nc")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Formats, FaultsFullFileSystem,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"-nc4"},
                                           std::vector<std::string>{"-zip=1"},
                                           // The compressed chunks go to the file from the writer's own
                                           // thread, however many threads the run has.
                                           std::vector<std::string>{"-zip=1", "-threads=1"},
                                           std::vector<std::string>{"-zip=1", "-threads=8"}),
                         [](const auto& param_info) {
                             std::string name;
                             for (const std::string& o : param_info.param)
                                 for (char c : o) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name.empty() ? std::string("classic") : name;
                         });

// The chunks of compressed variables reach the file through the program's
// own writer, deflated on a second thread: a full disk there ends the run
// as in the library, the variable named with the system's reason, the
// partial file moved aside.
// Eight variables without levels: each scratch file holds an eighth of
// what the output does.
TEST(FaultsFullDiskCompressed, EndsWithReportAndNoCompleteLookingOutput) {
    test::TempDir dir;
    e2e::krygen({"-nospec", "-nlat", "64", "-nlev", "1", "-nstep", "30", "-nvar", "8", "-o", (dir / "in.kry").string()});
    const e2e::Run r = kry2nc_with_file_limit(dir.path(), 2 * MiB, {"-zip=1", "-o", "out.nc", "in.kry"});
    EXPECT_EQ(r.status, status_error_stop) << r.out;
    EXPECT_TRUE(r.has_line(e2e::netcdf_error_line("File too large"))) << r.out;
    EXPECT_TRUE(std::any_of(r.lines.begin(), r.lines.end(),
                            [](const std::string& l) { return l.starts_with(" nf_put_vara_real: "); }))
        << r.out;
    EXPECT_TRUE(r.has_line(" kry2nc: the incomplete output is kept as out.nc.incomplete")) << r.out;
    EXPECT_FALSE(fs::exists(dir / "out.nc"));
    EXPECT_TRUE(is_netcdf(dir / "out.nc.incomplete"));
}

// ------------------------------------------------------ vanishing output

struct DestinationCase {
    const char* name;
    std::vector<std::string> options;
    std::function<void(const fs::path&)> make;
    const char* line;
};

void PrintTo(const DestinationCase& c, std::ostream* os) { *os << c.name; }

class FaultsDestination : public ::testing::TestWithParam<DestinationCase> {};

// An output or text file that cannot be created where it is to go is
// refused before the scan: one line, status 1, nothing written at all (no
// scratch file, not even the lock file).
TEST_P(FaultsDestination, RefusedBeforeTheScanWithNothingWritten) {
    const DestinationCase& c = GetParam();
    test::TempDir dir;
    write_density4_input(dir / "in.kry", 2);
    c.make(dir.path());
    const auto before = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-raw_levs", "in.kry"});
    e2e::Run r = e2e::kry2nc(dir.path(), args);
    EXPECT_EQ(r.status, status_error_stop) << r.out;
    EXPECT_EQ(r.lines.back(), c.line) << r.out;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), before);
    EXPECT_FALSE(r.contains("get_vinfo"));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FaultsDestination,
    ::testing::Values(
        DestinationCase{"MissingDirectory", {"-o", "gone/out.nc"}, [](const fs::path&) {},
                        " kry2nc: ***ERROR cannot write the netCDF output gone/out.nc: directory gone: No such "
                        "file or directory"},
        DestinationCase{"FileForADirectory", {"-o", "plain/out"},
                        [](const fs::path& d) { std::ofstream(d / "plain") << "x"; },
                        " kry2nc: ***ERROR cannot write the netCDF output plain/out.nc: directory plain: Not a "
                        "directory"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

class FaultsVanishingOutput : public ::testing::TestWithParam<const char*> {};

// The output goes to out/o.nc. With -notxt the information text file is
// DO_NOT_COPY.txt in the working directory; made a FIFO, it holds the run
// inside the statistics pass (after the netCDF file was created, before it
// is closed) until the test opens it for reading. The output is removed in
// between.
TEST_P(FaultsVanishingOutput, EndsWithErrorInsteadOfSuccess) {
    test::TempDir dir;
    write_density4_input(dir / "in.kry", 2);
    fs::create_directory(dir / "out");
    ASSERT_EQ(mkfifo((dir / "DO_NOT_COPY.txt").c_str(), 0644), 0);
    const std::string script = "(" + e2e::kry2nc_command({"-raw_levs", "-notxt", "-o", "out/o.nc", "in.kry"}) +
                               " > run.log 2>&1 & pid=$!\n"
                               "i=0; while [ ! -e out/o.nc ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n" +
                               GetParam() +
                               "\n"
                               "timeout 60 cat DO_NOT_COPY.txt > /dev/null\n"
                               "wait $pid; echo status=$?)";
    e2e::Run r = e2e::run_in(dir.path(), script);
    const std::string log = e2e::read_file(dir / "run.log");
    EXPECT_TRUE(r.contains("status=1")) << r.out << log;
    EXPECT_NE(log.find("\n kry2nc: ***ERROR output file out/o.nc was removed or replaced before the run ended\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Created netcdf file"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(dir / "out" / "o.nc.incomplete"));
}

INSTANTIATE_TEST_SUITE_P(Removals, FaultsVanishingOutput, ::testing::Values("rm out/o.nc", "rm -r out"));

}  // namespace
}  // namespace kry
