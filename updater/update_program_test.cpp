// The real program `update` in a virtual display against a loopback content
// server: the refusal without the update module, and a download that lands
// byte for byte under the package name only once whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "common/crypto.h"
#include "common/deliverables.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_signer.h"
#include "tests/updatemodule/desktop_harness.h"

namespace {

using desktop_harness::ChildProcess;
using desktop_harness::ContentServer;
using desktop_harness::VirtualDisplay;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// The pattern is anchored, so only the update window's exact caption matches, and none of the
// boxes it shows.
constexpr const char* kWindowTitle = "^Kovrin宝盒更新检测$";
// Each wait for a window, a box or the program's end gets 30 s.
constexpr int kWaitMs = 30000;

class UpdateProgramTest : public desktop_harness::DesktopTest {
 protected:
  void SetUp() override { SetUpDesktop(RB_TEST_UPDATE_PROGRAM, common::kUpdaterFile); }

  std::string Program() const { return runDir.File(common::kUpdaterFile); }
  std::string Log() const { return session.File("update.log"); }
  std::unique_ptr<ChildProcess> Start() {
    return std::make_unique<ChildProcess>(std::vector<std::string>{Program()},
                                          display->Environment(), Log());
  }
};

TEST_F(UpdateProgramTest, WithoutTheModuleOnlyTheRefusalShows) {
  // There is no module file in runDir, so RunUpdaterProgram refuses before it makes any window or
  // fetch.
  WriteFileBytes(runDir.File("Kovrin宝盒.zip"), "earlier");
  server->Serve("/update.txt", server->Url("/pkg/new.zip") + "|V2.1|1");
  auto program = Start();

  const std::string box = display->WaitForWindow("^更新$", kWaitMs);
  ASSERT_FALSE(box.empty()) << desktop_harness::ReadFile(Log());
  EXPECT_TRUE(display->FindWindows(kWindowTitle).empty());
  display->PressEnter(box);
  EXPECT_EQ(program->Wait(kWaitMs), 0) << desktop_harness::ReadFile(Log());
  // The refusal comes before the check, so the server never receives a request for the version
  // file.
  EXPECT_TRUE(server->Requests().empty());
  EXPECT_EQ(ReadFileBytes(runDir.File("Kovrin宝盒.zip")), "earlier");
}

struct DownloadCase {
  const char* name;
  bool packageFileExists;  // from an earlier update; the new one replaces it
};
void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }

class UpdateDownloadTest : public UpdateProgramTest,
                           public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(UpdateDownloadTest, AnotherVersionIsDownloadedWhole) {
  // The package is 307200 bytes against a size field of 300: the minimum is 299 * 1024 = 306176,
  // so the whole body passes the length check.
  const std::string package = desktop_harness::PackageBytes(300 * 1024, 21);
  // Only the file's presence matters here; the updater never loads it.
  WriteFileBytes(runDir.File(common::kModuleFile), "module");
  // This is the updater's earlier package, deleted once the updater holds the folder (checked
  // below).
  WriteFileBytes(runDir.File("Kovrin宝盒.zip"), "earlier");
  // In the second case the rename has to replace this file and leave no numbered name beside it.
  if (GetParam().packageFileExists) WriteFileBytes(runDir.File("Kovrin宝盒V2.0.zip"), "older");
  server->Serve("/pkg/v21.zip", package);
  // Signed with the demo key, the build's default update key.
  const testing_support::TestSigner signer(RB_TEST_DEMO_SIGNING_KEY);
  // The trailing line end lands in the signature field, which is trimmed. The signed message is
  // only the first four fields.
  server->Serve("/update.txt", signer.SignedRecord(server->Url("/pkg/v21.zip") + "|V2.1|300|" +
                                                   common::Sha256Hex(package)) +
                                   "\r\n");
  auto program = Start();

  const std::string done = display->WaitForWindow("^信息：$", kWaitMs);
  ASSERT_FALSE(done.empty()) << desktop_harness::ReadFile(Log());
  const auto windows = display->FindWindows(kWindowTitle);
  ASSERT_EQ(windows.size(), 1u);
  // Made 100 pixels high for the download: the progress line shows.
  EXPECT_GT(display->ClientHeight(windows[0]), 60);
  display->PressEnter(done);
  ASSERT_EQ(program->Wait(kWaitMs), 0) << desktop_harness::ReadFile(Log());

  EXPECT_EQ(ReadFileBytes(runDir.File("Kovrin宝盒V2.0.zip")), package);
  EXPECT_FALSE(std::filesystem::exists(runDir.File("Kovrin宝盒.zip")));
  // The temporary file is gone once the checked body has been renamed.
  EXPECT_FALSE(std::filesystem::exists(runDir.File("Kovrin宝盒V2.0.zip.part")));
  EXPECT_FALSE(std::filesystem::exists(runDir.File("Kovrin宝盒V2.0(1).zip")));
  const auto requests = server->Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front(), "/update.txt");
  EXPECT_EQ(requests.back(), "/pkg/v21.zip");
}

// The test names come from DownloadCase::name.
INSTANTIATE_TEST_SUITE_P(Packages, UpdateDownloadTest,
                         ::testing::Values(DownloadCase{"FirstUpdate", false},
                                           DownloadCase{"PackageFileTaken", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The user closes the window mid-download: the program ends at once, the
// clean-up stops the transfer and what had arrived stays under the temporary
// name only.
TEST_F(UpdateProgramTest, ClosingMidDownloadEndsWithWhatArrived) {
  const std::string package = desktop_harness::PackageBytes(400 * 1024, 5);
  const std::string saved = runDir.File("Kovrin宝盒V2.0.zip.part");
  WriteFileBytes(runDir.File(common::kModuleFile), "module");
  // 409600 bytes in 4096-byte pieces makes 100 pieces, which at 50 ms each is about 5 s, long
  // enough to close the window partway.
  server->ServeSlowly("/pkg/slow.zip", package, 4096, 50);  // about 5 s
  server->Serve("/update.txt", server->Url("/pkg/slow.zip") + "|V2.1|400");
  auto program = Start();

  const std::string window = display->WaitForWindow(kWindowTitle, kWaitMs);
  ASSERT_FALSE(window.empty()) << desktop_harness::ReadFile(Log());
  const auto end = desktop_harness::Clock::now() + std::chrono::seconds(10);
  // This waits up to 10 s for two 4096-byte pieces to reach the temporary file before closing.
  while (ReadFileBytes(saved).size() < 8192 && desktop_harness::Clock::now() < end)
    desktop_harness::SleepMs(50);
  display->Close(RB_TEST_CLOSE_WINDOW, window);
  // Closing ends the modal LoadWindow. The updater's destructor then runs Exit, which closes the
  // transfer and leaves its temporary file.
  EXPECT_EQ(program->Wait(10000), 0) << desktop_harness::ReadFile(Log());

  const std::string partial = ReadFileBytes(saved);
  EXPECT_GE(partial.size(), 8192u);
  EXPECT_LT(partial.size(), package.size());
  // What arrived is a byte-exact prefix of the package, and it was never renamed to the package
  // name.
  EXPECT_EQ(partial, package.substr(0, partial.size()));
  EXPECT_FALSE(std::filesystem::exists(runDir.File("Kovrin宝盒V2.0.zip")));
  // Closing before completion shows no completion box.
  EXPECT_TRUE(display->FindWindows("^信息：$").empty());
}

}  // namespace
