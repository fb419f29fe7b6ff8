#pragma once
// Record files for the file-level transform tests: spectral scratch files
// written with the record library, and the fields read back.
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/output.hpp"
#include "model/run_context.hpp"
#include "recio/record_io.hpp"

namespace kry::test {

struct Field {
    Label ibuf{};
    std::vector<double> values;
};

// A spectral label: `name` is the exact 4-character field ("VORT", "   T").
inline Label spec_label(std::string_view name, int step, int level, int la, int lrlmt, int pack = 1) {
    return Label{kind_spec, step, nc4to8(name), level, la, 1, lrlmt, pack};
}

inline void write_fields(const std::filesystem::path& path, const std::vector<Field>& fields) {
    std::ostringstream os;
    Out out(os);
    PackNotices notices;
    RecordWriter w(path.string());
    FieldBuffer buf;
    for (const Field& f : fields) {
        buf.ibuf = f.ibuf;
        std::vector<double> g = f.values;
        putfld2(out, notices, w, g, buf);
    }
    ASSERT_TRUE(w.close());
}

inline std::vector<Field> read_fields(const std::filesystem::path& path) {
    std::ostringstream os;
    Out out(os);
    RecordReader r(path.string());
    std::vector<Field> v;
    FieldBuffer buf;
    std::vector<double> g;
    while (getfld2(out, r, g, SearchKey{}, buf)) v.push_back({buf.ibuf, g});
    return v;
}

}  // namespace kry::test
