// The numeric kernels know nothing of output or of how a run ends: following
// their #include lines through the project's headers never reaches the
// output writer, the endings or the run context. Only the stages (scratch
// file drivers and kernel_endings) may include those.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kry {
namespace {

namespace fs = std::filesystem;

const fs::path src_dir = fs::path(KRY2NC_SOURCE_DIR) / "src";

// The project headers a file includes, as paths below src/.
std::vector<std::string> project_includes(const fs::path& file) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> found;
    std::ifstream f(file);
    EXPECT_TRUE(f) << file;
    for (std::string line; std::getline(f, line);) {
        std::smatch m;
        if (std::regex_search(line, m, include)) found.push_back(m[1]);
    }
    return found;
}

// Every project header `file` reaches, with the chain that reaches it.
std::vector<std::pair<std::string, std::string>> reached_headers(const std::string& file) {
    std::vector<std::pair<std::string, std::string>> reached;
    std::set<std::string> seen{file};
    std::vector<std::pair<std::string, std::string>> todo{{file, file}};
    while (!todo.empty()) {
        auto [cur, chain] = todo.back();
        todo.pop_back();
        for (const std::string& h : project_includes(src_dir / cur)) {
            if (!fs::exists(src_dir / h) || !seen.insert(h).second) continue;
            reached.emplace_back(h, chain + " -> " + h);
            todo.emplace_back(h, chain + " -> " + h);
        }
    }
    return reached;
}

TEST(KernelIncludes, KernelsReachNoOutputEndingOrRunContext) {
    const std::set<std::string> forbidden = {"core/output.hpp", "core/termination.hpp", "core/run_end.hpp",
                                             "model/run_context.hpp"};
    const std::vector<std::string> kernels = {
        "fft",         "truncation",   "legendre_functions", "legendre_synthesis", "fourier_synthesis",
        "synthesis_plan", "gaussian",  "level_interp",       "winds",              "level_codes",
        "pressure_levels", "longitudes"};
    for (const std::string& k : kernels)
        for (const char* ext : {".hpp", ".cpp"}) {
            const std::string file = "transforms/" + k + ext;
            ASSERT_TRUE(fs::exists(src_dir / file)) << file;
            for (const auto& [header, chain] : reached_headers(file))
                EXPECT_FALSE(forbidden.count(header)) << chain;
        }
    // The headers that carry the kernels' reasons are kernel headers too.
    for (const char* h : {"transforms/kernel_result.hpp", "transforms/spectral_error.hpp", "transforms/level_fault.hpp"})
        for (const auto& [header, chain] : reached_headers(h)) EXPECT_FALSE(forbidden.count(header)) << chain;
}

TEST(KernelIncludes, TheCheckSeesAStageThatIncludesOutput) {
    // The stage that turns reasons into messages reaches the output writer;
    // if it did not, the test above would prove nothing.
    bool reaches_output = false;
    for (const auto& [header, chain] : reached_headers("transforms/kernel_endings.cpp"))
        reaches_output = reaches_output || header == "core/output.hpp";
    EXPECT_TRUE(reaches_output);
}

}  // namespace
}  // namespace kry
