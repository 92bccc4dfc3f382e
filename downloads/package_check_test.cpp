// The package check: zips read back whole, damaged and false packages, the
// bounds against a zip bomb, and the row a failed check leaves.
#include "downloads/package_check.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "downloads/download_test_support.h"

namespace downloads::testing {
namespace {

struct Entry {
  std::string name;
  std::string content;
  int method;  // 0 stored, Z_DEFLATED
};

// A zip made by the library's own writer.
std::string MakeZip(const std::vector<Entry>& entries) {
  testing_support::TempDir dir;
  const std::string path = dir.File("made.zip");
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zip, nullptr);
  for (const Entry& e : entries) {
    zip_fileinfo info{};
    EXPECT_EQ(zipOpenNewFileInZip64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    e.method, e.method ? 6 : 0, 1),
              ZIP_OK);
    EXPECT_EQ(zipWriteInFileInZip(zip, e.content.data(), static_cast<unsigned>(e.content.size())),
              ZIP_OK);
    EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
  return testing_support::ReadFileBytes(path);
}

const std::string kText = "资源说明：这是一个测试包。\n" + std::string(5000, 'k');

const std::string& GoodZip() {
  static const std::string zip =
      MakeZip({{"readme.txt", kText, Z_DEFLATED}, {"data.bin", "stored bytes 0123456789", 0}});
  return zip;
}

TEST(PackageCheck, VerdictsOnWholeDamagedAndFalsePackages) {
  const std::string good = GoodZip();
  std::string badCrc = good;
  badCrc[badCrc.find("stored bytes")] = 'S';  // the stored entry, CRC now wrong
  std::string badDeflate = good;
  badDeflate[60] = static_cast<char>(badDeflate[60] ^ 0x55);  // inside readme's deflate stream
  struct Case {
    const char* what;
    std::string bytes;
    ZipVerdict verdict;
  };
  const std::vector<Case> cases = {
      {"whole", good, ZipVerdict::Sound},
      // The library refuses an archive without entries; nor is it a package.
      {"empty archive", MakeZip({}), ZipVerdict::NotZip},
      {"stored entry with a wrong CRC", badCrc, ZipVerdict::Damaged},
      {"deflate stream altered", badDeflate, ZipVerdict::Damaged},
      {"cut short (no central directory)", good.substr(0, good.size() - 30), ZipVerdict::NotZip},
      {"cut to half", good.substr(0, good.size() / 2), ZipVerdict::NotZip},
      {"an HTML error page", "<html><body>404 Not Found</body></html>\r\n", ZipVerdict::NotZip},
      {"nothing", "", ZipVerdict::NotZip},
  };
  testing_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckZipBytes(c.bytes, {}), c.verdict);
    const std::string path = dir.File("包.zip");
    testing_support::WriteFileBytes(path, c.bytes);
    EXPECT_EQ(CheckZipFile(path, {}), c.verdict);
    EXPECT_EQ(PackageIsSound(path), c.verdict == ZipVerdict::Sound);
  }
  EXPECT_EQ(CheckZipFile(dir.File("missing.zip"), {}), ZipVerdict::NotZip);
}

// A small file that inflates to far more stops at the bound; entries past
// the count bound are not read one by one.
TEST(PackageCheck, BoundsStopAZipBomb) {
  const std::string bomb = MakeZip({{"zeros", std::string(16 << 20, '\0'), Z_DEFLATED}});
  ASSERT_LT(bomb.size(), 100u * 1024);
  EXPECT_EQ(CheckZipBytes(bomb, BoundsForPackage(bomb.size())), ZipVerdict::Sound);
  EXPECT_EQ(CheckZipBytes(bomb, {.maxExpandedBytes = 1 << 20}), ZipVerdict::TooLarge);

  const std::string many = MakeZip({{"a", "1", 0}, {"b", "2", 0}, {"c", "3", 0}});
  EXPECT_EQ(CheckZipBytes(many, {.maxEntries = 2}), ZipVerdict::TooLarge);
  EXPECT_EQ(CheckZipBytes(many, {.maxEntries = 3}), ZipVerdict::Sound);

  // Huge sizes do not wrap round to a small bound.
  EXPECT_GE(BoundsForPackage(UINT64_MAX).maxExpandedBytes,
            BoundsForPackage(std::uint64_t{1} << 40).maxExpandedBytes);
  EXPECT_GE(BoundsForPackage(std::uint64_t{1} << 40).maxExpandedBytes, std::uint64_t{100} << 40);
}

TEST(PackageCheck, OnlyZipNamesAreChecked) {
  for (const auto& [path, zip] : std::vector<std::pair<std::string, bool>>{{"a.zip", true},
                                                                           {"资源(1).ZIP", true},
                                                                           {"a.zip.part", false},
                                                                           {"a.rar", false},
                                                                           {"zip", false}}) {
    EXPECT_EQ(IsZipPackage(path), zip) << path;
  }
}

// A finished package is checked off the UI thread before its row is done;
// one that fails is set aside, never deleted, and the row fails.
TEST(PackageCheckRow, RowIsDoneOnlyWhenThePackageReadsBack) {
  struct Case {
    const char* what;
    std::string body;
    bool sound;
  };
  std::string damaged = GoodZip();
  damaged[damaged.find("stored bytes")] = 'S';
  const std::vector<Case> cases = {
      {"zip", GoodZip(), true},
      {"truncated", GoodZip().substr(0, GoodZip().size() - 30), false},
      {"html as zip", "<html>error</html>", false},
      {"bad crc", damaged, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.app->Downloads().SetPackageCheck(PackageIsSound);
    h.AddRows({{"甲", "10KB"}});
    h.net.Serve(Harness::Url("jar", "甲"), c.body);
    ASSERT_TRUE(h.Task(mw::kStartTask, 0));
    h.net.FinishTask(host::TaskOutcome::Complete);
    h.sim.AdvanceToNextTick();
    // Until the check's word (read by a later tick) the row waits.
    EXPECT_EQ(h.Cell(0, mw::kColState), mw::kStateDownloading);
    EXPECT_NE(h.Dm().packageCheck, nullptr);
    h.sim.WaitForThreads();
    h.sim.Advance(50);
    if (c.sound) {
      EXPECT_EQ(h.Cell(0, mw::kColState), mw::kStateDone);
      EXPECT_EQ(h.FileText("甲"), c.body);
      EXPECT_FALSE(h.Visible(mw::kProgressLabel) && h.Label().find("损坏") != std::string::npos);
    } else {
      EXPECT_EQ(h.Cell(0, mw::kColState), mw::kStateFailed);
      EXPECT_EQ(h.Label(), "下载失败：文件已损坏");
      EXPECT_EQ(h.FileText("甲"), "(none)");
      EXPECT_EQ(testing_support::ReadFileBytes(h.Package("甲") + ".damaged"), c.body);
    }
    EXPECT_EQ(h.Dm().downloadActive, 0);
    EXPECT_EQ(h.Dm().packageCheck, nullptr);
  }
}

// Without a check installed (the tests' default), a whole transfer is done
// whatever it holds, as before.
TEST(PackageCheckRow, NoCheckInstalledLeavesCompletionAsItWas) {
  Harness h;
  h.AddRows({{"甲", "10KB"}});
  h.net.Serve(Harness::Url("jar", "甲"), "not a zip");
  ASSERT_TRUE(h.Task(mw::kStartTask, 0));
  const int threads = h.sim.ThreadsStarted();
  h.net.FinishTask(host::TaskOutcome::Complete);
  h.sim.AdvanceToNextTick();
  EXPECT_EQ(h.Cell(0, mw::kColState), mw::kStateDone);
  EXPECT_EQ(h.sim.ThreadsStarted(), threads);
}

}  // namespace
}  // namespace downloads::testing
