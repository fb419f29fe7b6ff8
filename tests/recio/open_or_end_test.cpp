#include "recio/open_or_end.hpp"

#include <gtest/gtest.h>

#include "core/run_end.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

// A file that cannot be opened ends the run in the way the caller asks,
// after one line naming the file and the reason.
TEST(OpenOrEnd, EachEndingAfterOneLine) {
    struct Case {
        OpenFailure how;
        Ending ending;
        int status;
        const char* tail;  // the line after the message, if any
    } cases[] = {
        {{"stage: cannot open "}, Ending::abort, status_abort, ""},
        {{"stage: cannot open ", OpenFailure::Ending::stop}, Ending::stop, status_error_stop, ""},
        {{"stage: cannot open ", OpenFailure::Ending::terminate, "STAGE", -3}, Ending::terminated, status_abort,
         "0********  END  STAGE"},
    };
    test::TempDir dir;
    const std::string missing = (dir.path() / "absent").string();
    for (const auto& c : cases) {
        RecordReader r;
        auto res = test::run_with([&](RunContext& ctx) { open_or_end(ctx.out, r, missing, c.how); });
        EXPECT_EQ(res.ending, c.ending);
        EXPECT_EQ(res.status, c.status);
        const auto lines = test::lines_of(res.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], " stage: cannot open " + missing + ": No such file or directory");
        if (*c.tail) {
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[1].substr(0, 21), c.tail);
        }
    }
    // A writer in a directory that does not exist.
    RecordWriter w;
    auto res = test::run_with([&](RunContext& ctx) {
        open_or_end(ctx.out, w, (dir.path() / "no" / "file").string(), RecordWriter::Mode::truncate, {"cannot create "});
    });
    EXPECT_EQ(res.ending, Ending::abort);
    EXPECT_NE(res.out.find("No such file or directory"), std::string::npos) << res.out;
}

}  // namespace
}  // namespace kry
