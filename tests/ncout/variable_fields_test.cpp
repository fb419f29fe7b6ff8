// Where the writer reads a variable's fields: from the input at the offsets
// the scan noted while every field was a copy and each still carries the
// label the scan saw; from the scratch file otherwise, taking over at the
// first field that no longer matches.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "krynd_builder.hpp"
#include "recio/byte_order.hpp"
#include "recio/packing.hpp"
#include "ncout/variable_fields.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

constexpr uint64_t field_bytes = (4 + label_bytes + 4) + (4 + 16 + 4);  // label and two 64-bit values

struct SourceCase {
    const char* name;
    bool pass_input;
    bool copies_of_this_file;
    int32_t changed_step;  // the input's field of this step has another level (0: none)
    std::vector<double> expected_first_values;
    int threads;  // of the pool that reads ahead
    bool large = false;  // the variable's grid is large: each field read by a task of its own
};

class VariableFieldsSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(VariableFieldsSource, ReadsInputCopiesWhileTheyHold) {
    const SourceCase& c = GetParam();
    test::TempDir dir;
    test::ChangeDir cd(dir.path());
    // The input interleaves ST with another variable; its ST values are the
    // step, the scratch file's 10 + step, so the source shows in the values.
    std::vector<test::KryndField> input;
    std::vector<test::KryndField> scratch;
    Variable var;
    var.file_name = "KRY2NC_0001";
    if (c.large) var.nxdim = var.nydim = 1000;
    InputCopies copies{c.copies_of_this_file ? var.file_name : "KRY2NC_0009", {}};
    for (int32_t step = 1; step <= 3; ++step) {
        const Label l = test::make_label("GRID", step, "  ST", 1, 2, 1);
        copies.offsets.push_back(input.size() * field_bytes);
        Label in_label = l;
        if (step == c.changed_step) in_label[L_LEVEL] = 2;
        input.push_back({in_label, {double(step), 0.0}});
        input.push_back({test::make_label("GRID", step, "  XX", 1, 2, 1), {-1.0, -1.0}});
        scratch.push_back({l, {10.0 + step, 0.0}});
        var.labels.push_back(l);
    }
    var.input_copies = copies;
    test::write_krynd_fields("in.kry", input);
    test::write_krynd_fields(var.file_name, scratch);

    std::ostringstream os;
    Out out(os);
    RecordReader in("in.kry");
    WorkPool pool;
    pool.start(c.threads);
    VariableFields fields(out, pool, var, c.pass_input ? &in : nullptr);
    FieldBuffer buf;
    std::vector<double> firsts;
    std::vector<int32_t> steps;
    std::vector<bool> unpacked_ahead;
    while (fields.next(buf)) {
        std::vector<double> g(2);
        unpack_field(out, g, buf);
        firsts.push_back(g[0]);
        steps.push_back(buf.label[L_STEP]);
        // The fields come unpacked too, as the writer would unpack them.
        const std::span<const float> ahead = fields.unpacked();
        unpacked_ahead.push_back(!ahead.empty());
        if (!ahead.empty()) {
            std::vector<float> f(2);
            unpack_field_float(out, f, buf);
            EXPECT_EQ(std::vector<float>(ahead.begin(), ahead.end()), f);
        }
    }
    EXPECT_EQ(firsts, c.expected_first_values);
    EXPECT_EQ(unpacked_ahead, std::vector<bool>(firsts.size(), true));
    EXPECT_EQ(steps, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(os.str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VariableFieldsSource,
    ::testing::Values(SourceCase{"CopiesHold", true, true, 0, {1, 2, 3}, 1},
                      SourceCase{"InputChangedAtSecondField", true, true, 2, {1, 12, 13}, 1},
                      SourceCase{"InputChangedAtFirstField", true, true, 1, {11, 12, 13}, 1},
                      SourceCase{"CopiesOfAnotherFile", true, false, 0, {11, 12, 13}, 1},
                      SourceCase{"NoInput", false, true, 0, {11, 12, 13}, 1},
                      SourceCase{"CopiesHoldReadAhead", true, true, 0, {1, 2, 3}, 4},
                      SourceCase{"InputChangedAtSecondFieldReadAhead", true, true, 2, {1, 12, 13}, 4},
                      SourceCase{"InputChangedAtFirstFieldReadAhead", true, true, 1, {11, 12, 13}, 4},
                      SourceCase{"NoInputReadAhead", false, true, 0, {11, 12, 13}, 4},
                      SourceCase{"CopiesHoldReadSideBySide", true, true, 0, {1, 2, 3}, 4, true},
                      SourceCase{"InputChangedAtSecondFieldReadSideBySide", true, true, 2, {1, 12, 13}, 4, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Another writer may frame a field with a data record longer than its label
// says; the reader takes the part the label gives, as the scan did.
TEST(VariableFields, InputFieldFramedOtherwiseIsReadAsTheScanReadIt) {
    test::TempDir dir;
    test::ChangeDir cd(dir.path());
    Variable var;
    var.file_name = "KRY2NC_0001";
    InputCopies copies{var.file_name, {}};
    std::vector<unsigned char> input;
    auto append_record = [&](const std::vector<unsigned char>& payload) {
        unsigned char n[4];
        store_be32(n, static_cast<uint32_t>(payload.size()));
        input.insert(input.end(), n, n + 4);
        input.insert(input.end(), payload.begin(), payload.end());
        input.insert(input.end(), n, n + 4);
    };
    for (int32_t step = 1; step <= 3; ++step) {
        const Label l = test::make_label("GRID", step, "  ST", 1, 2, 1);
        copies.offsets.push_back(input.size());
        std::vector<unsigned char> lab(label_bytes);
        encode_label(l, lab.data());
        append_record(lab);
        std::vector<unsigned char> data(step == 2 ? 24 : 16, 0x55);
        store_be_double(data.data(), double(step));
        store_be_double(data.data() + 8, 0.0);
        append_record(data);
        var.labels.push_back(l);
    }
    var.input_copies = copies;
    // No scratch file: every field must come from the input.
    std::ofstream("in.kry", std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));

    std::ostringstream os;
    Out out(os);
    RecordReader in("in.kry");
    WorkPool pool;
    VariableFields fields(out, pool, var, &in);
    FieldBuffer buf;
    std::vector<double> firsts;
    while (fields.next(buf)) {
        EXPECT_EQ(buf.data.size(), 16u);
        std::vector<double> g(2);
        unpack_field(out, g, buf);
        firsts.push_back(g[0]);
    }
    EXPECT_EQ(firsts, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(os.str(), "");
}

}  // namespace
}  // namespace kry
