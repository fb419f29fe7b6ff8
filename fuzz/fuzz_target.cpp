// One libFuzzer target per entry of fuzz_entries.hpp; the build names the
// entry in KRY2NC_FUZZ_TARGET. Every target runs its inputs in a scratch
// directory of its own, since the entries write their input (and the scan its
// scratch files) into the current directory. The directory is entered at the
// first input, not at start-up: with -jobs the parent process only starts
// workers and writes their fuzz-N.log files, which must land where the
// campaign was started, not in a directory removed at exit. A worker that
// libFuzzer ends with _Exit (out of memory, timeout, crash) cannot remove its
// directory: fuzz/campaign.sh gives each campaign a TMPDIR that it removes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_entries.hpp"

namespace {

struct ScratchDirectory {
    std::filesystem::path path;
    ScratchDirectory() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kry2nc_fuzz_XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = tmpl;
        std::filesystem::current_path(path);
    }
    ~ScratchDirectory() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

void (*find_entry())(kry::fuzz::Bytes) {
    for (const auto& t : kry::fuzz::targets)
        if (t.name == KRY2NC_FUZZ_TARGET) return t.entry;
    std::fprintf(stderr, "no fuzz entry named %s\n", KRY2NC_FUZZ_TARGET);
    std::abort();
}

}  // namespace

// The units library's version-1 layer allocates an 80-byte scratch buffer in
// every successful utInit and never frees it; a process that converts many
// inputs, as the conversion target does, loses it once per conversion.
extern "C" const char* __lsan_default_suppressions() { return "leak:utInit\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static ScratchDirectory dir;
    static const auto entry = find_entry();
    entry(kry::fuzz::Bytes(data, size));
    return 0;
}
