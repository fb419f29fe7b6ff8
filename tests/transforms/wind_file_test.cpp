// Spectral wind files from vorticity and divergence files.
#include "transforms/wind_file.hpp"

#include <gtest/gtest.h>

#include <complex>

#include "core/termination.hpp"
#include "spectral_files.hpp"
#include "spectral_reference.hpp"
#include "test_support.hpp"
#include "transforms/truncation.hpp"
#include "transforms/winds.hpp"

namespace kry {
namespace {

using C = std::complex<double>;
using test::Field;
using test::lines_of;
using test::spec_label;

// Each test gets its own directory and converts two input files, p for vorticity and c for
// divergence, into u and v. A test must write p and c before it calls run().
class Pc2uv : public ::testing::Test {
protected:
    // Declared before the paths, which are built from it in declaration order.
    test::TempDir dir;
    std::filesystem::path p = dir / "KRY2NC_0001", c = dir / "KRY2NC_0002";
    std::filesystem::path u = dir / "KRY2NC_0001_u", v = dir / "KRY2NC_0002_v";
    // Stays -1 if convert_winds ends the run instead of returning a count.
    int pairs = -1;

    // The readers and writers live inside the lambda, so they are gone before the test reads the
    // output files. Names are four characters wide with leading blanks, hence " DIV".
    test::RunResult run(std::string_view pname = "VORT", std::string_view cname = " DIV") {
        return test::run_with([&](RunContext& ctx) {
            RecordReader pr(p.string()), cr(c.string());
            RecordWriter uw(u.string()), vw(v.string());
            pairs = convert_winds(ctx, pr, cr, uw, vw, pname, cname, "   U", "   V");
        });
    }
};

Field field(std::string_view name, int step, int level, const SpecLayout& lay, unsigned seed) {
    // One level of 2 * la words; the size and code in the label come from the same layout, so
    // label and values agree.
    return {spec_label(name, step, level, lay.la, lay.lrlmt), test::random_fields(2 * lay.la, 1, seed)};
}

// Pairs up the words of a record, real part first, to compare with the complex arrays of
// wind_coefficients.
std::vector<C> complex_of(const std::vector<double>& x) {
    std::vector<C> z(x.size() / 2);
    for (std::size_t k = 0; k < z.size(); ++k) z[k] = {x[2 * k], x[2 * k + 1]};
    return z;
}

TEST_F(Pc2uv, EveryPairGivesUAndVUnderTheWindTruncation) {
    const SpecLayout lay = spectral_layout(10102).value();
    const auto epsi = recurrence_eps(lay);
    std::vector<Field> vort, div;
    // A divergence record without a vorticity partner comes first and is
    // passed over; the last step's records are packed.
    div.push_back(field(" DIV", 0, 7, lay, 99));
    for (int s = 1; s <= 2; ++s)
        for (int l = 1; l <= 3; ++l) {
            // The seeds differ within a pair, so swapped inputs would change the winds.
            vort.push_back(field("VORT", s * 48, l * 10, lay, static_cast<unsigned>(s * 10 + l)));
            div.push_back(field(" DIV", s * 48, l * 10, lay, static_cast<unsigned>(s * 20 + l)));
            if (s == 2) vort.back().label[L_PACK] = div.back().label[L_PACK] = 2;
        }
    test::write_fields(p, vort);
    test::write_fields(c, div);
    // Packing rounds the values, so the expected winds must start from what the files hold, not
    // from the fields as generated.
    vort = test::read_fields(p);  // the values as stored
    div = test::read_fields(c);

    auto r = run();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.ending, Ending::normal);
    EXPECT_EQ(pairs, 6);
    const auto us = test::read_fields(u), vs = test::read_fields(v);
    ASSERT_EQ(us.size(), 6u);
    ASSERT_EQ(vs.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        Label want = vort[k].label;
        // The winds keep the vorticity label but for size, code and name: 10102 becomes 11102, one
        // more degree for each of the 10 wavenumbers, so 55 coefficients become 65.
        want[L_ILG] = lay.nalp;
        want[L_ILAT] = 1;
        want[L_KHEM] = 11102;
        want[L_NAME] = char_code("   U");
        EXPECT_EQ(us[k].label, want) << k;
        want[L_NAME] = char_code("   V");
        EXPECT_EQ(vs[k].label, want) << k;

        std::vector<C> uw(static_cast<std::size_t>(lay.nalp)), vw(uw.size());
        // div[0] is the record without a partner, so the divergence that goes with vort[k] is
        // div[k + 1].
        wind_coefficients(uw, vw, complex_of(vort[k].values), complex_of(div[k + 1].values), epsi, lay);
        // Unpacked records must give back the direct result exactly; packed ones are rounded again
        // on output, hence the tolerance.
        if (vort[k].label[L_PACK] == 1) {
            EXPECT_EQ(complex_of(us[k].values), uw) << k;
            EXPECT_EQ(complex_of(vs[k].values), vw) << k;
        } else {
            // Packed at density 2 (32 bits) like the input.
            for (std::size_t j = 0; j < uw.size(); ++j) {
                EXPECT_NEAR(std::abs(complex_of(us[k].values)[j] - uw[j]), 0.0, 1e-8) << k;
                EXPECT_NEAR(std::abs(complex_of(vs[k].values)[j] - vw[j]), 0.0, 1e-8) << k;
            }
        }
    }
}

TEST_F(Pc2uv, MissingAndMismatchedRecordsEndTheRun) {
    const SpecLayout t10 = spectral_layout(10102).value(), t8 = spectral_layout(8082).value();
    struct Case {
        std::vector<Field> vort, div;
        // Lines expected before the banner; code is the number the banner carries.
        std::vector<std::string> head;
        int code;
    } cases[] = {
        // No vorticity record named VORT at all.
        {{field("   P", 0, 1, t10, 1)},
         {field(" DIV", 0, 1, t10, 2)},
         {" pc2uv: transformed     0  pairs of P,C to U,V"},
         -1},
        // The second vorticity record has no divergence partner.
        {{field("VORT", 0, 1, t10, 1), field("VORT", 0, 2, t10, 3)},
         {field(" DIV", 0, 1, t10, 2), field(" DIV", 6, 2, t10, 4)},
         {" pc2uv: transformed     1  pairs of P,C to U,V"},
         -2},
        // Different truncations in one pair: both labels.
        {{field("VORT", 0, 1, t10, 1)},
         {field(" DIV", 0, 1, t8, 2)},
         {" SPEC         0  VORT         1      55       1   10102       1",
          " SPEC         0   DIV         1      36       1    8082       1"},
         -3},
        // A later pair of another truncation than the first.
        {{field("VORT", 0, 1, t10, 1), field("VORT", 0, 2, t8, 3)},
         {field(" DIV", 0, 1, t10, 2), field(" DIV", 0, 2, t8, 4)},
         {" pc2uv: pair 2 does not hold the 55 coefficients of truncation code 10102 of the first pair:",
          " SPEC         0  VORT         2      36       1    8082       1"},
         -4},
    };
    for (const Case& cs : cases) {
        test::write_fields(p, cs.vort);
        test::write_fields(c, cs.div);
        auto r = run();
        // A copy, because cs is const and the two closing lines shared by the cases are appended.
        auto head = cs.head;
        head.push_back(termination_banner("pc2uv", cs.code));
        head.push_back(" 0Closing data I/O units");
        EXPECT_EQ(lines_of(r.out), head) << cs.code;
        EXPECT_EQ(r.status, status_abort);
    }
}

}  // namespace
}  // namespace kry
