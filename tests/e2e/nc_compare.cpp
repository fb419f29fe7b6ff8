/*
 * Loads a netCDF file into plain vectors and checks two such copies against each other with
 * GoogleTest expectations. Dimensions, attributes and variables are kept in file order, and the
 * comparison pairs them by position, so a changed order counts as a difference. Numbers are held
 * as double whatever their stored type, with the type kept beside them and compared separately.
 * Variables marked as rounded take their own path, where values and statistics may differ within a
 * bound; the others must match exactly.
 */
#include "e2e/nc_compare.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kry::e2e {

namespace {

std::string name_of(int id, int varid, int attnum) {
    char name[NC_MAX_NAME + 1] = {};
    nc_inq_attname(id, varid, attnum, name);
    return name;
}

// Works for a variable and, with NC_GLOBAL as varid, for the file. Attribute numbers run from 0 to
// natts - 1, and that order is kept.
std::vector<NcAttValue> read_atts(int id, int varid, int natts) {
    std::vector<NcAttValue> atts;
    for (int a = 0; a < natts; ++a) {
        NcAttValue v;
        v.name = name_of(id, varid, a);
        std::size_t len = 0;
        EXPECT_EQ(nc_inq_att(id, varid, v.name.c_str(), &v.type, &len), NC_NOERR) << v.name;
        // Only one of text and numbers is filled, according to the type; the other stays empty and
        // so compares equal.
        if (v.type == NC_CHAR) {
            v.text.resize(len);
            EXPECT_EQ(nc_get_att_text(id, varid, v.name.c_str(), v.text.data()), NC_NOERR) << v.name;
        } else {
            v.numbers.resize(len);
            EXPECT_EQ(nc_get_att_double(id, varid, v.name.c_str(), v.numbers.data()), NC_NOERR) << v.name;
        }
        atts.push_back(std::move(v));
    }
    return atts;
}

// NaN differs from itself under ==, so without the second test a missing value stored as NaN would
// never match.
bool same_number(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void expect_same_numbers(const std::vector<double>& a, const std::vector<double>& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    // ASSERT stops at the first difference, which gives one message for an array and not one for
    // each element.
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(same_number(a[i], b[i])) << what << "[" << i << "]: " << a[i] << " " << b[i];
}

void expect_same_att(const NcAttValue& a, const NcAttValue& b, const std::string& where) {
    const std::string what = where + ":" + a.name;
    EXPECT_EQ(a.name, b.name) << what;
    EXPECT_EQ(a.type, b.type) << what;
    EXPECT_EQ(a.text, b.text) << what;
    expect_same_numbers(a.numbers, b.numbers, what);
}

void expect_rounded_var(const NcVarValue& c, const NcVarValue& w, int keepbits) {
    const NcAttValue* bits = w.att(NC_QUANTIZE_BITROUND_ATT_NAME);
    // Must be an ASSERT, as the pointer is used on the next line.
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits->numbers, std::vector<double>{double(keepbits)}) << c.name;
    EXPECT_EQ(c.type, NC_FLOAT) << c.name << ": only floats are rounded";
    ASSERT_EQ(c.numbers.size(), w.numbers.size()) << c.name;
    for (std::size_t i = 0; i < c.numbers.size(); ++i)
        ASSERT_TRUE(within_rounding(c.numbers[i], w.numbers[i], keepbits))
            << c.name << "[" << i << "]: " << c.numbers[i] << " written as " << w.numbers[i];
    // The statistics describe the rounded values: they move as little.
    const NcAttValue* cs = c.att("min_avg_max");
    const NcAttValue* ws = w.att("min_avg_max");
    // The statistics are present on both sides or on neither, so testing cs alone is enough below.
    ASSERT_EQ(cs == nullptr, ws == nullptr) << c.name;
    if (!cs) return;
    ASSERT_EQ(cs->numbers.size(), 3u);
    ASSERT_EQ(ws->numbers.size(), 3u);
    // The mean lies between minimum and maximum, so the larger magnitude of those two bounds all
    // three numbers. With minimum -4, maximum 10 and keepbits 3, each may move by 10 / 8 = 1.25,
    // plus the small margin of 1.001.
    const double scale = std::max(std::fabs(cs->numbers[0]), std::fabs(cs->numbers[2]));
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_LE(std::fabs(ws->numbers[k] - cs->numbers[k]), std::ldexp(scale, -keepbits) * 1.001)
            << c.name << ":min_avg_max[" << k << "]";
}

}  // namespace

// The pointer leads into atts and holds only as long as that vector is unchanged; a missing name
// gives nullptr.
const NcAttValue* NcVarValue::att(const std::string& att_name) const {
    auto it = std::find_if(atts.begin(), atts.end(), [&](const NcAttValue& a) { return a.name == att_name; });
    return it == atts.end() ? nullptr : &*it;
}

NcContents read_nc_contents(const std::string& path) {
    NcContents c;
    int id = -1;
    EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id), NC_NOERR) << path;
    // id keeps its -1 when the open fails, and there is then nothing to read or close.
    if (id < 0) return c;
    int ndims = 0, nvars = 0, natts = 0, unlim = -1;
    EXPECT_EQ(nc_inq(id, &ndims, &nvars, &natts, &unlim), NC_NOERR) << path;
    std::vector<std::string> dim_names;
    for (int d = 0; d < ndims; ++d) {
        char name[NC_MAX_NAME + 1] = {};
        std::size_t len = 0;
        EXPECT_EQ(nc_inq_dim(id, d, name, &len), NC_NOERR);
        c.dims.emplace_back(name, len);
        dim_names.push_back(name);
        // unlim is -1 for a file without a record dimension; no d equals that, so the name stays
        // empty.
        if (d == unlim) c.unlimited = name;
    }
    c.global = read_atts(id, NC_GLOBAL, natts);
    for (int v = 0; v < nvars; ++v) {
        NcVarValue var;
        char name[NC_MAX_NAME + 1] = {};
        int nd = 0, dimids[NC_MAX_VAR_DIMS] = {}, na = 0;
        EXPECT_EQ(nc_inq_var(id, v, name, &var.type, &nd, dimids, &na), NC_NOERR);
        var.name = name;
        // Starting from 1 makes a scalar variable, which has no dimensions, read one value.
        // Dimensions of 2 and 3 give 6.
        std::size_t n = 1;
        for (int d = 0; d < nd; ++d) {
            var.dims.push_back(dim_names[static_cast<std::size_t>(dimids[d])]);
            n *= c.dims[static_cast<std::size_t>(dimids[d])].second;
        }
        var.atts = read_atts(id, v, na);
        if (var.type == NC_CHAR) {
            var.text.resize(n);
            // A record dimension of length 0 makes n zero, and there is nothing to read.
            if (n > 0) {
                EXPECT_EQ(nc_get_var_text(id, v, var.text.data()), NC_NOERR) << name;
            }
        } else {
            var.numbers.resize(n);
            if (n > 0) {
                EXPECT_EQ(nc_get_var_double(id, v, var.numbers.data()), NC_NOERR) << name;
            }
        }
        c.vars.push_back(std::move(var));
    }
    nc_close(id);
    return c;
}

bool within_rounding(double classic, double written, int keepbits) {
    if (same_number(classic, written)) return true;
    // A float has 23 stored mantissa bits, so keeping 23 changes nothing and only equality will
    // do. Infinities and NaN must match as well.
    if (!std::isfinite(classic) || keepbits >= 23) return false;
    int e = 0;
    std::frexp(classic, &e);  // classic = f * 2^e, 0.5 <= f < 1
    // For classic = 10 and keepbits = 3, frexp gives 0.625 * 2^4, so e = 4 and the bound is 2^(4 -
    // 1 - 4) = 0.5. Between 8 and 16 three mantissa bits leave steps of 1, and half a step is 0.5.
    return std::fabs(written - classic) <= std::ldexp(1.0, e - 1 - (keepbits + 1));
}

void expect_same_contents(const NcContents& classic, const NcContents& written, int keepbits) {
    EXPECT_EQ(classic.dims, written.dims);
    EXPECT_EQ(classic.unlimited, written.unlimited);
    ASSERT_EQ(classic.global.size(), written.global.size());
    for (std::size_t i = 0; i < classic.global.size(); ++i) {
        // Skips the whole text, but the attribute must still be at the same position in both
        // files.
        if (classic.global[i].name == "history" && written.global[i].name == "history") continue;
        expect_same_att(classic.global[i], written.global[i], "global");
    }
    ASSERT_EQ(classic.vars.size(), written.vars.size());
    int rounded = 0;
    for (std::size_t v = 0; v < classic.vars.size(); ++v) {
        const NcVarValue& c = classic.vars[v];
        const NcVarValue& w = written.vars[v];
        ASSERT_EQ(c.name, w.name);
        EXPECT_EQ(c.type, w.type) << c.name;
        EXPECT_EQ(c.dims, w.dims) << c.name;
        EXPECT_EQ(c.text, w.text) << c.name;
        const bool is_rounded = keepbits > 0 && w.att(NC_QUANTIZE_BITROUND_ATT_NAME) != nullptr;
        if (is_rounded) {
            ++rounded;
            // A variable named like one of its own dimensions is a coordinate, and those must keep
            // their full precision.
            EXPECT_FALSE(std::count(c.dims.begin(), c.dims.end(), c.name)) << c.name << ": a coordinate rounded";
            expect_rounded_var(c, w, keepbits);
        } else {
            expect_same_numbers(c.numbers, w.numbers, c.name);
        }
        // For a rounded variable the BitRound attribute and the statistics have been checked
        // above, so they are dropped before the rest is paired. The classic side drops only the
        // statistics, as the BitRound attribute is expected in the written file alone.
        std::vector<NcAttValue> watts;
        for (const NcAttValue& a : w.atts)
            if (!is_rounded || (a.name != NC_QUANTIZE_BITROUND_ATT_NAME && a.name != "min_avg_max"))
                watts.push_back(a);
        std::vector<NcAttValue> catts;
        for (const NcAttValue& a : c.atts)
            if (!is_rounded || a.name != "min_avg_max") catts.push_back(a);
        ASSERT_EQ(catts.size(), watts.size()) << c.name;
        for (std::size_t a = 0; a < catts.size(); ++a) expect_same_att(catts[a], watts[a], c.name);
    }
    // Every float data variable is rounded: at least one per file with any.
    const bool any_float_data = std::any_of(classic.vars.begin(), classic.vars.end(), [](const NcVarValue& c) {
        return c.type == NC_FLOAT && c.att("min_avg_max") != nullptr;
    });
    // Without this, a file in which no variable was rounded at all would pass, since each would
    // simply compare equal.
    if (keepbits > 0 && any_float_data) {
        EXPECT_GT(rounded, 0);
    }
}

}  // namespace kry::e2e
