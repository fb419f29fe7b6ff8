/*
 * Combines two limits on the cores a process may use: the scheduler's affinity mask and the CPU
 * quota of its control groups. Each line of the cgroup text names a group in one hierarchy; the
 * limit files of that group and of its parents up to the mount are read, since a parent's quota
 * also binds its children. A limit that is absent or unreadable travels as nullopt, so the result
 * then rests on the affinity alone.
 */
#include "core/usable_cores.hpp"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/text.hpp"

namespace kry {

namespace fs = std::filesystem;

int affinity_cores() {
    // The set must be as large as the kernel's; grown until it is.
    for (int ncpus = 1024; ncpus <= (1 << 20); ncpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(ncpus));
        if (!set) return 0;
        const std::size_t size = CPU_ALLOC_SIZE(static_cast<std::size_t>(ncpus));
        CPU_ZERO_S(size, set);
        const bool got = sched_getaffinity(0, size, set) == 0;
        const int n = got ? CPU_COUNT_S(size, set) : 0;
        // EINVAL means the mask is smaller than the kernel's, so a larger one is tried; another
        // failure returns 0. errno is read before CPU_FREE, which could change it.
        const bool too_small = !got && errno == EINVAL;
        CPU_FREE(set);
        if (!too_small) return n;
    }
    return 0;
}

namespace {

std::optional<std::string> first_line(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

std::optional<int64_t> whole_number(std::string_view t) {
    t = trim(t);
    // At most 18 characters keep v below 10^18, so it cannot overflow.
    if (t.empty() || t.size() > 18) return std::nullopt;
    int64_t v = 0;
    bool negative = t.front() == '-';
    if (negative) t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = 10 * v + (c - '0');
    }
    return negative ? -v : v;
}

// Cores a quota of `quota` microseconds per `period` allows, rounded up;
// nothing for no limit.
std::optional<int> quota_cores(std::optional<int64_t> quota, std::optional<int64_t> period) {
    // Version 1 writes a quota of -1 for no limit, which ends here as nothing.
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    // Rounded up: 150000 per 100000 gives 249999 / 100000 = 2 cores.
    const int64_t cores = (*quota + *period - 1) / *period;
    return static_cast<int>(std::clamp<int64_t>(cores, 1, 1 << 20));
}

// "max 100000" or "150000 100000".
std::optional<int> cpu_max_limit(const fs::path& dir) {
    const auto line = first_line(dir / "cpu.max");
    if (!line) return std::nullopt;
    std::istringstream words(*line);
    std::string quota, period;
    words >> quota >> period;
    if (quota == "max") return std::nullopt;
    // A line without a period gets the kernel's default of 100000.
    return quota_cores(whole_number(quota), period.empty() ? std::optional<int64_t>(100000) : whole_number(period));
}

std::optional<int> cfs_limit(const fs::path& dir) {
    const auto quota = first_line(dir / "cpu.cfs_quota_us");
    const auto period = first_line(dir / "cpu.cfs_period_us");
    if (!quota || !period) return std::nullopt;
    return quota_cores(whole_number(*quota), whole_number(*period));
}

// An empty optional orders below every number, so a plain std::min on the optionals would let "no
// limit" win.
std::optional<int> smaller(std::optional<int> a, std::optional<int> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// The smallest limit of the group at `group` (a path below the mount) and
// the groups above it up to the mount.
template <class Limit>
std::optional<int> limit_of_group(const fs::path& mount, std::string_view group, Limit limit) {
    std::error_code ec;
    if (!fs::is_directory(mount, ec)) return std::nullopt;
    // The leading slashes must go: joining an absolute path would replace the mount instead of
    // extending it.
    std::string rel(trim(group));
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
    fs::path dir = mount / rel;
    if (rel.empty() || !fs::is_directory(dir, ec)) return limit(mount);
    std::optional<int> found;
    for (;;) {
        found = smaller(found, limit(dir));
        // A group "a/b" is read at a/b, then a, then the mount itself. The length test below stops
        // the climb from passing the mount when the two paths never compare equal.
        if (dir == mount || !dir.has_relative_path()) break;
        const fs::path up = dir.parent_path();
        if (up == dir || up.native().size() < mount.native().size()) break;
        dir = up;
    }
    return found;
}

}  // namespace

std::optional<int> cgroup_cpu_quota(std::string_view proc_cgroup, const fs::path& root) {
    std::optional<int> found;
    std::istringstream lines{std::string(proc_cgroup)};
    std::string line;
    while (std::getline(lines, line)) {
        // hierarchy-ID:controller-list:cgroup-path
        const auto a = line.find(':');
        // Without a first colon b is npos too, so one test rejects both cases; the path is all
        // that follows the second colon, further colons included.
        const auto b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string id = line.substr(0, a), controllers = line.substr(a + 1, b - a - 1);
        const std::string_view path = std::string_view(line).substr(b + 1);
        if (id == "0" && controllers.empty()) {
            // The unified hierarchy: at the root, or beside the version-1
            // ones in a hybrid layout.
            for (const fs::path& mount : {root, root / "unified"})
                found = smaller(found, limit_of_group(mount, path, cpu_max_limit));
            continue;
        }
        bool has_cpu = false;
        std::istringstream names(controllers);
        // Whole names are compared, so "cpuset" or "cpuacct" alone does not count as "cpu".
        for (std::string c; std::getline(names, c, ',');) has_cpu |= c == "cpu";
        if (!has_cpu) continue;
        // The hierarchy may be mounted under any of these names; the first directory that exists
        // is used.
        for (const char* mount : {"cpu", "cpu,cpuacct", "cpuacct,cpu"}) {
            std::error_code ec;
            if (!fs::is_directory(root / mount, ec)) continue;
            found = smaller(found, limit_of_group(root / mount, path, cfs_limit));
            break;
        }
    }
    return found;
}

int usable_cores(int affinity, std::optional<int> quota) {
    int n = affinity > 0 ? affinity : 1;
    if (quota && *quota > 0 && (affinity <= 0 || *quota < n)) n = *quota;
    return std::max(n, 1);
}

int usable_cores() {
    std::ifstream in("/proc/self/cgroup");
    std::stringstream text;
    // A file that cannot be opened leaves the text empty, so no quota is found.
    text << in.rdbuf();
    return usable_cores(affinity_cores(), cgroup_cpu_quota(text.str(), "/sys/fs/cgroup"));
}

}  // namespace kry
