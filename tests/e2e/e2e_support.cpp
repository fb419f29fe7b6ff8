#include "e2e/e2e_support.hpp"

#include <algorithm>

#include "core/text.hpp"

#include <fstream>
#include <iterator>


namespace kry::e2e {

namespace {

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

bool Run::has_line(const std::string& line) const {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

Run run_in(const std::filesystem::path& dir, const std::string& command) {
    test::Shell sh = test::shell("cd " + quoted(dir.string()) + " && " + command + " 2>&1");
    return {sh.status, sh.out, test::lines_of(sh.out)};
}

std::string kry2nc_command(const std::vector<std::string>& args) {
    std::string cmd = "QWELSRC=" + quoted(std::string(KRY2NC_SOURCE_DIR) + "/share") + " " + quoted(KRY2NC_EXE);
    for (const auto& a : args) cmd += " " + quoted(a);
    return cmd;
}

namespace {

// The output a successful run with these arguments wrote: the -o base, else
// the input name, plus ".nc".
std::filesystem::path output_of(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    std::string base, input;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size())
            base = args[++i];
        else if (!args[i].starts_with("-") && args[i].find('=') == std::string::npos)
            input = args[i];
    }
    return dir / ((base.empty() ? input : base) + ".nc");
}

}  // namespace

Run kry2nc(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    Run r = run_in(dir, kry2nc_command(args));
    // Every "-CF" output of these tests must pass the CF checker.
    if (r.status == 0 && std::find(args.begin(), args.end(), "-CF") != args.end()) {
        const std::filesystem::path nc = output_of(dir, args);
        if (std::filesystem::exists(nc)) {
            Run check = run_in(dir, std::string(KRY2NC_CF_CHECK) + " " + quoted(nc.string()));
            EXPECT_EQ(check.status, 0) << check.out;
        }
    }
    return r;
}

void krygen(const std::vector<std::string>& args) {
    std::string cmd = quoted(KRYGEN_EXE);
    for (const auto& a : args) cmd += " " + quoted(a);
    test::Shell sh = test::shell(cmd + " 2>&1");
    ASSERT_EQ(sh.status, 0) << cmd << "\n" << sh.out;
}

bool have_program(const std::string& program) {
    return test::shell("command -v " + quoted(program) + " >/dev/null 2>&1").status == 0;
}

std::vector<int> get_int(const NcRead& nc, const std::string& var) {
    std::vector<int> v(nc.var_size(var));
    EXPECT_EQ(nc_get_var_int(nc.id(), nc.var(var), v.data()), NC_NOERR) << var;
    return v;
}

namespace {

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

std::vector<std::string> get_rows(const NcRead& nc, const std::string& var) {
    std::vector<std::string> dims = nc.var_dims(var);
    std::vector<char> all = nc.get<char>(var);
    const std::size_t cols = nc.dim_len(dims.back());
    std::vector<std::string> rows;
    for (std::size_t i = 0; i + cols <= all.size(); i += cols) rows.emplace_back(all.data() + i, cols);
    return rows;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream is(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(is), {});
}

std::string netcdf_error_line(const std::string& text) { return " ***** netCDF error: " + pad(text, 80) + " *****"; }

}  // namespace kry::e2e
