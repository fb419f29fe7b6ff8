#pragma once
// The forecast projects' presets of the command line ("-chfp2a" .. "-nmme2d")
// and the set of those a run was given.
#include <cstdint>
#include <optional>

namespace kry {

// In the order in which the first preset given names the members'
// experiment and source.
enum class ForecastPreset : std::uint8_t { chfp2a, chfp2b, chfp2c, chfp2d, shfplo, shfphi, icehfp, nmme2c, nmme2d };

// The presets given. Each option adds its own and the others stay: presets
// given together each keep what they decide (the project texts go by the
// project that comes first, the members by the first preset in the order
// above).
class ForecastPresets {
public:
    void add(ForecastPreset p) { bits_ |= bit(p); }
    bool has(ForecastPreset p) const { return (bits_ & bit(p)) != 0; }
    // Forecast mode: any preset was given.
    bool any() const { return bits_ != 0; }
    // The stratospheric project ("-SHFPhi", "-SHFPlo").
    bool stratospheric() const { return has(ForecastPreset::shfphi) || has(ForecastPreset::shfplo); }
    // The multi-model data ("-nmme2c", "-nmme2d").
    bool multi_model() const { return has(ForecastPreset::nmme2c) || has(ForecastPreset::nmme2d); }
    // The first preset given in the order of ForecastPreset.
    std::optional<ForecastPreset> first() const {
        for (int i = 0; i <= static_cast<int>(ForecastPreset::nmme2d); ++i)
            if (has(static_cast<ForecastPreset>(i))) return static_cast<ForecastPreset>(i);
        return std::nullopt;
    }

private:
    static constexpr std::uint16_t bit(ForecastPreset p) {
        return static_cast<std::uint16_t>(1u << static_cast<unsigned>(p));
    }
    std::uint16_t bits_ = 0;
};

}  // namespace kry
