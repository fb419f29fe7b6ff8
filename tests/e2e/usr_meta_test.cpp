// A user metadata file (-m) applied by the whole program: global
// attributes, renamed and annotated variables and coordinates, matching by
// super label, and the statistics attribute it suppresses.
#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "e2e/e2e_support.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;

class E2eUsrMeta : public ::testing::Test {
protected:
    test::TempDir dir;

    e2e::Run convert(const std::string& meta) {
        e2e::krygen({"-nlat", "8", "-trunc", "4", "-nlev", "3", "-nstep", "2", "-nvar", "4", "-nospec", "-o",
                     (dir / "in.kry").string()});
        std::ofstream((dir / "meta.txt").string()) << meta;
        return e2e::kry2nc(dir.path(), {"-m", "meta.txt", "-o", "out.nc", "in.kry"});
    }
};

// Every line form: comments, blank lines, a continued line, the four
// attribute types, variable lines with a new name and with a super label,
// a VNAME line, a label line, a coordinate entry and an empty entry.
const char* const full_meta =
    "# global section\n"
    "\n"
    "char comment: Converted for the &\n"
    "end-to-end test\n"
    "int years: 1990, 1991,\n"
    "double scale: 1.5, 2.5\n"
    "   float ratio: 0.5\n"
    "\n"
    "variable: ST = tas\n"
    "  char long_name : Screen Temperature\n"
    "  float _FillValue: 1e38\n"
    "variable : PCP\n"
    "VNAME: pr\n"
    "  char units: kg m-2 s-1\n"
    "variable: ZTEM : ZONAL MEAN TEMPERATURE\n"
    "  char long_name: Zonal mean temperature\n"
    "label: GLOBAL MEAN SCREEN TEMPERATURE\n"
    "  char note: a, b: c\n"
    "variable: lat = latitude\n"
    "  char standard_name: latitude\n"
    "variable:Z02=lev\n"
    "  char positive: down\n"
    "variable: PMSL\n"
    "variable: SHUM : ANOTHER LABEL\n"
    "  char long_name: never applied\n";

TEST_F(E2eUsrMeta, EveryLineFormReachesTheOutput) {
    const e2e::Run run = convert(full_meta);
    ASSERT_EQ(run.status, 0) << run.out;
    test::NcRead nc((dir / "out.nc").string());

    // Global attributes replace the default title and file name. A renamed
    // variable takes its entry's attributes instead of the built-in ones and
    // loses its statistics attribute; an entry without attributes leaves none.
    const std::vector<std::tuple<std::string, std::string, std::string>> texts = {
        {"", "comment", "Converted for the end-to-end test"},
        {"", "title", "<none>"},
        {"", "Krynd_file", "<none>"},
        {"tas", "long_name", "Screen Temperature"},
        {"tas", "units", "<none>"},
        {"tas", "min_avg_max", "<none>"},
        {"pr", "units", "kg m-2 s-1"},
        {"pr", "long_name", "<none>"},
        {"ZTEM", "long_name", "Zonal mean temperature"},
        {"ZTEM", "label", "<none>"},
        {"ZTEM", "min_avg_max", "<none>"},
        // A label entry names the variable after the label.
        {"GLOBAL_MEAN_SCREEN_TEMPERATURE", "note", "a, b: c"},
        {"GLOBAL_MEAN_SCREEN_TEMPERATURE", "long_name", "<none>"},
        {"PMSL", "long_name", "<none>"},
        {"PMSL", "units", "<none>"},
        {"PMSL", "min_avg_max", "<none>"},
    };
    for (const auto& [var, att, want] : texts) EXPECT_EQ(nc.att_text(var, att), want) << var << ":" << att;
    EXPECT_EQ(e2e::att_int(nc, "", "years"), (std::vector<int>{1990, 1991}));
    EXPECT_EQ(e2e::att_double(nc, "", "scale"), (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(e2e::att_double(nc, "", "ratio"), std::vector<double>{0.5});
    EXPECT_NE(nc.att_text("", "history"), "<none>");
    EXPECT_NE(nc.att_text("", "Krynd_data_licence"), "<none>");
    EXPECT_EQ(nc.att_float("tas", "_FillValue"), std::vector<float>{1e38f});
    for (const char* old_name : {"ST", "PCP", "GMST"}) EXPECT_FALSE(nc.has_var(old_name)) << old_name;

    // The report line names the variable by its new name; each float
    // attribute is echoed.
    bool reported = false;
    int echoed = 0;
    for (const auto& l : run.lines) {
        reported |= l.find(" tas KRY2NC_0001 ") != std::string::npos;
        echoed += l.starts_with(" nval= 1  rvals: ");
    }
    EXPECT_TRUE(reported) << run.out;
    EXPECT_EQ(echoed, 2) << run.out;

    // Coordinates are renamed with their dimensions.
    EXPECT_FALSE(nc.has_dim("lat"));
    EXPECT_EQ(nc.dim_len("latitude"), 8u);
    EXPECT_EQ(nc.att_text("latitude", "standard_name"), "latitude");
    EXPECT_EQ(nc.att_text("latitude", "units"), "<none>");
    EXPECT_EQ(nc.var_dims("tas"), (std::vector<std::string>{"time", "Z01", "latitude", "lon"}));
    EXPECT_EQ(nc.var_dims("SHUM"), (std::vector<std::string>{"time", "lev", "latitude", "lon"}));
    EXPECT_EQ(nc.att_text("lev", "positive"), "down");
    EXPECT_EQ(nc.att_text("lev", "use_AB"), "p(i,j,k,n) = A_lev(k) + B_lev(k)*ps(i,j,n)");
    EXPECT_TRUE(nc.has_var("A_lev"));

    // SHUM's entry asks for a super label SHUM does not have: built-in texts.
    // The global entry, whose label is blank, still takes its statistics
    // attribute, as it does from every variable without a super label.
    EXPECT_EQ(nc.att_text("SHUM", "long_name"), "SHUM");
    EXPECT_EQ(nc.att_text("SHUM", "min_avg_max"), "<none>");
}

TEST_F(E2eUsrMeta, WithoutGlobalSectionDefaultsStay) {
    const e2e::Run run = convert("variable: ST = tas\n");
    ASSERT_EQ(run.status, 0) << run.out;
    test::NcRead nc((dir / "out.nc").string());
    EXPECT_EQ(nc.att_text("", "title"), "Converted from Krynd format");
    EXPECT_EQ(nc.att_text("", "Krynd_file"), "in.kry");
    EXPECT_EQ(nc.att_text("tas", "min_avg_max"), "<none>");
    // For the statistics attribute an entry's blank label equals a blank
    // super label: every variable without one loses the attribute.
    EXPECT_EQ(nc.att_text("SHUM", "min_avg_max"), "<none>");
    EXPECT_EQ(nc.att_float("ZTEM", "min_avg_max").size(), 3u);
    EXPECT_EQ(nc.att_text("tas", "long_name"), "<none>");
}

// A faulty file stops the run before the input is read.
struct MetaError {
    const char* what;
    const char* meta;
    std::vector<std::string> lines;
};

class E2eUsrMetaErrors : public E2eUsrMeta, public ::testing::WithParamInterface<MetaError> {};

TEST_P(E2eUsrMetaErrors, StopWithTheMessage) {
    const e2e::Run run = convert(GetParam().meta);
    EXPECT_EQ(run.status, 1) << run.out;
    for (const auto& l : GetParam().lines) EXPECT_TRUE(run.has_line(l)) << l << "\n" << run.out;
    EXPECT_FALSE(run.contains("processing in.kry")) << run.out;
    EXPECT_FALSE(fs::exists(dir / "out.nc"));
}

INSTANTIATE_TEST_SUITE_P(
    E2e, E2eUsrMetaErrors,
    ::testing::Values(MetaError{"type_is_case_sensitive", "Char note: x\n", {" read_usr_meta: Invalid attribute type Char"}},
                      MetaError{"empty_new_name",
                                "variable: T =\n",
                                {" read_usr_meta: Invalid variable assign", "    variable: T ="}},
                      MetaError{"empty_list_item",
                                "variable: ST\n  double scale: 1.5,,2\n",
                                {" read_usr_meta: Empty attribute value", "    double scale: 1.5,,2"}}),
    [](const ::testing::TestParamInfo<MetaError>& param_info) { return std::string(param_info.param.what); });

TEST(E2eUsrMetaFile, MissingFileIsReported) {
    test::TempDir dir;
    const e2e::Run run = e2e::kry2nc(dir.path(), {"-m", "nothere.txt", "in.kry"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(run.has_line(" read_usr_meta: ***ERROR opening nothere.txt")) << run.out;
}

}  // namespace
}  // namespace kry
