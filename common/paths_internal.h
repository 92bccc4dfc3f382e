// What the portable half of common/paths.cpp and its platform halves
// (paths_posix.cpp, paths_win32.cpp) share. Not for use outside them.
#pragma once

#include <filesystem>
#include <string>

namespace common::paths_detail {

// Whether `c` separates folders in a path of this platform.
bool IsSeparator(char c);

// Everything before the last separator ("" when there is none, or when the
// separator is the first byte: "/x" lies in the root, which JoinPath("",
// "x") names again).
std::string DirectoryPart(const std::string& path);

std::filesystem::path FsPath(const std::string& utf8);

// The name of a new temporary file beside `target` for process `pid`.
std::string NextTemporaryName(const std::string& target, unsigned long pid);

// Runs the hook a test set with SetBeforeReplaceHookForTesting, if any.
void RunBeforeReplaceHook();

// Whether the process is gone, so that a temporary file of it is no save in
// progress. Unknown counts as running.
bool ProcessEnded(unsigned long pid);

// The file that a replacement of `path` writes: on POSIX what a symbolic
// link points at.
std::string ReplacedFile(const std::string& path);

// Writes `content` to a new temporary file beside `target`, makes it
// durable and renames it over `target`. False, and no temporary file left,
// on any failure.
bool WriteAndRename(const std::string& target, const std::string& content);

// Removes the temporary files of ended processes beside `target`.
void RemoveTemporaryFilesOf(const std::string& target);

}  // namespace common::paths_detail
