/*
 * Finds out whether a file the run would write is the same file as one it reads, and ends the run
 * if so. Files are compared by device and inode, not by name, so links and different spellings of
 * a path are caught. find_file_clash collects the files read, then the names that may be written,
 * and returns the first pair that meets.
 */
#include "driver/file_clash.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <memory>
#include <vector>

#include "core/run_end.hpp"
#include "core/text.hpp"
#include "driver/cmdline.hpp"
#include "plan/statistics_pass.hpp"
#include "ncout/output_guard.hpp"

namespace kry {

namespace {

// An inode number is unique within one file system, so the device belongs to the comparison.
struct Identity {
    dev_t dev;
    ino_t ino;
    bool operator==(const Identity&) const = default;
};

// The file a name leads to, links followed; none when there is no such file.
std::optional<Identity> identity_of(const std::string& name) {
    struct stat st{};
    if (name.empty() || ::stat(name.c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

struct ReadFile {
    const char* role;
    std::string name;
    Identity id;
};

struct WrittenFile {
    std::string role;
    std::string name;
    std::string remedy;
};

// Leaves s untouched when the prefix is missing, which lets is_scratch_file_name try one suffix
// after another.
bool consume(std::string_view& s, std::string_view prefix) {
    if (!s.starts_with(prefix)) return false;
    s.remove_prefix(prefix.size());
    return true;
}

}  // namespace

// "KRY2NC_0012_gg_u" and "ln_KRY2NC_0012" pass; "KRY2NC_12" has too few digits and "KRY2NC_0012_x"
// an unknown suffix.
bool is_scratch_file_name(std::string_view name) {
    consume(name, "ln_");
    if (!consume(name, "KRY2NC_")) return false;
    std::size_t digits = 0;
    while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) ++digits;
    if (digits < 4) return false;
    name.remove_prefix(digits);
    // Each pass strips one suffix or returns, so the loop ends.
    while (!name.empty())
        if (!consume(name, "_gg") && !consume(name, "_u") && !consume(name, "_v") && !consume(name, "_pl"))
            return false;
    return true;
}

std::optional<FileClash> find_file_clash(const FileOptions& files, const RunParameters& mp) {
    std::vector<ReadFile> reads;
    const auto add_read = [&](const char* role, std::string_view name) {
        std::string n(trim(name));
        // A name that leads to no file is left out, since there is nothing to overwrite.
        if (auto id = identity_of(n)) reads.push_back({role, n, *id});
    };
    add_read("the input file", files.kryfile);
    if (files.have_usr_meta) add_read("the metadata file", files.usr_meta_file);
    if (reads.empty()) return std::nullopt;

    const std::string outfile(trim(derive_outfile(files)));
    const std::string by_o = "name another output file with -o";
    std::vector<WrittenFile> writes = {
        {"the netCDF output", outfile, by_o},
        {"the name for an unfinished output", incomplete_name(outfile), by_o},
        {"the information text file", info_file_name(outfile, mp.copy_txt_info),
         mp.copy_txt_info ? by_o + " or give -notxt" : "leave out -notxt or run kry2nc in another directory"},
    };
    // The scratch files that could be written are those already there: one
    // that does not exist yet cannot be an input.
    if (std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("."), ::closedir); dir) {
        while (const dirent* e = ::readdir(dir.get()))
            if (is_scratch_file_name(e->d_name))
                writes.push_back({"the scratch file", e->d_name, "run kry2nc in another directory"});
    }

    // The order of writes decides which clash is reported when there are several: the netCDF
    // output comes first.
    for (const WrittenFile& w : writes) {
        const std::optional<Identity> id = identity_of(w.name);
        // An output that does not exist yet has no identity and can overwrite nothing.
        if (!id) continue;
        for (const ReadFile& r : reads)
            if (r.id == *id) return FileClash{w.role, w.name, r.role, r.name, w.remedy};
    }
    return std::nullopt;
}

// Needs the parsed options, and has to be called before the run writes to one of these names.
void refuse_overwriting_inputs(Out& out, const FileOptions& files, const RunParameters& mp) {
    const std::optional<FileClash> c = find_file_clash(files, mp);
    if (!c) return;
    out.say("kry2nc: ***ERROR ", c->written_role, " ", c->written, " would overwrite ", c->read_role, " ",
            c->read, "; ", c->remedy);
    stop_run();
}

}  // namespace kry
