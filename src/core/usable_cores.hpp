#pragma once
// How many cores a process may keep busy: those of its CPU affinity (which
// taskset, numactl and Slurm's --cpus-per-task set), and no more than the
// CPU quota of its control group where one is set (a container's --cpus, a
// systemd CPUQuota=, Kubernetes limits), whichever is smaller.
#include <filesystem>
#include <optional>
#include <string_view>

namespace kry {

// The cores the calling process may run on and use: at least 1.
int usable_cores();

// The parts of it, for tests and for callers that know better.
// Cores of the calling thread's CPU affinity (0 when it cannot be read).
int affinity_cores();

// The CPU quota, in cores rounded up, that the control groups of the
// process impose: `proc_cgroup` is the text of /proc/self/cgroup, `root`
// the directory where the cgroup file systems are mounted (/sys/fs/cgroup).
// Version 2 ("0::/path") reads cpu.max ("max 100000", "150000 100000") of
// the group and each group above it; version 1 (a hierarchy listing "cpu")
// reads cpu.cfs_quota_us and cpu.cfs_period_us under root/cpu (or
// root/cpu,cpuacct) likewise. The smallest limit found counts. A group's
// directory that cannot be found under its path (a container that sees its
// own group as the root) is looked for at the mount itself. Nothing when no
// group sets a limit.
std::optional<int> cgroup_cpu_quota(std::string_view proc_cgroup, const std::filesystem::path& root);

// The smaller of the two, at least 1 (an affinity of 0 counts as unknown).
int usable_cores(int affinity, std::optional<int> quota);

}  // namespace kry
