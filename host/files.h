// The few file operations the program uses. Paths are UTF-8. Results are
// reported but the callers of the product mostly ignore them.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// True when a file or folder of that name exists.
bool FileExists(const std::string& path);
// Deletes a file; false when it did not exist or could not be deleted.
bool DeleteFile(const std::string& path);
// Size in bytes of a regular file; -1 when there is none.
std::int64_t FileSize(const std::string& path);
// Creates one folder level; false when it could not be created.
bool CreateFolder(const std::string& path);
// Renames a file to `to`, replacing a file of that name in one step, so that
// `to` holds either the old or the new contents, never a mix or nothing.
// Both names must be in the same folder (same file system).
bool RenameOver(const std::string& from, const std::string& to);
// Renames a file to `to` only when nothing has that name; false otherwise.
bool RenameNew(const std::string& from, const std::string& to);

}  // namespace host
