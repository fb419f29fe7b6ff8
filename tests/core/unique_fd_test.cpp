// The owned descriptor: closed exactly once, by whoever owns it last.
#include "core/unique_fd.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace kry {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceWhateverPathTheOwnershipTakes) {
    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        UniqueFd a(raw);
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a.valid());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
        UniqueFd c;
        c = std::move(b);
        EXPECT_TRUE(is_open(raw));
        EXPECT_EQ(c.get(), raw);
    }
    EXPECT_FALSE(is_open(raw));

    UniqueFd d(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(d.valid());
    const int fd = d.get();
    EXPECT_EQ(d.close(), 0);
    EXPECT_FALSE(d.valid());
    EXPECT_FALSE(is_open(fd));
    EXPECT_EQ(d.close(), 0);  // nothing left to close

    UniqueFd e(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int kept = e.release();
    EXPECT_FALSE(e.valid());
    EXPECT_TRUE(is_open(kept));
    ::close(kept);
}

}  // namespace
}  // namespace kry
