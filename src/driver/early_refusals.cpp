/*
 * Checks the places a run will write to and ends the run with one line when they cannot take the
 * files. The output names come from derive_outfile, so the command line must have been parsed
 * first; the scratch check compares the sizes in a SpaceEstimate with the free space of the
 * current directory.
 */
#include "driver/early_refusals.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/run_end.hpp"
#include "driver/cmdline.hpp"
#include "plan/statistics_pass.hpp"

namespace kry {

namespace {

// The directory a file name puts its file in.
std::string directory_of(const std::string& path) {
    // "out.nc" gives ".", "/out.nc" gives "/" and "a/b.nc" gives "a"; the result is not empty for
    // any name.
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Why no file can be created in `dir`; empty when one can.
std::string unwritable_reason(const std::string& dir) {
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0) return std::strerror(errno);
    // stat has succeeded here and set no error, so the reason is put in by hand.
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return {};
}

// 12345678 as "12.3 MB".
std::string short_bytes(uint64_t b) {
    constexpr const char* units[] = {"bytes", "kB", "MB", "GB", "TB", "PB"};
    double v = static_cast<double>(b);
    std::size_t u = 0;
    // Stops at the last unit, so 5e18 bytes reads "5000.0 PB".
    while (v >= 1000.0 && u + 1 < std::size(units)) {
        v /= 1000.0;
        ++u;
    }
    return u == 0 ? fmt::format("{} {}", b, units[0]) : fmt::format("{:.1f} {}", v, units[u]);
}

}  // namespace

void refuse_unwritable_destinations(Out& out, const FileOptions& files, const RunParameters& mp) {
    const std::string outfile = derive_outfile(files);
    const std::string text = info_file_name(outfile, mp.copy_txt_info);
    struct Destination {
        const char* role;
        const std::string& path;
    };
    std::string checked;
    for (const Destination& d : {Destination{"the netCDF output", outfile}, Destination{"the information text file", text}}) {
        const std::string dir = directory_of(d.path);
        // A directory shared by both files is tested once. checked starts empty, which
        // directory_of does not return.
        if (dir == checked) continue;
        checked = dir;
        const std::string reason = unwritable_reason(dir);
        if (reason.empty()) continue;
        out.say("kry2nc: ***ERROR cannot write ", d.role, " ", d.path, ": directory ", dir, ": ", reason);
        stop_run();
    }
}

std::optional<uint64_t> scratch_room(const SpaceEstimate& e) {
    struct statvfs fs{};
    if (::statvfs(".", &fs) != 0) return std::nullopt;
    // The blocks the file system keeps back for root are root's to use.
    const uint64_t blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
    uint64_t room = blocks * static_cast<uint64_t>(fs.f_frsize);
    // A file of an earlier run under a scratch file's name is replaced.
    for (const ScratchFileSize& f : e.scratch) {
        struct stat st{};
        // A symbolic link, or a file with further hard links, does not give back its data's space
        // when the name is replaced, so neither counts. st_blocks is in units of 512 bytes.
        if (::lstat(f.name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1)
            room += static_cast<uint64_t>(st.st_blocks) * 512;
    }
    return room;
}

void refuse_small_working_directory(Out& out, const SpaceEstimate& e) {
    const uint64_t need = e.scratch_bytes();
    const std::optional<uint64_t> room = scratch_room(e);
    // When the file system gives no figure the run goes on; a need equal to the room also passes.
    if (!room || need <= *room) return;
    out.say("kry2nc: ***ERROR not enough free space in the working directory for the scratch files: they need ",
            need, " bytes (", short_bytes(need), "), there is room for ", *room, " bytes (", short_bytes(*room), ")");
    stop_run();
}

}  // namespace kry
