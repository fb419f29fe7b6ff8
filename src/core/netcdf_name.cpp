/*
 * Builds the name byte by byte after trimming, one output character per input byte.
 */
#include "core/netcdf_name.hpp"

#include "core/text.hpp"

namespace kry {

namespace {

constexpr std::size_t ncname_width = 256;

// Locale-independent: bytes outside ASCII never count as letters.
bool ascii_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char clean_char(char c) {
    switch (c) {
        case ' ': return '_';
        case '"': return 'q';
        case '\'': return 'p';
        case '.': return 'd';
        case '*': return 's';
        case '-': return '-';
        default: return ascii_alnum(c) ? c : '_';
    }
}

}  // namespace

std::string clean_netcdf_name(std::string_view name_in) {
    std::string_view src = trim_left(name_in);
    // Cutting before the right trim also drops blanks that the cut leaves at the end.
    src = trim_right(src.substr(0, ncname_width));
    std::string result;
    result.reserve(src.size());
    for (char c : src) result += clean_char(c);
    // Tests the source character, since a leading quote has already become the letter q; "A.1"
    // with its quotes gives xAd1q.
    if (!result.empty() && !ascii_alnum(src.front())) result.front() = 'x';
    return result;
}

}  // namespace kry
