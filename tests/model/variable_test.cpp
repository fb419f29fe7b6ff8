#include "model/variable.hpp"

#include <gtest/gtest.h>

#include "krynd_builder.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

using test::lines_of;
using test::run_with;

// A label of a 64 x 32 field at density 2.
Label label_of(const char* kind, int step, const char* name, int level) {
    return test::make_label(kind, step, name, level, 64, 32, 0, 2);
}

Variable sample_variable() {
    Variable v;
    v.superlab = "SURFACE FIELDS";
    v.kind = RecordKind::grid;
    v.name = "  ST";
    v.long_name = "Screen temperature";
    v.units = "K";
    v.vid = "ST :: SURFACE FIELDS";
    v.nxdim = 64;
    v.nydim = 32;
    v.nrec = 2;
    v.labels = {label_of("GRID", 6, "  ST", 1), label_of("GRID", 12, "  ST", 1)};
    v.x_id = 1;
    v.y_id = 1;
    v.t_id = 1;
    v.ntdim = 2;
    return v;
}

TEST(VariableCopy, VariableCopiesFieldsAndKeepsAbsentParts) {
    Variable target;
    target.z_id = 4;
    target.x_id = 9;
    target.nrec = 1;
    target.labels = {label_of("GRID", 0, "  GT", 0)};
    Variable src = sample_variable();
    copy_variable(src, target);
    EXPECT_EQ(target.name, "  ST");
    EXPECT_EQ(target.vid, src.vid);
    EXPECT_EQ(target.units, src.units);
    EXPECT_EQ(target.x_id, 1);  // present in the source: replaced
    EXPECT_EQ(target.z_id, 4);  // absent in the source: kept
    EXPECT_EQ(target.labels, src.labels);

    // A source without records keeps the target's labels but copies nrec.
    Variable empty;
    empty.name = "  GT";
    copy_variable(empty, target);
    EXPECT_EQ(target.nrec, 0);
    EXPECT_EQ(target.labels, src.labels);
    EXPECT_EQ(target.name, "  GT");
    EXPECT_EQ(target.x_id, 1);
    EXPECT_EQ(target.t_id, 1);

    copy_variable(target, target);  // self-copy leaves the record whole
    EXPECT_EQ(target.labels, src.labels);

    clear_variable(target);
    EXPECT_TRUE(target.name.empty());
    EXPECT_TRUE(target.labels.empty());
    EXPECT_EQ(target.z_id, 0);
}

}  // namespace
}  // namespace kry
