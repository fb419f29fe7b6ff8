// The default thread count: the cores of the CPU affinity, or the cgroup's
// CPU quota when that is smaller, read from a cgroup tree laid out as the
// kernel lays it out (version 2, and version 1 with its cpu hierarchy).
#include <gtest/gtest.h>

#include <fstream>

#include "core/usable_cores.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text << "\n";
}

TEST(UsableCores, TheSmallerOfAffinityAndQuota) {
    EXPECT_EQ(usable_cores(8, std::nullopt), 8);
    EXPECT_EQ(usable_cores(8, 3), 3);
    EXPECT_EQ(usable_cores(2, 16), 2);
    EXPECT_EQ(usable_cores(0, 4), 4);  // affinity unknown
    EXPECT_EQ(usable_cores(0, std::nullopt), 1);
    EXPECT_GE(usable_cores(), 1);
    EXPECT_GE(affinity_cores(), 1);
    EXPECT_LE(usable_cores(), affinity_cores());
}

TEST(UsableCores, VersionTwoQuotaOfTheGroupAndItsParents) {
    test::TempDir root;
    const std::string self = "0::/user.slice/job.scope\n";
    EXPECT_EQ(cgroup_cpu_quota(self, root.path()), std::nullopt);  // no such group: no limit
    put(root.path() / "user.slice/job.scope/cpu.max", "max 100000");
    EXPECT_EQ(cgroup_cpu_quota(self, root.path()), std::nullopt);
    put(root.path() / "user.slice/cpu.max", "250000 100000");  // 2.5 cores: 3 threads
    EXPECT_EQ(cgroup_cpu_quota(self, root.path()), 3);
    put(root.path() / "user.slice/job.scope/cpu.max", "100000 100000");
    EXPECT_EQ(cgroup_cpu_quota(self, root.path()), 1);
    put(root.path() / "user.slice/job.scope/cpu.max", "50000 100000");  // half a core: still one
    EXPECT_EQ(cgroup_cpu_quota(self, root.path()), 1);
    // A container that sees its own group at the mount.
    test::TempDir own;
    put(own.path() / "cpu.max", "400000 100000");
    EXPECT_EQ(cgroup_cpu_quota("0::/docker/abc\n", own.path()), 4);
    EXPECT_EQ(cgroup_cpu_quota("0::/\n", own.path()), 4);
    // A hybrid layout: the unified hierarchy beside the others.
    test::TempDir hybrid;
    put(hybrid.path() / "unified/job/cpu.max", "600000 100000");
    EXPECT_EQ(cgroup_cpu_quota("0::/job\n", hybrid.path()), 6);
}

TEST(UsableCores, VersionOneQuota) {
    test::TempDir root;
    const std::string self = "5:memory:/slurm/job7\n4:cpu,cpuacct:/slurm/job7\n0::/\n";
    put(root.path() / "cpu,cpuacct/slurm/job7/cpu.cfs_quota_us", "-1");
    put(root.path() / "cpu,cpuacct/slurm/job7/cpu.cfs_period_us", "100000");
    EXPECT_EQ(cgroup_cpu_quota(self, root.path()), std::nullopt);
    put(root.path() / "cpu,cpuacct/slurm/cpu.cfs_quota_us", "800000");
    put(root.path() / "cpu,cpuacct/slurm/cpu.cfs_period_us", "100000");
    EXPECT_EQ(cgroup_cpu_quota(self, root.path()), 8);
    put(root.path() / "cpu,cpuacct/slurm/job7/cpu.cfs_quota_us", "150000");
    EXPECT_EQ(cgroup_cpu_quota(self, root.path()), 2);
    // A hierarchy of cpu alone, under its own name.
    test::TempDir alone;
    put(alone.path() / "cpu/g/cpu.cfs_quota_us", "300000");
    put(alone.path() / "cpu/g/cpu.cfs_period_us", "100000");
    EXPECT_EQ(cgroup_cpu_quota("3:cpu:/g\n", alone.path()), 3);
    // Other controllers and unreadable lines set nothing.
    EXPECT_EQ(cgroup_cpu_quota("3:cpuset:/g\nnonsense\n\n", alone.path()), std::nullopt);
}

}  // namespace
}  // namespace kry
