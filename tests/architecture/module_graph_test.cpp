// The modules of src/ depend only downwards: every #include "module/..." of
// a module names the module itself or one that the build's module table
// lets it use, directly or through the modules below. The table is the one
// the build links the libraries by (module_deps.txt, written by CMake).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kry {
namespace {

namespace fs = std::filesystem;

using Graph = std::map<std::string, std::set<std::string>>;

Graph read_module_table() {
    Graph g;
    std::ifstream f(KRY2NC_MODULE_DEPS_FILE);
    EXPECT_TRUE(f) << KRY2NC_MODULE_DEPS_FILE;
    for (std::string line; std::getline(f, line);) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::set<std::string>& deps = g[line.substr(0, colon)];
        std::istringstream rest(line.substr(colon + 1));
        for (std::string d; rest >> d;) deps.insert(d);
    }
    return g;
}

// Every module reachable from `m`, `m` included.
std::set<std::string> reachable(const Graph& g, const std::string& m) {
    std::set<std::string> seen{m};
    std::vector<std::string> todo{m};
    while (!todo.empty()) {
        std::string cur = todo.back();
        todo.pop_back();
        auto it = g.find(cur);
        if (it == g.end()) continue;
        for (const auto& d : it->second)
            if (seen.insert(d).second) todo.push_back(d);
    }
    return seen;
}

TEST(ModuleGraph, TableHasNoCycleAndNamesEveryFolder) {
    const Graph g = read_module_table();
    const fs::path src = fs::path(KRY2NC_SOURCE_DIR) / "src";
    for (const auto& e : fs::directory_iterator(src))
        if (e.is_directory()) {
            EXPECT_TRUE(g.count(e.path().filename().string())) << e.path().filename();
        }
    for (const auto& [m, deps] : g)
        for (const auto& d : deps) {
            EXPECT_TRUE(g.count(d)) << m << " uses unknown module " << d;
            EXPECT_FALSE(reachable(g, d).count(m)) << m << " and " << d << " depend on each other";
        }
}

const fs::path src_dir = fs::path(KRY2NC_SOURCE_DIR) / "src";

// Calls `fn(file, line, target)` for every #include "module/..." of the
// files below `dir`: the file relative to src/, its line number and the
// included path. Returns how many there were.
template <class Fn>
int for_each_include(const fs::path& dir, Fn&& fn) {
    const std::regex include(R"re(^\s*#\s*include\s*"([a-z_]+/[^"]+)")re");
    int found = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        const fs::path rel = fs::relative(e.path(), src_dir);
        std::ifstream f(e.path());
        int n = 0;
        for (std::string line; std::getline(f, line);) {
            ++n;
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            ++found;
            fn(rel, n, m[1].str());
        }
    }
    return found;
}

TEST(ModuleGraph, EveryIncludePointsDown) {
    const Graph g = read_module_table();
    const int checked = for_each_include(src_dir, [&](const fs::path& rel, int n, const std::string& target) {
        if (std::next(rel.begin()) == rel.end()) return;  // main.cpp and the process's own files
        const std::string module = rel.begin()->string();
        const std::string used = target.substr(0, target.find('/'));
        EXPECT_TRUE(reachable(g, module).count(used))
            << rel.string() << ":" << n << " includes " << used << ", which is not below " << module;
    });
    EXPECT_GT(checked, 100);
}

// Modules held to a narrower rule than the table's: their files may include
// only what the rule names, a folder ("core/") or a header ("plan/plan.hpp"),
// directly. The netCDF writer renders plans and knows nothing of the layouts
// that make them (CF, forecast projects), of metadata tables or of the run's
// other options: of the plan module it sees the plan and how its sources are
// read, of the model only the storage options.
TEST(ModuleGraph, NarrowModulesIncludeOnlyWhatTheirRuleNames) {
    const std::map<std::string, std::vector<std::string>> rules = {
        {"ncout",
         {"ncout/", "core/", "recio/", "deflate/", "model/storage_options.hpp", "plan/plan.hpp",
          "plan/field_source.hpp", "plan/field_placement.hpp", "plan/statistics_pass.hpp"}},
    };
    for (const auto& rule : rules) {
        // Named, not a structured binding: clang 14 cannot capture those in the lambda.
        const std::string& module = rule.first;
        const std::vector<std::string>& allowed = rule.second;
        const int checked = for_each_include(src_dir / module, [&](const fs::path& rel, int n,
                                                                    const std::string& target) {
            const bool ok = std::any_of(allowed.begin(), allowed.end(), [&](const std::string& a) {
                return a.back() == '/' ? target.starts_with(a) : target == a;
            });
            EXPECT_TRUE(ok) << rel.string() << ":" << n << " includes " << target << ", which the rule of "
                            << module << " does not name";
        });
        EXPECT_GT(checked, 10) << module;
    }
}

}  // namespace
}  // namespace kry
