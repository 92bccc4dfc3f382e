#include "common/paths.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/paths_internal.h"
#include "host/files.h"

namespace common {

namespace paths_detail {
namespace {

// Distinguishes temporary files of threads of one process.
std::atomic<unsigned> tempCounter{0};

std::atomic<void (*)()> beforeReplaceHook{nullptr};

// The pid in the name of a temporary file of ReplaceFileAtomically for the
// file named `base`: base + ".~" + pid + "-" + counter + ".tmp"; 0 when the
// name is not one.
unsigned long TemporaryFilePid(std::string_view name, std::string_view base) {
  const std::string prefix = std::string(base) + ".~";
  if (name.substr(0, prefix.size()) != prefix || name.size() < prefix.size() + 4 ||
      name.substr(name.size() - 4) != ".tmp")
    return 0;
  const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  const std::size_t dash = middle.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size()) return 0;
  auto allDigits = [](std::string_view s) {
    return s.size() <= 18 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!allDigits(middle.substr(0, dash)) || !allDigits(middle.substr(dash + 1))) return 0;
  // A process id fits 32 bits everywhere; a longer number is no save's (and
  // would not fit an unsigned long on Windows).
  std::uint64_t pid = 0;
  std::from_chars(middle.data(), middle.data() + dash, pid);
  return pid <= 0xFFFFFFFFu ? static_cast<unsigned long>(pid) : 0;
}

}  // namespace

std::string DirectoryPart(const std::string& path) {
  std::size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) --i;
  if (i == 0) return {};
  return path.substr(0, i - 1);
}

std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string NextTemporaryName(const std::string& target, unsigned long pid) {
  return target + ".~" + std::to_string(pid) + "-" + std::to_string(tempCounter++) + ".tmp";
}

void RunBeforeReplaceHook() {
  if (auto hook = beforeReplaceHook.load()) hook();
}

void RemoveTemporaryFilesOf(const std::string& target) {
  const std::string folder = DirectoryPart(target);
  const std::string base = target.substr(folder.empty() ? 0 : folder.size() + 1);
  if (base.empty()) return;
  std::error_code ec;
  std::filesystem::directory_iterator it(FsPath(folder.empty() ? "." : folder), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::u8string name8 = it->path().filename().u8string();
    const std::string_view name(reinterpret_cast<const char*>(name8.data()), name8.size());
    const unsigned long pid = TemporaryFilePid(name, base);
    if (pid == 0 || !ProcessEnded(pid)) continue;
    std::error_code removeError;
    std::filesystem::remove(it->path(), removeError);
  }
}

}  // namespace paths_detail

using paths_detail::DirectoryPart;
using paths_detail::FsPath;

namespace {

// Anchor for RunDirectory: an object of the module this code is linked into.
const char kModuleAnchor = 0;

// The resource folder in the user's download folder, created with its
// parents when missing (a new account may have no download folder yet,
// and those who write there create one level only).
std::string UserResourceFolder() {
  const std::string folder = JoinPath(UserDownloadDirectory(), kResourceFolderName);
  std::error_code ec;
  std::filesystem::create_directories(FsPath(folder), ec);
  return folder;
}

}  // namespace

std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir + PathSeparator() + name;
}

// The library is linked statically into each deliverable, so the module
// that holds this code is the executable in the programs and the library
// file in the update module.
std::string RunDirectory() { return ModuleDirectory(&kModuleAnchor); }

std::string ResourceFolder(const std::string& runDirectory) {
  if (IsWritableProgramDirectory(runDirectory)) return JoinPath(runDirectory, kResourceFolderName);
  return UserResourceFolder();
}

std::string PackageDirectory(const std::string& runDirectory) {
  if (IsWritableProgramDirectory(runDirectory)) return runDirectory;
  return UserResourceFolder();
}

bool AdoptEarlierDownloadList(const std::string& iniPath,
                              const std::vector<std::string>& earlierPaths) {
  const std::string folder = DirectoryPart(iniPath);
  if (folder.empty() || host::FileExists(folder)) return false;
  // The newest readable one: the one an earlier version wrote last.
  std::string newest;
  std::filesystem::file_time_type newestTime{};
  for (const std::string& path : earlierPaths) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(
        std::filesystem::path(std::u8string(path.begin(), path.end())), error);
    if (path.empty() || error) continue;
    if (newest.empty() || time > newestTime) {
      newest = path;
      newestTime = time;
    }
  }
  std::string content;
  if (newest.empty() || !ReadFileBytes(newest, &content)) return false;
  return ReplaceFileAtomically(iniPath, content);
}

void SetBeforeReplaceHookForTesting(void (*hook)()) { paths_detail::beforeReplaceHook = hook; }

std::string ParentDirectory(const std::string& path) { return DirectoryPart(path); }

void RemoveLeftoverTemporaryFiles(const std::string& path) {
  if (!path.empty()) paths_detail::RemoveTemporaryFilesOf(paths_detail::ReplacedFile(path));
}

bool ReplaceFileAtomically(const std::string& path, const std::string& content) {
  if (path.empty()) return false;
  const std::string folder = DirectoryPart(path);
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(FsPath(folder), ec);
  }
  // Replace what a symbolic link points at, not the link.
  const std::string target = paths_detail::ReplacedFile(path);
  if (!paths_detail::WriteAndRename(target, content)) return false;
  paths_detail::RemoveTemporaryFilesOf(target);
  return true;
}

}  // namespace common
