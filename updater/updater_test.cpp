// The updater program on the simulated window system with the scripted
// network: start-up, the check, the progress display and how a transfer's
// end settles the update.
#include "updater/updater.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/crypto.h"
#include "common/deliverables.h"
#include "common/text.h"
#include "host/files.h"
#include "host/sim/fake_network.h"
#include "host/sim/sim_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_signer.h"

namespace updater {
namespace {

using host::TaskFailure;
using host::TaskOutcome;
using host::sim::SimHost;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TestSigner;
using testing_support::WriteFileBytes;

// The program is expected to fetch its version record from this URL, which lies under Config()'s
// content base; the tests script its answer with Respond and compare Fetched() against it.
constexpr const char* kVersionUrl = "http://content.test/update.txt";
constexpr const char* kPackageUrl = "http://content.test/pkg/new.zip";

// Snapshot of what the user sees after one timer tick. max and pos are read only while the updater
// window still exists, so they stay 0 once the transfer's end has closed it; boxes counts every
// message box shown since the run began, not only those of this tick.
struct Tick {
  int max = 0;
  int pos = 0;
  bool loaded = false;
  std::size_t boxes = 0;
};

class UpdaterProgramTest : public ::testing::Test {
 protected:
  // services is declared after signer, dir, ui and net, so when it is built Config() can already
  // read the temporary folder's path and the signer's public key; moving that field above them
  // would hand Config() members not yet constructed.
  UpdaterProgramTest() : services{ui, net, Config()} {}

  // Points the program at the scripted content host, runs it inside the temporary folder so every
  // file it writes can be listed, and builds in the signer's public key so records made with
  // SignedRecord verify. Each call builds a fresh copy, which is what lets the tamper tests make
  // their own Services.
  common::Config Config() const {
    common::Config c;
    c.contentBaseUrl = "http://content.test/";
    c.runDirectory = dir.path();
    c.updatePublicKey = signer.PublicKeyBase64();
    return c;
  }
  // The module file is what start-up looks for; without it the program refuses before any fetch or
  // window, as the first test shows.
  void PlaceModule() { WriteFileBytes(dir.File(common::kModuleFile), "module"); }
  void PlaceEarlierPackage() { WriteFileBytes(EarlierPackage(), "old package"); }
  // The earlier package has no version in its name; the tests expect it deleted once the program
  // downloads or finds the version current, and kept on every refusal.
  std::string EarlierPackage() const { return dir.File("Kovrin宝盒.zip"); }
  // The name an accepted package lands under; it is the same for every record in these tests,
  // whatever version or URL the record carries.
  std::string PackageFile() const { return dir.File("Kovrin宝盒V2.0.zip"); }
  // The temporary name the transfer writes to, the package name plus ".part"; a landed package
  // comes from one rename of this file.
  std::string PartialFile() const { return dir.File("Kovrin宝盒V2.0.zip.part"); }
  // The folder's files but the lock file, which stays once made.
  std::set<std::string> FilesInDir() const {
    std::set<std::string> names;
    // Only names are collected, so comparisons against these sets check which files exist, not
    // what they hold.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      names.insert(e.path().filename().string());
    names.erase(kUpdateLockName);
    return names;
  }

  // Runs the program with `duringDownload` as the modal window's life; it
  // gets the window's name once UpdateCheck has run.
  void Run(std::function<void(SimHost&, const std::string&)> duringWindow = nullptr) {
    // The callback runs inside RunUpdaterProgram, so whatever it records is ready to check once
    // that call returns; with no callback no loop is installed, for runs expected to end before
    // any window waits.
    if (duringWindow) ui.SetModalLoop(std::move(duringWindow));
    RunUpdaterProgram(services);
  }

  // One tick of the window's timer with `received` bytes reported, as the
  // user would see it afterwards.
  Tick TickWith(std::uint32_t received) {
    // The count is set before the tick so the timer handler reads it. With a 2 KB size, received
    // 1023 gives pos 0, since only whole KB move the bar.
    net.SetReceived(received);
    ui.AdvanceToNextTick();
    Tick t;
    // After the transfer's end the window is destroyed, so the bar is read only while it still
    // exists.
    t.loaded = ui.HasWindow(kUpdaterWindow);
    if (t.loaded) {
      const auto bar = ui.Control(kUpdaterWindow, kProgressBar);
      t.max = bar.progressMax;
      t.pos = bar.progressPos;
    }
    t.boxes = ui.MessageBoxes().size();
    return t;
  }

  // n picks a download in the order the program created them: 0 the first, 1 the second updater's.
  // An empty list means that download was never created, which is how the two-updater tests see
  // that the second touched nothing; the calls are copied under the state's mutex.
  std::vector<std::string> DownloadCalls(int n = 0) const {
    auto state = net.DownloadState(n);
    if (!state) return {};
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->calls;
  }

  // What an unsigned record's package is told with once it is placed.
  std::string SavedUnverified() const { return UnverifiedPackageText(PackageFile()); }

  // These four are declared before services on purpose; see the constructor.
  TestSigner signer;  // the publisher; its public key is the built-in one
  TempDir dir;
  SimHost ui;
  host::sim::FakeNetwork net;
  common::Services services;
};

// Only the earlier package is placed, not the module, so the start-up check fails first. The
// record would offer a newer version, yet nothing is fetched, no window loads and the earlier
// package survives.
TEST_F(UpdaterProgramTest, RefusesWithoutTheModuleBeforeAnyWindowOrFetch) {
  PlaceEarlierPackage();
  net.Respond(kVersionUrl, std::string(kPackageUrl) + "|V2.1|10");
  ui.ScriptAnswer(host::kMsgOk);
  Run();

  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  const auto box = ui.MessageBoxes()[0];
  EXPECT_EQ(box.text, "up.dll更新补丁已被破环，请到官方论坛手动下载宝盒");
  EXPECT_EQ(box.title, "更新");
  EXPECT_EQ(box.buttons, host::MsgButtons::Ok);
  EXPECT_EQ(box.icon, host::MsgIcon::None);
  EXPECT_EQ(ui.LogIndexOf("LoadWindow"), -1);
  EXPECT_FALSE(ui.HasWindow(kUpdaterWindow));
  EXPECT_TRUE(net.Fetched().empty());
  EXPECT_TRUE(host::FileExists(EarlierPackage()));
  // The state was created before the refusal and cleaned up after it.
  EXPECT_EQ(DownloadCalls(), std::vector<std::string>{"CloseDownload"});
}

TEST_F(UpdaterProgramTest, CurrentVersionIsReportedAndEndsAfterDeletingTheEarlierPackage) {
  PlaceModule();
  PlaceEarlierPackage();
  // V2.0 is the version counted as current here; the trailing CRLF ends the size field and does
  // not stop the match. The program must say so, delete the earlier package, start nothing and be
  // gone before its modal loop would run.
  net.Respond(kVersionUrl, std::string(kPackageUrl) + "|V2.0|10\r\n");
  ui.ScriptAnswer(host::kMsgOk);
  bool loopRan = false;
  Run([&](SimHost&, const std::string&) { loopRan = true; });

  EXPECT_EQ(net.Fetched(), std::vector<std::string>{kVersionUrl});
  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui.MessageBoxes()[0].text, "目前已是最新版本，无需更新，请随时关注论坛");
  EXPECT_EQ(ui.MessageBoxes()[0].title, "更新");
  // Destroyed inside "created": the modal load has nothing left to wait for.
  EXPECT_FALSE(ui.HasWindow(kUpdaterWindow));
  // loopRan staying false shows the window was destroyed before the modal load had anything to
  // wait on.
  EXPECT_FALSE(loopRan);
  EXPECT_FALSE(host::FileExists(EarlierPackage()));
  // Even with nothing to download the download state is created and closed, so CloseDownload is
  // the only recorded call.
  EXPECT_EQ(DownloadCalls(), std::vector<std::string>{"CloseDownload"});
  EXPECT_TRUE(ui.StartedPrograms().empty());
}

// field2 is the record's version field. Every case is expected to start a download: truly newer
// versions like V2.1 and V10.0, but also spellings of 2.0 that differ by case, a leading or
// trailing blank, a further digit or a line end inside the field. Compare the current-version
// test, where the line end comes after the size field instead.
struct AnotherVersionCase {
  const char* name;
  std::string field2;
};
// gtest prints a parameter through PrintTo; printing only the name keeps failure output short.
void PrintTo(const AnotherVersionCase& c, std::ostream* os) { *os << c.name; }

class AnotherVersionTest : public UpdaterProgramTest,
                           public ::testing::WithParamInterface<AnotherVersionCase> {};

// Inside the modal loop the window is copied, the download calls are read and the user closes it,
// so the checks after Run see the layout as shown and the program's clean-up after the close.
TEST_P(AnotherVersionTest, StartsTheDownloadWithItsProgressDisplay) {
  PlaceModule();
  PlaceEarlierPackage();
  net.Respond(kVersionUrl, std::string(kPackageUrl) + "|" + GetParam().field2 + "|10");
  host::sim::SimWindow window;
  std::vector<std::string> callsWhileShown;
  Run([&](SimHost& h, const std::string& name) {
    window = h.Window(name);
    callsWhileShown = DownloadCalls();
    h.CloseByUser(name);
  });

  // While the window shows, AddTask toward the temporary file is the only call: the transfer is
  // running and nothing has been stopped.
  EXPECT_EQ(callsWhileShown,
            std::vector<std::string>{"AddTask " + std::string(kPackageUrl) + " " + PartialFile()});
  // The bounds, the status text, both visible progress controls and a timer period of 1 are what
  // the user sees from the first moment.
  EXPECT_EQ(window.bounds, (host::Rect{50, 50, 205, 100}));
  EXPECT_EQ(window.controls.at(kStatusLabel).text, "自动更新宝盒程序...");
  EXPECT_TRUE(window.controls.at(kProgressLabel).visible);
  EXPECT_TRUE(window.controls.at(kProgressBar).visible);
  EXPECT_EQ(window.controls.at(kTimer).timerPeriod, 1);
  EXPECT_TRUE(ui.MessageBoxes().empty());
  // By the time the window is closed the earlier package has already been deleted.
  EXPECT_FALSE(host::FileExists(EarlierPackage()));
  // Closing the window mid-download ends the program; the clean-up stops
  // the transfer.
  EXPECT_EQ(DownloadCalls().back(), "CloseDownload");
  // The cut transfer leaves at most its temporary file.
  EXPECT_FALSE(host::FileExists(PackageFile()));
}

// The name generator turns each case's name into the test's suffix, so a failing case shows as
// e.g. Versions/AnotherVersionTest.StartsTheDownloadWithItsProgressDisplay/LowerCase.
INSTANTIATE_TEST_SUITE_P(Versions, AnotherVersionTest,
                         ::testing::Values(AnotherVersionCase{"Newer", "V2.1"},
                                           AnotherVersionCase{"NewerByNumber", "V10.0"},
                                           AnotherVersionCase{"LowerCase", "v2.0"},
                                           AnotherVersionCase{"LeadingBlank", " V2.0"},
                                           AnotherVersionCase{"TrailingBlank", "V2.0 "},
                                           AnotherVersionCase{"FurtherDigit", "V2.01"},
                                           AnotherVersionCase{"LineEnd", "V2.0\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// field3 is the size field as served, sizeKb the whole KB the bar is expected to take from it: its
// leading digits only, so "2048.9" gives 2048, "12abc" gives 12 and "7\r\n" gives 7.
struct SizeCase {
  const char* name;
  std::string field3;
  int sizeKb;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class SizeFieldTest : public UpdaterProgramTest, public ::testing::WithParamInterface<SizeCase> {};

// The bar's maximum is the size in KB from the first tick on; whole KB only,
// the bar full once the size is reached. Reaching the size while the transfer
// runs completes nothing: the transfer's own end does.
TEST_P(SizeFieldTest, ProgressFollowsWholeKilobytesAndOnlyTheTransfersEndCompletes) {
  const int size = GetParam().sizeKb;
  PlaceModule();
  net.Respond(kVersionUrl, std::string(kPackageUrl) + "|V2.1|" + GetParam().field3);
  ui.ScriptAnswer(host::kMsgOk);
  std::vector<Tick> ticks;
  Run([&](SimHost&, const std::string&) {
    // Worked with size 2: 1023 bytes give pos 0, 2047 give 1, 2048 give 2 with the window still up
    // and no box, and 7096 still give 2, the bar held at its maximum.
    ticks.push_back(TickWith(1023));
    ticks.push_back(TickWith(1024u * size - 1));
    ticks.push_back(TickWith(1024u * size));
    ticks.push_back(TickWith(1024u * size + 5000));
    // FinishTask ends the transfer; its effect is seen only after the next tick, when the window
    // is gone and the one box is shown.
    net.FinishTask(TaskOutcome::Complete);
    ticks.push_back(TickWith(0));
  });

  ASSERT_EQ(ticks.size(), 5u);
  EXPECT_EQ(ticks[0].max, size);
  EXPECT_EQ(ticks[0].pos, 0);
  EXPECT_EQ(ticks[1].max, size);
  EXPECT_EQ(ticks[1].pos, size - 1);
  for (int i : {2, 3}) {
    EXPECT_TRUE(ticks[i].loaded) << i;
    EXPECT_EQ(ticks[i].boxes, 0u) << i;
    EXPECT_EQ(ticks[i].max, size) << i;
    EXPECT_EQ(ticks[i].pos, size) << i;
  }
  EXPECT_FALSE(ticks[4].loaded);
  EXPECT_EQ(ticks[4].boxes, 1u);
  // The landed file holds as many bytes as the last count reported, 5000 more than the size field
  // promised, and that excess is accepted.
  EXPECT_EQ(ReadFileBytes(PackageFile()).size(), 1024u * size + 5000);

  // The record is unsigned: the package is kept, but not called the update.
  const auto box = ui.MessageBoxes()[0];
  // The text names the full path of the saved package, which is why SavedUnverified() builds it
  // from PackageFile().
  EXPECT_EQ(box.text, "更新包已保存到 " + PackageFile() +
                          "，但无法确认它来自官方（没有有效的签名），请谨慎使用");
  EXPECT_EQ(box.title, "更新");
  EXPECT_EQ(box.buttons, host::MsgButtons::Ok);
  EXPECT_EQ(box.icon, host::MsgIcon::None);
  EXPECT_TRUE(ui.StartedPrograms().empty());
  EXPECT_TRUE(ui.ShellOpened().empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizeFieldTest,
                         ::testing::Values(SizeCase{"Two", "2", 2},
                                           SizeCase{"FractionCut", "2048.9", 2048},
                                           SizeCase{"TrailingLetters", "12abc", 12},
                                           SizeCase{"LineEnd", "7\r\n", 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each case scripts the version URL's answer. Besides an unreachable server and an empty body,
// they cover one or two fields, two fields with a trailing separator, the current version with too
// few fields, and a NUL after the version: the 9-byte "u|V2.1\0|9" is expected to be read only up
// to the NUL, leaving two fields.
struct BadAnswerCase {
  const char* name;
  host::sim::FetchScript answer;
};
void PrintTo(const BadAnswerCase& c, std::ostream* os) { *os << c.name; }

class BadAnswerTest : public UpdaterProgramTest,
                      public ::testing::WithParamInterface<BadAnswerCase> {};

// Without a usable version record nothing is deleted or downloaded, the user
// is told and the program ends.
TEST_P(BadAnswerTest, ToldAndNothingDeletedOrDownloaded) {
  // Module and earlier package are both in place, so only the record can stop the program; the
  // earlier package surviving shows it stopped before deleting anything.
  PlaceModule();
  PlaceEarlierPackage();
  net.Respond(kVersionUrl, GetParam().answer);
  ui.ScriptAnswer(host::kMsgOk);
  Run();

  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui.MessageBoxes()[0].text, kNoVersionInfoMessage);
  EXPECT_EQ(ui.MessageBoxes()[0].title, "更新");
  EXPECT_FALSE(ui.HasWindow(kUpdaterWindow));
  EXPECT_TRUE(host::FileExists(EarlierPackage()));
  EXPECT_EQ(DownloadCalls(), std::vector<std::string>{"CloseDownload"});
}

// CurrentButShort shows the field count is judged before the version: "u|V2.0" names the current
// version yet still gets the no-version text.
INSTANTIATE_TEST_SUITE_P(
    Answers, BadAnswerTest,
    ::testing::Values(BadAnswerCase{"Unreachable", {"", 0, true}},
                      BadAnswerCase{"Empty", {"", 0, false}},
                      BadAnswerCase{"NoSeparator", {"V2.1", 0, false}},
                      BadAnswerCase{"TwoFields", {"u|V2.1", 0, false}},
                      BadAnswerCase{"TwoFieldsAndSeparator", {"u|V2.1|", 0, false}},
                      BadAnswerCase{"CurrentButShort", {"u|V2.0", 0, false}},
                      BadAnswerCase{"ZeroByteCutsIt", {std::string("u|V2.1\0|9", 9), 0, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// message "" stands for the unsigned package's text, built with SavedUnverified() because it names
// the package's path.
struct UnknownSizeCase {
  const char* name;
  std::string field3;
  host::TaskOutcome outcome;
  const char* message;  // what ends the download; "" the unsigned package's text
};
void PrintTo(const UnknownSizeCase& c, std::ostream* os) { *os << c.name; }

class UnknownSizeTest : public UpdaterProgramTest,
                        public ::testing::WithParamInterface<UnknownSizeCase> {};

// A size that says nothing (0, empty ("u|V2.1||"), not a number, negative) cannot mark
// completion: only the transfer's own end does.
TEST_P(UnknownSizeTest, OnlyTheTransfersEndDecides) {
  // The record is unsigned, so a completed transfer is saved with the unverified text.
  PlaceModule();
  net.Respond(kVersionUrl, std::string(kPackageUrl) + "|V2.1|" + GetParam().field3);
  ui.ScriptAnswer(host::kMsgOk);
  std::vector<Tick> ticks;
  std::vector<std::string> callsBeforeEnd;
  Run([&](SimHost& h, const std::string&) {
    // Counts of 0, 5000 and, after 500 ms pass, 9000: with no usable size none of them may close
    // the window or show a box.
    ticks.push_back(TickWith(0));
    ticks.push_back(TickWith(5000));
    h.Advance(500);
    ticks.push_back(TickWith(9000));
    // Read before FinishTask: only AddTask, so nothing stopped the task while the count grew.
    callsBeforeEnd = DownloadCalls();
    net.FinishTask(GetParam().outcome);
    ticks.push_back(TickWith(9000));
  });

  ASSERT_EQ(ticks.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(ticks[i].loaded) << i;
    EXPECT_EQ(ticks[i].boxes, 0u) << i;
  }
  EXPECT_EQ(callsBeforeEnd.size(), 1u);  // AddTask only: nothing stopped it
  EXPECT_FALSE(ticks[3].loaded);
  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  const std::string message = GetParam().message;
  EXPECT_EQ(ui.MessageBoxes()[0].text, message.empty() ? SavedUnverified() : message);
}

// EmptyComplete serves "u|V2.1||": its field3 "|" leaves the size blank and adds a blank fourth
// field. Only the failed case gets the connection text; the completed ones, unsigned and without a
// digest, save the package unverified.
INSTANTIATE_TEST_SUITE_P(
    Sizes, UnknownSizeTest,
    ::testing::Values(UnknownSizeCase{"ZeroComplete", "0", host::TaskOutcome::Complete, ""},
                      UnknownSizeCase{"EmptyComplete", "|", host::TaskOutcome::Complete, ""},
                      UnknownSizeCase{"LettersComplete", "abc", host::TaskOutcome::Complete, ""},
                      UnknownSizeCase{"NegativeComplete", "-3", host::TaskOutcome::Complete, ""},
                      UnknownSizeCase{"ZeroFailed", "0", host::TaskOutcome::Failed,
                                      "宝盒更新包下载失败，请到官方论坛手动下载宝盒\n"
                                      "原因：无法连接更新服务器，或连接一再中断"}),
    [](const auto& info) { return std::string(info.param.name); });

// A transfer that stalls (still running, retrying) keeps the window waiting
// without a message until the user closes it.
TEST_F(UpdaterProgramTest, StalledDownloadWaitsForTheUser) {
  PlaceModule();
  net.Respond(kVersionUrl, std::string(kPackageUrl) + "|V2.1|10");
  // Starting at 99 makes a loop that never ran fail the box check.
  std::size_t boxesAfterWait = 99;
  bool loadedAfterWait = false;
  int timerAfterWait = 0;
  int posAfterWait = 0;
  std::vector<std::string> callsAfterWait;
  Run([&](SimHost& h, const std::string& name) {
    // 3 KB reported, then 30000 ms with no new bytes: the window is still loaded, its timer still
    // at period 1, no box shown, only AddTask recorded and the bar left at 3. Only the user's
    // close ends it, with CloseDownload.
    TickWith(3 * 1024);
    h.Advance(30000);
    boxesAfterWait = h.MessageBoxes().size();
    loadedAfterWait = h.HasWindow(name);
    timerAfterWait = h.TimerPeriod(name, kTimer);
    posAfterWait = h.Control(name, kProgressBar).progressPos;
    callsAfterWait = DownloadCalls();
    h.CloseByUser(name);
  });

  EXPECT_EQ(boxesAfterWait, 0u);
  EXPECT_TRUE(loadedAfterWait);
  EXPECT_EQ(timerAfterWait, 1);
  EXPECT_EQ(callsAfterWait.size(), 1u);
  EXPECT_EQ(posAfterWait, 3);
  EXPECT_EQ(DownloadCalls().back(), "CloseDownload");
}

// Bytes in which a misplaced or missing piece shows.
std::string PackageBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 12345;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}

// Only a to f are raised, enough for a hex digest; the case using it shows the announced digest is
// matched without regard to case.
std::string Upper(std::string text) {
  for (auto& c : text)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Cases below are written positionally, so these fields must keep their order; fields after the
// last one a case gives keep their defaults.
struct EndCase {
  const char* name;
  std::string size;                               // field 3
  std::string fourth;                             // appended after field 3 as is ("" none)
  std::string body;                               // what the package URL serves
  TaskFailure servedFailure = TaskFailure::None;  // every task of the URL fails so
  std::vector<std::uint32_t> progress;            // bytes, one tick each, while running
  TaskOutcome end = TaskOutcome::None;            // None: the task ends by itself
  TaskFailure why = TaskFailure::None;
  std::string message;  // kSavedUnverified: the unsigned package's text
  std::string title;
  bool packageLands = false;
  bool sign = false;  // the record goes out signed by the publisher
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

// A marker, never a text the program shows: where a case's message equals it, the expected text is
// SavedUnverified(), which names the package path.
constexpr const char* kSavedUnverified = "(saved, not verified)";

class TransferEndTest : public UpdaterProgramTest, public ::testing::WithParamInterface<EndCase> {};

// While the transfer runs the package is written under the temporary name
// and nothing is told; its end decides: Complete (and a matching digest, when
// one is announced) puts it under the package name in one rename, anything
// else is told and leaves neither file.
TEST_P(TransferEndTest, OnlyAWholeCheckedPackageLandsUnderItsName) {
  // Each case serves either its body or a failure at the package URL, then the record, signed only
  // when sign is set.
  const EndCase& c = GetParam();
  PlaceModule();
  if (c.servedFailure != TaskFailure::None)
    net.ServeFailure(kPackageUrl, c.servedFailure);
  else
    net.Serve(kPackageUrl, c.body);
  // fourth is appended as is, so a case can add a digest, a trailing separator or a line end after
  // the size.
  const std::string record = std::string(kPackageUrl) + "|V2.1|" + c.size + c.fourth;
  net.Respond(kVersionUrl, c.sign ? signer.SignedRecord(record) : record);
  ui.ScriptAnswer(host::kMsgOk);
  std::vector<Tick> ticks;
  std::vector<bool> packageWhileRunning;
  std::vector<std::string> partialWhileRunning;
  Run([&](SimHost&, const std::string&) {
    // After each reported count the package name must still be absent and the temporary file must
    // hold exactly that many leading bytes of the body.
    for (std::uint32_t bytes : c.progress) {
      ticks.push_back(TickWith(bytes));
      packageWhileRunning.push_back(host::FileExists(PackageFile()));
      partialWhileRunning.push_back(ReadFileBytes(PartialFile()));
    }
    // With end None no FinishTask is called; the NotFound case relies on the served failure ending
    // the task by itself. The final tick lets the program act on the end.
    if (c.end != TaskOutcome::None) net.FinishTask(c.end, 0, c.why);
    ticks.push_back(TickWith(0));
  });

  for (std::size_t i = 0; i < c.progress.size(); ++i) {
    EXPECT_TRUE(ticks[i].loaded) << i;
    EXPECT_EQ(ticks[i].boxes, 0u) << i;
    EXPECT_FALSE(packageWhileRunning[i]) << i;
    EXPECT_EQ(partialWhileRunning[i], c.body.substr(0, c.progress[i])) << i;
  }
  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui.MessageBoxes()[0].text,
            c.message == kSavedUnverified ? SavedUnverified() : c.message);
  EXPECT_EQ(ui.MessageBoxes()[0].title, c.title);
  EXPECT_FALSE(ui.HasWindow(kUpdaterWindow));
  // Whatever the end, the first call was AddTask toward the temporary name.
  EXPECT_EQ(DownloadCalls().front(), "AddTask " + std::string(kPackageUrl) + " " + PartialFile());
  // A landed package leaves only the module and the package, so the temporary file was renamed
  // away; otherwise neither file remains.
  if (c.packageLands) {
    EXPECT_EQ(ReadFileBytes(PackageFile()), c.body);
    EXPECT_EQ(FilesInDir(), (std::set<std::string>{common::kModuleFile, "Kovrin宝盒V2.0.zip"}));
  } else {
    EXPECT_EQ(FilesInDir(), std::set<std::string>{common::kModuleFile});
  }
}

// 10 * 1024 + 100 = 10340 bytes: over 10 KB, under 11 KB. A size field of 11 promises at least (11
// - 1) * 1024 = 10240 bytes, so this body counts as whole; with 10 it runs past the size.
const std::string kBody = PackageBytes(10 * 1024 + 100);
const std::string kFailed = "宝盒更新包下载失败，请到官方论坛手动下载宝盒\n原因：";
const std::string kDone = "Kovrin宝盒已经更新完毕";

// The size rule worked through: size 11 accepts 10240 bytes and refuses 10239 as short; size 1536
// promises 1571840 bytes, so the 10340-byte body is short even with its own matching digest. Size
// 4 with a 6000-byte body shows that reaching 4096 while running ends nothing. Only signed records
// with a matching digest give the done text under its own title; a signed mismatch lands nothing;
// unsigned records are saved unverified.
INSTANTIATE_TEST_SUITE_P(
    Ends, TransferEndTest,
    ::testing::Values(EndCase{"SizeReachedWhileRunning",
                              "4",
                              "",
                              PackageBytes(6000),
                              TaskFailure::None,
                              {4096, 5000},
                              TaskOutcome::Complete,
                              TaskFailure::None,
                              kSavedUnverified,
                              "更新",
                              true},
                      EndCase{"CompleteBelowRoundedUpSize",
                              "11",
                              "",
                              kBody,
                              TaskFailure::None,
                              {10240},
                              TaskOutcome::Complete,
                              TaskFailure::None,
                              kSavedUnverified,
                              "更新",
                              true},
                      EndCase{"SizeRoundedUpAndReachedByTheCount",
                              "10",
                              "",
                              kBody,
                              TaskFailure::None,
                              {10240, 10300},
                              TaskOutcome::Complete,
                              TaskFailure::None,
                              kSavedUnverified,
                              "更新",
                              true},
                      EndCase{"NotFound",
                              "10",
                              "",
                              "",
                              TaskFailure::NotFound,
                              {},
                              TaskOutcome::None,
                              TaskFailure::None,
                              kFailed + "服务器上没有这个更新包",
                              "更新",
                              false},
                      EndCase{"ServerRefused",
                              "10",
                              "",
                              kBody,
                              TaskFailure::None,
                              {2048},
                              TaskOutcome::Failed,
                              TaskFailure::ServerRefused,
                              kFailed + "服务器拒绝了下载请求",
                              "更新",
                              false},
                      EndCase{"CannotConnect",
                              "10",
                              "",
                              kBody,
                              TaskFailure::None,
                              {4096, 10240},
                              TaskOutcome::Failed,
                              TaskFailure::CannotConnect,
                              kFailed + "无法连接更新服务器，或连接一再中断",
                              "更新",
                              false},
                      EndCase{"NotWritable",
                              "10",
                              "",
                              kBody,
                              TaskFailure::None,
                              {1024},
                              TaskOutcome::Failed,
                              TaskFailure::NotWritable,
                              kFailed + "更新包无法写入磁盘（没有权限或磁盘已满）",
                              "更新",
                              false},
                      EndCase{"NameRefused",
                              "10",
                              "",
                              kBody,
                              TaskFailure::None,
                              {},
                              TaskOutcome::Failed,
                              TaskFailure::NameRefused,
                              kFailed + "系统不接受更新包的文件名",
                              "更新",
                              false},
                      EndCase{"DigestMatches",
                              "11",
                              "|" + common::Sha256Hex(kBody),
                              kBody,
                              TaskFailure::None,
                              {5000},
                              TaskOutcome::Complete,
                              TaskFailure::None,
                              kDone,
                              "信息：",
                              true,
                              true},
                      EndCase{"DigestInCapitalsWithLineEnd",
                              "11",
                              "|" + Upper(common::Sha256Hex(kBody)) + "\r\n",
                              kBody,
                              TaskFailure::None,
                              {},
                              TaskOutcome::Complete,
                              TaskFailure::None,
                              kDone,
                              "信息：",
                              true,
                              true},
                      EndCase{"KnownDigestOfAbc",
                              "1",
                              "|ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad|",
                              "abc",
                              TaskFailure::None,
                              {},
                              TaskOutcome::Complete,
                              TaskFailure::None,
                              kSavedUnverified,
                              "更新",
                              true},
                      EndCase{"DigestMismatch",
                              "11",
                              "|" + common::Sha256Hex(kBody + "x"),
                              kBody,
                              TaskFailure::None,
                              {5000},
                              TaskOutcome::Complete,
                              TaskFailure::None,
                              "宝盒更新包校验失败，请到官方论坛手动下载宝盒",
                              "更新",
                              false,
                              true},
                      // A blank fourth field announces no digest, as in three-field files.
                      EndCase{"BlankFourthField",
                              "11",
                              "| \t\r\n",
                              kBody,
                              TaskFailure::None,
                              {},
                              TaskOutcome::Complete,
                              TaskFailure::None,
                              kSavedUnverified,
                              "更新",
                              true},
                      EndCase{"TooManyNames",
                              "10",
                              "",
                              kBody,
                              TaskFailure::None,
                              {},
                              TaskOutcome::Failed,
                              TaskFailure::TooManyNames,
                              kFailed + "同名文件太多，无法保存更新包",
                              "更新",
                              false},
                      EndCase{"Stalled",
                              "10",
                              "",
                              kBody,
                              TaskFailure::None,
                              {3000},
                              TaskOutcome::Failed,
                              TaskFailure::Stalled,
                              kFailed + "连接一再中断，没有收到新的数据",
                              "更新",
                              false},
                      // The size field may be rounded up by one KB at most: 11 KB
                      // promises 10240 bytes.
                      EndCase{"CompleteAtTheLeastTheSizeAllows",
                              "11",
                              "",
                              PackageBytes(10240),
                              TaskFailure::None,
                              {},
                              TaskOutcome::Complete,
                              TaskFailure::None,
                              kSavedUnverified,
                              "更新",
                              true},
                      EndCase{"CompleteShortOfTheSize",
                              "11",
                              "",
                              PackageBytes(10239),
                              TaskFailure::None,
                              {5000},
                              TaskOutcome::Complete,
                              TaskFailure::None,
                              kFailed + "更新包不完整，比服务器公布的大小短",
                              "更新",
                              false},
                      // A digest of the short file does not make it whole.
                      EndCase{"ShortWithItsOwnDigest",
                              "1536",
                              "|" + common::Sha256Hex(kBody),
                              kBody,
                              TaskFailure::None,
                              {},
                              TaskOutcome::Complete,
                              TaskFailure::None,
                              kFailed + "更新包不完整，比服务器公布的大小短",
                              "更新",
                              false,
                              true}),
    [](const auto& info) { return std::string(info.param.name); });

// A package from an earlier update stays intact while the new one arrives and
// is replaced by it in one step; the remains of an earlier cut transfer give
// way, so the task writes under exactly the temporary name.
TEST_F(UpdaterProgramTest, NewPackageReplacesTheEarlierOneAndStaleRemainsGiveWay) {
  PlaceModule();
  WriteFileBytes(PackageFile(), "older package");
  // Were these remains left, the task would write under another name and this file would keep its
  // old bytes; finding exactly the first 3000 new bytes here shows they gave way.
  WriteFileBytes(PartialFile(), "remains of a cut transfer, longer than what comes");
  net.Serve(kPackageUrl, kBody);
  net.Respond(kVersionUrl, signer.SignedRecord(std::string(kPackageUrl) + "|V2.1|11|" +
                                               common::Sha256Hex(kBody)));
  ui.ScriptAnswer(host::kMsgOk);
  std::string packageWhileRunning;
  std::string partialWhileRunning;
  Run([&](SimHost&, const std::string&) {
    TickWith(3000);
    // Mid-transfer the older package is still whole under the package name.
    packageWhileRunning = ReadFileBytes(PackageFile());
    partialWhileRunning = ReadFileBytes(PartialFile());
    net.FinishTask(TaskOutcome::Complete);
    TickWith(0);
  });

  EXPECT_EQ(DownloadCalls().front(), "AddTask " + std::string(kPackageUrl) + " " + PartialFile());
  EXPECT_EQ(packageWhileRunning, "older package");
  EXPECT_EQ(partialWhileRunning, kBody.substr(0, 3000));
  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  // The record is signed with a matching digest, so the complete text is shown and the older
  // package's bytes are replaced by the new body.
  EXPECT_EQ(ui.MessageBoxes()[0].text, kCompleteMessage);
  EXPECT_EQ(ReadFileBytes(PackageFile()), kBody);
  EXPECT_EQ(FilesInDir(), (std::set<std::string>{common::kModuleFile, "Kovrin宝盒V2.0.zip"}));
}

// A failed transfer leaves a package from an earlier update as it was.
TEST_F(UpdaterProgramTest, FailedTransferLeavesTheEarlierPackageAlone) {
  PlaceModule();
  // The older package lies under the new package's own name, the name a success would overwrite.
  WriteFileBytes(PackageFile(), "older package");
  net.Serve(kPackageUrl, kBody);
  net.Respond(kVersionUrl, std::string(kPackageUrl) + "|V2.1|11");
  ui.ScriptAnswer(host::kMsgOk);
  Run([&](SimHost&, const std::string&) {
    TickWith(3000);
    net.FinishTask(TaskOutcome::Failed, 0, TaskFailure::CannotConnect);
    TickWith(0);
  });

  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui.MessageBoxes()[0].text, DownloadFailedText(TaskFailure::CannotConnect));
  // The older package keeps its bytes and the temporary file is removed.
  EXPECT_EQ(ReadFileBytes(PackageFile()), "older package");
  EXPECT_FALSE(host::FileExists(PartialFile()));
}

// When the remains of a cut transfer cannot be removed the new task would
// write under another name; nothing is started and the user is told.
TEST_F(UpdaterProgramTest, UnremovableRemainsStopTheUpdateBeforeItStarts) {
  PlaceModule();
  // A directory at the temporary path stands for remains that cannot be removed as a file.
  std::filesystem::create_directory(PartialFile());
  net.Serve(kPackageUrl, kBody);
  net.Respond(kVersionUrl, std::string(kPackageUrl) + "|V2.1|11");
  ui.ScriptAnswer(host::kMsgOk);
  Run();

  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  // Told as a write failure before any AddTask: the only call is CloseDownload and no window
  // loads.
  EXPECT_EQ(ui.MessageBoxes()[0].text, DownloadFailedText(TaskFailure::NotWritable));
  EXPECT_EQ(ui.MessageBoxes()[0].title, "更新");
  EXPECT_FALSE(ui.HasWindow(kUpdaterWindow));
  EXPECT_EQ(DownloadCalls(), std::vector<std::string>{"CloseDownload"});
  EXPECT_FALSE(host::FileExists(PackageFile()));
}

// A fourth field that is there but no digest is told as a failed check before
// anything is deleted or downloaded; a current version needs no package, so
// the field does not matter then.
struct BadDigestCase {
  const char* name;
  std::string version;
  std::string fourth;  // appended after the size as is
  std::string message;
};
void PrintTo(const BadDigestCase& c, std::ostream* os) { *os << c.name; }

class BadDigestTest : public UpdaterProgramTest,
                      public ::testing::WithParamInterface<BadDigestCase> {};

TEST_P(BadDigestTest, ToldBeforeAnythingIsTouched) {
  const BadDigestCase& c = GetParam();
  PlaceModule();
  PlaceEarlierPackage();
  net.Serve(kPackageUrl, kBody);
  // The size is fixed at 11 and c.fourth follows it as is; the record is unsigned, so only the
  // fourth field's form and the version decide.
  net.Respond(kVersionUrl, std::string(kPackageUrl) + "|" + c.version + "|11" + c.fourth);
  ui.ScriptAnswer(host::kMsgOk);
  Run();

  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui.MessageBoxes()[0].text, c.message);
  EXPECT_EQ(ui.MessageBoxes()[0].title, "更新");
  EXPECT_FALSE(ui.HasWindow(kUpdaterWindow));
  EXPECT_EQ(DownloadCalls(), std::vector<std::string>{"CloseDownload"});
  EXPECT_FALSE(host::FileExists(PackageFile()));
  // Only the checksum cases keep the earlier package; the current-version case deletes it as
  // usual, so the folder is checked for the former alone.
  if (c.message == kChecksumFailedMessage) {
    EXPECT_EQ(FilesInDir(), (std::set<std::string>{common::kModuleFile, "Kovrin宝盒.zip"}));
  }
}

// kDigest has 64 hex digits. The cases drop one (63), add one (65), replace the last with the
// non-hex "g", split it into halves of 32 with a blank, and add a word after it.
const std::string kDigest = common::Sha256Hex(kBody);
const std::string kBadCheck = "宝盒更新包校验失败，请到官方论坛手动下载宝盒";

INSTANTIATE_TEST_SUITE_P(
    Fields, BadDigestTest,
    ::testing::Values(
        BadDigestCase{"Words", "V2.1", "|release notes", kBadCheck},
        BadDigestCase{"OneDigitShort", "V2.1", "|" + kDigest.substr(1), kBadCheck},
        BadDigestCase{"OneDigitMore", "V2.1", "|" + kDigest + "0", kBadCheck},
        BadDigestCase{"NotHex", "V2.1", "|" + kDigest.substr(0, 63) + "g", kBadCheck},
        BadDigestCase{"BlankInside", "V2.1", "|" + kDigest.substr(0, 32) + " " + kDigest.substr(32),
                      kBadCheck},
        BadDigestCase{"WordAfterTheDigest", "V2.1", "|" + kDigest + " sha256\r\n", kBadCheck},
        BadDigestCase{"CurrentVersion", "V2.0", "|release notes", kAlreadyCurrentMessage}),
    [](const auto& info) { return std::string(info.param.name); });

// The version record's signature decides what the user is told and whether
// anything is touched: a verified record with a matching package is the
// update; an unsigned one (or one no key can check) still saves the package
// but says it is not verified and where it lies; a damaged or false
// signature stops everything before a file is touched, as does an unsigned
// record pointing at another server.
struct RecordCase {
  const char* name;
  // The record served, made with the publisher's signer.
  std::function<std::string(const TestSigner&)> record;
  // told names the expected outcome; keyBuiltIn false clears the configured public key before the
  // run.
  enum Told { Done, Saved, BadSignature, ForeignHost, Current } told;
  bool keyBuiltIn = true;
};
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class RecordCheckTest : public UpdaterProgramTest,
                        public ::testing::WithParamInterface<RecordCase> {};

// A package URL on another host than the content base, served so a signed record pointing there
// still downloads.
constexpr const char* kMirrorUrl = "http://mirror.test/pkg/new.zip";

TEST_P(RecordCheckTest, SignatureDecidesWhatIsToldAndTouched) {
  const RecordCase& c = GetParam();
  // Cleared in services' own config before anything runs, so the program has no key to check with.
  if (!c.keyBuiltIn) services.config.updatePublicKey.clear();
  PlaceModule();
  PlaceEarlierPackage();
  // The package is served at every URL a record here names, so any case allowed to download finds
  // a body.
  net.Serve(kPackageUrl, kBody);
  net.Serve(kMirrorUrl, kBody);
  net.Serve("http://content.test/pkg/宝盒.zip", kBody);
  net.Respond(kVersionUrl, c.record(signer));
  ui.ScriptAnswer(host::kMsgOk);
  // FinishTask and one tick settle the transfer where one was started; refused cases have none.
  Run([&](SimHost&, const std::string&) {
    net.FinishTask(TaskOutcome::Complete);
    TickWith(0);
  });

  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  const auto box = ui.MessageBoxes()[0];
  EXPECT_FALSE(ui.HasWindow(kUpdaterWindow));
  const bool downloads = c.told == RecordCase::Done || c.told == RecordCase::Saved;
  // Two calls, AddTask then CloseDownload, when a transfer ran; one, CloseDownload only, when the
  // record was refused first.
  EXPECT_EQ(DownloadCalls().size(), downloads ? 2u : 1u);  // AddTask, CloseDownload
  switch (c.told) {
    case RecordCase::Done:
      EXPECT_EQ(box.text, "Kovrin宝盒已经更新完毕");
      EXPECT_EQ(box.title, "信息：");
      break;
    case RecordCase::Saved:
      EXPECT_EQ(box.text, "更新包已保存到 " + PackageFile() +
                              "，但无法确认它来自官方（没有有效的签名），请谨慎使用");
      EXPECT_EQ(box.title, "更新");
      break;
    case RecordCase::BadSignature:
      EXPECT_EQ(box.text, "更新信息的签名无效，已停止更新，请到官方论坛手动下载宝盒");
      EXPECT_EQ(box.title, "更新");
      break;
    case RecordCase::ForeignHost:
      EXPECT_EQ(box.text, "更新信息指向其他服务器上的更新包，但没有有效的签名，已停止更新");
      EXPECT_EQ(box.title, "更新");
      break;
    case RecordCase::Current:
      EXPECT_EQ(box.text, kAlreadyCurrentMessage);
      break;
  }
  // Every downloading case lands the same bytes under the same package name, even from the mirror
  // or the GBK-named URL.
  if (downloads) {
    EXPECT_EQ(ReadFileBytes(PackageFile()), kBody);
    EXPECT_EQ(FilesInDir(), (std::set<std::string>{common::kModuleFile, "Kovrin宝盒V2.0.zip"}));
  } else if (c.told == RecordCase::Current) {
    EXPECT_EQ(FilesInDir(), std::set<std::string>{common::kModuleFile});
  } else {
    // Refused before the earlier package was deleted.
    EXPECT_EQ(FilesInDir(), (std::set<std::string>{common::kModuleFile, "Kovrin宝盒.zip"}));
  }
}

// Four fields: URL, version, size 11 and the body's digest. A signature goes after them as a fifth
// field, as the hand-made cases show by appending "|" and Sign's output themselves.
const std::string kRecord = std::string(kPackageUrl) + "|V2.1|11|" + kDigest;

// Among the malformed cases, "@@@@" is refused even with no key built in, and 84 base64 characters
// decode to only 63 bytes, which the program must refuse rather than try.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordCheckTest,
    ::testing::Values(
        RecordCase{"SignedGood", [](const TestSigner& s) { return s.SignedRecord(kRecord); },
                   RecordCase::Done},
        RecordCase{"SignedWithLineEndAndALaterField",
                   [](const TestSigner& s) { return s.SignedRecord(kRecord) + "|later\r\n"; },
                   RecordCase::Done},
        // The signature is over the GBK bytes as served.
        RecordCase{"SignedGbkPackageName",
                   [](const TestSigner& s) {
                     // Only the URL part passes through Utf8ToGbk; the digest is ASCII either way.
                     return s.SignedRecord(
                         common::Utf8ToGbk("http://content.test/pkg/宝盒.zip|V2.1|11|") + kDigest);
                   },
                   RecordCase::Done},
        RecordCase{"ForeignHostSigned",
                   [](const TestSigner& s) {
                     // Signed, so the other host is accepted and the package downloads.
                     return s.SignedRecord(std::string(kMirrorUrl) + "|V2.1|11|" + kDigest);
                   },
                   RecordCase::Done},
        RecordCase{"NoSignature", [](const TestSigner&) { return kRecord; }, RecordCase::Saved},
        RecordCase{"BlankSignatureField", [](const TestSigner&) { return kRecord + "| \r\n"; },
                   RecordCase::Saved},
        RecordCase{"OldThreeFields",
                   [](const TestSigner&) { return std::string(kPackageUrl) + "|V2.1|11"; },
                   RecordCase::Saved},
        RecordCase{"NoKeyBuiltIn", [](const TestSigner& s) { return s.SignedRecord(kRecord); },
                   RecordCase::Saved, false},
        RecordCase{"AnotherKeysSignature",
                   [](const TestSigner&) { return TestSigner().SignedRecord(kRecord); },
                   RecordCase::BadSignature},
        // The package swapped and its digest with it: the signature no longer fits.
        RecordCase{"SignatureOverAChangedDigest",
                   [](const TestSigner& s) {
                     // Dropping kRecord's last 64 characters removes its digest and keeps the
                     // separator; the digest of "evil" goes in its place while the signature still
                     // covers the original record.
                     return kRecord.substr(0, kRecord.size() - 64) + common::Sha256Hex("evil") +
                            "|" + s.Sign(kRecord);
                   },
                   RecordCase::BadSignature},
        RecordCase{"SignatureOverAChangedVersion",
                   [](const TestSigner& s) {
                     // Only the version changes, to V2.2; the signature still covers the V2.1
                     // record.
                     return std::string(kPackageUrl) + "|V2.2|11|" + kDigest + "|" +
                            s.Sign(kRecord);
                   },
                   RecordCase::BadSignature},
        RecordCase{"MalformedField", [](const TestSigner&) { return kRecord + "|not base64!"; },
                   RecordCase::BadSignature},
        RecordCase{"MalformedWithoutAKey", [](const TestSigner&) { return kRecord + "|@@@@"; },
                   RecordCase::BadSignature, false},
        RecordCase{"SignatureOneByteShort",
                   [](const TestSigner&) { return kRecord + "|" + std::string(84, 'A'); },
                   RecordCase::BadSignature},
        RecordCase{"SignedWithoutDigest",
                   [](const TestSigner& s) {
                     // The signature itself is valid, but the record it covers has an empty digest
                     // field, and this is still told as a bad signature.
                     return s.SignedRecord(std::string(kPackageUrl) + "|V2.1|11|");
                   },
                   RecordCase::BadSignature},
        // A false signature is told even where no update is offered.
        RecordCase{"BadSignatureOnTheCurrentVersion",
                   [](const TestSigner&) {
                     // Signed with another key and offering only the current version: the
                     // signature text is expected, not the current-version one.
                     return std::string(kPackageUrl) + "|V2.0|11|" + kDigest + "|" +
                            TestSigner().Sign(kRecord);
                   },
                   RecordCase::BadSignature},
        // An old signed record replayed cannot take the program back.
        RecordCase{"OlderVersionSigned",
                   [](const TestSigner& s) {
                     // A correctly signed older version is answered as current, so nothing
                     // downloads and the earlier package is deleted as on the current-version
                     // path.
                     return s.SignedRecord(std::string(kPackageUrl) + "|V1.9|11|" + kDigest);
                   },
                   RecordCase::Current},
        RecordCase{"OlderVersionUnsigned",
                   [](const TestSigner&) { return std::string(kPackageUrl) + "|V1.10|11"; },
                   RecordCase::Current},
        RecordCase{
            "ForeignHostUnsigned",
            [](const TestSigner&) { return std::string(kMirrorUrl) + "|V2.1|11|" + kDigest; },
            RecordCase::ForeignHost},
        RecordCase{"ForeignHostBehindAUserName",
                   [](const TestSigner&) {
                     // In URL syntax the part before '@' is user information, so this URL's host
                     // is mirror.test; the unsigned record is refused as pointing elsewhere.
                     return "http://content.test@mirror.test/pkg/new.zip|V2.1|11|" + kDigest;
                   },
                   RecordCase::ForeignHost},
        RecordCase{"ForeignHostWithoutAKey",
                   [](const TestSigner& s) {
                     // Correctly signed, but with no key to check it the record counts as
                     // unsigned, and an unsigned record may not name another host.
                     return s.SignedRecord(std::string(kMirrorUrl) + "|V2.1|11|" + kDigest);
                   },
                   RecordCase::ForeignHost, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The transfer is told the least length the size field promises, so that a
// body of unstated length ending short of it counts as cut.
struct LeastLengthCase {
  // minLength is (KB - 1) * 1024 and never below 0: "1" gives 0, "2" gives 1024, "1536\r\n" gives
  // 1571840; zero, negative or non-numeric sizes give 0.
  const char* name;
  std::string field3;
  std::int64_t minLength;
};
void PrintTo(const LeastLengthCase& c, std::ostream* os) { *os << c.name; }

class LeastLengthTest : public UpdaterProgramTest,
                        public ::testing::WithParamInterface<LeastLengthCase> {};

TEST_P(LeastLengthTest, TaskIsToldTheLeastLengthTheSizePromises) {
  PlaceModule();
  net.Respond(kVersionUrl, std::string(kPackageUrl) + "|V2.1|" + GetParam().field3);
  // The user closes the window at once; only the parameters AddTask received matter here.
  Run([](SimHost& h, const std::string& name) { h.CloseByUser(name); });

  const auto state = net.DownloadState(0);
  ASSERT_TRUE(state);
  std::lock_guard<std::mutex> lock(state->mutex);
  ASSERT_EQ(state->calls.front(), "AddTask " + std::string(kPackageUrl) + " " + PartialFile());
  // lastParam holds the parameters of the last task the download was given.
  EXPECT_EQ(state->lastParam.minLength, GetParam().minLength);
}

// Huge is clamped to 2147483647 KB before subtracting one, giving 2147483646 * 1024 =
// 2199023253504 bytes in 64-bit arithmetic.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LeastLengthTest,
    ::testing::Values(LeastLengthCase{"OneKb", "1", 0}, LeastLengthCase{"TwoKb", "2", 1024},
                      LeastLengthCase{"Announced", "1536\r\n", 1535 * 1024},
                      LeastLengthCase{"Zero", "0", 0}, LeastLengthCase{"Negative", "-3", 0},
                      LeastLengthCase{"Letters", "abc", 0},
                      // Clamped to the largest 32-bit count of KB; no overflow on the way.
                      LeastLengthCase{"Huge", "99999999999",
                                      (std::int64_t{2147483647} - 1) * 1024}),
    [](const auto& info) { return std::string(info.param.name); });

// The scripted network with what it cannot play itself: another writer that
// makes the temporary file just before the task creates its own, and counts
// far past what a test can put on disk.
class TamperedNetwork : public host::Network {
 public:
  // Holds the fake by reference, so the fake must outlive this wrapper and every download made
  // through it; all calls not hooked pass straight through.
  explicit TamperedNetwork(host::sim::FakeNetwork& net) : net_(net) {}

  // Called with the task's parameters just before the inner AddTask, so a test can create a file
  // at param.path first.
  std::function<void(const host::TaskParam&)> beforeAddTask;
  std::int64_t reportedLength = -1;  // -1: the fake's own count

  std::string HttpFetch(const std::string& url, std::size_t maxBytes) override {
    return net_.HttpFetch(url, maxBytes);
  }
  std::unique_ptr<host::Download> CreateDownload() override {
    // Each download the program creates is the fake's own, wrapped so that AddTask and
    // DownloadedLength can be intercepted.
    return std::make_unique<Tampered>(net_.CreateDownload(), *this);
  }
  void DisconnectFtp() override { net_.DisconnectFtp(); }

 private:
  // Forwards every call to the inner download except the two hooks; it keeps a reference to its
  // TamperedNetwork, which must outlive it.
  class Tampered : public host::Download {
   public:
    Tampered(std::unique_ptr<host::Download> inner, TamperedNetwork& net)
        : inner_(std::move(inner)), net_(net) {}
    bool AddTask(const host::TaskParam& param) override {
      if (net_.beforeAddTask) net_.beforeAddTask(param);
      return inner_->AddTask(param);
    }
    bool ResumeTask(const host::TaskParam& param, const host::ResumeState& state) override {
      return inner_->ResumeTask(param, state);
    }
    bool StopTask(host::ResumeState& state, int mode) override {
      return inner_->StopTask(state, mode);
    }
    std::int64_t DownloadedLength() override {
      // Any value of 0 or more replaces the real count, letting a test report terabytes without
      // writing them.
      return net_.reportedLength >= 0 ? net_.reportedLength : inner_->DownloadedLength();
    }
    host::ResumeState TaskState() override { return inner_->TaskState(); }
    void CloseDownload() override { inner_->CloseDownload(); }
    TaskOutcome LastOutcome() override { return inner_->LastOutcome(); }
    TaskFailure LastFailure() override { return inner_->LastFailure(); }

   private:
    std::unique_ptr<host::Download> inner_;
    TamperedNetwork& net_;
  };

  host::sim::FakeNetwork& net_;
};

// Another writer took the temporary name just before the task started, so
// the task wrote under a numbered name. Neither file is the checked download
// of this task's temporary file: nothing is renamed, the other writer's file
// is left alone and the user is told.
TEST_F(UpdaterProgramTest, OnlyTheFileTheTaskWroteIsRenamed) {
  PlaceModule();
  net.Serve(kPackageUrl, kBody);
  net.Respond(kVersionUrl, std::string(kPackageUrl) + "|V2.1|11");
  TamperedNetwork tampered(net);
  // Writes at the exact temporary path the task was given, so the task finds the name taken.
  tampered.beforeAddTask = [](const host::TaskParam& param) {
    WriteFileBytes(param.path, "another writer's bytes");
  };
  // Built from the same host and a fresh Config() but with the wrapper as network; Run() would use
  // the fixture's services, so the loop is set and the program started by hand.
  common::Services tamperedServices{ui, tampered, Config()};
  ui.ScriptAnswer(host::kMsgOk);
  ui.SetModalLoop([&](SimHost&, const std::string&) {
    net.FinishTask(TaskOutcome::Complete);
    ui.AdvanceToNextTick();
  });
  RunUpdaterProgram(tamperedServices);

  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  // The program reports that the package did not reach the intended temporary file; the other
  // writer's bytes remain, nothing is renamed and no other file is left in the folder.
  EXPECT_EQ(ui.MessageBoxes()[0].text, kFailed + "更新包没有保存到预定的临时文件中");
  EXPECT_EQ(ui.MessageBoxes()[0].title, "更新");
  EXPECT_FALSE(host::FileExists(PackageFile()));
  EXPECT_EQ(ReadFileBytes(PartialFile()), "another writer's bytes");
  EXPECT_EQ(FilesInDir(), (std::set<std::string>{common::kModuleFile, "Kovrin宝盒V2.0.zip.part"}));
}

// received is the byte count the wrapper reports; max and pos are the bar's expected values after
// one tick.
struct BigCountCase {
  const char* name;
  std::string field3;
  std::int64_t received;
  int max;
  int pos;
};
void PrintTo(const BigCountCase& c, std::ostream* os) { *os << c.name; }

class BigCountTest : public UpdaterProgramTest,
                     public ::testing::WithParamInterface<BigCountCase> {};

// Counts past 4 GiB go on moving the bar; past the bar's own range it stays
// full rather than turning negative.
TEST_P(BigCountTest, ProgressFollowsCountsPastThirtyTwoBits) {
  const BigCountCase& c = GetParam();
  PlaceModule();
  net.Respond(kVersionUrl, std::string(kPackageUrl) + "|V2.1|" + c.field3);
  TamperedNetwork tampered(net);
  tampered.reportedLength = c.received;
  common::Services tamperedServices{ui, tampered, Config()};
  int max = -1;
  int pos = -1;
  // One tick with the forged count, then the user closes the window.
  ui.SetModalLoop([&](SimHost& h, const std::string& name) {
    h.AdvanceToNextTick();
    max = h.Control(name, kProgressBar).progressMax;
    pos = h.Control(name, kProgressBar).progressPos;
    h.CloseByUser(name);
  });
  RunUpdaterProgram(tamperedServices);

  EXPECT_EQ(max, c.max);
  EXPECT_EQ(pos, c.pos);
}

// PastFourGiB: 9 << 29 = 4831838208 bytes, over 2^32, gives pos 4831838208 / 1024 = 4718592 under
// a max of 5000000. PastTheBarsRange: 3 << 40 bytes is 3221225472 KB, beyond 2147483647, so pos is
// held at the max.
INSTANTIATE_TEST_SUITE_P(Counts, BigCountTest,
                         ::testing::Values(BigCountCase{"PastFourGiB", "5000000",
                                                        std::int64_t{9} << 29, 5000000, 4718592},
                                           BigCountCase{"PastTheBarsRange", "2147483647",
                                                        std::int64_t{3} << 40, 2147483647,
                                                        2147483647}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two updaters on one folder: the announcement at start-up and the tray's
// check, or two copies of the program. They share the temporary file, so
// the second must not start while the first's transfer is unsettled.
class TwoUpdatersTest : public UpdaterProgramTest {
 protected:
  // Both updaters share one services, hence one host, network and folder; the second differs only
  // in its window name, so the two windows can be told apart.
  TwoUpdatersTest()
      : first(services, UpdaterProgramSettings(services.config)),
        second(services, SecondSettings()) {}

  UpdateSettings SecondSettings() const {
    UpdateSettings s = UpdaterProgramSettings(services.config);
    s.windowName = "SecondUpdaterWindow";
    return s;
  }
  // The first has its transfer 3000 bytes in, an earlier package lies in
  // the folder again, and the second has tried its check.
  void FirstDownloadsWhileTheSecondChecks() {
    PlaceModule();
    net.Serve(kPackageUrl, kBody);
    net.Respond(kVersionUrl, signer.SignedRecord(std::string(kPackageUrl) + "|V2.1|11|" +
                                                 common::Sha256Hex(kBody)));
    // Both start up before either window loads; the first's window then loads, its transfer starts
    // and the test drives the ticks itself.
    first.StartUp();
    second.StartUp();
    ui.LoadWindow(first.WindowDef(), false);
    net.SetReceived(3000, 0);
    ui.AdvanceToNextTick();
    // Placed again after the first started downloading, so the second has an earlier package it
    // might delete.
    PlaceEarlierPackage();
    ui.ScriptAnswer(host::kMsgOk);
    // Loading the second's window runs its check while the first's transfer is unsettled; OK
    // answers the box it is expected to show.
    ui.LoadWindow(second.WindowDef(), false);
  }
  // Whether the second's check now starts its own transfer.
  bool SecondStartsNow() {
    // Loads the second's window once more so its check runs again; download 1 is the second
    // updater's, and its first call must be AddTask to the shared temporary file.
    ui.LoadWindow(second.WindowDef(), false);
    const auto calls = DownloadCalls(1);
    return !calls.empty() &&
           calls.front() == "AddTask " + std::string(kPackageUrl) + " " + PartialFile();
  }

  Updater first;
  Updater second;
};

TEST_F(TwoUpdatersTest, SecondIsToldAndTheFirstPlacesTheWholePackage) {
  FirstDownloadsWhileTheSecondChecks();

  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui.MessageBoxes()[0].text, "另一个宝盒更新程序正在下载更新包，请等它结束后再检测更新");
  EXPECT_EQ(ui.MessageBoxes()[0].title, "更新");
  EXPECT_FALSE(ui.HasWindow("SecondUpdaterWindow"));
  EXPECT_TRUE(ui.HasWindow(kUpdaterWindow));
  // The second touched no file: not the earlier package, not the transfer's.
  EXPECT_TRUE(DownloadCalls(1).empty());
  EXPECT_EQ(ReadFileBytes(EarlierPackage()), "old package");
  EXPECT_EQ(ReadFileBytes(PartialFile()), kBody.substr(0, 3000));

  // The first now completes; its tick places the whole body and shows the complete text, though
  // only 8000 bytes were reported last.
  ui.ScriptAnswer(host::kMsgOk);
  net.SetReceived(8000, 0);
  net.FinishTask(TaskOutcome::Complete, 0);
  ui.AdvanceToNextTick();
  ASSERT_EQ(ui.MessageBoxes().size(), 2u);
  EXPECT_EQ(ui.MessageBoxes()[1].text, kCompleteMessage);
  EXPECT_EQ(ReadFileBytes(PackageFile()), kBody);
  EXPECT_FALSE(host::FileExists(PartialFile()));
}

// However the first's transfer is settled, the folder is free again.
struct FirstEndCase {
  const char* name;
  // end settles the first updater's transfer: by a completed or failed end read on the next tick,
  // or by calling Exit on it while it still runs.
  std::function<void(host::sim::FakeNetwork&, SimHost&, Updater&)> end;
};
void PrintTo(const FirstEndCase& c, std::ostream* os) { *os << c.name; }

class FirstEndTest : public TwoUpdatersTest, public ::testing::WithParamInterface<FirstEndCase> {};

TEST_P(FirstEndTest, FolderIsFreeOnceTheFirstIsSettled) {
  FirstDownloadsWhileTheSecondChecks();
  ASSERT_TRUE(DownloadCalls(1).empty());
  // OK answers whatever box the first's end shows, before the second's check runs again.
  ui.ScriptAnswer(host::kMsgOk);
  GetParam().end(net, ui, first);
  EXPECT_TRUE(SecondStartsNow());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, FirstEndTest,
    ::testing::Values(FirstEndCase{"Placed",
                                   [](host::sim::FakeNetwork& n, SimHost& h, Updater&) {
                                     n.FinishTask(TaskOutcome::Complete, 0);
                                     h.AdvanceToNextTick();
                                   }},
                      FirstEndCase{"Failed",
                                   [](host::sim::FakeNetwork& n, SimHost& h, Updater&) {
                                     n.FinishTask(TaskOutcome::Failed, 0);
                                     h.AdvanceToNextTick();
                                   }},
                      FirstEndCase{"ClosedMidDownload", [](host::sim::FakeNetwork&, SimHost&,
                                                           Updater& u) { u.Exit(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace updater
