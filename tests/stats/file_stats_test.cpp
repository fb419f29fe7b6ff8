/*
 * Checks the statistics from the single number up to the whole file: the text form of a value, the
 * Gaussian row weights, the mean of one record by its kind, and the extremes and mean over a file.
 * record_mean works from a label and its values, with the weights vector of a StatsWork passed in
 * by the caller. A mean of spval stands for missing, while an empty result means the kind has no
 * mean at all. Calls that are expected to end the run go through run_with, which reports the
 * ending and the output.
 */
#include "stats/file_stats.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <sstream>
#include <tuple>

#include "core/run_end.hpp"
#include "ncout/ncout_fixture.hpp"

namespace kry::test {
namespace {

TEST(FormatStat, FixedBetweenATenthAndTenThousandElseExponent) {
    struct Case {
        double v;
        const char* text;
    };
    // The form depends on the value after rounding to four significant digits: 0.099996 becomes
    // 0.1000 and stays fixed, while 9999.6 would round to 10000 and so goes to exponent form. Zero
    // also takes the exponent form, and a three-digit exponent drops the E to fit.
    for (const auto& c : std::vector<Case>{{5.0, "   5.000    "},
                                           {-3.25, "  -3.250    "},
                                           {0.1, "  0.1000    "},
                                           {0.099996, "  0.1000    "},
                                           {12.345, "   12.35    "},
                                           {2155.5, "   2156.    "},
                                           {9999.4, "   9999.    "},
                                           {9999.6, "  9.9996E+03"},
                                           {0.05, "  5.0000E-02"},
                                           {1.0e38, "  1.0000E+38"},
                                           {-2.5e-7, " -2.5000E-07"},
                                           {0.0, "  0.0000E+00"},
                                           {1.0e100, "  1.0000+100"}}) {
        EXPECT_EQ(format_stat(c.v), c.text) << c.v;
        // The width is the same in both forms, so values line up in columns; fixed numbers fill it
        // with four trailing blanks.
        EXPECT_EQ(format_stat(c.v).size(), 12u) << c.v;
    }
}

// Each hemisphere's weights sum to 1, as 0.3478548451 + 0.6521451549 does for four rows, and all
// rows together to 2. The rows nearest the poles weigh least.
TEST(GaussianWeights, HemispheresSumToOneAndMirror) {
    auto w2 = gaussian_row_weights(2);
    EXPECT_NEAR(w2[0], 1.0, 1e-12);
    EXPECT_NEAR(w2[1], 1.0, 1e-12);
    auto w4 = gaussian_row_weights(4);
    EXPECT_NEAR(w4[0], 0.3478548451, 1e-10);
    EXPECT_NEAR(w4[1], 0.6521451549, 1e-10);
    EXPECT_DOUBLE_EQ(w4[0], w4[3]);
    auto w64 = gaussian_row_weights(64);
    EXPECT_NEAR(std::accumulate(w64.begin(), w64.end(), 0.0), 2.0, 1e-12);
    // An odd count leaves its last row without weight.
    auto w3 = gaussian_row_weights(3);
    // The size still equals the row count, so a caller can index the weights by row.
    EXPECT_EQ(w3.size(), 3u);
    EXPECT_EQ(w3[2], 0.0);
}

struct MeanCase {
    const char* kind;
    int ilg, ilat;
    std::vector<double> values;
    double mean;
};

TEST(RecordMean, ByKindAndGrid) {
    auto grid = [](int ilg, int ilat, double v) { return std::vector<double>(static_cast<std::size_t>(ilg * ilat), v); };
    // A 129x64 Gaussian grid whose last longitude column is ignored.
    auto gauss = grid(129, 64, 5.0);
    // Longitude varies fastest, so j * 129 + 128 is the last column of row j. Were that column
    // counted, each row would average (128 * 5 + 1000) / 129, about 12.7, instead of 5.
    for (int j = 0; j < 64; ++j) gauss[static_cast<std::size_t>(j * 129 + 128)] = 1000.0;
    // A 128x64 grid is averaged without weights.
    auto plain = grid(128, 64, 1.0);
    // The sum is 8191 + 8193 = 16384 over 8192 points, which gives 2. The extra amount sits in a
    // corner of the grid, where Gaussian weights would shrink it and change the result.
    plain[0] = 1.0 + 128 * 64;
    // Missing points are left out of both sum and count, so 1 and 3 average to 2, and a grid with
    // nothing else yields spval. SPEC takes the first coefficient divided by the square root of 2.
    // ZONL has its rows in ilg. FOUR holds pairs of numbers, two per row here, and uses the first
    // number of each row, 1 and 3; the 100s must not count.
    std::vector<MeanCase> cases{
        {"GRID", 129, 64, gauss, 5.0},
        {"GRID", 128, 64, plain, 2.0},
        {"GRID", 4, 2, grid(4, 2, spval), spval},
        {"GRID", 2, 2, {1.0, spval, 3.0, spval}, 2.0},
        {"TIME", 3, 1, {1, 2, 6}, 3.0},
        {"SPEC", 2, 1, {std::sqrt(2.0) * 4, 0, 9, 9}, 4.0},
        {"ZONL", 2, 1, {1.0, 3.0}, 2.0},
        {"ZONL", 192, 1, std::vector<double>(192, 7.0), 7.0},
        {"FOUR", 2, 2, {1, 100, 100, 100, 3, 100, 100, 100}, 2.0},
    };
    for (const auto& c : cases) {
        std::ostringstream os;
        Out out(os);
        StatsWork work;
        FieldRec r{c.kind, 0, "  ST", 1, c.ilg, c.ilat, {}};
        auto m = record_mean(out, r.label(), c.values, work.weights);
        ASSERT_TRUE(m.has_value()) << c.kind;
        // The tolerance is relative so that it also suits spval; an expected mean of 0 would
        // demand an exact match.
        EXPECT_NEAR(*m, c.mean, 1e-9 * std::abs(c.mean)) << c.kind << " " << c.ilg << "x" << c.ilat;
    }
}

TEST(RecordMean, TextRecordsHaveNoMeanAndUnknownKindsStop) {
    StatsWork work;
    auto r = run_with([&](RunContext& ctx) {
        EXPECT_FALSE(record_mean(ctx.out, FieldRec{"LABL", 0, "  ST", 1, 1, 1, {}}.label(), {}, work.weights));
        EXPECT_FALSE(record_mean(ctx.out, FieldRec{"CHAR", 0, "  ST", 1, 1, 1, {}}.label(), {}, work.weights));
        // This call has to stay last, since it ends the run and nothing after it in the lambda
        // would be checked.
        record_mean(ctx.out, FieldRec{"XXXX", 12, "  ST", 3, 4, 5, {}}.label(), {}, work.weights);
    });
    EXPECT_EQ(r.ending, Ending::stop);
    EXPECT_EQ(r.out, " global_avg: Unknown record type XXXX         12   ST        3       4       5       0       1\n");
}

// The label of a record without values may carry any size: its mean is
// missing at once, with no weights computed for that many rows.
TEST(RecordMean, RecordWithoutValuesNeedsNoWeights) {
    // The row count is ilg for ZONL and ilat for FOUR, so these labels claim up to 2147483647
    // rows. The check for missing values has to come before the limit on rows, or the run would
    // stop instead of returning spval.
    for (const auto& [kind, ilg, ilat] : std::vector<std::tuple<const char*, int, int>>{
             {"ZONL", 1 << 29, 0}, {"ZONL", 2147483647, 0}, {"FOUR", 0, 1 << 29}, {"FOUR", 7, 0}}) {
        StatsWork work;
        auto r = run_with([&](RunContext& ctx) {
            EXPECT_EQ(record_mean(ctx.out, FieldRec{kind, 0, "  ST", 1, ilg, ilat, {}}.label(), {}, work.weights),
                      spval);
        });
        EXPECT_EQ(r.ending, Ending::normal) << kind << " " << ilg << "x" << ilat << r.out;
        EXPECT_TRUE(work.weights.empty()) << kind;
    }
}

// Weights for more rows than a latitude axis may have would take minutes:
// such a record ends the run, named in full.
TEST(RecordMean, MoreGaussianRowsThanSupportedStop) {
    StatsWork work;
    // There are more values than either label needs, so the stop below comes from the row count
    // and not from short data.
    std::vector<double> values(5000, 1.0);
    auto r = run_with([&](RunContext& ctx) {
        // 4097 is the largest count accepted. Being odd, it leaves the last row without weight,
        // and the mean of ones must still be 1.
        EXPECT_EQ(record_mean(ctx.out, FieldRec{"ZONL", 0, "  ST", 1, 4097, 1, {}}.label(),
                              std::span(values).first(4097), work.weights),
                  1.0);
        record_mean(ctx.out, FieldRec{"ZONL", 3, "  ST", 7, 4098, 1, {}}.label(), values, work.weights);
    });
    EXPECT_EQ(r.ending, Ending::stop);
    EXPECT_EQ(r.status, status_error_stop);
    EXPECT_EQ(r.out,
              " global_avg: Too many Gaussian latitudes for a mean. nlat = 4098\n"
              "    At most 4097 are supported; record: ZONL \"  ST\" step 3 level 7 ILG 4098 ILAT 1\n");
}

class FileStatsTest : public NcWriteTest {};

TEST_F(FileStatsTest, ExtremesCoverAllRecordsMeansOnlyTheVariablesName) {
    // The three records separate the rules. XX has another name but still sets the minimum of -50.
    // The second record holds nothing but spval, which counts in the maximum and also enters the
    // average as a mean of its own, next to the 2 from the first record.
    Variable v = make_var("KRY2NC_0001",
                          {{"GRID", 1, "  ST", 1, 2, 1, {1.0, 3.0}},
                           {"GRID", 2, "  ST", 1, 2, 1, {spval, spval}},
                           {"GRID", 3, "  XX", 1, 2, 1, {-50.0, 0.0}}},
                          "ST", 1, 1, 0, 1);
    StatsWork work;
    FieldStats s;
    auto r = run_with([&](RunContext& ctx) { s = file_stats(ctx.out, v.file_name, v.name, nullptr, work, 0); });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(s.vmin, -50.0);
    EXPECT_EQ(s.vmax, spval);
    EXPECT_EQ(s.navg, 2);
    EXPECT_DOUBLE_EQ(s.vavg, (2.0 + spval) / 2);
    // The sizes are set by hand just to fill the label columns; the line is built from the
    // variable and the numbers passed in, not from the file.
    v.nxdim = 129;
    v.nydim = 64;
    v.nzdim = 1;
    v.ntdim = 3;
    v.superlab = "  run A";
    EXPECT_EQ(stats_line(stats_line_label(v), {5, 5, 5, 3}),
              " GRID   ST  129   64    1         3 min,avg,max:    5.000       5.000       5.000     "
              "ST KRY2NC_0001 run A");
}

TEST_F(FileStatsTest, FileWithoutTheVariableEndsTheRun) {
    // The file holds a record, but under another name, so no mean can be formed. The run then ends
    // as terminated, unlike the stop for bad labels above.
    Variable v = make_var("KRY2NC_0001", {{"GRID", 1, "  XX", 1, 2, 1, {1.0, 3.0}}}, "ST", 1, 1, 0, 0);
    v.name = "  ST";
    StatsWork work;
    auto r = run_with([&](RunContext& ctx) { file_stats(ctx.out, v.file_name, v.name, nullptr, work, 0); });
    EXPECT_EQ(r.ending, Ending::terminated);
    EXPECT_NE(r.out.find("global_avg"), std::string::npos);
}

}  // namespace
}  // namespace kry::test
