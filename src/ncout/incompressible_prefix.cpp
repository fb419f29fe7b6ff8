/*
 * Measures how evenly byte values are spread and counts the leading quarters of a chunk that look
 * like noise.
 */
#include "ncout/incompressible_prefix.hpp"

#include <array>
#include <cmath>
#include <cstdint>

namespace kry {

double byte_entropy(std::span<const unsigned char> bytes) {
    if (bytes.empty()) return 0.0;
    // Four histograms, so that runs of one value do not wait on one counter.
    std::array<std::array<std::uint32_t, 256>, 4> counts{};
    const std::size_t n = bytes.size(), quads = n / 4 * 4;
    for (std::size_t i = 0; i < quads; i += 4) {
        ++counts[0][bytes[i]];
        ++counts[1][bytes[i + 1]];
        ++counts[2][bytes[i + 2]];
        ++counts[3][bytes[i + 3]];
    }
    for (std::size_t i = quads; i < n; ++i) ++counts[0][bytes[i]];
    // H = log2 n - (1/n) sum c log2 c
    double sum = 0.0;
    for (std::size_t v = 0; v < 256; ++v) {
        const double c = double(counts[0][v]) + counts[1][v] + counts[2][v] + counts[3][v];
        // An absent value is skipped, since 0 * log2(0) would turn the sum into NaN.
        if (c > 0) sum += c * std::log2(c);
    }
    const double total = static_cast<double>(n);
    // Two values seen twice each: log2(4) - 4/4 = 1 bit.
    return std::log2(total) - sum / total;
}

std::size_t incompressible_prefix(std::span<const unsigned char> chunk) {
    const std::size_t part = chunk.size() / 4;
    // Also keeps `part` above zero, without which the loop below would not end.
    if (part < min_noise_part) return 0;
    std::size_t prefix = 0;
    while (prefix + part <= chunk.size() && byte_entropy(chunk.subspan(prefix, part)) >= noise_bits_per_byte)
        prefix += part;
    return prefix;
}

}  // namespace kry
