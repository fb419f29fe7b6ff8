#pragma once
// Builds small Krynd files field by field for tests, and reads files back.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "model/run_context.hpp"
#include "recio/packing.hpp"
#include "recio/record_io.hpp"

namespace kry::test {

class KryndBuilder {
public:
    explicit KryndBuilder(const std::string& path) : out_(null_), w_(path) {}

    // A numeric field whose value i is f(i).
    template <class F>
    KryndBuilder& field(const std::string& kind, int step, const std::string& name, int level,
                        int ilg, int ilat, int pack, F&& f, int khem = 0) {
        FieldBuffer buf;
        buf.label = Label{char_code(kind), step, char_code(name), level, ilg, ilat, khem, pack};
        long long n = static_cast<long long>(ilg) * ilat;
        if (kind == "SPEC" || kind == "FOUR") n *= 2;
        std::vector<double> g(static_cast<std::size_t>(std::max(n, 0LL)));
        for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<double>(f(i));
        write_field(out_, notices_, w_, g, buf);
        return *this;
    }
    KryndBuilder& grid(int step, const std::string& name, int level, int ilg = 4, int ilat = 3,
                       double value = 1.0) {
        return field("GRID", step, name, level, ilg, ilat, 1, [&](std::size_t) { return value; });
    }
    // A text record of `lines`, each padded to 8*ilg characters.
    KryndBuilder& text(const std::string& kind, const std::string& name,
                       const std::vector<std::string>& lines, int ilg = 16) {
        std::string t;
        for (const auto& l : lines) {
            std::string s = l.substr(0, static_cast<std::size_t>(8 * ilg));
            s.resize(static_cast<std::size_t>(8 * ilg), ' ');
            t += s;
        }
        int ilat = static_cast<int>(lines.size());
        std::size_t words = kind == "LABL" ? 10 : static_cast<std::size_t>(ilg) * lines.size();
        std::vector<double> g;
        values_of_text(t, words, g);
        FieldBuffer buf;
        buf.label = Label{char_code(kind), 0, char_code(name), 1, ilg, ilat, 0, 1};
        write_field(out_, notices_, w_, g, buf);
        return *this;
    }
    KryndBuilder& label(const std::string& text) { return this->text("LABL", "LABL", {text}, 10); }
    void close() { EXPECT_TRUE(w_.close()) << w_.path() << ": " << w_.error_text(); }

private:
    std::ostringstream null_os_;
    Out null_{null_os_};
    Out& out_;
    PackNotices notices_;
    RecordWriter w_;
};

// A label from its words, names as exact 4-character texts ("  ST").
inline Label make_label(std::string_view kind, int32_t step, std::string_view name, int32_t level, int32_t ilg = 1,
                        int32_t ilat = 1, int32_t khem = 0, int32_t pack = 1) {
    return {char_code(kind), step, char_code(name), level, ilg, ilat, khem, pack};
}

// A field of a Krynd file as the record library returns it.
struct KryndField {
    Label label{};
    std::vector<double> values;
    std::string kind() const { return kind_text(label); }
    std::string name() const { return name_text(label); }
    bool operator==(const KryndField&) const = default;
};

// Writes the fields with the record library, each packed as its label says.
inline void write_krynd_fields(const std::string& path, const std::vector<KryndField>& fields) {
    std::ostringstream os;
    Out out(os);
    PackNotices notices;
    RecordWriter w(path);
    FieldBuffer buf;
    for (const KryndField& f : fields) {
        buf.label = f.label;
        std::vector<double> g = f.values;
        write_field(out, notices, w, g, buf);
    }
    EXPECT_TRUE(w.close()) << path;
}

// Every field of the file at `path`, in file order, read with read_field.
inline std::vector<KryndField> read_krynd_fields(const std::string& path) {
    std::ostringstream os;
    Out out(os);
    RecordReader r(path);
    EXPECT_TRUE(r.is_open()) << path;
    std::vector<KryndField> fields;
    FieldBuffer buf;
    std::vector<double> g;
    while (read_field(out, r, g, {}, buf)) fields.push_back({buf.label, g});
    EXPECT_EQ(os.str(), "");
    return fields;
}

}  // namespace kry::test
