#include "host/folder_lock.h"

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace host {
namespace {

std::filesystem::path LockPath(const std::string& folder, const std::string& lockName) {
  // Paths inside the program are UTF-8 on every platform.
  const auto utf8 = [](const std::string& text) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
  };
  return utf8(folder) / utf8(lockName);
}

}  // namespace

FolderLock::~FolderLock() { Release(); }

#ifdef _WIN32

FolderLock::Result FolderLock::Take(const std::string& folder, const std::string& lockName) {
  if (Held()) return Result::Taken;
  if (folder.empty() || lockName.empty()) return Result::Failed;
  const auto path = LockPath(folder, lockName);
  // Share mode 0: no other open of the file succeeds while this handle
  // lives. Read access is enough, so a lock file another user left (read
  // only for this one) still serves. The handle is not inherited, so a
  // program started meanwhile cannot keep the folder locked.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_SHARING_VIOLATION ? Result::Busy : Result::Failed;
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return Result::Taken;
}

void FolderLock::Release() {
  if (!Held()) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
}

#else

FolderLock::Result FolderLock::Take(const std::string& folder, const std::string& lockName) {
  if (Held()) return Result::Taken;
  if (folder.empty() || lockName.empty()) return Result::Failed;
  const auto path = LockPath(folder, lockName);
  // Read only is enough for flock, so a lock file another user left still
  // serves. Close-on-exec: a program started while the lock is held must not
  // carry the open file (and with it the lock) past its release.
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Result::Failed;
  // A lock of its own open file: a second open of the same file conflicts
  // with it even in this process.
  int locked = -1;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Result::Busy : Result::Failed;
  }
  handle_ = fd;
  return Result::Taken;
}

void FolderLock::Release() {
  if (!Held()) return;
  // Closing the only descriptor of the open file drops its lock.
  ::close(static_cast<int>(handle_));
  handle_ = kNone;
}

#endif

}  // namespace host
