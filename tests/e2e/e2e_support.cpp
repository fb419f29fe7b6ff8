/*
 * Runs the converter and its helper programs through the shell for the end-to-end tests, and reads
 * back the files they leave. A conversion goes through kry2nc, which quotes the arguments, runs
 * the command in the test's directory and returns its status and output. Around that run it can
 * repeat the conversion in a copy of the directory with another storage option and compare the
 * results, and it passes successful -CF output to a checker. The copy has to be taken before the
 * first run, because the files that run wrote are recognised by comparing write times from before
 * and after. The remaining functions turn netCDF variables and attributes into plain vectors and
 * strings for comparison.
 */
#include "e2e/e2e_support.hpp"

#include "core/text.hpp"
#include "e2e/nc_compare.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

namespace kry::e2e {

namespace {

// Makes one shell word of any text. Nothing is special inside single quotes except the quote
// itself, so each one closes the string, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

}  // namespace

// Matches a whole line, including leading blanks, not a part of one.
bool Run::has_line(const std::string& line) const {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

Run run_in(const std::filesystem::path& dir, const std::string& command) {
    // The && keeps the command from running in the wrong directory when cd fails; the failure then
    // shows up as the status. Error output is merged into the same text, so tests can look for
    // messages from either stream.
    test::Shell sh = test::shell("cd " + quoted(dir.string()) + " && " + command + " 2>&1");
    return {sh.status, sh.out, test::lines_of(sh.out)};
}

std::string kry2nc_command(const std::vector<std::string>& args) {
    // The assignment in front of the program sets the variable for this one command only.
    std::string cmd = "QWELSRC=" + quoted(std::string(KRY2NC_SOURCE_DIR) + "/share") + " " + quoted(KRY2NC_EXE);
    for (const auto& a : args) cmd += " " + quoted(a);
    return cmd;
}

namespace {

namespace fs = std::filesystem;

// The netCDF files in `dir` (not below it) and when each was last written.
std::map<fs::path, fs::file_time_type> netcdf_files(const fs::path& dir) {
    // Keyed by bare file name, so that an entry can be looked up in either the directory or its
    // copy. A directory that cannot be opened gives an empty map.
    std::map<fs::path, fs::file_time_type> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".nc") files[e.path().filename()] = e.last_write_time();
    return files;
}

// The bits "-keepbits=N" keeps, 0 for other options.
int keepbits_of(std::string_view option) {
    constexpr std::string_view prefix = "-keepbits=";
    // The copy into a std::string gives atoi the terminating null that a string_view does not
    // promise. "-keepbits=10" gives 10 and "-nc4" gives 0.
    return option.starts_with(prefix) ? std::atoi(std::string(option.substr(prefix.size())).c_str()) : 0;
}

// Repeats a conversion with a storage option in a copy of its directory
// taken before it ran, and expects every netCDF file it wrote to read back
// the same from the repeat.
class StorageRoundTrip {
public:
    // Must be constructed before the conversion runs, so that the copy holds its inputs but not
    // its results and before_ holds the earlier write times.
    StorageRoundTrip(const fs::path& dir, std::string option) : dir_(dir), copy_(dir.string() + ".storage"), option_(std::move(option)) {
        std::error_code ec;
        // Clears a leftover copy first, since fs::copy reports an error for files that already
        // exist.
        fs::remove_all(copy_, ec);
        fs::copy(dir_, copy_, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        // If copying failed, check returns without comparing anything.
        copied_ = !ec;
        before_ = netcdf_files(dir_);
    }
    // The error_code form ignores a failed cleanup instead of throwing out of the destructor.
    ~StorageRoundTrip() {
        std::error_code ec;
        fs::remove_all(copy_, ec);
    }
    void check(const Run& classic, std::vector<std::string> args) const {
        if (!copied_ || (classic.status != 0 && classic.status != 3)) return;
        // A run that asks for NetCDF-4 itself has no classic file to compare with.
        const bool own_storage = std::any_of(args.begin(), args.end(), [](const std::string& a) {
            return a == "-nc4" || a.starts_with("-zip=") || a.starts_with("-keepbits=");
        });
        if (own_storage) return;
        // args is a by-value copy, so the caller's list stays as it was.
        args.insert(args.begin(), option_);
        const Run repeat = run_in(copy_, kry2nc_command(args));
        EXPECT_EQ(repeat.status, classic.status) << option_ << "\n" << repeat.out;
        for (const auto& [name, time] : netcdf_files(dir_)) {
            auto old = before_.find(name);
            // A file that was there before with the same write time was not written by this
            // conversion, so it is not compared.
            if (old != before_.end() && old->second == time) continue;
            SCOPED_TRACE("storage round trip " + option_ + ": " + name.string());
            expect_same_contents(read_nc_contents((dir_ / name).string()), read_nc_contents((copy_ / name).string()),
                                 keepbits_of(option_));
        }
    }

private:
    fs::path dir_, copy_;
    std::string option_;
    bool copied_ = false;
    std::map<fs::path, fs::file_time_type> before_;
};

// The output a successful run with these arguments wrote: the -o base, else
// the input name, plus ".nc".
std::filesystem::path output_of(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    // The word after -o is consumed with it and so is not mistaken for the input. Words starting
    // with a dash or containing an equals sign are passed over, and of several remaining words the
    // last one counts.
    std::string base, input;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size())
            base = args[++i];
        else if (!args[i].starts_with("-") && args[i].find('=') == std::string::npos)
            input = args[i];
    }
    return dir / ((base.empty() ? input : base) + ".nc");
}

// Every "-CF" output of the end-to-end tests must pass the CF checker.
void check_cf_output(const fs::path& dir, const std::vector<std::string>& args, const Run& r) {
    if (r.status != 0 || std::find(args.begin(), args.end(), "-CF") == args.end()) return;
    const fs::path nc = output_of(dir, args);
    if (!fs::exists(nc)) return;
    // The checker command is left unquoted, so it may consist of several words; only the file name
    // is quoted.
    const Run check = run_in(dir, std::string(KRY2NC_CF_CHECK) + " " + quoted(nc.string()));
    EXPECT_EQ(check.status, 0) << check.out;
}

}  // namespace

Run kry2nc(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    // KRY2NC_E2E_STORAGE (as "-nc4" or "-keepbits=10") repeats every
    // conversion with that option and compares the files: the end-to-end
    // inputs run once more as a round trip of the NetCDF-4 storage.
    const char* storage = std::getenv("KRY2NC_E2E_STORAGE");
    Run r;
    // An unset and an empty variable both mean a single plain run.
    if (!storage || !*storage) {
        r = run_in(dir, kry2nc_command(args));
    } else {
        // The order matters: copy, convert, then repeat and compare. The copy is removed when this
        // block ends, and the result returned is that of the first run, not the repeat.
        const StorageRoundTrip round_trip(dir, storage);
        r = run_in(dir, kry2nc_command(args));
        round_trip.check(r, args);
    }
    check_cf_output(dir, args, r);
    return r;
}

void krygen(const std::vector<std::string>& args) {
    std::string cmd = quoted(KRYGEN_EXE);
    for (const auto& a : args) cmd += " " + quoted(a);
    test::Shell sh = test::shell(cmd + " 2>&1");
    // A fatal failure returns from this function only; the calling test goes on unless it checks
    // for it.
    ASSERT_EQ(sh.status, 0) << cmd << "\n" << sh.out;
}

bool have_program(const std::string& program) {
    // The shell's command -v succeeds only if it can resolve the name; its output is discarded
    // because just the status is needed.
    return test::shell("command -v " + quoted(program) + " >/dev/null 2>&1").status == 0;
}

std::vector<int> get_int(const NcRead& nc, const std::string& var) {
    // The netCDF call fills the whole variable, so the vector needs its full element count
    // beforehand.
    std::vector<int> v(nc.var_size(var));
    EXPECT_EQ(nc_get_var_int(nc.id(), nc.var(var), v.data()), NC_NOERR) << var;
    return v;
}

namespace {

// get is the netCDF getter whose element type is T. An empty var means the global attributes. A
// missing attribute gives an empty vector without failing the test, so callers can check for
// absence.
template <class T, class Get>
std::vector<T> att_values(const NcRead& nc, const std::string& var, const std::string& att, Get get) {
    int v = var.empty() ? NC_GLOBAL : nc.var(var);
    std::size_t len = 0;
    if (nc_inq_attlen(nc.id(), v, att.c_str(), &len) != NC_NOERR) return {};
    std::vector<T> vals(len);
    EXPECT_EQ(get(nc.id(), v, att.c_str(), vals.data()), NC_NOERR) << var << ":" << att;
    return vals;
}

}  // namespace

std::vector<int> att_int(const NcRead& nc, const std::string& var, const std::string& att) {
    return att_values<int>(nc, var, att, nc_get_att_int);
}

std::vector<double> att_double(const NcRead& nc, const std::string& var, const std::string& att) {
    return att_values<double>(nc, var, att, nc_get_att_double);
}

// Splits a character variable into strings along its last dimension: a 3 x 8 variable gives three
// strings of 8 characters, padding included. The variable needs at least one dimension.
std::vector<std::string> get_rows(const NcRead& nc, const std::string& var) {
    std::vector<std::string> dims = nc.var_dims(var);
    std::vector<char> all = nc.get<char>(var);
    const std::size_t cols = nc.dim_len(dims.back());
    std::vector<std::string> rows;
    for (std::size_t i = 0; i + cols <= all.size(); i += cols) rows.emplace_back(all.data() + i, cols);
    return rows;
}

std::string read_file(const std::filesystem::path& p) {
    // Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty
    // string.
    std::ifstream is(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(is), {});
}

// The padding belongs to the expected text, because has_line compares whole lines.
std::string netcdf_error_line(const std::string& text) { return " ***** netCDF error: " + pad(text, 80) + " *****"; }

}  // namespace kry::e2e
