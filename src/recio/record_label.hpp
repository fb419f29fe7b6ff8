#pragma once
// The eight-word record label of a Krynd field and the rules that follow
// from it. Index 0..7 holds KIND, nstep, NAME, level, ILG, ILAT, KHEM, PACK.
#include <array>
#include <cstdint>

#include "recio/four_char_code.hpp"

namespace kry {

using Label = std::array<int32_t, 8>;

enum LabelWord : std::size_t { L_KIND = 0, L_STEP, L_NAME, L_LEVEL, L_ILG, L_ILAT, L_KHEM, L_PACK };

}  // namespace kry
