// Where the writer reads a variable's fields: from the input at the offsets
// the scan noted while every field was a copy and each still carries the
// label the scan saw; from the scratch file otherwise, taking over at the
// first field that no longer matches. And any field by its position, as the
// fields read in order give it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "core/run_end.hpp"
#include "core/work_pool.hpp"
#include "krynd_builder.hpp"
#include "recio/byte_order.hpp"
#include "recio/packing.hpp"
#include "plan/field_source.hpp"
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

class FieldStreamSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(FieldStreamSource, ReadsInputCopiesWhileTheyHold) {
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
    const FieldStore store = field_store(var);
    FieldStream fields(out, pool, store, c.pass_input ? &in : nullptr);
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
    Cases, FieldStreamSource,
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

// Fields left in the input (no scratch file) and read through their step:
// each as the scan saw it, read ahead on any number of workers; where the
// input no longer holds a field as the scan saw it, the fields before it
// are given and then the run ends there, naming the field (there is no
// scratch file to take over).
TEST(FieldStream, FieldsLeftInTheInputEndTheRunWhereTheInputChanged) {
    for (const int changed_step : {0, 3}) {
        for (const int threads : {1, 2, 4}) {
            SCOPED_TRACE(::testing::Message() << "changed step " << changed_step << ", threads " << threads);
            test::TempDir dir;
            test::ChangeDir cd(dir.path());
            std::vector<test::KryndField> input;
            Variable var;
            InputCopies copies{"", {}};
            for (int32_t step = 1; step <= 5; ++step) {
                const Label l = test::make_label("GRID", step, "  ST", 1, 2, 1);
                copies.offsets.push_back(input.size() * field_bytes);
                Label in_label = l;
                if (step == changed_step) in_label[L_LEVEL] = 2;
                input.push_back({in_label, {double(step), 0.0}});
                var.labels.push_back(l);
            }
            var.input_copies = copies;
            test::write_krynd_fields("in.kry", input);
            std::ostringstream os;
            Out out(os);
            RecordReader in("in.kry");
            WorkPool pool;
            pool.start(threads);
            const FieldStore store = field_store(var);
            ASSERT_TRUE(fields_in_input(store));
            const FieldStep as_scanned;
            FieldStream fields(out, pool, store, &in, {&as_scanned});
            FieldBuffer buf;
            std::vector<double> firsts;
            std::optional<Ending> ended;
            try {
                while (fields.next(buf)) {
                    std::vector<double> g(2);
                    unpack_field(out, g, buf);
                    firsts.push_back(g[0]);
                }
            } catch (const RunEnd& e) {
                ended = e.ending;
            }
            if (changed_step == 0) {
                EXPECT_EQ(firsts, (std::vector<double>{1, 2, 3, 4, 5}));
                EXPECT_FALSE(ended);
                EXPECT_EQ(os.str(), "");
            } else {
                EXPECT_EQ(firsts, (std::vector<double>{1, 2}));
                EXPECT_EQ(ended, Ending::abort);
                EXPECT_NE(os.str().find("kry2nc: ***ERROR the input no longer holds the field "), std::string::npos)
                    << os.str();
                EXPECT_NE(os.str().find(" at byte " + std::to_string(2 * field_bytes) + " where the scan found it"),
                          std::string::npos)
                    << os.str();
            }
        }
    }
}

// Another writer may frame a field with a data record longer than its label
// says; the reader takes the part the label gives, as the scan did.
TEST(FieldStream, InputFieldFramedOtherwiseIsReadAsTheScanReadIt) {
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
    const FieldStore store = field_store(var);
    FieldStream fields(out, pool, store, &in);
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

// Fields of several kinds, sizes and packings: text, packed and unpacked
// grids, a zonal profile, a spectral field.
void write_mixed_fields(const std::string& path) {
    test::KryndBuilder b(path);
    b.text("CHAR", "INFO", {"first line", "second line"});
    for (int step = 1; step <= 3; ++step) {
        b.field("GRID", step, "  ST", 1, 9, 4, 2, [&](std::size_t i) { return 250.0 + step + 0.5 * double(i); });
        b.field("GRID", step, "  PS", 1, 5, 2, 1, [&](std::size_t i) { return 1000.0 - double(i); });
        b.field("ZONL", step, "  ZT", 3, 4, 1, 4, [&](std::size_t i) { return double(i * i); });
    }
    b.field("SPEC", 6, "TEMP", 1, 6, 1, 2, [](std::size_t i) { return 1.0 + double(i); });
    b.close();
}

// Every field as reading them in order gives it.
std::vector<FieldBuffer> read_in_order(const FieldStore& store, RecordReader* input) {
    std::ostringstream os;
    Out out(os);
    WorkPool pool;
    FieldStream fields(out, pool, store, input);
    std::vector<FieldBuffer> all;
    for (FieldBuffer buf; fields.next(buf);) all.push_back(buf);
    EXPECT_EQ(os.str(), "");
    return all;
}

void expect_same_field(const FieldBuffer& a, const FieldBuffer& b, std::size_t k) {
    EXPECT_EQ(a.label, b.label) << "field " << k;
    EXPECT_EQ(a.data, b.data) << "field " << k;
}

TEST(FieldIndex, ReadsEveryFieldByPositionAsTheFieldsInOrderGiveIt) {
    test::TempDir dir;
    test::ChangeDir cd(dir.path());
    write_mixed_fields("KRY2NC_0001");
    const FieldStore scratch{"KRY2NC_0001", {}};
    const std::vector<FieldBuffer> in_order = read_in_order(scratch, nullptr);
    ASSERT_EQ(in_order.size(), 11u);

    const FieldIndex index(scratch, nullptr);
    ASSERT_TRUE(index.good());
    ASSERT_EQ(index.size(), in_order.size());
    // Backwards, so that no read follows the one before it.
    for (std::size_t k = index.size(); k-- > 0;) {
        EXPECT_EQ(index.label(k), in_order[k].label);
        FieldBuffer buf;
        ASSERT_TRUE(index.read(k, buf)) << k;
        expect_same_field(buf, in_order[k], k);
    }
    // From several threads at once: no read moves a position another uses.
    std::vector<std::thread> readers;
    std::vector<int> mismatches(4, 0);
    for (std::size_t t = 0; t < mismatches.size(); ++t)
        readers.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round)
                for (std::size_t k = t; k < index.size(); k += 2) {
                    FieldBuffer buf;
                    if (!index.read(k, buf) || buf.data != in_order[k].data) ++mismatches[t];
                }
        });
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
    FieldBuffer past;
    EXPECT_FALSE(index.read(index.size(), past));
}

// Input copies are read where the scan found them, without the scratch file.
TEST(FieldIndex, InputCopiesAreReadFromTheInput) {
    test::TempDir dir;
    test::ChangeDir cd(dir.path());
    write_mixed_fields("in.kry");
    const FieldIndex whole_file(FieldStore{"in.kry", {}}, nullptr);
    ASSERT_TRUE(whole_file.good());
    FieldStore copies{"KRY2NC_0009", {}};  // no such scratch file
    std::vector<FieldBuffer> expected;
    for (std::size_t k = 0; k < whole_file.size(); ++k) {
        if (whole_file.label(k)[L_NAME] != char_code("  ST")) continue;
        FieldBuffer buf;
        ASSERT_TRUE(whole_file.read(k, buf));
        expected.push_back(buf);
    }
    // The offsets of the ST fields, as the scan notes them.
    uint64_t at = 0;
    RecordReader in("in.kry");
    std::ostringstream os;
    Out out(os);
    for (FieldBuffer buf; find_field(out, in, SearchKey{}, buf); at = in.tell())
        if (buf.label[L_NAME] == char_code("  ST")) copies.input.push_back({at, buf.label});
    ASSERT_EQ(copies.input.size(), expected.size());

    const FieldIndex index(copies, &in);
    ASSERT_TRUE(index.good());
    ASSERT_EQ(index.size(), expected.size());
    for (std::size_t k = index.size(); k-- > 0;) {
        FieldBuffer buf;
        ASSERT_TRUE(index.read(k, buf)) << k;
        expect_same_field(buf, expected[k], k);
    }
    const std::vector<FieldBuffer> in_order = read_in_order(copies, &in);
    ASSERT_EQ(in_order.size(), expected.size());
    for (std::size_t k = 0; k < in_order.size(); ++k) expect_same_field(in_order[k], expected[k], k);
}

// A scratch file that ends inside a field is no sequence of whole fields.
TEST(FieldIndex, FileEndingInsideAFieldIsNotIndexed) {
    test::TempDir dir;
    test::ChangeDir cd(dir.path());
    write_mixed_fields("KRY2NC_0001");
    std::filesystem::resize_file("KRY2NC_0001", std::filesystem::file_size("KRY2NC_0001") - 3);
    EXPECT_FALSE(FieldIndex(FieldStore{"KRY2NC_0001", {}}, nullptr).good());
    EXPECT_FALSE(FieldIndex(FieldStore{"KRY2NC_0404", {}}, nullptr).good());
}

}  // namespace
}  // namespace kry
