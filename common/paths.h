// Where the program lives and where it keeps its files.
#pragma once

#include <string>
#include <vector>

namespace common {

// The platform's path separator as text: "\\" on Windows, "/" elsewhere.
const char* PathSeparator();
// dir + separator + name.
std::string JoinPath(const std::string& dir, const std::string& name);
// Directory of the running executable (of the module file when called from
// code inside the update module), without a trailing separator.
std::string RunDirectory();
// Directory of the file that holds `addressInModule` (dladdr or
// GetModuleHandleEx); used by the update module.
std::string ModuleDirectory(const void* addressInModule);

inline constexpr const char* kResourceFolderName = "Kovrin宝盒资源";
// Where downloaded resources go: runDirectory + separator + "Kovrin宝盒资源"
// for a copy whose folder can be written (a portable copy, the build
// folder); for an installed copy (the folder cannot be written, or lies
// under /usr, which is the package manager's even for root) the folder of
// that name in the user's download folder (UserDownloadDirectory).
std::string ResourceFolder(const std::string& runDirectory);
// Where update packages go: runDirectory itself when it can be written,
// else ResourceFolder(runDirectory).
std::string PackageDirectory(const std::string& runDirectory);
// Whether the program may keep its files in `dir` (see ResourceFolder).
bool IsWritableProgramDirectory(const std::string& dir);
// The user's download folder, as xdg-user-dir DOWNLOAD gives it: the
// XDG_DOWNLOAD_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs (or
// ~/.config/user-dirs.dirs), else ~/Downloads. Windows: not used ("").
std::string UserDownloadDirectory();

// The download list's INI file, in the user's own folder: on Windows the
// roaming application data folder + "\resourcebox\情况.ini" (the Windows
// folder, where earlier versions kept it, cannot be written by a normal
// user); on other platforms $XDG_CONFIG_HOME (or ~/.config) +
// "/resourcebox/情况.ini".
std::string DownloadListIniPath();

// Where fetched catalogs are kept between runs: on Windows the local
// application data folder + "\resourcebox\cache"; elsewhere
// $XDG_CACHE_HOME (or ~/.cache) + "/resourcebox". "" when there is no such
// folder (no home): nothing is kept then.
std::string CacheDirectory();

// Where earlier versions kept the list: "C:\Windows\情况.ini" on Windows,
// and the copy that the system's file virtualisation made of it for an
// earlier version run without the right to write there
// ("%LOCALAPPDATA%\VirtualStore\Windows\情况.ini"); none elsewhere.
std::vector<std::string> EarlierDownloadListIniPaths();

// At start: when the folder of `iniPath` does not exist yet (the first start
// with the list in its own place) and one of `earlierPaths` names a readable
// file, the bytes of the newest such file become the list file, so that a
// list saved by an earlier version is kept. The folder, not the file, marks
// the first start: the file goes when the list is discarded, and the old
// list must not come back then. True when a list was taken over.
bool AdoptEarlierDownloadList(const std::string& iniPath,
                              const std::vector<std::string>& earlierPaths);

// The folder part of a path ("" when the path names no folder).
std::string ParentDirectory(const std::string& path);

// Reads a whole file. False when it cannot be read; `*missing` (when given)
// tells whether that is because there is no such file.
bool ReadFileBytes(const std::string& path, std::string* content, bool* missing = nullptr);

// Replaces the file's content so that a crash at any moment leaves either
// the old or the whole new content: the bytes go to a temporary file in the
// same folder, reach the disk, and that file is renamed over the old one.
// Missing parent folders are created. False when the file was not replaced.
// After a replacement, temporary files that earlier replacements of the same
// file left behind (their process ended before the rename) are removed.
bool ReplaceFileAtomically(const std::string& path, const std::string& content);

// Removes those leftovers without replacing the file; temporary files of
// processes still running (this one included) are theirs and stay.
void RemoveLeftoverTemporaryFiles(const std::string& path);

// Tests only: when set, called after the temporary file is complete and on
// disk, just before it replaces the file (the moment a crash matters most).
void SetBeforeReplaceHookForTesting(void (*hook)());

}  // namespace common
