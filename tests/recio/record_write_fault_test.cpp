// Writing records to a full disk. /dev/full takes every write and fails it
// with ENOSPC: a record small enough for the buffer fails only at the close,
// a large one at once, and either way the run ends naming the file and the
// reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/termination.hpp"
#include "recio/record_io.hpp"
#include "recio_test_util.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

constexpr const char* full_device = "/dev/full";

bool have_full_device() { return std::filesystem::exists(full_device); }

TEST(RecordWriteFault, FullDiskFailsAtWriteOrCloseWithReason) {
    if (!have_full_device()) GTEST_SKIP() << full_device << " is missing";
    struct Case {
        std::size_t payload;
        bool fails_at_once;
    };
    for (const Case c : {Case{16, false}, Case{RecordWriter::buffer_size, true}}) {
        SCOPED_TRACE(c.payload);
        RecordWriter w(full_device);
        ASSERT_TRUE(w.is_open());
        const std::vector<unsigned char> payload(c.payload, 7);
        EXPECT_EQ(w.write_record(payload), !c.fails_at_once);
        EXPECT_FALSE(w.close());
        EXPECT_EQ(w.error_text(), std::strerror(ENOSPC));
    }
}

TEST(RecordWriteFault, OpenFailureKeepsReason) {
    test::TempDir dir;
    RecordWriter w((dir / "missing" / "f").string());
    EXPECT_FALSE(w.is_open());
    EXPECT_EQ(w.error_text(), std::strerror(ENOENT));
}

TEST(RecordWriteFault, FailedFieldWriteEndsRunNamingFile) {
    if (!have_full_device()) GTEST_SKIP() << full_device << " is missing";
    test::RunResult r = test::run_with([](RunContext& ctx) {
        RecordWriter w(full_device);
        FieldBuffer buf;
        buf.label = test::make_label("GRID", 1, "  ST", 1, 128, 64, 0, 1);  // 64 KiB of data: written at once
        std::vector<double> g(128 * 64, 1.5);
        write_field(ctx.out, ctx.pack_notices, w, g, buf);
    });
    EXPECT_EQ(r.ending, Ending::terminated);
    EXPECT_EQ(r.status, status_abort);
    const std::vector<std::string> lines = test::lines_of(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], std::string(" kry2nc: ***ERROR writing ") + full_device + ": " + std::strerror(ENOSPC));
    EXPECT_EQ(lines[1], termination_banner("RECPUT", -2));
}

}  // namespace
}  // namespace kry
