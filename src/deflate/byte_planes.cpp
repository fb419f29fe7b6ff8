/*
 * Moves the bytes of fixed-width values between two layouts: byte b of value i sits at i *
 * value_bytes + b in one and at b * n + i in the other, n being the count of whole values. Both
 * directions copy the input straight through when regrouping would change nothing. Four-byte
 * values take a faster route, on the way into planes only. Input and output must not overlap, and
 * the output must be at least as long as the input.
 */
#include "deflate/byte_planes.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kry {

namespace {

// Four values at a time into four planes of whole words: storing the bytes
// one by one took nearly twice as long. The words are put together in
// memory order, whatever the machine's.
void shuffle_words(const unsigned char* in, std::size_t n, unsigned char* out) {
    unsigned char* plane[4] = {out, out + n, out + 2 * n, out + 3 * n};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const unsigned char* v = in + 4 * i;
        for (int p = 0; p < 4; ++p) {
            // With n = 6, i = 0 and p = 1, input bytes 1, 5, 9 and 13 become out[6] to out[9].
            const unsigned char w[4] = {v[p], v[4 + p], v[8 + p], v[12 + p]};
            std::memcpy(plane[p] + i, w, 4);
        }
    }
    // The last n % 4 values, byte by byte: values 4 and 5 when n = 6.
    for (; i < n; ++i)
        for (int p = 0; p < 4; ++p) plane[p][i] = in[4 * i + static_cast<std::size_t>(p)];
}

}  // namespace

void shuffle_bytes(std::span<const unsigned char> bytes, std::size_t value_bytes, std::span<unsigned char> planes) {
    const std::size_t n = value_bytes > 0 ? bytes.size() / value_bytes : 0;
    if (value_bytes <= 1 || n <= 1) {
        std::copy(bytes.begin(), bytes.end(), planes.begin());
        return;
    }
    if (value_bytes == 4) {
        shuffle_words(bytes.data(), n, planes.data());
    } else {
        for (std::size_t b = 0; b < value_bytes; ++b)
            for (std::size_t i = 0; i < n; ++i) planes[b * n + i] = bytes[i * value_bytes + b];
    }
    // Ten bytes of 4-byte values give n = 2, so bytes 8 and 9 keep their places.
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(n * value_bytes), bytes.end(),
              planes.begin() + static_cast<std::ptrdiff_t>(n * value_bytes));
}

void unshuffle_bytes(std::span<const unsigned char> planes, std::size_t value_bytes, std::span<unsigned char> bytes) {
    const std::size_t n = value_bytes > 0 ? planes.size() / value_bytes : 0;
    if (value_bytes <= 1 || n <= 1) {
        std::copy(planes.begin(), planes.end(), bytes.begin());
        return;
    }
    for (std::size_t b = 0; b < value_bytes; ++b)
        for (std::size_t i = 0; i < n; ++i) bytes[i * value_bytes + b] = planes[b * n + i];
    std::copy(planes.begin() + static_cast<std::ptrdiff_t>(n * value_bytes), planes.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(n * value_bytes));
}

}  // namespace kry
