// A variable's statistics with some records' sums worked out later by the
// thread that writes the scratch files: the same bits as adding every
// record as it comes, whatever the mix of records around them.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <sstream>

#include "krynd_builder.hpp"
#include "stats/record_stats.hpp"

namespace kry {
namespace {

struct Record {
    Label label;
    std::vector<double> values;
};

TEST(StatsAccumulator, SumsWorkedOutLaterCountInFileOrder) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> value(-50.0, 320.0);
    auto record = [&](const char* name, int ilg, int ilat) {
        Record r{test::make_label("GRID", 1, name, 1, ilg, ilat), std::vector<double>(std::size_t(ilg * ilat))};
        for (double& v : r.values) v = value(rng);
        return r;
    };
    // Plain grids (their sums may come later), Gaussian grids (weighted
    // means, added at once) and records of another name (extremes only).
    const std::vector<Record> records = {record("  ST", 9, 4),   record("  ST", 129, 64), record("  ST", 9, 4),
                                         record("  XX", 9, 4),   record("  ST", 9, 4),    record("  ST", 129, 64),
                                         record("  ST", 9, 4)};
    const int32_t st = test::make_label("GRID", 1, "  ST", 1)[L_NAME];
    std::ostringstream os;
    Out out(os);
    StatsWork work;
    StatsAccumulator at_once(st);
    for (const Record& r : records) at_once.add(out, r.label, r.values, work);
    const FieldStats expected = at_once.result();

    // Which plain records get their sums later, as bits of a mask.
    for (unsigned mask : {0x01u, 0x04u, 0x10u, 0x15u, 0x55u, 0x40u}) {
        SCOPED_TRACE(mask);
        StatsAccumulator acc(st);
        std::vector<std::pair<std::shared_ptr<ValueSums>, const Record*>> later;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const Record& r = records[i];
            if ((mask >> i & 1u) && acc.takes_sums(r.label))
                later.emplace_back(acc.add_sums_later(), &r);
            else
                acc.add(out, r.label, r.values, work);
        }
        ASSERT_FALSE(later.empty());
        for (auto& [sums, r] : later) *sums = sum_values(r->values, spval);
        EXPECT_TRUE(acc.found());
        const FieldStats got = acc.result();
        EXPECT_EQ(std::bit_cast<uint64_t>(got.vmin), std::bit_cast<uint64_t>(expected.vmin));
        EXPECT_EQ(std::bit_cast<uint64_t>(got.vmax), std::bit_cast<uint64_t>(expected.vmax));
        EXPECT_EQ(std::bit_cast<uint64_t>(got.vavg), std::bit_cast<uint64_t>(expected.vavg));
        EXPECT_EQ(got.navg, expected.navg);
    }
    EXPECT_EQ(os.str(), "");
}

}  // namespace
}  // namespace kry
