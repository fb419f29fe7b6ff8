#pragma once
// Record files for the file-level transform tests: spectral scratch files
// written with the record library, and the fields read back.
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "krynd_builder.hpp"

namespace kry::test {

using Field = KryndField;

// A spectral label: `name` is the exact 4-character field ("VORT", "   T").
inline Label spec_label(std::string_view name, int step, int level, int la, int lrlmt, int pack = 1) {
    return Label{kind_spec, step, char_code(name), level, la, 1, lrlmt, pack};
}

inline void write_fields(const std::filesystem::path& path, const std::vector<Field>& fields) {
    write_krynd_fields(path.string(), fields);
}

inline std::vector<Field> read_fields(const std::filesystem::path& path) { return read_krynd_fields(path.string()); }

}  // namespace kry::test
