// The POSIX half of common/paths.cpp.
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
#include <climits>
#include <cstdlib>

#include "common/paths.h"
#include "common/paths_internal.h"

namespace common {

namespace paths_detail {

// Only '/' separates folders here, so a backslash is an ordinary byte of a name.
bool IsSeparator(char c) { return c == '/'; }

// Signal 0 only checks whether the process exists; the process counts as ended only when kill
// fails with ESRCH, so EPERM (a live process of another user) and any other error count as
// running.
bool ProcessEnded(unsigned long pid) {
  // This process's own temporary files are never counted as leftovers; a pid above INT_MAX cannot
  // be a pid_t, and treating it as running leaves its file alone.
  if (pid == static_cast<unsigned long>(getpid()) || pid > static_cast<unsigned long>(INT_MAX))
    return false;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::string ReplacedFile(const std::string& path) {
  struct stat linkInfo {};
  // lstat, not stat, sees the link itself; realpath then resolves the whole chain, so the rename
  // replaces the file the link points at and the link stays. When realpath fails (a dangling
  // link), the path itself is returned.
  if (lstat(path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      std::string target = real;
      free(real);
      return target;
    }
  }
  return path;
}

namespace {

bool WriteAll(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    // write may store fewer bytes than asked, so the loop continues from `done`; a call
    // interrupted by a signal (EINTR) is retried.
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteAndRename(const std::string& target, const std::string& content) {
  struct stat oldInfo {};
  // stat follows links, so a folder, device or other non-regular target is refused rather than
  // replaced by the rename.
  const bool hadFile = stat(target.c_str(), &oldInfo) == 0;
  if (hadFile && !S_ISREG(oldInfo.st_mode)) return false;

  std::string temp;
  int fd = -1;
  // O_EXCL makes an existing name fail with EEXIST, and up to 100 names are tried; any other error
  // ends the attempt at once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = NextTemporaryName(target, static_cast<unsigned long>(getpid()));
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // Without this the new file would get 0666 minus the umask; the result of fchmod is ignored.
  if (hadFile) fchmod(fd, oldInfo.st_mode & 07777);  // keep the old file's permissions
  // fsync before the rename, so that after a crash the renamed file holds the whole content rather
  // than nothing.
  bool ok = WriteAll(fd, content) && fsync(fd) == 0;
  // close runs even after a failed write, so the descriptor is always released; a failing close
  // also counts as failure.
  ok = close(fd) == 0 && ok;
  if (ok) RunBeforeReplaceHook();
  ok = ok && rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    // Every failure removes the temporary file, so none is left behind.
    unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  const std::string dir = DirectoryPart(target);
  // An empty folder part means the root or the current folder: "/x" gives "/", "a.ini" gives ".".
  // A failed folder sync is not reported, since the file is already replaced.
  int dirFd = open(dir.empty() ? (target[0] == '/' ? "/" : ".") : dir.c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

}  // namespace paths_detail

using paths_detail::DirectoryPart;

namespace {

std::string ExecutablePath() {
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink does not add a terminating zero and cuts long names silently; a result that fills
    // the buffer may be cut, so the buffer doubles (4096 to 8192) and the read is repeated.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// $HOME, else the account's home folder.
std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  std::string homeDir = home != nullptr ? home : "";
  // An empty $HOME counts as unset; "" when the account database has no entry either.
  if (homeDir.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
      homeDir = pw->pw_dir;
  }
  return homeDir;
}

// The per-user configuration folder of the platform.
std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute XDG_CONFIG_HOME counts; an empty or relative one falls back to ~/.config.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  return HomeDirectory() + "/.config";
}

}  // namespace

const char* PathSeparator() { return "/"; }

std::string ModuleDirectory(const void* addressInModule) {
  Dl_info info{};
  link_map* map = nullptr;
  // RTLD_DL_LINKMAP gives the link map entry of the object holding the address; the main program's
  // entry has an empty l_name.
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
}

bool IsWritableProgramDirectory(const std::string& dir) {
  std::string real = dir;
  // realpath resolves links and "..", so "/opt/../usr/lib" or a link into /usr still counts as
  // under /usr.
  if (char* resolved = realpath(dir.c_str(), nullptr)) {
    real = resolved;
    free(resolved);
  } else {
    return false;  // no such folder
  }
  // The trailing "/" keeps "/usrlocal" from matching.
  if (real == "/usr" || real.rfind("/usr/", 0) == 0) return false;
  struct stat info {};
  return stat(real.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(real.c_str(), W_OK) == 0;
}

std::string UserDownloadDirectory() {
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
      // The line must begin with the key exactly: a leading '#' or space skips it.
      if (line.rfind(key, 0) != 0) continue;
      const std::size_t close = line.find('"', key.size());
      if (close == std::string::npos) continue;
      std::string value = line.substr(key.size(), close - key.size());
      // "$HOME" is expanded only before '/' or at the end: "$HOME/下载" becomes home + "/下载", while
      // "$HOMEX" stays relative and is dropped.
      if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
        value = home + value.substr(5);
      // Each absolute value overwrites the previous one, so the last line wins.
      if (!value.empty() && value[0] == '/') found = value;
    }
    if (!found.empty()) {
      while (found.size() > 1 && found.back() == '/') found.pop_back();
      return found;
    }
  }
  return home + "/Downloads";
}

std::string DownloadListIniPath() { return ConfigHome() + "/resourcebox/情况.ini"; }

std::string CacheDirectory() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/resourcebox";
  const std::string home = HomeDirectory();
  // Without a home there is no cache folder, and nothing is kept.
  if (home.empty()) return "";
  return home + "/.cache/resourcebox";
}

// No earlier places exist here, so AdoptEarlierDownloadList has nothing to take over.
std::vector<std::string> EarlierDownloadListIniPaths() { return {}; }

bool ReadFileBytes(const std::string& path, std::string* content, bool* missing) {
  content->clear();
  if (missing != nullptr) *missing = false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR: a part of the path is a file, so the file cannot exist either.
    if (missing != nullptr) *missing = errno == ENOENT || errno == ENOTDIR;
    return false;
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Opening a folder read-only succeeds, but reading from it fails with EISDIR.
      ok = false;  // also a folder of that name
      break;
    }
    if (n == 0) break;
    content->append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  // On failure, a partly read content is not handed back.
  if (!ok) content->clear();
  return ok;
}

}  // namespace common
