// The files a row owns: the name it chooses and records, the part it alone
// continues, and the commands that act on its file and no other.
#include <gtest/gtest.h>

#include <filesystem>

#include "downloads/download_test_support.h"
#include "host/files.h"
#include "tests/support/temp_dir.h"

namespace downloads::testing {
namespace {

using host::TaskFailure;
using host::TaskOutcome;
using testing_support::WriteFileBytes;

class RowFilesTest : public ::testing::Test, public Harness {
 protected:
  std::string In(const std::string& file) const { return common::JoinPath(Folder(), file); }
  std::string Read(const std::string& file) const {
    return host::FileExists(In(file)) ? testing_support::ReadFileBytes(In(file)) : "(none)";
  }
  // Runs the row's download to its end, as served.
  void DownloadWhole(int row) {
    ASSERT_TRUE(Task(mw::kStartTask, row));
    net.FinishTask(TaskOutcome::Complete);
    sim.Advance(1600);
  }
  void Restore(int row, const std::string& file, const std::string& bytes,
               const std::string& validator) {
    const auto list = mw::Ctl(mw::kDownloadList);
    sim.ListSetCell(list, row, mw::kColFile, file);
    sim.ListSetCell(list, row, mw::kColPartBytes, bytes);
    sim.ListSetCell(list, row, mw::kColValidator, validator);
  }
};

// Two resources of one name from two folders: two files, each row pointing
// at its own, and the commands of one row never touch the other's.
TEST_F(RowFilesTest, SameNamedResourcesFromTwoFoldersGetTwoFiles) {
  AddRows(
      {{"说明", "1KB", mw::kStateNotDone, "jar"}, {"说明", "1KB", mw::kStateNotDone, "kovkaoti"}});
  net.Serve(Url("jar", "说明"), "package of jar");
  net.Serve(Url("kovkaoti", "说明"), "package of kovkaoti");
  DownloadWhole(0);
  DownloadWhole(1);
  EXPECT_EQ(Cell(0, mw::kColState), mw::kStateDone);
  EXPECT_EQ(Cell(1, mw::kColState), mw::kStateDone);
  EXPECT_EQ(Read("说明.zip"), "package of jar");
  EXPECT_EQ(Read("说明(1).zip"), "package of kovkaoti");
  EXPECT_EQ(Cell(0, mw::kColFile), "说明.zip");
  EXPECT_EQ(Cell(1, mw::kColFile), "说明(1).zip");
  EXPECT_FALSE(host::FileExists(In("说明.zip.part")));

  ASSERT_TRUE(List(mw::kOpenFile, 1));
  EXPECT_EQ(sim.ShellOpened().back(), In("说明(1).zip"));
  ASSERT_TRUE(List(mw::kDeleteTaskAndFile, 0));
  EXPECT_EQ(Read("说明.zip"), "(none)");
  EXPECT_EQ(Read("说明(1).zip"), "package of kovkaoti");
  EXPECT_TRUE(sim.MessageBoxes().empty());
}

// Two rows of one name, the first failing before its first byte: its
// recorded name stays its own, so the second row's paused part is neither
// deleted nor written into when the first row is started again, and each
// row ends with its own package.
TEST_F(RowFilesTest, ARecordedNameStaysTheRowsWithoutAFile) {
  AddRows(
      {{"说明", "6KB", mw::kStateNotDone, "jar"}, {"说明", "6KB", mw::kStateNotDone, "kovkaoti"}});
  const std::string jar(6000, 'j'), kov(6000, 'k');
  net.Serve(Url("jar", "说明"), jar, "\"same\"");
  net.ServeFailure(Url("kovkaoti", "说明"), TaskFailure::NotFound);
  ASSERT_TRUE(Task(mw::kStartTask, 1));
  sim.Advance(1600);
  ASSERT_EQ(Cell(1, mw::kColState), mw::kStateFailed);
  ASSERT_EQ(Cell(1, mw::kColFile), "说明.zip");

  ASSERT_TRUE(Task(mw::kStartTask, 0));
  EXPECT_EQ(Cell(0, mw::kColFile), "说明(1).zip");
  SetKb(3);
  sim.Advance(10);
  ASSERT_TRUE(Task(mw::kPauseTask, 0));
  const std::string paused = Read("说明(1).zip.part");
  ASSERT_EQ(paused.size(), 3072u);

  net.Serve(Url("kovkaoti", "说明"), kov, "\"same\"");
  ASSERT_TRUE(Task(mw::kContinueTask, 1));
  EXPECT_EQ(Read("说明(1).zip.part"), paused);
  SetKb(4);
  sim.Advance(10);
  ASSERT_TRUE(Task(mw::kPauseTask, 1));

  ASSERT_TRUE(Task(mw::kContinueTask, 0));
  EXPECT_TRUE(Calls().back().starts_with("ResumeTask")) << Calls().back();
  net.FinishTask(TaskOutcome::Complete);
  sim.Advance(1600);
  ASSERT_TRUE(Task(mw::kStartTask, 1));
  EXPECT_TRUE(Calls().back().starts_with("ResumeTask")) << Calls().back();
  net.FinishTask(TaskOutcome::Complete);
  sim.Advance(1600);
  EXPECT_EQ(Cell(0, mw::kColState), mw::kStateDone);
  EXPECT_EQ(Cell(1, mw::kColState), mw::kStateDone);
  EXPECT_EQ(Read(Cell(0, mw::kColFile)), jar);
  EXPECT_EQ(Read(Cell(1, mw::kColFile)), kov);
}

// A row with no file of its own: the commands on its file find none, even
// where another row of the same name has its package.
TEST_F(RowFilesTest, ARowWithoutAFileTouchesNoOtherRowsPackage) {
  AddRows(
      {{"说明", "1KB", mw::kStateNotDone, "jar"}, {"说明", "1KB", mw::kStateNotDone, "kovkaoti"}});
  net.Serve(Url("jar", "说明"), "package of jar");
  DownloadWhole(0);
  const std::size_t opened = sim.ShellOpened().size();
  ASSERT_TRUE(List(mw::kOpenFile, 1));
  EXPECT_EQ(sim.ShellOpened().size(), opened);
  ASSERT_TRUE(List(mw::kDeleteTaskAndFile, 1));
  EXPECT_EQ(Read("说明.zip"), "package of jar");
  ASSERT_TRUE(List(mw::kOpenFile, 0));
  EXPECT_EQ(sim.ShellOpened().back(), In("说明.zip"));
}

// Files the row did not record are never continued, overwritten or taken
// over, whatever their names.
TEST_F(RowFilesTest, AFileTheRowDidNotRecordIsLeftAlone) {
  struct Case {
    const char* what;
    std::vector<std::string> present;  // files in the folder before the start
    std::string chosen;                // the name the row writes
  };
  const Case cases[] = {
      {"a package of that name", {"甲.zip"}, "甲(1).zip"},
      {"a part of that name", {"甲.zip.part"}, "甲(1).zip"},
      {"both, and the first number", {"甲.zip", "甲(1).zip.part"}, "甲(2).zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Folder());
    std::filesystem::create_directories(Folder());
    for (const auto& f : c.present) WriteFileBytes(In(f), "someone else's " + f);
    sim.ListClear(mw::Ctl(mw::kDownloadList));
    AddRows({{"甲", "1KB"}});
    net.Serve(Url("jar", "甲"), "the row's package");
    DownloadWhole(0);
    EXPECT_EQ(Cell(0, mw::kColState), mw::kStateDone);
    EXPECT_EQ(Cell(0, mw::kColFile), c.chosen);
    EXPECT_EQ(Read(c.chosen), "the row's package");
    for (const auto& f : c.present) EXPECT_EQ(Read(f), "someone else's " + f);
  }
}

// A row restored with its record continues its own part only when the
// record holds up; a part of a file that changed on the server, or one the
// record does not match, starts over and never ends mixed.
TEST_F(RowFilesTest, ARestoredRowContinuesOnlyItsOwnPart) {
  struct Case {
    const char* what;
    std::string validator;  // recorded; "now" is the server's current one
    std::string bytes;      // recorded count
    std::string part;       // what the part holds
    bool continued;         // asked to continue: the server then decides by the validator
  };
  const std::string body = std::string(3000, 'n') + std::string(3000, 'm');  // served now
  const Case cases[] = {
      {"unchanged on the server", "now", "3000", body.substr(0, 3000), true},
      {"changed on the server, same size", "\"old\"", "3000", std::string(3000, 'o'), true},
      {"no validator recorded", "", "3000", body.substr(0, 3000), false},
      {"part shorter than recorded", "now", "3000", body.substr(0, 100), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim.ListClear(mw::Ctl(mw::kDownloadList));
    std::filesystem::create_directories(Folder());
    AddRows({{"甲", "6KB"}});
    net.Serve(Url("jar", "甲"), body, "\"now\"");
    WriteFileBytes(In("甲.zip.part"), c.part);
    Restore(0, "甲.zip", c.bytes, c.validator == "now" ? "\"now\"" : c.validator);
    ASSERT_TRUE(Task(mw::kStartTask, 0));
    const std::string call = Calls().back();
    EXPECT_EQ(call.starts_with("ResumeTask"), c.continued) << call;
    net.FinishTask(TaskOutcome::Complete);
    sim.Advance(1600);
    EXPECT_EQ(Cell(0, mw::kColState), mw::kStateDone);
    EXPECT_TRUE(Read("甲.zip") == body);
    EXPECT_FALSE(host::FileExists(In("甲.zip.part")));
    host::DeleteFile(In("甲.zip"));
  }
}

// A part under the row's recorded name with no bytes counted (a crash
// before the first count, or a list edited by hand) is not known to be the
// row's: it stays, and the row writes a free name.
TEST_F(RowFilesTest, APartWithNoCountedBytesIsNotDeleted) {
  std::filesystem::create_directories(Folder());
  WriteFileBytes(In("甲.zip.part"), "unknown bytes");
  AddRows({{"甲", "1KB"}});
  Restore(0, "甲.zip", "", "");
  net.Serve(Url("jar", "甲"), "the row's package");
  DownloadWhole(0);
  EXPECT_EQ(Cell(0, mw::kColFile), "甲(1).zip");
  EXPECT_EQ(Read("甲(1).zip"), "the row's package");
  EXPECT_EQ(Read("甲.zip.part"), "unknown bytes");
}

// A record from an edited list cannot point the commands at another file.
TEST_F(RowFilesTest, ARecordThatIsNotTheRowsNameIsIgnored) {
  WriteFileBytes(common::JoinPath(dir.path(), "keep.zip"), "not the row's");
  std::filesystem::create_directories(Folder());
  WriteFileBytes(In("乙.zip"), "not the row's either");
  AddRows({{"甲", "1KB", mw::kStateDone}});
  for (const std::string file : {"../keep.zip", "乙.zip", "甲(100).zip"}) {
    SCOPED_TRACE(file);
    Restore(0, file, "", "");
    ASSERT_TRUE(List(mw::kOpenFile, 0));
    EXPECT_EQ(sim.ShellOpened().back(), In("甲.zip"));
  }
  ASSERT_TRUE(List(mw::kDeleteTaskAndFile, 0));
  EXPECT_EQ(testing_support::ReadFileBytes(common::JoinPath(dir.path(), "keep.zip")),
            "not the row's");
  EXPECT_EQ(Read("乙.zip"), "not the row's either");
}

// "暂停任务" right after a transfer ended unseen settles the row as the
// monitor would: complete, or failed with the reason shown.
TEST_F(RowFilesTest, PauseAfterAnUnseenEndSettlesTheRow) {
  for (const bool complete : {true, false}) {
    SCOPED_TRACE(complete);
    sim.ListClear(mw::Ctl(mw::kDownloadList));
    AddRows({{complete ? "甲" : "乙", "1KB"}});
    net.Serve(Url("jar", complete ? "甲" : "乙"), "whole");
    ASSERT_TRUE(Task(mw::kStartTask, 0));
    if (complete)
      net.FinishTask(TaskOutcome::Complete);
    else
      net.FinishTask(TaskOutcome::Failed, 0, TaskFailure::Stalled);
    ASSERT_TRUE(Task(mw::kPauseTask, 0));  // before any tick saw the end
    EXPECT_EQ(Cell(0, mw::kColState), complete ? mw::kStateDone : mw::kStateFailed);
    if (!complete) {
      EXPECT_EQ(Label(), "下载失败：连接一再中断，文件没有下载完整");
    }
    sim.Advance(1600);
    EXPECT_EQ(Dm().downloadActive, 0);
    EXPECT_TRUE(Enabled(mw::kTaskMenu, mw::kStartTask));
  }
}

// Every numbered name in use: the row fails and says so; nothing is written.
TEST_F(RowFilesTest, EveryNumberedNameTakenFailsTheRow) {
  std::filesystem::create_directories(Folder());
  WriteFileBytes(In("甲.zip"), "x");
  for (int i = 1; i <= 99; ++i) WriteFileBytes(In("甲(" + std::to_string(i) + ").zip"), "x");
  AddRows({{"甲", "1KB"}});
  ASSERT_TRUE(Task(mw::kStartTask, 0));
  sim.Advance(1600);
  EXPECT_EQ(Cell(0, mw::kColState), mw::kStateFailed);
  EXPECT_EQ(Label(), "下载失败：同名的文件太多，请整理下载目录");
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(host::FileExists(In("甲(100).zip")));
}

// The catalog's size, less its rounding, is what a body without a stated
// length must reach.
TEST_F(RowFilesTest, TheCatalogSizeBoundsALengthlessBody) {
  const std::pair<std::string, std::int64_t> cases[] = {
      {"300KB", 299 * 1024}, {"1KB", 0}, {"0KB", 0}, {"KB", 0}, {"12.5KB", 11 * 1024}};
  for (const auto& [size, least] : cases) {
    SCOPED_TRACE(size);
    sim.ListClear(mw::Ctl(mw::kDownloadList));
    AddRows({{"甲", size}});
    ASSERT_TRUE(Task(mw::kStartTask, 0));
    EXPECT_EQ(Dm().mainTaskParam.minLength, least);
    ASSERT_TRUE(Task(mw::kForceStop, 0));
  }
}

}  // namespace
}  // namespace downloads::testing
