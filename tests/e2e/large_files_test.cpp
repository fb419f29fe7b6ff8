// Files beyond the 2 GiB and 4 GiB offsets: the classic format's limit is
// reported, -lfs converts, and an input whose fields lie beyond 4 GiB reads
// back right. These tests write gigabytes (sparse where the file system
// keeps holes) and skip when the space is not there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "e2e/e2e_support.hpp"
#include "recio/byte_order.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t KiB = 1024, MiB = KiB * KiB, GiB = MiB * KiB;

// Skips unless the file system of `dir` has `bytes` available.
#define SKIP_UNLESS_SPACE(dir, bytes)                                                                   \
    do {                                                                                                \
        const uint64_t avail = fs::space(dir).available;                                               \
        if (avail < (bytes))                                                                            \
            GTEST_SKIP() << "needs " << (bytes) / MiB << " MiB free, " << avail / MiB << " MiB available"; \
    } while (0)

// The largest field: 1441 x 1440 values.
constexpr int big_ilg = 1441, big_ilat = 1440;

// Two ensemble members of a big field make, with ensemble=260, a variable of
// 260 x 1441 x 1440 floats (2.16 GB): beyond what the classic format allows a
// variable that is not the last (the small Y follows it). The input is 8 MB.
TEST(FaultsLarge, ClassicLimitReportedAndLfsConverts) {
    test::TempDir dir;
    SKIP_UNLESS_SPACE(dir.path(), 3 * GiB);
    const auto member_value = [](int m) {
        return [m](std::size_t i) { return m * 100.0 + static_cast<double>(i % 1009); };
    };
    {
        test::KryndBuilder b((dir / "in.kry").string());
        b.label("A");
        b.field("GRID", 0, "  ST", 1, big_ilg, big_ilat, 4, member_value(1));
        b.label("B");
        b.field("GRID", 0, "  ST", 1, big_ilg, big_ilat, 4, member_value(2));
        b.grid(0, "   Y", 1);
        b.close();
    }
    const std::vector<std::string> args = {"-raw_levs", "-o", "out.nc", "ensemble=260", "in.kry"};

    e2e::Run classic = e2e::kry2nc(dir.path(), args);
    EXPECT_EQ(classic.status, status_error_stop) << classic.out;
    EXPECT_TRUE(classic.has_line(e2e::netcdf_error_line(nc_strerror(NC_EVARSIZE)))) << classic.out;
    EXPECT_FALSE(fs::exists(dir / "out.nc"));

    std::vector<std::string> lfs_args = args;
    lfs_args.insert(lfs_args.begin(), "-lfs");
    e2e::Run lfs = e2e::kry2nc(dir.path(), lfs_args);
    ASSERT_EQ(lfs.status, 0) << lfs.out;
    EXPECT_GT(fs::file_size(dir / "out.nc"), 2 * GiB);
    EXPECT_FALSE(fs::exists(dir / "out.nc.incomplete"));
    {
        const std::vector<test::KryndField> in = test::read_krynd_fields((dir / "in.kry").string());
        test::NcRead nc((dir / "out.nc").string());
        EXPECT_EQ(nc.format(), NC_FORMAT_64BIT_OFFSET);
        EXPECT_EQ(nc.dim_len("ensemble"), 260u);
        const std::vector<std::string> dims = nc.var_dims("ST");
        ASSERT_GE(dims.size(), 3u);
        ASSERT_EQ(dims.front(), "ensemble");
        const auto at = [&](std::size_t member, std::size_t j, std::size_t i) {
            std::vector<std::size_t> index(dims.size(), 0);
            index.front() = member;
            index[dims.size() - 2] = j;
            index.back() = i;
            float v = 0;
            EXPECT_EQ(nc_get_var1_float(nc.id(), nc.var("ST"), index.data(), &v), NC_NOERR);
            return v;
        };
        const std::vector<const test::KryndField*> members = {&in[1], &in[3]};
        for (std::size_t m = 0; m < members.size(); ++m)
            for (std::size_t j : {0, 700, big_ilat - 1})
                for (std::size_t i : {0, 333, big_ilg - 1})
                    EXPECT_EQ(at(m, j, i), static_cast<float>(members[m]->values[j * big_ilg + i])) << m << " " << j << " " << i;
        EXPECT_EQ(at(259, 5, 5), NC_FILL_FLOAT);
    }
}

void write_all(int fd, const void* p, std::size_t n) { ASSERT_EQ(write(fd, p, n), static_cast<ssize_t>(n)); }

// A field of `payload` bytes whose data region is a hole: it reads as zeros
// and costs no disk.
void write_hole_field(int fd, const Label& ibuf, uint32_t payload) {
    unsigned char marker[4];
    std::array<unsigned char, label_bytes> lab;
    encode_label(ibuf, lab.data());
    store_be32(marker, static_cast<uint32_t>(label_bytes));
    write_all(fd, marker, 4);
    write_all(fd, lab.data(), lab.size());
    write_all(fd, marker, 4);
    store_be32(marker, payload);
    write_all(fd, marker, 4);
    ASSERT_GE(lseek(fd, payload, SEEK_CUR), 0);
    write_all(fd, marker, 4);
}

// A sparse input of 4.3 GB: three small ST fields with data, the second
// beyond the 2 GiB offset and the third beyond 4 GiB, separated by largest
// fields of FILL whose data are holes. Only ST is converted (-v ST), so the
// scan reads the whole file but writes only the small scratch file.
TEST(FaultsLarge, InputBeyond4GiBConverts) {
    test::TempDir dir;
    SKIP_UNLESS_SPACE(dir.path(), 256 * MiB);
    const fs::path small = dir / "st.kry", big = dir / "big.kry";
    {
        test::KryndBuilder b(small.string());
        for (int s = 1; s <= 3; ++s)
            b.field("GRID", s, "  ST", 1, 4, 3, 1, [s](std::size_t i) { return 10.0 * s + static_cast<double>(i); });
        b.close();
    }
    const std::string st_fields = e2e::read_file(small);
    const std::size_t st_size = st_fields.size() / 3;

    const Label fill{char_code("GRID"), 1, char_code("FILL"), 1, big_ilg, big_ilat, 0, 1};
    const auto fill_payload = static_cast<uint32_t>(max_field_size * 8);
    constexpr int fills_between = 130;  // 2.16 GB
    std::vector<uint64_t> st_offsets;
    {
        const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        for (int s = 0; s < 3; ++s) {
            if (s > 0)
                for (int k = 0; k < fills_between; ++k) write_hole_field(fd, fill, fill_payload);
            st_offsets.push_back(static_cast<uint64_t>(lseek(fd, 0, SEEK_CUR)));
            write_all(fd, st_fields.data() + s * st_size, st_size);
        }
        close(fd);
    }
    ASSERT_GT(st_offsets[1], 2 * GiB);
    ASSERT_GT(st_offsets[2], 4 * GiB);
    struct stat st{};
    ASSERT_EQ(stat(big.c_str(), &st), 0);
    if (static_cast<uint64_t>(st.st_blocks) * 512 > 64 * MiB) GTEST_SKIP() << "the file system does not keep holes";

    e2e::Run r = e2e::kry2nc(dir.path(), {"-raw_levs", "-lfs", "-v", "ST", "-o", "out.nc", "big.kry"});
    ASSERT_EQ(r.status, 0) << r.out;
    test::NcRead nc((dir / "out.nc").string());
    EXPECT_EQ(nc.format(), NC_FORMAT_64BIT_OFFSET);
    const std::vector<float> v = nc.get<float>("ST");
    ASSERT_EQ(v.size(), 36u);
    for (std::size_t s = 0; s < 3; ++s)
        for (std::size_t i : {0, 5, 11}) EXPECT_EQ(v[s * 12 + i], 10.0f * static_cast<float>(s + 1) + static_cast<float>(i)) << s << " " << i;
}

}  // namespace
}  // namespace kry
