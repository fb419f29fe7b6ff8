#pragma once
// The bit rounding that the netCDF library applies to a float variable
// defined with BitRound quantisation, done here as well so that the
// statistics describe the values the file holds. It must match the
// library bit for bit (a test compares the two): keep `keepbits` mantissa
// bits, adding half a unit of the last kept bit to the integer image of the
// value first, so that a carry may reach the exponent. Values equal to the
// variable's fill value are left alone; everything else, NaN and infinity
// included, goes through the same integer arithmetic.
#include <bit>
#include <cstdint>

#include <netcdf.h>

namespace kry {

class BitRound {
public:
    // keepbits from 1 to 23; 23 keeps every value as it is.
    explicit BitRound(int keepbits, float fill = NC_FILL_FLOAT)
        : zero_(~std::uint32_t{0} << (23 - keepbits)), half_(~zero_ & (zero_ >> 1)), fill_(fill) {}

    float operator()(float v) const {
        if (v == fill_) return v;
        return std::bit_cast<float>((std::bit_cast<std::uint32_t>(v) + half_) & zero_);
    }

private:
    std::uint32_t zero_;  // the bits kept
    std::uint32_t half_;  // the highest bit dropped
    float fill_;
};

}  // namespace kry
