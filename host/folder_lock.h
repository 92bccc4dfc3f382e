// An exclusive hold on a folder, so that two programs (or two parts of one
// program) never write the same files in it at once. The hold is a lock
// file in the folder, kept open: flock on POSIX, a handle that shares
// nothing on Windows. Two holders conflict whether they are in two processes
// or in one; the system drops the hold when its process dies, so a crash
// never leaves the folder locked. The lock file stays in place after release:
// removing it would let a third holder lock a new file while a second still
// waits on the old one.
#pragma once

#include <cstdint>
#include <string>

namespace host {

class FolderLock {
 public:
  enum class Result {
    Taken,   // this object holds the folder now
    Busy,    // another holder has it
    Failed,  // the lock file cannot be made or opened (no such folder, no permission)
  };

  FolderLock() = default;
  // Releases a hold.
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the folder through its lock file `lockName` (made when missing),
  // without waiting. A hold this object has already stands: Taken at once.
  Result Take(const std::string& folder, const std::string& lockName);
  // Lets the folder go; nothing when nothing is held.
  void Release();
  bool Held() const { return handle_ != kNone; }

 private:
  static constexpr std::intptr_t kNone = -1;
  // The open lock file: a descriptor on POSIX, a HANDLE on Windows.
  std::intptr_t handle_ = kNone;
};

}  // namespace host
