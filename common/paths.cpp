#include "common/paths.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "host/files.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace common {
namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// Everything before the last separator ("" when there is none, or when the
// separator is the first byte: "/x" lies in the root, which JoinPath("",
// "x") names again).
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

// Distinguishes temporary files of threads of one process.
std::atomic<unsigned> tempCounter{0};

std::atomic<void (*)()> beforeReplaceHook{nullptr};

void RunBeforeReplaceHook() {
  if (auto hook = beforeReplaceHook.load()) hook();
}

#ifdef _WIN32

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

#else

std::string ExecutablePath() {
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool WriteAll(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// $HOME, else the account's home folder.
std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  std::string homeDir = home != nullptr ? home : "";
  if (homeDir.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
      homeDir = pw->pw_dir;
  }
  return homeDir;
}

// The per-user configuration folder of the platform.
std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  return HomeDirectory() + "/.config";
}

#endif

// Anchor for RunDirectory: an object of the module this code is linked into.
const char kModuleAnchor = 0;

}  // namespace

const char* PathSeparator() {
#ifdef _WIN32
  return "\\";
#else
  return "/";
#endif
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir + PathSeparator() + name;
}

// The library is linked statically into each deliverable, so the module
// that holds this code is the executable in the programs and the library
// file in the update module.
std::string RunDirectory() { return ModuleDirectory(&kModuleAnchor); }

std::string ModuleDirectory(const void* addressInModule) {
#ifdef _WIN32
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(addressInModule), &module))
    module = nullptr;  // the executable
  return DirectoryPart(ModuleFileName(module));
#else
  Dl_info info{};
  link_map* map = nullptr;
  if (addressInModule != nullptr &&
      dladdr1(addressInModule, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 &&
      map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0') {
    // A shared object: its name as loaded, made absolute where possible.
    std::string name = map->l_name;
    if (char* real = realpath(name.c_str(), nullptr)) {
      name = real;
      free(real);
    }
    return DirectoryPart(name);
  }
  // The main program has no name of its own in the link map.
  return DirectoryPart(ExecutablePath());
#endif
}

bool IsWritableProgramDirectory(const std::string& dir) {
#ifdef _WIN32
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
#else
  std::string real = dir;
  if (char* resolved = realpath(dir.c_str(), nullptr)) {
    real = resolved;
    free(resolved);
  } else {
    return false;  // no such folder
  }
  if (real == "/usr" || real.rfind("/usr/", 0) == 0) return false;
  struct stat info {};
  return stat(real.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(real.c_str(), W_OK) == 0;
#endif
}

namespace {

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

std::string ResourceFolder(const std::string& runDirectory) {
  if (IsWritableProgramDirectory(runDirectory)) return JoinPath(runDirectory, kResourceFolderName);
  return UserResourceFolder();
}

std::string PackageDirectory(const std::string& runDirectory) {
  if (IsWritableProgramDirectory(runDirectory)) return runDirectory;
  return UserResourceFolder();
}

std::string UserDownloadDirectory() {
#ifdef _WIN32
  std::string downloads;
  PWSTR folder = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &folder)))
    downloads = Utf8(folder);
  CoTaskMemFree(folder);
  return downloads;
#else
  const std::string home = HomeDirectory();
  const std::string dirsFile = ConfigHome() + "/user-dirs.dirs";
  std::string content;
  if (ReadFileBytes(dirsFile, &content)) {
    // Lines of the form XDG_DOWNLOAD_DIR="$HOME/下载" or an absolute path,
    // as the shell reads them; the last one counts.
    std::string found;
    std::size_t start = 0;
    while (start < content.size()) {
      std::size_t end = content.find('\n', start);
      if (end == std::string::npos) end = content.size();
      std::string line = content.substr(start, end - start);
      start = end + 1;
      const std::string key = "XDG_DOWNLOAD_DIR=\"";
      if (line.rfind(key, 0) != 0) continue;
      const std::size_t close = line.find('"', key.size());
      if (close == std::string::npos) continue;
      std::string value = line.substr(key.size(), close - key.size());
      if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
        value = home + value.substr(5);
      if (!value.empty() && value[0] == '/') found = value;
    }
    if (!found.empty()) {
      while (found.size() > 1 && found.back() == '/') found.pop_back();
      return found;
    }
  }
  return home + "/Downloads";
#endif
}

std::string DownloadListIniPath() {
#ifdef _WIN32
  std::string base;
  PWSTR folder = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder)))
    base = Utf8(folder);
  CoTaskMemFree(folder);
  // No profile folder at all: the program's own folder rather than a place
  // nobody may write.
  if (base.empty()) base = RunDirectory();
  return base + "\\resourcebox\\情况.ini";
#else
  return ConfigHome() + "/resourcebox/情况.ini";
#endif
}

std::string CacheDirectory() {
#ifdef _WIN32
  std::string base;
  PWSTR folder = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder)))
    base = Utf8(folder);
  CoTaskMemFree(folder);
  if (base.empty()) return "";
  return base + "\\resourcebox\\cache";
#else
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/resourcebox";
  const std::string home = HomeDirectory();
  if (home.empty()) return "";
  return home + "/.cache/resourcebox";
#endif
}

std::vector<std::string> EarlierDownloadListIniPaths() {
#ifdef _WIN32
  std::vector<std::string> paths{"C:\\Windows\\情况.ini"};
  PWSTR folder = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder)))
    paths.push_back(Utf8(folder) + "\\VirtualStore\\Windows\\情况.ini");
  CoTaskMemFree(folder);
  return paths;
#else
  return {};
#endif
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

void SetBeforeReplaceHookForTesting(void (*hook)()) { beforeReplaceHook = hook; }

std::string ParentDirectory(const std::string& path) { return DirectoryPart(path); }

bool ReadFileBytes(const std::string& path, std::string* content, bool* missing) {
  content->clear();
  if (missing != nullptr) *missing = false;
#ifdef _WIN32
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
#else
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (missing != nullptr) *missing = errno == ENOENT || errno == ENOTDIR;
    return false;
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;  // also a folder of that name
      break;
    }
    if (n == 0) break;
    content->append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  if (!ok) content->clear();
  return ok;
#endif
}

namespace {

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
  return std::stoul(std::string(middle.substr(0, dash)));
}

// Whether the process is gone, so that a temporary file of it is no save in
// progress. Unknown counts as running.
bool ProcessEnded(unsigned long pid) {
#ifdef _WIN32
  if (pid == GetCurrentProcessId()) return false;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
#else
  if (pid == static_cast<unsigned long>(getpid()) || pid > static_cast<unsigned long>(INT_MAX))
    return false;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#endif
}

// The file that a replacement of `path` writes: on POSIX what a symbolic
// link points at.
std::string ReplacedFile(const std::string& path) {
#ifndef _WIN32
  struct stat linkInfo {};
  if (lstat(path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      std::string target = real;
      free(real);
      return target;
    }
  }
#endif
  return path;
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

}  // namespace

void RemoveLeftoverTemporaryFiles(const std::string& path) {
  if (!path.empty()) RemoveTemporaryFilesOf(ReplacedFile(path));
}

bool ReplaceFileAtomically(const std::string& path, const std::string& content) {
  if (path.empty()) return false;
  std::string target = path;
  const std::string folder = DirectoryPart(target);
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(FsPath(folder), ec);
  }
#ifdef _WIN32
  std::string temp;
  std::wstring wideTemp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = target + ".~" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(tempCounter++) + ".tmp";
    wideTemp = Wide(temp);
    file = CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < content.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1 << 20));
    DWORD written = 0;
    ok = WriteFile(file, content.data() + done, chunk, &written, nullptr) && written > 0;
    done += written;
  }
  ok = ok && FlushFileBuffers(file);
  CloseHandle(file);
  if (ok) RunBeforeReplaceHook();
  ok = ok && MoveFileExW(wideTemp.c_str(), Wide(target).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) {
    DeleteFileW(wideTemp.c_str());
    return false;
  }
  RemoveTemporaryFilesOf(target);
  return true;
#else
  // Replace what a symbolic link points at, not the link.
  struct stat linkInfo {};
  if (lstat(target.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
    if (char* real = realpath(target.c_str(), nullptr)) {
      target = real;
      free(real);
    }
  }
  struct stat oldInfo {};
  const bool hadFile = stat(target.c_str(), &oldInfo) == 0;
  if (hadFile && !S_ISREG(oldInfo.st_mode)) return false;

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target + ".~" + std::to_string(getpid()) + "-" + std::to_string(tempCounter++) + ".tmp";
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  if (hadFile) fchmod(fd, oldInfo.st_mode & 07777);  // keep the old file's permissions
  bool ok = WriteAll(fd, content) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok) RunBeforeReplaceHook();
  ok = ok && rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  const std::string dir = DirectoryPart(target);
  int dirFd = open(dir.empty() ? (target[0] == '/' ? "/" : ".") : dir.c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  RemoveTemporaryFilesOf(target);
  return true;
#endif
}

}  // namespace common
