/*
 * Unlinks an old file ahead of a rewrite and later puts its mode on the new one, with the returned
 * record linking the two steps.
 */
#include "core/file_replace.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace kry {

ReplacedFile remove_for_replacement(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid() ||
        ::access(path.c_str(), W_OK) != 0)
        return {};
    // A failed unlink reports nothing removed, which makes restore_permissions a no-op.
    if (::unlink(path.c_str()) != 0) return {};
    return {true, static_cast<mode_t>(st.st_mode & 07777)};
}

void restore_permissions(const std::string& path, const ReplacedFile& old) {
    if (!old.removed) return;
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) != old.mode)
        static_cast<void>(::chmod(path.c_str(), old.mode));
}

}  // namespace kry
