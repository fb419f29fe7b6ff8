/*
 * Parses a text file of user metadata into a list of entries holding names, a label and
 * attributes. Physical lines are joined into logical ones, blank and comment lines are skipped,
 * and the rest go to a reader that picks a parser by how the line begins. The reader keeps state:
 * attribute and VNAME lines apply to the latest entry, and attributes before the first entry
 * gather in a list that becomes a global entry. It must be told when the input ends, and errors
 * end the run.
 */
#include "meta/usr_meta.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/run_end.hpp"
#include "core/text.hpp"
#include "core/netcdf_name.hpp"

namespace kry {

namespace {

constexpr std::size_t line_width = 4096;  // longest logical line kept
constexpr std::size_t name_width = 64;    // names, labels, type words, single values

// A piece of a line as a stored name: blanks removed at both ends, cut to
// its width (a blank at the cut point then goes too).
std::string field(std::string_view s, std::size_t width = name_width) {
    return std::string(trim_right(trim(s).substr(0, width)));
}

bool has_blank(std::string_view s) { return s.find(' ') != std::string_view::npos; }

// unique_ptr calls this only for a non-null handle, so a failed fopen never leads to fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Physical lines of the file, with their line ends removed.
class LineSource {
public:
    LineSource(Out& out, std::string name) : out_(out), name_(std::move(name)) {
        file_.reset(std::fopen(name_.c_str(), "r"));
        if (!file_) {
            out_.say("read_usr_meta: ***ERROR opening ", name_);
            stop_run();
        }
    }
    // getline allocates and grows buf_ with malloc, so it is released with free. Copying is
    // disabled because two objects would free the same buffer.
    ~LineSource() { std::free(buf_); }
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    // False at the end of the file.
    bool next(std::string& line) {
        // Cleared so that a value reported after a failure comes from this call.
        errno = 0;
        ssize_t n = ::getline(&buf_, &cap_, file_.get());
        if (n < 0) {
            // getline returns -1 both at the end of the file and on an error, and ferror tells
            // them apart. errno is saved before printing, which could change it.
            if (std::ferror(file_.get())) {
                int ios = errno;
                out_.say("read_usr_meta: ***ERROR reading ", name_);
                out_.say("   ios=", ios);
                stop_run();
            }
            return false;
        }
        line.assign(buf_, static_cast<std::size_t>(n));
        // The last line of a file may lack a newline, hence the test.
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (line.size() > line_width) line.resize(line_width);
        return true;
    }

private:
    Out& out_;
    std::string name_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    char* buf_ = nullptr;
    std::size_t cap_ = 0;
};

// Joins continued physical lines: a line whose last non-blank character is
// "&" goes on with the next line in place of the "&". A continuation still
// open at the end of the file is dropped.
bool next_logical_line(LineSource& src, std::string& logical) {
    if (!src.next(logical)) return false;
    for (;;) {
        // Trimming only the right end keeps t.size() usable as a position in logical, so the
        // resize below drops the "&" and any blanks after it. "int n: 1, &" followed by "2" gives
        // "int n: 1, 2". The joined text is tested again, so a continuation can itself be
        // continued.
        std::string_view t = trim_right(logical);
        if (t.empty() || t.back() != '&') return true;
        logical.resize(t.size() - 1);
        std::string more;
        if (!src.next(more)) return false;
        logical += more;
        if (logical.size() > line_width) logical.resize(line_width);
    }
}

class Reader {
public:
    Reader(Out& out, UserMetadata& store) : out_(out), store_(store) {}

    void line(const std::string& text) {
        // Kept for fail, which prints the offending line; the pointer is good only while the
        // caller's string lives.
        line_ = &text;
        std::string_view l = trim_right(text);
        // Only the beginning is compared, so leading blanks must already be gone. A line that
        // starts with none of the three words is parsed as an attribute.
        if (starts_with(l, "variable")) {
            variable_line(l);
        } else if (starts_with(l, "label")) {
            label_line(l);
        } else if (starts_with(l, "VNAME")) {
            vname_line(l);
        } else {
            attribute_line(l);
        }
    }

    void finish() {
        // Without any entry line start_entry is never called, so the global attributes are stored
        // here instead.
        if (!started_) close_global_section();
    }

private:
    // The message, then (unless it stands alone) the offending line.
    template <class... Items>
    [[noreturn]] void fail(const Items&... items) {
        out_.say("read_usr_meta: ", items...);
        out_.say("   ", trim_right(*line_));
        stop_run();
    }
    template <class... Items>
    [[noreturn]] void fail_alone(const Items&... items) {
        out_.say("read_usr_meta: ", items...);
        stop_run();
    }

    // Runs before any other entry exists, so the global entry comes first.
    void close_global_section() {
        if (global_.empty()) return;
        MetadataEntry g;
        g.vname = global_attr_vname;
        g.attr = std::move(global_);
        store_.entries.push_back(std::move(g));
        global_.clear();
    }

    void start_entry(MetadataEntry entry) {
        if (!started_) close_global_section();
        started_ = true;
        store_.entries.push_back(std::move(entry));
    }

    // Once an entry exists the reference points into store_.entries, where the next start_entry
    // may move it, so it is fetched anew for each attribute.
    std::vector<AttributeValue>& current_list() { return started_ ? store_.entries.back().attr : global_; }

    // Takes "variable: name", optionally followed by "=new name" and ":label". For "variable:
    // T=TEMP: Air temp" the text after the first colon has "=" at 1 and ":" at 6, giving name T,
    // new name TEMP and label "Air temp". Parts that are left out stay empty, but an "=" or ":"
    // with nothing after it is an error.
    void variable_line(std::string_view l) {
        std::string_view after = l.substr(8);
        auto colon = after.find(':');
        if (colon == std::string_view::npos) fail("Invalid variable: line.");
        std::string_view r = trim_left(after.substr(colon + 1));
        if (r.empty()) fail("Missing variable name");
        const auto npos = std::string_view::npos;
        auto e = r.find('=');
        auto c = r.find(':');
        std::string_view name = r, newname, label;
        if (e != npos) {
            name = r.substr(0, e);
            if (c == npos || c > e) {
                // The new name runs to the label's colon or to the end.
                newname = c == npos ? r.substr(e + 1) : r.substr(e + 1, c - e - 1);
                if (is_blank(newname)) fail("Invalid variable assign");
            }
            // An "=" after the ":" is part of the label, and the name still
            // runs up to the "=" (colon and all).
        } else if (c != npos) {
            name = r.substr(0, c);
        }
        if (c != npos) label = r.substr(c + 1);
        MetadataEntry entry;
        entry.vname = field(name);
        if (entry.vname.empty()) fail("Missing variable name");
        if (has_blank(entry.vname)) fail("Invalid variable name ", entry.vname);
        if (c != npos && is_blank(label)) fail("Empty label entry");
        entry.new_vname = field(newname);
        entry.label = field(label);
        start_entry(std::move(entry));
    }

    void label_line(std::string_view l) {
        auto colon = l.find(':');
        if (colon == std::string_view::npos) fail("Invalid label entry line");
        std::string_view text = l.substr(colon + 1);
        if (is_blank(text)) fail("Missing label on line");
        MetadataEntry entry;
        entry.label = field(text);
        // vname stays empty, so this entry is identified by its label alone. The new name comes
        // from the label already cut to width, and a later VNAME line can replace it.
        entry.new_vname = field(clean_netcdf_name(entry.label));
        start_entry(std::move(entry));
    }

    void vname_line(std::string_view l) {
        auto colon = l.find(':');
        if (colon == std::string_view::npos) fail("Invalid VNAME definition");
        if (!started_) fail("VNAME definition found in", " GLOBAL section");
        // Replaces a name given after "=" or derived from a label; the last VNAME line of an entry
        // wins.
        store_.entries.back().new_vname = field(l.substr(colon + 1));
    }

    // The type runs to the first blank and the name to the next colon: "float scale: 1.5, 2" gives
    // a float32 attribute named scale with length 2.
    void attribute_line(std::string_view l) {
        auto blank = l.find(' ');
        if (blank == std::string_view::npos) fail("Invalid attribute type definition");
        std::string type(l.substr(0, std::min(blank, name_width)));
        std::string_view rest = trim_left(l.substr(blank + 1));
        auto colon = rest.find(':');
        // rest has no leading blanks, so a colon past position 0 guarantees a non-empty name.
        if (colon == std::string_view::npos || colon == 0) fail("Invalid attribute name");
        AttributeValue att;
        att.name = field(rest.substr(0, colon));
        if (has_blank(att.name)) fail("Attribute name contains space");
        std::string_view values = trim(rest.substr(colon + 1));
        if (type == "char") {
            att.type = AttType::text;
            // Text is not split at commas, and it may be empty, with length 0.
            att.char_vals = std::string(values.substr(0, line_width));
            att.length = static_cast<int>(att.char_vals.size());
        } else if (type == "int") {
            att.type = AttType::int32;
            // Creates the list even when no values follow, so the attribute then has a present but
            // empty list.
            att.int_vals.emplace();
            for_each_value(values, [&](const std::string& item) {
                int v = 0;
                if (!read_int(item, v)) fail_alone("Error processing value -->", item, "<--");
                att.int_vals->push_back(v);
            });
            att.length = static_cast<int>(att.int_vals->size());
        } else if (type == "float" || type == "double") {
            bool is_float = type == "float";
            att.type = is_float ? AttType::float32 : AttType::float64;
            // Both types are parsed alike; the reference selects the member to fill and att.type
            // records which one it is.
            auto& vals = is_float ? att.float_vals : att.double_vals;
            vals.emplace();
            for_each_value(values, [&](const std::string& item) {
                double v = 0;
                if (!read_real(item, v)) fail_alone("Error processing value -->", item, "<--");
                vals->push_back(v);
            });
            att.length = static_cast<int>(vals->size());
        } else {
            fail_alone("Invalid attribute type ", type);
        }
        current_list().push_back(std::move(att));
    }

    // Walks a comma-separated list of numbers from the left. A comma at the
    // very end is ignored; any other empty item is an error.
    template <class Fn>
    void for_each_value(std::string_view values, Fn&& take) {
        // "1, 2," yields 1 and 2, while "1,,2" and a lone "," fail.
        if (values.empty()) return;
        std::size_t pos = 0;
        int count = 0;
        for (;;) {
            auto comma = values.find(',', pos);
            bool last = comma == std::string_view::npos;
            std::string_view raw = last ? values.substr(pos) : values.substr(pos, comma - pos);
            if (is_blank(raw)) {
                if (last) return;  // trailing comma
                fail("Empty attribute value");
            }
            // Counted before the value is taken, so exactly usr_nval_max values pass and one more
            // ends the run.
            if (++count > usr_nval_max)
                fail("Exceeded max allowed ", "number of values per attribute ", usr_nval_max);
            std::string item = field(raw);
            // This checks only the characters; take does the conversion and can still reject the
            // item.
            if (!all_of_chars(item, numeric_chars))
                fail_alone("Invalid attribute value -->", item, "<--");
            take(item);
            if (last) return;
            pos = comma + 1;
        }
    }

    Out& out_;
    UserMetadata& store_;
    const std::string* line_ = nullptr;
    bool started_ = false;         // an entry line has been read
    std::vector<AttributeValue> global_;  // attributes before the first entry line
};

}  // namespace

void read_user_metadata(Out& out, std::string_view path, UserMetadata& store) {
    // Entries from an earlier read are dropped before the file is opened.
    store.entries.clear();
    LineSource src(out, std::string(trim_right(path)));
    Reader reader(out, store);
    std::string logical;
    while (next_logical_line(src, logical)) {
        std::string line(trim_left(logical));
        // The "#" test follows the joining, so a comment line ending in "&" takes the next line
        // with it.
        if (is_blank(line) || line.front() == '#') continue;
        reader.line(line);
    }
    reader.finish();
}

}  // namespace kry
