#pragma once
// Replacing a file by removing it first. Truncating a file of hundreds of
// megabytes and writing it again makes ext4 flush the new data when the file
// is closed (its guard against losing data on a crash), which costs a run
// that replaces its scratch files or its output a third of its time; a new
// file under the old name is written back later, at the system's leisure.
#include <string>
#include <sys/types.h>

namespace kry {

// What remove_for_replacement removed, so that the new file can get the old
// one's permission bits.
struct ReplacedFile {
    bool removed = false;
    mode_t mode = 0;  // permission bits of the removed file
};

// Removes `path` when it is a regular file with no other name, owned by this
// process's user and writable by it, which are the cases where truncating it
// and creating it anew differ in nothing a user can see but the inode
// number. Anything else (a missing file, a symbolic link, a file with other
// hard links, someone else's or a read-only file) is left for the caller's
// open to truncate or refuse, as before.
ReplacedFile remove_for_replacement(const std::string& path);

// Gives the file created at `path` the permission bits of the one it
// replaced, when they differ from those it was created with.
void restore_permissions(const std::string& path, const ReplacedFile& old);

}  // namespace kry
