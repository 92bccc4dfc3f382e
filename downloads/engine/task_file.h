// The one file a download task writes, on POSIX or Win32. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace downloads::engine {

enum class FileError {
  None,
  Exists,       // CreateNew found a file of that name
  NameRefused,  // the file system refuses the name
  NotWritable,  // no such folder, no permission, disk full, ...
};

class TaskFile {
 public:
  TaskFile() = default;
  ~TaskFile() { Close(); }
  TaskFile(const TaskFile&) = delete;
  TaskFile& operator=(const TaskFile&) = delete;

  // Makes a new file; never opens an existing one.
  FileError CreateNew(const std::string& path);
  // Opens a file for writing, making it when it is missing.
  FileError OpenOrCreate(const std::string& path);
  bool IsOpen() const;
  void Close();

  // Writes all bytes at the offset; kNone or why not. `written` counts what
  // reached the file even when the write then failed.
  FileError WriteAt(std::int64_t offset, const char* data, std::size_t size, std::size_t& written);
  FileError Truncate(std::int64_t size);
  // -1 when unknown.
  std::int64_t Size() const;

  static bool Remove(const std::string& path);
  // Bytes the user may still write on the disk that holds `path` (a file
  // there, existing or not); -1 when that cannot be told.
  static std::int64_t FreeBytesBeside(const std::string& path);

 private:
#ifdef _WIN32
  FileError Open(const std::string& path, unsigned long disposition);
  void* handle_ = nullptr;  // HANDLE; null when closed
#else
  int fd_ = -1;
#endif
};

}  // namespace downloads::engine
