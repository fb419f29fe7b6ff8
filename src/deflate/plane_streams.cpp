#include "deflate/plane_streams.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "deflate/deflate_block_end.hpp"
#include "deflate/noise_planes.hpp"

namespace kry {

namespace {

// Writes the parts of a stream into a fixed room; fails once it is full.
class StreamWriter {
public:
    explicit StreamWriter(std::span<unsigned char> dest) : dest_(dest) {}

    bool put(std::span<const unsigned char> bytes) {
        if (!fits(bytes.size())) return false;
        std::memcpy(dest_.data() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
        return true;
    }
    bool fits(std::size_t n) const { return n <= dest_.size() - used_; }
    std::span<unsigned char> rest() { return dest_.subspan(used_); }
    void advance(std::size_t n) { used_ += n; }
    std::size_t used() const { return used_; }

    // The zlib header as libdeflate writes it for `level` (the level field
    // only informs).
    bool header(int level) {
        static constexpr std::array<unsigned char, 10> flags = {0x01, 0x01, 0x5E, 0x5E, 0x5E,
                                                                0x5E, 0x9C, 0xDA, 0xDA, 0xDA};
        const std::array<unsigned char, 2> h = {0x78, flags[static_cast<std::size_t>(std::clamp(level, 0, 9))]};
        return put(h);
    }

    // Stored blocks of `bytes`, the last of them final when `final`.
    bool stored(std::span<const unsigned char> bytes, bool final) {
        constexpr std::size_t max_block = 65535;
        std::size_t done = 0;
        do {
            const std::size_t n = std::min(max_block, bytes.size() - done);
            const bool last = done + n == bytes.size();
            const std::array<unsigned char, 5> head = {
                static_cast<unsigned char>(final && last ? 1 : 0),  // BFINAL, BTYPE 00, padding
                static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(~n),
                static_cast<unsigned char>(~n >> 8)};
            if (!put(head) || !put(bytes.subspan(done, n))) return false;
            done += n;
        } while (done < bytes.size());
        return true;
    }

    bool trailer(std::span<const unsigned char> src) {
        const std::uint32_t adler = libdeflate_adler32(1, src.data(), src.size());
        const std::array<unsigned char, 4> t = {static_cast<unsigned char>(adler >> 24),
                                                static_cast<unsigned char>(adler >> 16),
                                                static_cast<unsigned char>(adler >> 8), static_cast<unsigned char>(adler)};
        return put(t);
    }

private:
    std::span<unsigned char> dest_;
    std::size_t used_ = 0;
};

constexpr std::size_t trailer_bytes = 4;

// libdeflate ends a block every few tens of kilobytes, and only a part
// deflated as one block can be continued: larger planes go into the final
// part whole rather than be deflated twice.
constexpr std::size_t max_continued_part = 32768;

// Deflates `part` as blocks that more parts may follow. Writes nothing and
// returns false when that cannot be done: the part then goes into the
// final deflate with the rest.
bool deflate_continued(libdeflate_compressor* c, std::span<const unsigned char> part, StreamWriter& out) {
    constexpr std::size_t after = empty_block_after_short_padding.size() + trailer_bytes;
    const std::span<unsigned char> room = out.rest();
    if (room.size() <= after) return false;
    const std::size_t n = libdeflate_deflate_compress(c, part.data(), part.size(), room.data(), room.size() - after);
    if (n == 0) return false;
    const FinalBlockPadding pad = final_block_padding(room.first(n));
    if (pad == FinalBlockPadding::unknown) return false;
    room[0] &= 0xFE;  // no longer the final block
    out.advance(n);
    return pad == FinalBlockPadding::three_bits_or_more ? out.put(empty_block_after_long_padding)
                                                        : out.put(empty_block_after_short_padding);
}

// Whether `plane` goes into stored blocks: its histogram looks like noise
// and an eighth of it does not shrink by a hundredth when deflated. The
// histogram does not see matches: on a fine grid the second byte of smooth
// values repeats from one row to the next, and deflate gains a fifth there;
// an eighth of a plane holds several rows of any grid. Deflating the sample
// costs an eighth of deflating the plane.
bool worth_storing(libdeflate_compressor* c, std::span<const unsigned char> plane, std::span<unsigned char> room) {
    if (!looks_like_noise(plane)) return false;
    const std::size_t sample = plane.size() / 8, limit = sample - sample / 100;
    if (room.size() < limit) return false;
    return libdeflate_deflate_compress(c, plane.data(), sample, room.data(), limit) == 0;
}

}  // namespace

std::size_t planewise_zlib_stream(libdeflate_compressor* c, int level, std::span<const unsigned char> chunk,
                                  std::span<unsigned char> dest) {
    const std::size_t plane = chunk.size() / 4;
    if (plane < min_noise_part) return 0;
    StreamWriter out(dest);
    if (!out.header(level)) return 0;
    std::size_t done = 0;
    for (int p = 0; p < 3; ++p) {
        const auto part = chunk.subspan(done, plane);
        if (worth_storing(c, part, out.rest())) {
            if (!out.stored(part, false)) return 0;
        } else if (part.size() > max_continued_part || !deflate_continued(c, part, out)) {
            break;
        }
        done += plane;
    }
    const auto rest = chunk.subspan(done);
    if (!out.fits(trailer_bytes)) return 0;
    const std::span<unsigned char> room = out.rest();
    const std::size_t n =
        libdeflate_deflate_compress(c, rest.data(), rest.size(), room.data(), room.size() - trailer_bytes);
    if (n == 0) return 0;
    out.advance(n);
    return out.trailer(chunk) ? out.used() : 0;
}

std::size_t stored_zlib_stream(std::span<const unsigned char> src, std::span<unsigned char> dest) {
    StreamWriter out(dest);
    return out.header(0) && out.stored(src, true) && out.trailer(src) ? out.used() : 0;
}

}  // namespace kry
