/*
 * Implements TaskFile twice, over Win32 handles and over POSIX file descriptors, chosen by _WIN32
 * at compile time, with the same FileError results on both. Each open method first closes any file
 * the object holds, so one TaskFile has at most one file open. Writes go to explicit offsets
 * (OVERLAPPED offsets on Win32, pwrite on POSIX) rather than a shared file position, so pieces can
 * land anywhere in the file in any order. A local ErrorOf folds the system's error codes into the
 * three FileError kinds.
 */
#include "downloads/engine/task_file.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>
#include <string>

namespace downloads::engine {

#ifdef _WIN32

namespace {

// False for text that is not UTF-8: such a name is refused, not guessed at.
bool Widen(const std::string& utf8, std::wstring& wide) {
  // Clearing first means a failed conversion never leaves an earlier name in `wide`.
  wide.clear();
  if (utf8.empty()) return false;
  // This first call has no buffer and only measures: it returns the number of UTF-16 units needed,
  // or 0 when MB_ERR_INVALID_CHARS meets an invalid byte sequence.
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), n);
  // An embedded NUL would cut the name short at c_str() and open a different file, so a name
  // holding one is refused.
  return wide.find(L'\0') == std::wstring::npos;
}

// Maps a GetLastError code; any code not listed here, such as access denied or a missing folder,
// becomes NotWritable.
FileError ErrorOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FileError::Exists;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return FileError::NameRefused;
    default:
      return FileError::NotWritable;
  }
}

}  // namespace

// Shared by CreateNew and OpenOrCreate, which differ only in the disposition passed to
// CreateFileW.
FileError TaskFile::Open(const std::string& path, unsigned long disposition) {
  // Closing first means a failed open leaves the object closed rather than still holding an
  // earlier file.
  Close();
  std::wstring wide;
  if (!Widen(path, wide)) return FileError::NameRefused;
  // Others may read the file while it arrives (and delete it, as on POSIX).
  HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  // GetLastError is read at once, before any other call can overwrite the code.
  if (h == INVALID_HANDLE_VALUE) return ErrorOf(::GetLastError());
  handle_ = h;
  return FileError::None;
}

// CREATE_NEW fails with ERROR_FILE_EXISTS when the name is taken, which ErrorOf turns into Exists;
// OPEN_ALWAYS opens an existing file without truncating it.
FileError TaskFile::CreateNew(const std::string& path) { return Open(path, CREATE_NEW); }
FileError TaskFile::OpenOrCreate(const std::string& path) { return Open(path, OPEN_ALWAYS); }

bool TaskFile::IsOpen() const { return handle_ != nullptr; }

void TaskFile::Close() {
  if (handle_) ::CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

FileError TaskFile::WriteAt(std::int64_t offset, const char* data, std::size_t size,
                            std::size_t& written) {
  written = 0;
  while (written < size) {
    OVERLAPPED at{};
    // Worked: offset 100 with 30 bytes already written gives where = 130, Offset 130 and
    // OffsetHigh 0; where = 2^32 gives Offset 0 and OffsetHigh 1.
    const auto where = static_cast<std::uint64_t>(offset) + written;
    at.Offset = static_cast<DWORD>(where & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    // WriteFile takes a 32-bit length, so large buffers go out in pieces of at most 2^30 bytes; a
    // 3 GiB write takes three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - written, 1u << 30));
    DWORD n = 0;
    // A write that reports zero bytes counts as a failure, so the loop cannot spin without
    // progress.
    if (!::WriteFile(static_cast<HANDLE>(handle_), data + written, chunk, &n, &at) || n == 0) {
      return FileError::NotWritable;
    }
    written += n;
  }
  return FileError::None;
}

// SetEndOfFile cuts or extends the file at the handle's current position, so the position is moved
// to `size` first; WriteAt uses explicit offsets and does not depend on it.
FileError TaskFile::Truncate(std::int64_t size) {
  LARGE_INTEGER to;
  to.QuadPart = size;
  const HANDLE h = static_cast<HANDLE>(handle_);
  return ::SetFilePointerEx(h, to, nullptr, FILE_BEGIN) && ::SetEndOfFile(h)
             ? FileError::None
             : FileError::NotWritable;
}

std::int64_t TaskFile::Size() const {
  LARGE_INTEGER size;
  return ::GetFileSizeEx(static_cast<HANDLE>(handle_), &size) ? size.QuadPart : -1;
}

bool TaskFile::Remove(const std::string& path) {
  std::wstring wide;
  return Widen(path, wide) && ::DeleteFileW(wide.c_str());
}

// The folder is the path up to and including its last separator, or "." for a bare name, so the
// file itself need not exist; "C:\\d\\a.zip" asks about "C:\\d\\".
std::int64_t TaskFile::FreeBytesBeside(const std::string& path) {
  std::wstring wide;
  if (!Widen(path, wide)) return -1;
  const std::size_t slash = wide.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"." : wide.substr(0, slash + 1);
  ULARGE_INTEGER available;
  // The first out-value is the space free to the calling user, which can be less than the disk's
  // total free space.
  if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return -1;
  // Clamping to the largest int64 keeps a huge unsigned count from turning negative and being
  // mistaken for the -1 of unknown.
  return static_cast<std::int64_t>(
      std::min<unsigned long long>(available.QuadPart, 0x7fffffffffffffffULL));
}

#else

namespace {

// Maps errno: EEXIST comes from O_EXCL, the name errors from over-long or ill-formed names, and
// everything else becomes NotWritable.
FileError ErrorOf(int error) {
  switch (error) {
    case EEXIST:
      return FileError::Exists;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return FileError::NameRefused;
    default:
      return FileError::NotWritable;
  }
}

}  // namespace

FileError TaskFile::CreateNew(const std::string& path) {
  Close();
  if (path.empty()) return FileError::NameRefused;
  // O_EXCL with O_CREAT makes the existence check and the creation one atomic step; the process
  // umask further narrows mode 0666, and O_CLOEXEC keeps the descriptor out of child processes.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd_ >= 0 ? FileError::None : ErrorOf(errno);
}

FileError TaskFile::OpenOrCreate(const std::string& path) {
  Close();
  if (path.empty()) return FileError::NameRefused;
  // Without O_TRUNC an existing file keeps its bytes, so writing can go on into a partly filled
  // file.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  return fd_ >= 0 ? FileError::None : ErrorOf(errno);
}

bool TaskFile::IsOpen() const { return fd_ >= 0; }

void TaskFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

FileError TaskFile::WriteAt(std::int64_t offset, const char* data, std::size_t size,
                            std::size_t& written) {
  written = 0;
  while (written < size) {
    // pwrite may write fewer bytes than asked; the loop goes on from offset + written until all
    // are out.
    const ssize_t n = ::pwrite(fd_, data + written, size - written, offset + written);
    if (n < 0) {
      // A write interrupted by a signal before writing anything is repeated.
      if (errno == EINTR) continue;
      return FileError::NotWritable;
    }
    written += static_cast<std::size_t>(n);
  }
  return FileError::None;
}

FileError TaskFile::Truncate(std::int64_t size) {
  // ftruncate both shortens and lengthens the file; lengthening fills with zero bytes.
  return ::ftruncate(fd_, size) == 0 ? FileError::None : FileError::NotWritable;
}

std::int64_t TaskFile::Size() const {
  struct stat info {};
  return ::fstat(fd_, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

bool TaskFile::Remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::int64_t TaskFile::FreeBytesBeside(const std::string& path) {
  // Only "/" separates folders here: "/d/a.zip" asks about "/d/", and "a.zip" asks about ".".
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct statvfs disk;
  if (::statvfs(folder.c_str(), &disk) != 0) return -1;
  // f_bavail counts blocks free to unprivileged users, in units of f_frsize: 1000 blocks of 4096
  // bytes give 4096000 bytes.
  const auto bytes = static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize;
  return static_cast<std::int64_t>(std::min<unsigned long long>(bytes, 0x7fffffffffffffffULL));
}

#endif

}  // namespace downloads::engine
