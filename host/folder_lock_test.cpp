// The folder lock: one holder at a time, whether the others are in this
// process or another, and free again once the holder lets go or dies.
#include "host/folder_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "host/files.h"
#include "tests/support/temp_dir.h"

namespace host {
namespace {

using Result = FolderLock::Result;
using testing_support::TempDir;

constexpr const char* kName = ".test.lock";

TEST(FolderLockTest, OneHolderAtATimeInOneProcess) {
  TempDir dir;
  FolderLock first;
  FolderLock second;
  ASSERT_EQ(first.Take(dir.path(), kName), Result::Taken);
  EXPECT_TRUE(first.Held());
  EXPECT_EQ(second.Take(dir.path(), kName), Result::Busy);
  EXPECT_FALSE(second.Held());
  // Taking again what one holds already keeps the hold.
  EXPECT_EQ(first.Take(dir.path(), kName), Result::Taken);
  EXPECT_EQ(second.Take(dir.path(), kName), Result::Busy);

  first.Release();
  EXPECT_FALSE(first.Held());
  EXPECT_EQ(second.Take(dir.path(), kName), Result::Taken);
  EXPECT_EQ(first.Take(dir.path(), kName), Result::Busy);
  // The lock file stays for the next holder.
  second.Release();
  EXPECT_TRUE(FileExists(dir.File(kName)));

  // Another name in the same folder is another lock; the end of a holder
  // releases it.
  {
    FolderLock scoped;
    ASSERT_EQ(scoped.Take(dir.path(), kName), Result::Taken);
    FolderLock other;
    EXPECT_EQ(other.Take(dir.path(), ".other.lock"), Result::Taken);
  }
  EXPECT_EQ(first.Take(dir.path(), kName), Result::Taken);
}

TEST(FolderLockTest, FolderThatCannotHoldTheFileFails) {
  TempDir dir;
  FolderLock lock;
  EXPECT_EQ(lock.Take(dir.File("missing"), kName), Result::Failed);
  EXPECT_EQ(lock.Take("", kName), Result::Failed);
  EXPECT_FALSE(lock.Held());
  EXPECT_FALSE(FileExists(dir.File("missing")));
}

// A child process holds the lock until it is killed: the parent is refused
// meanwhile and takes it once the child is gone, with no release of its own.
TEST(FolderLockTest, AnotherProcessHoldsItUntilItDies) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    FolderLock held;
    const char answer = held.Take(dir.path(), kName) == Result::Taken ? 'y' : 'n';
    if (::write(ready[1], &answer, 1) != 1) ::_exit(2);
    for (;;) ::pause();  // until killed
  }
  ::close(ready[1]);
  // The child ends on every path before anything is asserted.
  char answer = 0;
  const bool told = ::read(ready[0], &answer, 1) == 1;
  ::close(ready[0]);
  FolderLock mine;
  const Result whileChildHolds = told ? mine.Take(dir.path(), kName) : Result::Failed;
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);

  ASSERT_TRUE(told);
  EXPECT_EQ(answer, 'y');
  EXPECT_EQ(whileChildHolds, Result::Busy);
  EXPECT_EQ(mine.Take(dir.path(), kName), Result::Taken);
}

}  // namespace
}  // namespace host
