#pragma once
// Shared helpers for the tests: running the converter in-process with its
// standard output captured, temporary directories, and the program paths.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "model/run_context.hpp"
#include "core/run_end.hpp"
#include "driver/run_sequence.hpp"

namespace kry::test {

struct RunResult {
    std::string out;
    int status = 0;
    Ending ending = Ending::normal;
    std::string hint;  // what went to the hint stream (standard error)
};

// Runs the whole sequence with `args` in-process and captures its output.
inline RunResult run_args(const std::vector<std::string>& args) {
    std::ostringstream os, hints;
    Out out(os, &hints);
    RunResult r;
    try {
        RunContext ctx(out);
        run_conversion(ctx, args);
    } catch (const RunEnd& e) {
        r.status = e.status;
        r.ending = e.ending;
    }
    r.out = os.str();
    r.hint = hints.str();
    if (!r.hint.empty() && r.hint.back() == '\n') r.hint.pop_back();
    return r;
}

// Runs `fn(ctx)` with captured output; returns what it printed and how it ended.
template <class Fn>
RunResult run_with(Fn&& fn) {
    std::ostringstream os, hints;
    Out out(os, &hints);
    RunResult r;
    RunContext ctx(out);
    try {
        fn(ctx);
    } catch (const RunEnd& e) {
        r.status = e.status;
        r.ending = e.ending;
    }
    r.out = os.str();
    r.hint = hints.str();
    if (!r.hint.empty() && r.hint.back() == '\n') r.hint.pop_back();
    return r;
}

inline std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream is(s);
    std::string l;
    while (std::getline(is, l)) v.push_back(l);
    return v;
}

// A fresh empty directory under the system temporary directory, removed
// when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Changes the working directory for the lifetime of the object.
class ChangeDir {
public:
    explicit ChangeDir(const std::filesystem::path& p);
    ~ChangeDir();

private:
    std::filesystem::path old_;
};

// Runs a shell command; returns its exit status and captured stdout.
struct Shell {
    int status;
    std::string out;
};
Shell shell(const std::string& command);

}  // namespace kry::test
