// The queue against the real download facility and a loopback HTTP server:
// three packages queued with "全部任务下载", one paused and continued while
// it transfers, all three arrive byte for byte in the resource folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/main_window.h"
#include "common/paths.h"
#include "common/text.h"
#include "downloads/package_server.h"
#include "host/curl/curl_network.h"
#include "host/sim/sim_host.h"
#include "shell/app.h"
#include "shell/download_list_store.h"
#include "shell/test_app_fixture.h"

#if defined(__SANITIZE_THREAD__)
// The loopback server's library is not built for the race detector, which
// therefore cannot see that library's own synchronisation.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }
#endif

namespace downloads::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(DownloadQueueOverHttp, ThreeQueuedPackagesArriveWholeWithAPauseInTheMiddle) {
  struct Item {
    std::string name;
    std::size_t kb;
    std::size_t chunk;
    int delayMs;
  };
  // The middle one is slow enough to be caught mid-transfer.
  const std::vector<Item> items = {{"甲 入门包", 3072, 64 * 1024, 0},
                                   {"乙包", 2560, 32 * 1024, 4},
                                   {"丙包", 4096, 64 * 1024, 0}};
  PackageServer server;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The facility sends the name as percent-encoded GBK; the server sees
    // the decoded bytes.
    server.Put("/jar/" + common::Utf8ToGbk(items[i].name) + ".zip",
               {PackageBytes(items[i].kb * 1024, static_cast<std::uint32_t>(i + 1)), items[i].chunk,
                items[i].delayMs});
  }

  testing_support::TempDir dir;
  common::Config config = shell::testing::TestConfig(dir);
  config.contentBaseUrl = server.BaseUrl();
  host::sim::SimHost sim;
  host::curl::CurlNetwork net;
  shell::App app(sim, net, config);
  app.Start();
  const auto list = mw::Ctl(mw::kDownloadList);
  for (const auto& item : items) {
    const int n = sim.ListAppendRow(list);
    sim.ListSetCell(list, n, mw::kColName, item.name);
    sim.ListSetCell(list, n, mw::kColSize, std::to_string(item.kb) + "KB");
    sim.ListSetCell(list, n, mw::kColState, mw::kStateNotDone);
    sim.ListSetCell(list, n, mw::kColFolder, "jar");
  }
  auto state = [&](int row) { return sim.ListGetCell(list, row, mw::kColState); };
  auto choose = [&](const char* item, int row) {
    return sim.DoubleClickRow(mw::kWindow, mw::kDownloadList, row) &&
           sim.ChooseMenuItem(mw::kWindow, mw::kTaskMenu, item);
  };
  auto allDone = [&] {
    for (int r = 0; r < 3; ++r)
      if (state(r) != mw::kStateDone) return false;
    return true;
  };
  auto& dm = app.Downloads().State();

  const auto started = Clock::now();
  ASSERT_TRUE(choose(mw::kDownloadAll, 0));
  // The virtual clock moves in 1 ms steps while the transfer runs in real
  // time; the short real sleep lets a finished task end before the
  // scheduler starts the next one.
  bool paused = false, continued = false;
  std::uintmax_t sizeWhilePaused = 0;
  // Until it is whole the package is written under its name plus ".part".
  const std::string middlePath =
      common::JoinPath(common::ResourceFolder(dir.path()), items[1].name + ".zip.part");
  while (!allDone() && Clock::now() - started < std::chrono::seconds(60)) {
    sim.Advance(1);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    const std::int64_t received = dm.mainDownload ? dm.mainDownload->DownloadedLength() : 0;
    if (!paused && dm.activeRow == 1 && received > 256 * 1024 &&
        received < static_cast<std::int64_t>(items[1].kb - 512) * 1024) {
      ASSERT_TRUE(choose(mw::kPauseTask, 1));
      paused = true;
      EXPECT_EQ(state(1), mw::kStatePaused);
      EXPECT_GT(dm.mainResumeState.received, 0);
      sizeWhilePaused = fs::file_size(middlePath);
      for (int i = 0; i < 50; ++i) {
        sim.Advance(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // Stopped: nothing more reaches the file while paused.
      EXPECT_EQ(fs::file_size(middlePath), sizeWhilePaused);
      EXPECT_EQ(state(1), mw::kStatePaused);
      ASSERT_TRUE(choose(mw::kContinueTask, 1));
      continued = true;
      EXPECT_EQ(state(1), mw::kStateContinued);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  ASSERT_TRUE(allDone()) << "rows: " << state(0) << ", " << state(1) << ", " << state(2);
  EXPECT_TRUE(paused && continued);
  EXPECT_GT(sizeWhilePaused, 0u);
  // Let the last task close its file.
  for (int i = 0;
       i < 2000 && dm.mainDownload && dm.mainDownload->LastOutcome() == host::TaskOutcome::Running;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(common::ResourceFolder(dir.path())))
    files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  std::vector<std::string> expected;
  for (const auto& item : items) expected.push_back(item.name + ".zip");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);  // no numbered copies
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].name);
    const std::string path =
        common::JoinPath(common::ResourceFolder(dir.path()), items[i].name + ".zip");
    const std::string want = PackageBytes(items[i].kb * 1024, static_cast<std::uint32_t>(i + 1));
    const std::string got = testing_support::ReadFileBytes(path);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    const std::string size = std::to_string(items[i].kb) + "KB";
    EXPECT_EQ(sim.ListGetCell(list, static_cast<int>(i), mw::kColProgress), size + "/" + size);
  }
  EXPECT_EQ(dm.downloadActive, 0);
  EXPECT_FALSE(sim.Control(mw::kWindow, mw::kProgressBar).visible);
  std::printf("queue of %zu packages (%zu KB) with one pause: %.3f s real time\n", items.size(),
              items[0].kb + items[1].kb + items[2].kb, seconds);
  sim.WaitForThreads();
}

// The program on the simulated window system with the real download
// facility against a loopback server.
class OverHttp {
 public:
  explicit OverHttp(PackageServer& server) : OverHttp(server, ownDir_) {}
  // A program run in `dir`; a later one in the same folder is its restart.
  OverHttp(PackageServer& server, testing_support::TempDir& dir) : dir_(dir) {
    config_ = shell::testing::TestConfig(dir_);
    config_.contentBaseUrl = server.BaseUrl();
    app_ = std::make_unique<shell::App>(sim, net_, config_);
    app_->Start();
  }
  ~OverHttp() {
    app_.reset();
    sim.WaitForThreads();
  }
  // Saves the list as the close button's "是" does: a running transfer is
  // recorded as far as it has come.
  void Save() {
    app_->Downloads().RecordRunningTransfer();
    EXPECT_TRUE(shell::SaveDownloadList(sim, config_.iniPath));
  }
  int Rows() { return sim.ListRowCount(kList); }
  // Runs the clock until `done` holds (bounded in real time).
  template <typename Done>
  void RunUntil(Done done) {
    const auto started = Clock::now();
    while (!done() && Clock::now() - started < std::chrono::seconds(20)) {
      sim.Advance(1);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  std::int64_t Received() {
    auto& dm = app_->Downloads().State();
    return dm.mainDownload ? dm.mainDownload->DownloadedLength() : 0;
  }
  void AddRow(const std::string& name, const std::string& size, const std::string& folder) {
    const int n = sim.ListAppendRow(kList);
    sim.ListSetCell(kList, n, mw::kColName, name);
    sim.ListSetCell(kList, n, mw::kColSize, size);
    sim.ListSetCell(kList, n, mw::kColState, mw::kStateNotDone);
    sim.ListSetCell(kList, n, mw::kColFolder, folder);
  }
  std::string Cell(int row, int col) { return sim.ListGetCell(kList, row, col); }
  // 开始任务 on `row`, then the clock runs until its state is no longer
  // "正在下载" (bounded in real time) and past the pause that follows.
  std::string Download(int row) {
    EXPECT_TRUE(sim.DoubleClickRow(mw::kWindow, mw::kDownloadList, row) &&
                sim.ChooseMenuItem(mw::kWindow, mw::kTaskMenu, mw::kStartTask));
    RunUntil([&] { return Cell(row, mw::kColState) != mw::kStateDownloading; });
    sim.Advance(1600);
    return Cell(row, mw::kColState);
  }
  std::string File(const std::string& name) {
    const std::string path = common::JoinPath(common::ResourceFolder(dir_.path()), name + ".zip");
    return fs::exists(path) ? testing_support::ReadFileBytes(path) : "(none)";
  }

  host::sim::SimHost sim;

 private:
  static inline const host::ControlRef kList = mw::Ctl(mw::kDownloadList);
  testing_support::TempDir ownDir_;
  testing_support::TempDir& dir_;
  common::Config config_;
  host::curl::CurlNetwork net_;
  std::unique_ptr<shell::App> app_;
};

// Every name reaches the server as exactly its own GBK bytes in one path
// segment, whatever marks it holds; decoys under the paths an unescaped
// name would hit must never be fetched.
TEST(PackageAddressOverHttp, NamesWithUrlMarksRequestExactlyTheirOwnBytes) {
  struct Case {
    std::string name;
    std::string target;  // on the request line
    std::string decoy;   // the path an unescaped name would reach, "" none
  };
  const std::vector<Case> cases = {
      {"C#教程", "/jar/C%23%BD%CC%B3%CC.zip", "/jar/C"},
      {"100%41", "/jar/100%2541.zip", "/jar/100A.zip"},
      {"a+b c?d", "/jar/a%2Bb%20c%3Fd.zip", "/jar/a+b c"},
      {"50%", "/jar/50%25.zip", ""},
      // Bytes that are not GBK go back exactly as the catalog sent them.
      {common::GbkToUtf8("\xFF"
                         "ab\x81"),
       "/jar/%FFab%81.zip", "/jar/?ab?.zip"},
  };
  PackageServer server;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The catalog's own bytes (GBK, or not even that).
    server.Put("/jar/" + common::Utf8ToGbk(cases[i].name) + ".zip",
               {PackageBytes(3000 + i, static_cast<std::uint32_t>(i + 7))});
    if (!cases[i].decoy.empty()) server.Put(cases[i].decoy, {"decoy"});
  }
  OverHttp h(server);
  for (const auto& c : cases) h.AddRow(c.name, "3KB", "jar");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(h.Download(static_cast<int>(i)), mw::kStateDone);
    EXPECT_TRUE(h.File(cases[i].name) == PackageBytes(3000 + i, static_cast<std::uint32_t>(i + 7)));
  }
  std::vector<std::string> want, got;
  for (const auto& c : cases) want.push_back(c.target);
  for (const auto& t : server.Targets())
    if (t.starts_with("/jar/")) got.push_back(t);  // the version check asks too
  EXPECT_EQ(got, want);
}

// The size text is a rounded figure: a package a little over or under it
// is complete exactly when the whole body is in; a missing one fails.
TEST(PackageSizeOverHttp, CompletionFollowsTheBodyNotTheSizeText) {
  const std::string over = PackageBytes(10 * 1024 + 100, 1);   // listed as 10KB
  const std::string under = PackageBytes(10 * 1024 - 100, 2);  // listed as 10KB
  PackageServer server;
  server.Put("/jar/" + common::Utf8ToGbk("多") + ".zip", {over, 1024, 2});
  server.Put("/jar/" + common::Utf8ToGbk("少") + ".zip", {under, 1024, 2});
  OverHttp h(server);
  h.AddRow("多", "10KB", "jar");
  h.AddRow("少", "10KB", "jar");
  h.AddRow("无", "0KB", "jar");
  EXPECT_EQ(h.Download(0), mw::kStateDone);
  EXPECT_TRUE(h.File("多") == over);
  EXPECT_EQ(h.Download(1), mw::kStateDone);
  EXPECT_TRUE(h.File("少") == under);
  EXPECT_EQ(h.Download(2), mw::kStateFailed);
  EXPECT_EQ(h.File("无"), "(none)");
  EXPECT_EQ(h.sim.Control(mw::kWindow, mw::kProgressLabel).text, "下载失败：服务器上没有这个资源");
}

// A saved list comes back after a restart and downloads from the folder each
// row came from; a part the last run left behind is continued, not copied.
TEST(RestoredListOverHttp, RowsDownloadAfterARestartAndContinueTheirParts) {
  const std::string first = PackageBytes(40 * 1024, 3);
  const std::string second = PackageBytes(300 * 1024, 4);
  PackageServer server;
  server.Put("/kovkaoti/" + common::Utf8ToGbk("考题") + ".zip", {first});
  server.Put("/jar/" + common::Utf8ToGbk("慢包") + ".zip", {second, 8 * 1024, 5});
  testing_support::TempDir dir;
  {
    OverHttp before(server, dir);
    before.AddRow("考题", "40KB", "kovkaoti");
    before.AddRow("慢包", "300KB", "jar");
    // The second row is part-way when the program ends.
    ASSERT_TRUE(before.sim.DoubleClickRow(mw::kWindow, mw::kDownloadList, 1) &&
                before.sim.ChooseMenuItem(mw::kWindow, mw::kTaskMenu, mw::kStartTask));
    before.RunUntil([&] { return before.Received() >= 64 * 1024; });
    ASSERT_GE(before.Received(), 64 * 1024);
    before.Save();
  }
  OverHttp after(server, dir);
  ASSERT_EQ(after.Rows(), 2);
  EXPECT_EQ(after.Cell(0, mw::kColFolder), "kovkaoti");
  EXPECT_EQ(after.Cell(1, mw::kColState), mw::kStateNotDone);  // nothing downloads now
  EXPECT_EQ(after.Download(0), mw::kStateDone);
  EXPECT_TRUE(after.File("考题") == first);
  EXPECT_EQ(after.Download(1), mw::kStateDone);
  EXPECT_TRUE(after.File("慢包") == second);
  EXPECT_FALSE(fs::exists(common::JoinPath(common::ResourceFolder(dir.path()), "慢包(1).zip")));
  // The continued transfer asked only for the rest.
  const auto targets = server.Targets();
  const auto ranges = server.Ranges();
  std::vector<std::string> slow;
  for (std::size_t i = 0; i < targets.size(); ++i)
    if (targets[i] == "/jar/%C2%FD%B0%FC.zip") slow.push_back(ranges[i]);
  ASSERT_EQ(slow.size(), 2u);
  EXPECT_EQ(slow[0], "");
  EXPECT_TRUE(slow[1].starts_with("bytes=") && slow[1] != "bytes=0-") << slow[1];
}

// A package that changed on the server between two runs is fetched anew
// when its row is started again: the file is the new package, never the
// old part with the new one's tail, whatever the new size.
TEST(RestoredListOverHttp, APackageChangedBetweenRunsIsNeverMixed) {
  const std::string old = PackageBytes(300 * 1024, 5);
  const std::pair<const char*, std::string> cases[] = {
      {"larger", PackageBytes(400 * 1024, 6)},
      {"same size", PackageBytes(300 * 1024, 7)},
      {"smaller", PackageBytes(200 * 1024, 8)},
  };
  const std::string path = "/jar/" + common::Utf8ToGbk("变包") + ".zip";
  for (const auto& [what, now] : cases) {
    SCOPED_TRACE(what);
    PackageServer server;
    server.Put(path, {old, 8 * 1024, 5});
    testing_support::TempDir dir;
    {
      OverHttp before(server, dir);
      before.AddRow("变包", "300KB", "jar");
      ASSERT_TRUE(before.sim.DoubleClickRow(mw::kWindow, mw::kDownloadList, 0) &&
                  before.sim.ChooseMenuItem(mw::kWindow, mw::kTaskMenu, mw::kStartTask));
      before.RunUntil([&] { return before.Received() >= 64 * 1024; });
      ASSERT_GE(before.Received(), 64 * 1024);
      before.Save();
    }
    server.Put(path, {now, 64 * 1024, 0});
    OverHttp after(server, dir);
    EXPECT_EQ(after.Download(0), mw::kStateDone);
    EXPECT_TRUE(after.File("变包") == now);
    EXPECT_FALSE(fs::exists(common::JoinPath(common::ResourceFolder(dir.path()), "变包.zip.part")));
  }
}

}  // namespace
}  // namespace downloads::testing
