// A file is removed before it is replaced only where a new file under its
// name cannot differ from the old one truncated: a regular file of ours,
// writable, with no other name. Permission bits carry over.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/file_replace.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;

TEST(FileReplace, RemovesOnlyPlainFilesOfOurs) {
    test::TempDir dir;
    std::ofstream(dir / "plain") << "x";
    std::ofstream(dir / "target") << "x";
    fs::create_symlink(dir / "target", dir / "link");
    std::ofstream(dir / "linked") << "x";
    fs::create_hard_link(dir / "linked", dir / "other_name");
    fs::create_directory(dir / "dir");

    EXPECT_TRUE(remove_for_replacement((dir / "plain").string()).removed);
    EXPECT_FALSE(fs::exists(dir / "plain"));
    for (const char* kept : {"link", "linked", "dir", "missing"}) {
        SCOPED_TRACE(kept);
        EXPECT_FALSE(remove_for_replacement((dir / kept).string()).removed);
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::exists(dir / "target"));
    EXPECT_EQ(fs::hard_link_count(dir / "linked"), 2u);
}

TEST(FileReplace, ReadOnlyFileIsLeftForTheOpenToRefuse) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    test::TempDir dir;
    std::ofstream(dir / "ro") << "x";
    fs::permissions(dir / "ro", fs::perms::owner_read);
    EXPECT_FALSE(remove_for_replacement((dir / "ro").string()).removed);
    EXPECT_TRUE(fs::exists(dir / "ro"));
}

TEST(FileReplace, NewFileGetsTheOldPermissions) {
    test::TempDir dir;
    const fs::path p = dir / "f";
    std::ofstream(p) << "old";
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const ReplacedFile old = remove_for_replacement(p.string());
    ASSERT_TRUE(old.removed);
    std::ofstream(p) << "new";
    restore_permissions(p.string(), old);
    EXPECT_EQ(fs::status(p).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace kry
