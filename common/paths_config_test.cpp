#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/paths.h"
#include "tests/support/temp_dir.h"

namespace common {
namespace {

namespace fs = std::filesystem;

TEST(Paths, JoinAndParent) {
#ifdef _WIN32
  EXPECT_STREQ(PathSeparator(), "\\");
  EXPECT_EQ(JoinPath("C:\\app", "update.exe"), "C:\\app\\update.exe");
  const testing_support::TempDir app;  // a folder the program can write: a portable copy
  EXPECT_EQ(ResourceFolder(app.path()), app.path() + "\\Kovrin宝盒资源");
  EXPECT_EQ(PackageDirectory(app.path()), app.path());
  // A folder the program cannot write in (here: none at all): the user's
  // download folder.
  ASSERT_FALSE(UserDownloadDirectory().empty());
  EXPECT_EQ(ResourceFolder("C:\\no-such-folder"), UserDownloadDirectory() + "\\Kovrin宝盒资源");
#else
  EXPECT_STREQ(PathSeparator(), "/");
  EXPECT_EQ(JoinPath("/opt/app", "update.exe"), "/opt/app/update.exe");
  const testing_support::TempDir app;  // a folder the program can write: a portable copy
  EXPECT_EQ(ResourceFolder(app.path()), app.path() + "/Kovrin宝盒资源");
  EXPECT_EQ(PackageDirectory(app.path()), app.path());
  // A program in the root has the directory "", which joins back to "/x".
  EXPECT_EQ(JoinPath(ParentDirectory("/x"), "y"), "/y");
  const std::vector<std::pair<std::string, std::string>> parents = {
      {"/a/b/c.ini", "/a/b"}, {"a/c.ini", "a"}, {"c.ini", ""}, {"/c.ini", ""}, {"", ""}};
  for (const auto& [path, parent] : parents) EXPECT_EQ(ParentDirectory(path), parent) << path;
#endif
}

#ifndef _WIN32
TEST(Paths, RunDirectoryIsTheFolderOfThisProgram) {
  const std::string dir = RunDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), '/');
  EXPECT_NE(dir.back(), '/');
  EXPECT_EQ(fs::path(dir), fs::canonical("/proc/self/exe").parent_path());
  // Code of a shared library lies in that library's folder.
  const std::string libcDir = ModuleDirectory(reinterpret_cast<const void*>(&std::fopen));
  EXPECT_FALSE(libcDir.empty());
  EXPECT_NE(libcDir, dir);
  EXPECT_TRUE(fs::is_directory(libcDir));
}

TEST(Paths, IniFileInThePerUserConfigurationFolder) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"/x/conf", "/home/u", "/x/conf/resourcebox/情况.ini"},
      {nullptr, "/home/u", "/home/u/.config/resourcebox/情况.ini"},
      {"", "/home/u", "/home/u/.config/resourcebox/情况.ini"},
      {"relative", "/home/u", "/home/u/.config/resourcebox/情况.ini"},
  };
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const char* oldHome = std::getenv("HOME");
  const std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
  for (const auto& c : cases) {
    if (c.xdg)
      setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", c.home, 1);
    EXPECT_EQ(DownloadListIniPath(), c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
  if (oldXdg)
    setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  if (oldHome)
    setenv("HOME", savedHome.c_str(), 1);
  else
    unsetenv("HOME");
}
#endif

#ifndef _WIN32
// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  void Set(const char* name, const std::string* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) Set(name.c_str(), value ? &*value : nullptr);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Paths, UserDownloadFolderAsXdgUserDirsGivesIt) {
  const testing_support::TempDir dir;
  const std::string home = dir.path() + "/home";
  const std::string config = dir.path() + "/config";
  fs::create_directories(config);
  ScopedEnv env;
  env.Set("HOME", &home);
  env.Set("XDG_CONFIG_HOME", &config);
  struct Case {
    const char* dirsFile;  // nullptr: no user-dirs.dirs
    std::string expected;
  };
  const std::vector<Case> cases = {
      {nullptr, home + "/Downloads"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n",
       home + "/下载"},
      {"XDG_DOWNLOAD_DIR=\"/srv/dl/\"\n", "/srv/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", home},
      {"#XDG_DOWNLOAD_DIR=\"/srv/dl\"\n", home + "/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"relative\"\n", home + "/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b\"\n", "/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dirsFile ? c.dirsFile : "(no file)");
    fs::remove(config + "/user-dirs.dirs");
    if (c.dirsFile) testing_support::WriteFileBytes(config + "/user-dirs.dirs", c.dirsFile);
    EXPECT_EQ(UserDownloadDirectory(), c.expected);
  }
}

TEST(Paths, InstalledCopyKeepsResourcesAndPackagesInTheDownloadFolder) {
  const testing_support::TempDir dir;
  const std::string home = dir.path() + "/home";
  const std::string config = dir.path() + "/config";
  ScopedEnv env;
  env.Set("HOME", &home);
  env.Set("XDG_CONFIG_HOME", &config);
  const std::string fallback = home + "/Downloads/Kovrin宝盒资源";

  // Under /usr (the package manager's, even for root), a folder that cannot
  // be written and one that is not there all fall back; the folder in the
  // download folder is created, parents included.
  testing_support::WriteFileBytes(dir.File("file"), "x");
  std::vector<std::string> installed = {"/usr/lib/resourcebox", "/usr", dir.File("file"),
                                        dir.path() + "/missing"};
  const std::string readOnly = dir.path() + "/readonly";
  fs::create_directories(readOnly);
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
  if (geteuid() != 0) installed.push_back(readOnly);  // root writes there anyway
  for (const auto& run : installed) {
    SCOPED_TRACE(run);
    EXPECT_FALSE(IsWritableProgramDirectory(run));
    EXPECT_EQ(ResourceFolder(run), fallback);
    EXPECT_EQ(PackageDirectory(run), fallback);
    EXPECT_TRUE(fs::is_directory(fallback));
  }
  fs::permissions(readOnly, fs::perms::owner_all);
  // A folder that looks like /usr but is not under it is the program's own.
  const std::string usrLike = dir.path() + "/usrlocal";
  fs::create_directories(usrLike);
  EXPECT_TRUE(IsWritableProgramDirectory(usrLike));
  EXPECT_EQ(ResourceFolder(usrLike), usrLike + "/Kovrin宝盒资源");
}
#endif

// The list saved where earlier versions kept it is taken over once, on the
// first start with the list in the user's folder, and never comes back
// after that (not even once the list file has been discarded).
TEST(Paths, EarlierDownloadListIsTakenOverOnlyOnTheFirstStart) {
  const std::string earlierBytes = "[\xBC\xC7\xC2\xBC]\r\n\xBC\xC7\xC2\xBC=1\r\n";
  // Paths are UTF-8 in the program; the file system is reached through
  // std::filesystem so that the Chinese names mean the same everywhere.
  auto utf8 = [](const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
  };
  auto write = [](const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  };
  struct Case {
    const char* what;
    bool folderExists;
    bool listExists;
    bool earlierExists;
    bool adopted;
    const char* listAfter;  // nullptr: no list file
    // A second earlier copy (the one file virtualisation made), with its age
    // against the first: > 0 newer, < 0 older; 0 none.
    int virtualised = 0;
  };
  const std::string virtualBytes = "[\xBC\xC7\xC2\xBC]\r\n\xBC\xC7\xC2\xBC=2\r\n";
  const std::vector<Case> cases = {
      {"first start with an earlier list", false, false, true, true, nullptr},
      {"first start without one", false, false, false, false, nullptr},
      {"list already in its place", true, true, true, false, "mine"},
      {"list discarded since", true, false, true, false, nullptr},
      {"a newer virtualised copy wins", false, false, true, true, nullptr, 1},
      {"an older virtualised copy loses", false, false, true, true, nullptr, -1},
      {"only the virtualised copy", false, false, false, true, nullptr, 1},
  };
  for (const Case& c : cases) {
    const fs::path root = fs::temp_directory_path() / ("rb-adopt-" + std::to_string(getpid()) +
                                                       "-" + std::to_string(&c - &cases[0]));
    const fs::path earlier = root / "windows" / u8"情况.ini";
    const fs::path list = root / "appdata" / "resourcebox" / u8"情况.ini";
    fs::create_directories(root / "windows");
    if (c.earlierExists) write(earlier, earlierBytes);
    if (c.folderExists) fs::create_directories(list.parent_path());
    if (c.listExists) write(list, "mine");
    const fs::path virtualised = root / "virtualstore" / u8"情况.ini";
    if (c.virtualised != 0) {
      fs::create_directories(virtualised.parent_path());
      write(virtualised, virtualBytes);
      if (c.earlierExists) {
        fs::last_write_time(virtualised, fs::last_write_time(earlier) +
                                             std::chrono::hours(c.virtualised > 0 ? 1 : -1));
      }
    }
    EXPECT_EQ(AdoptEarlierDownloadList(utf8(list), {utf8(earlier), utf8(virtualised)}), c.adopted)
        << c.what;
    std::string content;
    const bool present = ReadFileBytes(utf8(list), &content);
    if (c.adopted) {
      EXPECT_EQ(content, c.virtualised > 0 ? virtualBytes : earlierBytes) << c.what;
    } else if (c.listAfter) {
      EXPECT_EQ(content, c.listAfter) << c.what;
    } else {
      EXPECT_FALSE(present) << c.what;
    }
    // The earlier file itself is left alone.
    EXPECT_EQ(fs::exists(earlier), c.earlierExists) << c.what;
    fs::remove_all(root);
  }
  // No earlier place (other platforms): nothing to take over.
  EXPECT_FALSE(AdoptEarlierDownloadList(utf8(fs::temp_directory_path() / "rb-none" / "x.ini"), {}));
}

TEST(Config, SiteAddressAndHostName) {
  struct Case {
    const char* url;
    const char* site;
    const char* host;
  };
  const std::vector<Case> cases = {
      {"http://a.b/", "http://a.b", "a.b"},
      {"http://a.b:8/x/", "http://a.b:8", "a.b:8"},
      {"https://127.0.0.1:18081/", "https://127.0.0.1:18081", "127.0.0.1:18081"},
      {"http://a.b", "http://a.b", "a.b"},
      {"http://a.b?q=1", "http://a.b", "a.b"},
      {"http://user:pw@a.b/", "http://user:pw@a.b", "a.b"},
      {"a.b/x", "a.b", "a.b"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(SiteAddress(c.url), c.site);
    EXPECT_EQ(HostName(c.url), c.host);
  }
}

TEST(Config, DefaultsComeFromTheBuild) {
  const Config config = DefaultConfig();
  for (const std::string* url : {&config.contentBaseUrl, &config.communityBaseUrl,
                                 &config.forumBaseUrl, &config.taskPageBaseUrl}) {
    ASSERT_FALSE(url->empty());
    EXPECT_EQ(url->back(), '/') << *url;
    EXPECT_NE(url->find("://"), std::string::npos) << *url;
  }
  EXPECT_EQ(config.runDirectory, RunDirectory());
  EXPECT_EQ(config.iniPath, DownloadListIniPath());
  EXPECT_FALSE(config.customerServiceUin.empty());
}

}  // namespace
}  // namespace common
