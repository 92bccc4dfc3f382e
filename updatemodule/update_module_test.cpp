// The update module on the simulated window system with the scripted
// network: the check at load time, the export, and the clean-up.
#include "updatemodule/update_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/config.h"
#include "common/crypto.h"
#include "host/files.h"
#include "host/sim/fake_network.h"
#include "host/sim/sim_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_signer.h"

namespace updatemodule {
namespace {

using host::sim::SimHost;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using updater::kProgressBar;
using updater::kProgressLabel;
using updater::kStatusLabel;
using updater::kTimer;
using updater::kUpdateModuleWindow;

// UpdateModuleSettings appends this file name to contentBaseUrl, so with the fixture's base the
// module fetches exactly this URL.
constexpr const char* kVersionUrl = "http://content.test/检查更新.txt";
// It has the same scheme, host and port as the content base, so an unsigned record naming it
// passes OnContentServer and the download goes ahead.
constexpr const char* kPackageUrl = "http://content.test/pkg/new.zip";

class UpdateModuleTest : public ::testing::Test {
 protected:
  // Config() reads dir and signer, which are declared above services and so are built first.
  // Moving them below services would hand Config() unbuilt members.
  UpdateModuleTest() : services{ui, net, Config()}, module(services) {}

  common::Config Config() const {
    common::Config c;
    c.contentBaseUrl = "http://content.test/";
    c.runDirectory = dir.path();
    c.updatePublicKey = signer.PublicKeyBase64();
    return c;
  }
  // A record the publisher signed, with the digest of the package it names.
  std::string SignedRecord(const std::string& size, const std::string& body) const {
    // The four fields are joined with the separators that CheckRecordSignature uses to rebuild
    // fields 0 to 3, so the record verifies against the fixture's key.
    return signer.SignedRecord(std::string(kPackageUrl) + "|V2.1|" + size + "|" +
                               common::Sha256Hex(body));
  }
  // This is the module's package file; the completion tests read the downloaded body back from it.
  std::string PackageFile() const { return dir.File("Kovrin宝盒.zip"); }
  // The transfer writes here until the package is checked and renamed, and the file must be gone
  // once a package is placed.
  std::string PartialFile() const { return dir.File("Kovrin宝盒.zip.part"); }

  // These are the calls recorded on download 0, the module's; with no such state the list is
  // empty.
  std::vector<std::string> DownloadCalls() const {
    auto state = net.DownloadState(0);
    if (!state) return {};
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->calls;
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : ui.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }
  // This matches the module's one AddTask: the record's package URL, with the temporary file as
  // its path.
  std::string AddTaskCall() const {
    return "AddTask " + std::string(kPackageUrl) + " " + PartialFile();
  }

  testing_support::TestSigner signer;
  TempDir dir;
  SimHost ui;
  host::sim::FakeNetwork net;
  common::Services services;
  UpdateModule module;
};

TEST_F(UpdateModuleTest, LoadWithCurrentVersionKeepsTheWindowForTheUser) {
  WriteFileBytes(PackageFile(), "earlier");
  // V2.0 is the built-in version (the updater's package name in the last test carries it), so
  // OffersUpdate is false and the record counts as current.
  net.Respond(kVersionUrl, std::string(kPackageUrl) + "|V2.0|10");
  ui.ScriptAnswer(host::kMsgOk);
  host::sim::SimWindow shown;
  bool loadedAfterCheck = false;
  // This runs inside the modal window after its Created event has run the check; the module's
  // check does not destroy its window, so the window still exists here.
  ui.SetModalLoop([&](SimHost& h, const std::string& name) {
    loadedAfterCheck = h.HasWindow(name);
    shown = h.Window(name);
    h.Advance(1000);
    h.CloseByUser(name);
  });
  module.Initialise();

  EXPECT_TRUE(loadedAfterCheck);
  EXPECT_EQ(shown.def.title, "Kovrin宝盒更新检测");
  // This is UpdateWindowLayout's fixed rectangle; the height changes to 100 only when a download
  // starts.
  EXPECT_EQ(shown.bounds, (host::Rect{50, 50, 205, 60}));
  EXPECT_EQ(shown.controls.at(kStatusLabel).text, "正在连接更新服务器...");
  EXPECT_EQ(shown.controls.at(kStatusLabel).bounds, (host::Rect{16, 8, 176, 24}));
  EXPECT_FALSE(shown.controls.at(kProgressLabel).visible);
  EXPECT_FALSE(shown.controls.at(kProgressBar).visible);
  EXPECT_EQ(shown.controls.at(kTimer).timerPeriod, 0);
  EXPECT_EQ(net.Fetched(), std::vector<std::string>{kVersionUrl});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{updater::kAlreadyCurrentMessage});
  EXPECT_EQ(ui.MessageBoxes()[0].title, "更新");
  EXPECT_TRUE(host::FileExists(PackageFile()));  // the module deletes nothing
  EXPECT_TRUE(DownloadCalls().empty());
  EXPECT_FALSE(ui.HasWindow(kUpdateModuleWindow));
}

// Reaching the size is not completion; the transfer's end is, and then the
// window stays for the user.
TEST_F(UpdateModuleTest, CompletionLeavesTheWindowAndTheTransferAlone) {
  // The body is 4396 bytes against a size field of 4: the minimum is (4 - 1) * 1024 = 3072, so the
  // finished file is long enough to be placed.
  const std::string body(4096 + 300, 'p');
  net.Serve(kPackageUrl, body);
  net.Respond(kVersionUrl, SignedRecord("4", body));
  ui.ScriptAnswer(host::kMsgOk);
  bool loadedAfterCompletion = false;
  int timerAfterCompletion = -1;
  int posAfterCompletion = -1;
  std::size_t boxesAtSize = 99;
  bool packageAtSize = true;
  std::vector<std::string> callsWhileOpen;
  ui.SetModalLoop([&](SimHost& h, const std::string& name) {
    net.SetReceived(2048);
    h.AdvanceToNextTick();
    // 4096 bytes is 4 KB, equal to the announced size, but the outcome is still Running, so no box
    // appears and nothing is placed.
    net.SetReceived(4096);
    h.Advance(100);
    boxesAtSize = h.MessageBoxes().size();
    packageAtSize = host::FileExists(PackageFile());
    net.FinishTask(host::TaskOutcome::Complete);
    h.AdvanceToNextTick();
    h.Advance(100);
    loadedAfterCompletion = h.HasWindow(name);
    timerAfterCompletion = h.TimerPeriod(name, kTimer);
    posAfterCompletion = h.Control(name, kProgressBar).progressPos;
    callsWhileOpen = DownloadCalls();
    h.CloseByUser(name);
  });
  module.Initialise();

  EXPECT_EQ(boxesAtSize, 0u);
  EXPECT_FALSE(packageAtSize);
  EXPECT_EQ(callsWhileOpen, std::vector<std::string>{AddTaskCall()});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{updater::kCompleteMessage});
  EXPECT_TRUE(loadedAfterCompletion);
  EXPECT_EQ(timerAfterCompletion, 0);
  EXPECT_EQ(posAfterCompletion, 4);  // the previous tick's position
  EXPECT_EQ(testing_support::ReadFileBytes(PackageFile()), body);
  EXPECT_FALSE(host::FileExists(PartialFile()));
  // Closing the window does not end the module: the clean-up waits for it.
  EXPECT_EQ(DownloadCalls(), std::vector<std::string>{AddTaskCall()});
  module.Exit();
  EXPECT_EQ(DownloadCalls().back(), "CloseDownload");
}

TEST_F(UpdateModuleTest, ClosingMidDownloadReturnsAndTheTransferGoesOn) {
  // This record is unsigned and has no digest, but the URL is on the content server, so the
  // download starts.
  net.Respond(kVersionUrl, std::string(kPackageUrl) + "|V2.1|40");
  ui.SetModalLoop([&](SimHost& h, const std::string& name) {
    net.SetReceived(5000);
    h.Advance(10);
    h.CloseByUser(name);
  });
  module.Initialise();

  EXPECT_FALSE(ui.HasWindow(kUpdateModuleWindow));
  EXPECT_TRUE(ui.MessageBoxes().empty());
  EXPECT_EQ(DownloadCalls(), std::vector<std::string>{AddTaskCall()});
  EXPECT_EQ(net.DownloadState(0)->outcome, host::TaskOutcome::Running);
  module.Exit();
  module.Exit();  // unload after an explicit clean-up: nothing twice
  EXPECT_EQ(DownloadCalls(), (std::vector<std::string>{AddTaskCall(), "CloseDownload"}));
}

// The export shows the window again, so a second check has its progress
// display; with the version current it only adds the already-current box.
TEST_F(UpdateModuleTest, ExportRunsTheCheckAgainInItsWindow) {
  // V2.0 is current, so the first check only shows the already-current box.
  net.Respond(kVersionUrl, std::string(kPackageUrl) + "|V2.0|4");
  ui.ScriptAnswer(host::kMsgOk);
  ui.SetModalLoop([](SimHost& h, const std::string& name) { h.CloseByUser(name); });
  module.Initialise();

  // With the version current the package URL is never checked, so even a bare u gives the
  // already-current box.
  net.Respond(kVersionUrl, "u|V2.0|4");
  ui.ScriptAnswer(host::kMsgOk);
  module.CheckAgain();
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{updater::kAlreadyCurrentMessage,
                                                  updater::kAlreadyCurrentMessage}));
  EXPECT_TRUE(DownloadCalls().empty());

  // Now V2.1 with a size of 4: a download starts and the window grows to the download height.
  net.Respond(kVersionUrl, std::string(kPackageUrl) + "|V2.1|4");
  host::sim::SimWindow during;
  ui.SetModalLoop([&](SimHost& h, const std::string& name) {
    // 3072 bytes is 3 KB, so the tick sets the bar to 3 of 4.
    net.SetReceived(3072);
    h.AdvanceToNextTick();
    during = h.Window(name);
    h.CloseByUser(name);
  });
  module.CheckAgain();
  EXPECT_EQ(net.Fetched().size(), 3u);
  EXPECT_EQ(DownloadCalls(), std::vector<std::string>{AddTaskCall()});
  EXPECT_EQ(during.bounds.height, 100);
  EXPECT_TRUE(during.controls.at(kProgressBar).visible);
  EXPECT_EQ(during.controls.at(kProgressBar).progressMax, 4);
  EXPECT_EQ(during.controls.at(kProgressBar).progressPos, 3);
  EXPECT_EQ(during.controls.at(kStatusLabel).text, "自动更新宝盒程序...");
}

TEST_F(UpdateModuleTest, UnusableAnswerIsToldAndTheWindowStays) {
  // The expected box is the one UpdateCheck shows only when the answer splits into fewer than
  // three fields.
  net.Respond(kVersionUrl, host::sim::FetchScript{"", 0, true});
  ui.ScriptAnswer(host::kMsgOk);
  bool loadedAfterCheck = false;
  ui.SetModalLoop([&](SimHost& h, const std::string& name) {
    loadedAfterCheck = h.HasWindow(name);
    h.CloseByUser(name);
  });
  module.Initialise();

  EXPECT_TRUE(loadedAfterCheck);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{updater::kNoVersionInfoMessage});
  EXPECT_EQ(ui.MessageBoxes()[0].title, "更新");
  EXPECT_TRUE(DownloadCalls().empty());
}

TEST_F(UpdateModuleTest, UnknownSizeCompletesOnlyWithTheTransfer) {
  // With size 0, MinimumPackageBytes gives 0, so no length counts as short, and ProgressTick
  // returns before it touches the bar.
  net.Respond(kVersionUrl, std::string(kPackageUrl) + "|V2.1|0");
  ui.ScriptAnswer(host::kMsgOk);
  std::size_t boxesWhileRunning = 99;
  bool loadedAtEnd = false;
  ui.SetModalLoop([&](SimHost& h, const std::string& name) {
    net.SetReceived(7000);
    h.Advance(200);
    boxesWhileRunning = h.MessageBoxes().size();
    net.FinishTask(host::TaskOutcome::Complete);
    h.AdvanceToNextTick();
    loadedAtEnd = h.HasWindow(name);
    h.CloseByUser(name);
  });
  module.Initialise();

  EXPECT_EQ(boxesWhileRunning, 0u);
  // Unsigned: kept, and the user is told it is not verified and where it is.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{updater::UnverifiedPackageText(PackageFile())});
  EXPECT_TRUE(loadedAtEnd);
  EXPECT_EQ(DownloadCalls(), std::vector<std::string>{AddTaskCall()});
}

// The window closed mid-download, the transfer went on and completed with no
// tick to see it: the module's end still checks the package and puts it under
// its name, silently.
TEST_F(UpdateModuleTest, TransferCompletingAfterTheWindowClosedLandsAtTheEnd) {
  // The body is 9000 bytes with a size of 9: the minimum is 8 * 1024 = 8192, so once finished it
  // passes the length check.
  const std::string body(9000, 'q');
  net.Serve(kPackageUrl, body);
  // This record has a digest but no fifth field. It is unsigned, yet the digest still has to match
  // before the file is placed.
  net.Respond(kVersionUrl, std::string(kPackageUrl) + "|V2.1|9|" + common::Sha256Hex(body));
  ui.SetModalLoop([&](SimHost& h, const std::string& name) {
    net.SetReceived(5000);
    h.Advance(10);
    h.CloseByUser(name);
  });
  module.Initialise();
  // The task finishes after the window has closed, so no tick runs and the package stays under its
  // temporary name.
  net.FinishTask(host::TaskOutcome::Complete);
  EXPECT_FALSE(host::FileExists(PackageFile()));
  EXPECT_EQ(testing_support::ReadFileBytes(PartialFile()), body);

  // Exit settles the unseen transfer. PlacePackage checks the digest and renames the file, but
  // nothing shows its result, hence no box.
  module.Exit();
  EXPECT_EQ(testing_support::ReadFileBytes(PackageFile()), body);
  EXPECT_FALSE(host::FileExists(PartialFile()));
  EXPECT_TRUE(ui.MessageBoxes().empty());
}

// The export while the load's transfer still runs: no second task, and the
// file that transfer writes is not touched; the new window follows it to its
// end.
TEST_F(UpdateModuleTest, ExportFollowsTheTransferStillRunningWithoutTouchingItsFile) {
  // The body is 12000 bytes with a size of 12. Half of it arrives during the load's window and the
  // rest only during the export's.
  const std::string body = std::string(6000, 'r') + std::string(6000, 's');
  net.Serve(kPackageUrl, body);
  net.Respond(kVersionUrl, SignedRecord("12", body));
  ui.SetModalLoop([&](SimHost& h, const std::string& name) {
    // 6000 / 1024 is 5 by integer division, the position that the second window's first tick
    // shows.
    net.SetReceived(6000);
    h.Advance(10);
    h.CloseByUser(name);
  });
  module.Initialise();

  // The answer is scripted only now, because the load's window closes mid-download and shows no
  // box.
  ui.ScriptAnswer(host::kMsgOk);
  std::string partialInSecondWindow;
  int posInSecondWindow = -1;
  ui.SetModalLoop([&](SimHost& h, const std::string& name) {
    // UpdateCheck finds the task still Running, so it leaves the temporary file in place and the
    // ticks follow the earlier transfer.
    h.AdvanceToNextTick();
    partialInSecondWindow = testing_support::ReadFileBytes(PartialFile());
    posInSecondWindow = h.Control(name, kProgressBar).progressPos;
    net.SetReceived(9000);
    net.FinishTask(host::TaskOutcome::Complete);
    h.AdvanceToNextTick();
    h.CloseByUser(name);
  });
  module.CheckAgain();

  EXPECT_EQ(partialInSecondWindow, body.substr(0, 6000));
  EXPECT_EQ(posInSecondWindow, 5);
  // Only the load's task is recorded; the export's check started no second transfer.
  EXPECT_EQ(DownloadCalls(), std::vector<std::string>{AddTaskCall()});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{updater::kCompleteMessage});
  EXPECT_EQ(testing_support::ReadFileBytes(PackageFile()), body);
  EXPECT_FALSE(host::FileExists(PartialFile()));
}

// The module holds the package folder, not only its own package, while its
// transfer runs with the window closed: the updater program beside it, whose
// earlier package is the module's package name, is refused and deletes
// nothing. Once the module has ended, the program goes on.
TEST_F(UpdateModuleTest, HoldsThePackageFolderUntilItsTransferIsSettled) {
  // This file is the updater program's earlier package, which the program deletes before
  // downloading. It is also the module's package name.
  WriteFileBytes(PackageFile(), "earlier");
  net.Serve(kPackageUrl, std::string(9000, 'q'));
  net.Respond(kVersionUrl, std::string(kPackageUrl) + "|V2.1|9");
  net.Respond("http://content.test/update.txt", std::string(kPackageUrl) + "|V2.1|9");
  ui.SetModalLoop([&](SimHost& h, const std::string& name) {
    net.SetReceived(5000);
    h.Advance(10);
    h.CloseByUser(name);
  });
  module.Initialise();

  // With the program's settings, its earlier package is PackageFile() and its own package is the
  // built-in version's name.
  updater::Updater program(services, updater::UpdaterProgramSettings(services.config));
  program.StartUp();
  const auto programCalls = [&] {
    std::lock_guard<std::mutex> lock(net.DownloadState(1)->mutex);
    return net.DownloadState(1)->calls;
  };
  ui.ScriptAnswer(host::kMsgOk);
  // The Created event runs the check. The earlier package exists, so the program must take the
  // folder, which the module still holds. Finish then shows the refusal and, with
  // closeWindowWhenDone set, destroys the window.
  ui.LoadWindow(program.WindowDef(), false);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{updater::kAnotherUpdaterMessage});
  EXPECT_FALSE(ui.HasWindow(updater::kUpdaterWindow));
  EXPECT_TRUE(programCalls().empty());
  EXPECT_EQ(testing_support::ReadFileBytes(PackageFile()), "earlier");
  // The module's transfer has written 5000 of the 9000 bytes, and the refused program left them
  // alone.
  EXPECT_EQ(testing_support::ReadFileBytes(PartialFile()), std::string(9000, 'q').substr(0, 5000));

  // Exit releases the folder even though the module's transfer never finished.
  module.Exit();
  ui.LoadWindow(program.WindowDef(), false);
  ASSERT_FALSE(programCalls().empty());
  // The program's temporary name comes from its own package name, which carries the built-in
  // version V2.0.
  EXPECT_EQ(programCalls().front(),
            "AddTask " + std::string(kPackageUrl) + " " + dir.File("Kovrin宝盒V2.0.zip.part"));
  program.Exit();
}

}  // namespace
}  // namespace updatemodule
