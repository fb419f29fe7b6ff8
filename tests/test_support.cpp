/*
 * Implements the scratch directory, the working-directory guard and the shell runner declared in
 * the header.
 */
#include "test_support.hpp"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace kry::test {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("kry2nc_test_" + std::to_string(rd()));
        // False means the name is already taken, so another is drawn; real failures throw and
        // leave the loop.
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor, which
    // would terminate the test program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ChangeDir::ChangeDir(const std::filesystem::path& p) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(p);
}

ChangeDir::~ChangeDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
}

Shell shell(const std::string& command) {
    Shell r{-1, {}};
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int st = pclose(p);
    // A command ended by a signal has no exit status and reports -1, as when popen fails.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

}  // namespace kry::test
