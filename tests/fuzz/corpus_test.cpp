// Replays every input the fuzzers kept (fuzz/corpus/<target>/) through the
// same entry functions as the fuzz targets. An input that once crashed, hung
// or tripped a sanitizer stays here as a regression case; the sanitizer
// build of the suite checks them all again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_entries.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using kry::fuzz::Target;

std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace

namespace kry::fuzz {
void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }
}  // namespace kry::fuzz

namespace {

class FuzzCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EveryKeptInputEndsCleanly) {
    const Target& target = GetParam();
    fs::path dir = fs::path(KRY2NC_SOURCE_DIR) / "fuzz" / "corpus" / std::string(target.name);
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "no corpus in " << dir;

    kry::test::TempDir tmp;
    kry::test::ChangeDir cd(tmp.path());
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.filename().string());
        std::vector<uint8_t> bytes = read_bytes(f);
        EXPECT_NO_THROW(target.entry(bytes));
    }
}

INSTANTIATE_TEST_SUITE_P(, FuzzCorpus, ::testing::ValuesIn(kry::fuzz::targets),
                         [](const ::testing::TestParamInfo<Target>& param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
