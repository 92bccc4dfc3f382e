#include "host/files.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
// The Win32 macro would rename this file's own DeleteFile.
#undef DeleteFile
#else
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#endif

namespace host {
namespace {

std::filesystem::path FromUtf8(const std::string& path) {
  // Paths inside the program are UTF-8 on every platform.
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
}

}  // namespace

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::exists(FromUtf8(path), ec);
}

bool DeleteFile(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  auto p = FromUtf8(path);
  if (std::filesystem::is_directory(p, ec)) return false;
  return std::filesystem::remove(p, ec);
}

std::int64_t FileSize(const std::string& path) {
  if (path.empty()) return -1;
  std::error_code ec;
  const auto p = FromUtf8(path);
  if (!std::filesystem::is_regular_file(p, ec)) return -1;
  const auto size = std::filesystem::file_size(p, ec);
  return ec ? -1 : static_cast<std::int64_t>(size);
}

bool CreateFolder(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::create_directory(FromUtf8(path), ec);
}

bool RenameOver(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  const auto source = FromUtf8(from);
  const auto target = FromUtf8(to);
#ifdef _WIN32
  // Stated outright rather than left to the library: replace the target, and
  // return only once the rename has reached the disk.
  return MoveFileExW(source.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  std::error_code ec;
  std::filesystem::rename(source, target, ec);
  return !ec;
#endif
}

bool RenameNew(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  const auto source = FromUtf8(from);
  const auto target = FromUtf8(to);
#ifdef _WIN32
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
  return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
#else
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  // File systems without the flag (some FAT and network ones) say EINVAL.
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  std::error_code ec;
  if (std::filesystem::exists(target, ec) || ec) return false;
  std::filesystem::rename(source, target, ec);
  return !ec;
#endif
}

}  // namespace host
