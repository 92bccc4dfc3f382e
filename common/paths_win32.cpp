// The Windows half of common/paths.cpp.
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>

#include "common/paths.h"
#include "common/paths_internal.h"

namespace common {

namespace paths_detail {
namespace {

// The first call measures the result, the second fills it; a failed conversion gives an empty
// string.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
  return s;
}

// The buffer starts at MAX_PATH; a cut name fills it completely (n equals its size), so the buffer
// doubles and the call is repeated; 0 means failure and gives "".
std::string ModuleFileName(HMODULE module) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return Utf8(buffer);
    }
    buffer.resize(buffer.size() * 2);  // the name was cut: try a larger buffer
  }
}

// A known folder of the user ("" when the system has none).
std::string KnownFolder(REFKNOWNFOLDERID id, DWORD flags) {
  std::string path;
  PWSTR folder = nullptr;
  // The returned string belongs to the caller and is freed even after a failure; CoTaskMemFree
  // does nothing with null.
  if (SUCCEEDED(SHGetKnownFolderPath(id, flags, nullptr, &folder))) path = Utf8(folder);
  CoTaskMemFree(folder);
  return path;
}

}  // namespace

// Windows accepts both slashes as separators.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool ProcessEnded(unsigned long pid) {
  if (pid == GetCurrentProcessId()) return false;
  // OpenProcess fails with ERROR_INVALID_PARAMETER when no process has that id; access denied and
  // other errors count as running.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
  // A handle that is signalled at once (timeout 0) belongs to a process that has exited.
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// Links are not followed here: the path is replaced as named.
std::string ReplacedFile(const std::string& path) { return path; }

bool WriteAndRename(const std::string& target, const std::string& content) {
  std::string temp;
  std::wstring wideTemp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = NextTemporaryName(target, GetCurrentProcessId());
    wideTemp = Wide(temp);
    // CREATE_NEW fails with ERROR_FILE_EXISTS when the name is taken, and the next name is tried;
    // sharing 0 keeps others out while it is written.
    file = CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < content.size()) {
    // Chunks of at most 1 MiB (1 << 20 bytes) keep the size within a DWORD; a write of 0 bytes
    // counts as failure, so the loop cannot spin forever.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1 << 20));
    DWORD written = 0;
    ok = WriteFile(file, content.data() + done, chunk, &written, nullptr) && written > 0;
    done += written;
  }
  // The data reaches the disk before the move, for the same crash reason as the POSIX fsync.
  ok = ok && FlushFileBuffers(file);
  CloseHandle(file);
  if (ok) RunBeforeReplaceHook();
  // MOVEFILE_WRITE_THROUGH returns only once the move is on disk, as the folder sync does on
  // POSIX.
  ok = ok && MoveFileExW(wideTemp.c_str(), Wide(target).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) {
    DeleteFileW(wideTemp.c_str());
    return false;
  }
  return true;
}

}  // namespace paths_detail

using paths_detail::DirectoryPart;
using paths_detail::KnownFolder;
using paths_detail::Wide;

const char* PathSeparator() { return "\\"; }

std::string ModuleDirectory(const void* addressInModule) {
  HMODULE module = nullptr;
  // With FROM_ADDRESS the address is passed in place of a name; UNCHANGED_REFCOUNT means no
  // FreeLibrary is needed afterwards.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(addressInModule), &module))
    module = nullptr;  // the executable
  return DirectoryPart(paths_detail::ModuleFileName(module));
}

bool IsWritableProgramDirectory(const std::string& dir) {
  // Permissions on Windows are best learnt by trying: a file that goes
  // away when closed (Program Files refuses it to a normal user).
  const std::wstring probe =
      Wide(dir + "\\.rb-write-test-" + std::to_string(GetCurrentProcessId()));
  const HANDLE file = CreateFileW(
      probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// KF_FLAG_CREATE creates the download folder when it is not there yet.
std::string UserDownloadDirectory() { return KnownFolder(FOLDERID_Downloads, KF_FLAG_CREATE); }

std::string DownloadListIniPath() {
  std::string base = KnownFolder(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT);
  // No profile folder at all: the program's own folder rather than a place
  // nobody may write.
  if (base.empty()) base = RunDirectory();
  return base + "\\resourcebox\\情况.ini";
}

std::string CacheDirectory() {
  const std::string base = KnownFolder(FOLDERID_LocalAppData, KF_FLAG_DEFAULT);
  if (base.empty()) return "";
  return base + "\\resourcebox\\cache";
}

std::vector<std::string> EarlierDownloadListIniPaths() {
  std::vector<std::string> paths{"C:\\Windows\\情况.ini"};
  const std::string local = KnownFolder(FOLDERID_LocalAppData, KF_FLAG_DEFAULT);
  // The second place is added only when the local application data folder is known.
  if (!local.empty()) paths.push_back(local + "\\VirtualStore\\Windows\\情况.ini");
  return paths;
}

bool ReadFileBytes(const std::string& path, std::string* content, bool* missing) {
  content->clear();
  if (missing != nullptr) *missing = false;
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (missing != nullptr)
      *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return false;
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      ok = false;
      break;
    }
    if (n == 0) break;
    content->append(buffer, n);
  }
  CloseHandle(file);
  return ok;
}

}  // namespace common
