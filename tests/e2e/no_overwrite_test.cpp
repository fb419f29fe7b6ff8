// No file the user gives a run to read is written over: not by the netCDF
// output, the information text file, the name for an unfinished output or
// a scratch file, whether the names are equal or two names lead to one file
// (hard and symbolic links). A clash stops the run before anything is
// written, with one line naming both files and what avoids it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include "core/run_end.hpp"
#include "driver/file_clash.hpp"
#include "e2e/e2e_support.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;

// Two gridded variables, so that a run writes two scratch files.
void write_input(const fs::path& p) {
    // ST and PCP each get steps 1 and 2, written alternately.
    test::KryndBuilder b(p.string());
    b.grid(1, "  ST", 1).grid(1, " PCP", 1, 4, 3, 2.0).grid(2, "  ST", 1).grid(2, " PCP", 1, 4, 3, 2.0);
    b.close();
}

// Also the expected content in the test that checks that the metadata file is left alone.
const char* const meta_text = "variable: ST\n  char long_name : Screen temperature\n";

// Every file under `dir` (recursively, links not followed) with its content.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    // The map sorts by relative path, so two snapshots compare equal whatever order the directory
    // is listed in.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = fs::relative(e.path(), dir).string();
        // Links have to be tested first, because is_regular_file follows them: a link to a file
        // would be recorded by the content of its target, and a link replaced by a copy would go
        // unnoticed.
        if (e.is_symlink())
            files[rel] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            files[rel] = e2e::read_file(e.path());
        else
            files[rel] = "(dir)";
    }
    return files;
}

struct ClashCase {
    const char* name;
    // Fills the empty directory before the run. The paths in args are relative to that directory,
    // where the program is started.
    std::function<void(const fs::path& dir)> make;
    std::vector<std::string> args;
    // Compared as a whole line, and it must also be the last one printed.
    const char* line;  // the one error line
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; otherwise it
// would show the bytes of the struct.
void PrintTo(const ClashCase& c, std::ostream* os) { *os << c.name; }

class NoOverwrite : public ::testing::TestWithParam<ClashCase> {};

TEST_P(NoOverwrite, ClashStopsTheRunBeforeAnythingIsWritten) {
    const ClashCase& c = GetParam();
    test::TempDir dir;
    c.make(dir.path());
    // Taken after the case has made its files and before the run, so the comparison at the end
    // covers inputs, links and directories alike.
    const auto before = snapshot(dir.path());
    e2e::Run r = e2e::kry2nc(dir.path(), c.args);
    EXPECT_EQ(r.status, status_error_stop) << r.out;
    EXPECT_TRUE(r.has_line(c.line)) << r.out;
    EXPECT_EQ(r.lines.back(), c.line) << r.out;
    // Equal maps mean that no file was added, removed or changed, scratch files and unfinished
    // output included.
    EXPECT_EQ(snapshot(dir.path()), before) << r.out;
}

// Every case gives -raw_levs, so none needs plid or coord. The output names follow from -o: both
// "a" and "a.nc" style names lead to one .nc file, and the text file has .txt in place of .nc, so
// run.nc brings run.txt. The advice in the line differs with the kind of file: -o cannot rename a
// scratch file, so there it is another directory.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoOverwrite,
    ::testing::Values(
        ClashCase{"MetadataFileAsTextFile",
                  [](const fs::path& d) {
                      // The output sample.nc brings the text file sample.txt, which is the very
                      // name given with -m.
                      write_input(d / "in.kry");
                      std::ofstream(d / "sample.txt") << meta_text;
                  },
                  {"-raw_levs", "-m", "sample.txt", "-o", "sample.nc", "in.kry"},
                  " kry2nc: ***ERROR the information text file sample.txt would overwrite the metadata file "
                  "sample.txt; name another output file with -o or give -notxt"},
        ClashCase{"InputAsTextFile", [](const fs::path& d) { write_input(d / "run.txt"); },
                  {"-raw_levs", "-o", "run.nc", "run.txt"},
                  " kry2nc: ***ERROR the information text file run.txt would overwrite the input file run.txt; "
                  "name another output file with -o or give -notxt"},
        ClashCase{"InputAsTextFileOfNotxt", [](const fs::path& d) { write_input(d / "DO_NOT_COPY.txt"); },
                  {"-raw_levs", "-notxt", "DO_NOT_COPY.txt"},
                  " kry2nc: ***ERROR the information text file DO_NOT_COPY.txt would overwrite the input file "
                  "DO_NOT_COPY.txt; leave out -notxt or run kry2nc in another directory"},
        ClashCase{"InputAsOutput", [](const fs::path& d) { write_input(d / "a.nc"); },
                  {"-raw_levs", "-o", "a", "a.nc"},
                  " kry2nc: ***ERROR the netCDF output a.nc would overwrite the input file a.nc; name another "
                  "output file with -o"},
        ClashCase{"InputAsUnfinishedOutput", [](const fs::path& d) { write_input(d / "out.nc.incomplete"); },
                  {"-raw_levs", "-o", "out.nc", "out.nc.incomplete"},
                  " kry2nc: ***ERROR the name for an unfinished output out.nc.incomplete would overwrite the input "
                  "file out.nc.incomplete; name another output file with -o"},
        ClashCase{"OutputHardLinkedToInput",
                  [](const fs::path& d) {
                      write_input(d / "in.kry");
                      // The two names share no spelling and neither is a link to the other, so
                      // only the identity of the file can show the clash.
                      fs::create_hard_link(d / "in.kry", d / "out.nc");
                  },
                  {"-raw_levs", "-o", "out", "in.kry"},
                  " kry2nc: ***ERROR the netCDF output out.nc would overwrite the input file in.kry; name another "
                  "output file with -o"},
        ClashCase{"InputGivenThroughSymlink",
                  [](const fs::path& d) {
                      write_input(d / "a.nc");
                      fs::create_directory(d / "links");
                      // A relative link target is resolved from the directory of the link, so
                      // ../a.nc inside links is the a.nc beside that directory.
                      fs::create_symlink("../a.nc", d / "links" / "in.kry");
                  },
                  {"-raw_levs", "-o", "a", "links/in.kry"},
                  " kry2nc: ***ERROR the netCDF output a.nc would overwrite the input file links/in.kry; name "
                  "another output file with -o"},
        ClashCase{"ScratchFileSymlinkedToInput",
                  [](const fs::path& d) {
                      fs::create_directory(d / "data");
                      write_input(d / "data" / "in.kry");
                      // Number 0002 is reached only because the input has two variables and so
                      // needs a second scratch file.
                      fs::create_symlink("data/in.kry", d / "KRY2NC_0002");
                  },
                  {"-raw_levs", "-o", "out", "data/in.kry"},
                  " kry2nc: ***ERROR the scratch file KRY2NC_0002 would overwrite the input file data/in.kry; run "
                  "kry2nc in another directory"},
        ClashCase{"ScratchFileHardLinkedToMetadata",
                  [](const fs::path& d) {
                      write_input(d / "in.kry");
                      std::ofstream(d / "meta.txt") << meta_text;
                      // The metadata file is protected from scratch files just as the input is,
                      // here through a hard link on the first scratch name.
                      fs::create_hard_link(d / "meta.txt", d / "KRY2NC_0001");
                  },
                  {"-raw_levs", "-m", "meta.txt", "-o", "out", "in.kry"},
                  " kry2nc: ***ERROR the scratch file KRY2NC_0001 would overwrite the metadata file meta.txt; "
                  "run kry2nc in another directory"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Equal spellings in different directories are different files: the run
// converts, and the metadata file is left as it was.
TEST(NoOverwrite, SameNameElsewhereIsNoClash) {
    test::TempDir dir;
    write_input(dir / "in.kry");
    fs::create_directory(dir / "meta");
    std::ofstream(dir / "meta" / "sample.txt") << meta_text;
    e2e::Run r = e2e::kry2nc(dir.path(), {"-raw_levs", "-m", "meta/sample.txt", "-o", "sample", "in.kry"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(dir / "sample.nc"));
    // Shows that the text file was really written under the shared name, so the unchanged metadata
    // file below is a meaningful result.
    EXPECT_TRUE(fs::exists(dir / "sample.txt"));
    EXPECT_EQ(e2e::read_file(dir / "meta" / "sample.txt"), meta_text);
}

// This test and the one above share only a name with the fixture class: the parameterised cases
// run under Cases/NoOverwrite, which is a separate suite.
TEST(NoOverwrite, ScratchFileNames) {
    // The accepted names have an optional ln_ in front, then KRY2NC_ and four or more digits, then
    // optional endings such as _gg, _v or _u_pl.
    for (const char* yes : {"KRY2NC_0001", "KRY2NC_12345", "KRY2NC_0003_gg", "KRY2NC_0002_u_pl", "ln_KRY2NC_0007",
                            "ln_KRY2NC_0007_gg", "KRY2NC_0004_v"})
        EXPECT_TRUE(is_scratch_file_name(yes)) << yes;
    // Each of these breaks the pattern in its own way: three digits only, an extension, no digits,
    // lower case, a stray first letter, an unknown ending, the lock file, and the bare ln_ prefix.
    for (const char* no : {"KRY2NC_001", "KRY2NC_0001.nc", "KRY2NC_", "kry2nc_0001", "xKRY2NC_0001",
                           "KRY2NC_0001_x", ".kry2nc.lock", "ln_"})
        EXPECT_FALSE(is_scratch_file_name(no)) << no;
}

}  // namespace
}  // namespace kry
