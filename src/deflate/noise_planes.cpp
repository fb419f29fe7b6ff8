#include "deflate/noise_planes.hpp"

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
    // H = log2 n - (1/n) sum c log2 c. The counts of a chunk's plane are
    // mostly small: their c log2 c come from a table, 256 logarithms per
    // plane being a quarter of the test's time otherwise.
    static const auto c_log2_c = [] {
        std::array<double, 4096> t{};
        for (std::size_t c = 1; c < t.size(); ++c) t[c] = static_cast<double>(c) * std::log2(static_cast<double>(c));
        return t;
    }();
    double sum = 0.0;
    for (std::size_t v = 0; v < 256; ++v) {
        const std::size_t c = std::size_t{counts[0][v]} + counts[1][v] + counts[2][v] + counts[3][v];
        sum += c < c_log2_c.size() ? c_log2_c[c] : static_cast<double>(c) * std::log2(static_cast<double>(c));
    }
    const double total = static_cast<double>(n);
    return std::log2(total) - sum / total;
}

bool looks_like_noise(std::span<const unsigned char> bytes) {
    return bytes.size() >= min_noise_part && byte_entropy(bytes) >= noise_bits_per_byte;
}

}  // namespace kry
