/*
 * Pins the built-in metadata table that init_meta_data returns and the way attach_builtin_metadata
 * applies it to variables. The first three tests read the table from different sides: the full
 * name order, chosen rows in full, then totals and families of rows. The last two tests build
 * variables with var_named, run the lookup on them in place and compare long names and units. The
 * table tests hold positions, counts and exact texts, so adding, moving or rewording an entry can
 * mean changing several of them together.
 */
#include "meta/builtin_meta.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace kry {
namespace {

TEST(BuiltinMeta, NamesInTableOrder) {
    // The names contain no blanks, so the list can be split on white space. The order counts as
    // well as the set, because each name is compared with the table entry at the same position.
    const std::string names =
        "ALSI ALSV AN BEG BWG CBGO CIC CICT CLBL CLD CLDL CLDT CLTL CLW CLWT CSBL CSTL CSZL DR DZG "
        "FDL FDLL FLA FLG FLGC FLGG FLGN FLGV FLTC FN FSA FSD FSDL FSG FSGC FSGG FSGL FSGN FSGV FSIL "
        "FSO FSS FSTC FSV FSVL FVG FVN GC GT GTA GTL GTM HFCG HFCN HFCV HFL HFLG HFLN HFLV HFS HFSG "
        "HFSN HFSV HMFG HMFN HMFV MV MASK OBEG OBWG OUFS OVFS PBLH PBLT PCP PCPC PCPN PCxx PIG PIN "
        "PIVF PIVL PMxx PORG PPxx PSA PTxx PVxx PWAT QFG QFN QFS QFVF QFVG QFVL QTP QTPC QTPF QTPH "
        "QTPM QTPP QTPV RES RH RHON ROF ROFN ROFO ROFV ROVG SCNL SCNM SIC SICL SICM SICN SKYG SKYN "
        "SMLT SNO SQ ST STMN STMX SU SV SWMX TACN TBAS TCV TG THIC THLQ TN TT TTP TTPC TTPK TTPL "
        "TTPM TTPP TTPS TTPV TV UFS UTP UTPC UTPG UTPN UTPS UTPV VFS VTP VTPC VTPG VTPN VTPS VTPV "
        "WGF WGL WTRG WTRN WTRV WVF WVL X1xx X2xx X3xx X4xx X5xx X6xx X7xx X8xx X9xx XFxx XLxx XSxx "
        "ZN PHI U V W T Q GZ VORT PS";
    std::istringstream is(names);
    std::vector<std::string> want;
    for (std::string n; is >> n;) want.push_back(n);
    const auto& table = init_meta_data();
    // Both sizes are asserted before the loop, since it indexes the expected list by the table's
    // length. A mismatch ends the test here instead of reading past the end.
    ASSERT_EQ(table.size(), 187u);
    ASSERT_EQ(want.size(), 187u);
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].name, want[i]) << "entry " << i + 1;
    EXPECT_EQ(&init_meta_data(), &table);  // built once
}

TEST(BuiltinMeta, TellingRows) {
    // The entry number counts from 1, so entry 187 (PS) is read at index 186. Texts are compared
    // exactly, including case and double spaces.
    struct Row {
        int entry;
        const char *name, *long_name, *units, *levels, *save, *comment;
    } rows[] = {
        {1, "ALSI", "Instantaneous near-IR albedo", "", "1", "ISGG", ""},
        {4, "BEG", "Net energy flux through bottom of atmosphere", "W/m2", "1", "ISRAD", ""},
        {6, "CBGO", "Energy adjustment beneath sea-ice", "W/m2", "1", "ISBEG",
         "Energy removed at sea-ice/ocean interface to ensure no heat flow into ice-covered ocean "
         "when sea-ice mass is specified"},
        {7, "CIC", "Cloud ice", "kg/kg", "ILEV", "ISGG", ""},
        {20, "DZG", "Depth of soil layer", "m", "IGND", "invariant", ""},
        {48, "GC", "Ground cover (-1=land, 0=open water, +1=sea ice)", "", "1", "ISGG", ""},
        {68, "MASK", "Land mask (land=-1 ocean=0 lake=2)", "", "1", "", ""},
        {78, "PCxx", "Physics tracer tendency due to deep convection", "1/sec", "ILEV", "ISRAD", "xx=1,99"},
        {86, "PSA", "Surface pressure", "mb", "1", "ISRAD", ""},
        {96, "QTP", "Total physics moisture  tendency", "kg/m2/s", "ILEV", "ISRAD", ""},
        {123, "STMN", "Daily minimum screen level (2m) temperaure", "K", "1", "ISDAY", ""},
        {127, "SWMX", "Anemometer-level (10m) wind speed (NOT wind maximum)", "m/s", "1", "ISRAD", ""},
        {163, "WTRV", "Water transferred from vegetation canopy to soil or snow", "kg/m2/s", "1", "ISRAD",
         "Intercepted water transferred from vegetation canopy to soil or snow because of canopy "
         "disappearance (harvesting, senescence or burying)"},
        {166, "X1xx", "Physics tracer field #1", "", "ILEV", "ISRAD", "specified by user  (xx=1,99)"},
        {175, "XFxx", "Diagnosed tracer surface flux due to vertical diffusion", "kg/m2/s", "1", "ISRAD",
         "xx=1,99"},
        {178, "ZN", "Snow depth", "metres", "1", "ISRAD", ""},
        {179, "PHI", "Geopotential", "m2/s2", "1", "", ""},
        {180, "U", "Zonal velocity", "m s-1", "", "", ""},
        {181, "V", "Meridional velocity", "m s-1", "", "", ""},
        {182, "W", "Omega", "m s-1", "", "", ""},
        {183, "T", "Temperature", "K", "", "", ""},
        {184, "Q", "Specific Humidity", "kg kg-1", "", "", ""},
        {185, "GZ", "Geopotential Height", "m", "", "", ""},
        {186, "VORT", "Vorticity", "s-1", "", "", ""},
        {187, "PS", "Surface pressure", "hPa", "", "", ""},
    };
    const auto& table = init_meta_data();
    for (const auto& r : rows) {
        // at() throws if the table has become too short for a row, which fails the test rather
        // than reading outside the table.
        const VMeta& m = table.at(static_cast<std::size_t>(r.entry - 1));
        EXPECT_EQ(m.name, r.name);
        EXPECT_EQ(m.long_name, r.long_name) << r.name;
        EXPECT_EQ(m.units, r.units) << r.name;
        EXPECT_EQ(m.levels, r.levels) << r.name;
        EXPECT_EQ(m.save_interval, r.save) << r.name;
        EXPECT_EQ(m.comment, r.comment) << r.name;
    }
}

TEST(BuiltinMeta, PatternsAcrossTheTable) {
    const auto& table = init_meta_data();
    // Counters start at zero when a key is first used, so blank levels and blank save intervals
    // are counted too, under the empty key.
    std::map<std::string, int> levels, saves;
    std::set<std::string> commented, names;
    for (const VMeta& m : table) {
        ++levels[m.levels];
        ++saves[m.save_interval];
        if (!m.comment.empty()) commented.insert(m.name);
        names.insert(m.name);
        EXPECT_FALSE(m.long_name.empty()) << m.name;
        EXPECT_NE(m.long_name, m.name) << "placeholder description for " << m.name;
        // Sizes are in bytes. The limit of 128 is also the length to which the lookup cuts a long
        // super label, as the last test shows.
        EXPECT_LE(m.long_name.size(), 128u);
        EXPECT_LE(m.units.size(), 128u);
        EXPECT_LE(m.comment.size(), 512u);
        EXPECT_TRUE(m.original_name.empty() && m.standard_name.empty());
    }
    // The set drops duplicates, so a repeated name would make it smaller than the table.
    EXPECT_EQ(names.size(), 187u);  // unique names
    // The counts add up to the whole table: 123 + 46 + 10 + 8 = 187.
    EXPECT_EQ(levels, (std::map<std::string, int>{{"1", 123}, {"ILEV", 46}, {"IGND", 10}, {"", 8}}));
    EXPECT_EQ(saves, (std::map<std::string, int>{
                         {"ISRAD", 119}, {"ISGG", 48}, {"ISBEG", 6}, {"ISDAY", 2}, {"invariant", 2}, {"", 10}}));
    // The totals above allow two ISDAY and two invariant rows. As names are unique, these checks
    // then fix which rows they are.
    for (const VMeta& m : table) {
        if (m.save_interval == "ISDAY") {
            EXPECT_TRUE(m.name == "STMN" || m.name == "STMX");
        }
        if (m.save_interval == "invariant") {
            EXPECT_TRUE(m.name == "DZG" || m.name == "PORG");
        }
    }
    // Twelve names here and nine from the loop, X1xx to X9xx, make 21. Comparing whole sets
    // catches a missing comment as well as an unexpected one.
    std::set<std::string> want_commented = {"CBGO", "WTRG", "WTRN", "WTRV", "PCxx", "PMxx", "PPxx", "PTxx",
                                            "PVxx", "XFxx", "XLxx", "XSxx"};
    for (int i = 1; i <= 9; ++i) want_commented.insert("X" + std::to_string(i) + "xx");
    EXPECT_EQ(commented, want_commented);

    for (const VMeta& m : table) {
        const std::string& n = m.name;
        // The length is tested first, so the character accesses and substr(2) stay within the
        // name.
        if (n.size() == 4 && n[0] == 'X' && n[1] >= '1' && n[1] <= '9' && n.substr(2) == "xx") {
            // The digit in the name is also the field number in the text: X3xx must read "Physics
            // tracer field #3".
            EXPECT_EQ(m.long_name, std::string("Physics tracer field #") + n[1]);
            EXPECT_EQ(m.units, "");
            EXPECT_EQ(m.levels, "ILEV");
            EXPECT_EQ(m.save_interval, "ISRAD");
            EXPECT_EQ(m.comment, "specified by user  (xx=1,99)");
        }
        if (n == "PCxx" || n == "PMxx" || n == "PPxx" || n == "PTxx" || n == "PVxx") {
            EXPECT_EQ(m.units, "1/sec");
            EXPECT_EQ(m.levels, "ILEV");
            EXPECT_EQ(m.save_interval, "ISRAD");
            EXPECT_EQ(m.comment, "xx=1,99");
        }
        // Units are not compared for these three, only the single level and the comment.
        if (n == "XFxx" || n == "XLxx" || n == "XSxx") {
            EXPECT_EQ(m.levels, "1");
            EXPECT_EQ(m.comment, "xx=1,99");
        }
    }
}

// The long name and units start as "stale", so a lookup that leaves either untouched shows up in
// the comparison, even when no entry matches.
Variable var_named(const std::string& name, const std::string& superlab = "") {
    Variable v;
    v.name = name;
    v.superlab = superlab;
    v.long_name = "stale";
    v.units = "stale";
    return v;
}

// A super label, once trimmed, is looked up in place of the name: XXXX with label T gets
// "Temperature". Certain labels, such as MODEL OUTPUT, are passed over and the name is used, but
// lower-case "model output" is not among them. When nothing matches, the key itself becomes the
// long name and the units are emptied. Matching is case-sensitive and xx is no wildcard, so PC01
// does not find PCxx.
TEST(BuiltinMeta, Lookup) {
    struct Case {
        std::string name, superlab, long_name, units;
    } cases[] = {
        {"   U", "", "Zonal velocity", "m s-1"},
        {" PCP", "", "Total precipitation rate", "kg m-2 s-1"},
        {" pcp", "", "pcp", ""},
        {"PC01", "", "PC01", ""},
        {"PCxx", "", "Physics tracer tendency due to deep convection", "1/sec"},
        {"  ST", "SURFACE FIELDS", "SURFACE FIELDS", ""},
        {"TIME", "OCEAN MODEL TIME", "TIME", ""},
        {"  GT", "  MODEL OUTPUT  ", "Ground temperature", "K"},
        {"  GT", "DATA DESCRIPTION", "Ground temperature", "K"},
        {"  GT", "OCEAN MODEL PHYSICAL PARAMETERS", "Ground temperature", "K"},
        {"  GT", "OCEAN MODEL NUMERICAL PARAMETERS", "Ground temperature", "K"},
        {"  GT", "model output", "model output", ""},
        {"XXXX", "T", "Temperature", "K"},
        {"XXXX", "  VORT  ", "Vorticity", "s-1"},
        {"  PS", "", "Surface pressure", "hPa"},
        {" PSA", "", "Surface pressure", "mb"},
    };
    std::vector<Variable> vars;
    for (const auto& c : cases) vars.push_back(var_named(c.name, c.superlab));
    attach_builtin_metadata(vars);
    // Results are paired with cases by index, which relies on the lookup keeping the order of the
    // variables.
    for (std::size_t i = 0; i < vars.size(); ++i) {
        EXPECT_EQ(vars[i].long_name, cases[i].long_name) << cases[i].name << " / " << cases[i].superlab;
        EXPECT_EQ(vars[i].units, cases[i].units) << cases[i].name << " / " << cases[i].superlab;
    }
}

// The 130-character label matches no entry and comes back as its first 128 characters. With the
// label cleared, the second call goes by the name and finds ST, so nothing from the first result
// persists.
TEST(BuiltinMeta, LongSuperLabelIsCutAndLookupRepeats) {
    std::vector<Variable> vars = {var_named("  ST", std::string(130, 'L'))};
    attach_builtin_metadata(vars);
    EXPECT_EQ(vars[0].long_name, std::string(128, 'L'));
    vars[0].superlab.clear();
    vars[0].long_name = "changed";
    attach_builtin_metadata(vars);  // a second call overwrites again
    EXPECT_EQ(vars[0].long_name, "Screen temperature");
    EXPECT_EQ(vars[0].units, "K");
}

}  // namespace
}  // namespace kry
