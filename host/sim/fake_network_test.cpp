/*
 * Tests of the scripted fake network. HttpFetch answers by exact URL and records every call,
 * including calls from several threads. FakeDownload tasks follow the task rules in the fake's
 * header, checked against the real files they write in a temporary folder. The test plays server
 * and wire through Serve, ServeFailure, SetReceived and FinishTask, then reads back the shared
 * FakeDownloadState, whose calls list holds accepted calls only.
 */
#include "host/sim/fake_network.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace host::sim {
namespace {

TEST(FakeNetwork, FetchAnswersPerExactUrlAndRecordsEveryCall) {
  FakeNetwork net;
  net.Respond("http://a.test/x", "body");
  net.Respond("http://a.test/slow", FetchScript{"late", 20, false});
  net.Respond("http://a.test/broken", FetchScript{"never", 0, true});
  // The trailing-slash URL shows that matching is exact, the failing script answers empty despite
  // its body, and an unknown URL answers empty too.
  struct Case {
    const char* url;
    const char* body;
  } const cases[] = {{"http://a.test/x", "body"},
                     {"http://a.test/x/", ""},
                     {"http://a.test/slow", "late"},
                     {"http://a.test/broken", ""},
                     {"http://unknown.test/", ""}};
  std::vector<std::string> urls;
  for (const auto& c : cases) {
    EXPECT_EQ(net.HttpFetch(c.url), c.body) << c.url;
    urls.push_back(c.url);
  }
  // Every call is recorded, misses included, in call order.
  EXPECT_EQ(net.Fetched(), urls);
}

// Four threads of twenty fetches, each blocking 1 ms, must all get the body and leave 80 recorded
// calls.
TEST(FakeNetwork, FetchIsSafeFromSeveralThreads) {
  FakeNetwork net;
  net.Respond("u", FetchScript{"b", 1, false});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) EXPECT_EQ(net.HttpFetch("u"), "b");
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(net.Fetched().size(), 80u);
}

// Reads the whole file as bytes, so sizes compare directly to byte counts.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FakeDownload, TaskLifecycleFollowsTheTaskRules) {
  testing_support::TempDir dir;
  FakeNetwork net;
  const std::string body(5000, 'a');
  // The served body is 9000 bytes, 5000 'a' then 4000 'b', so a partial file's content shows which
  // part arrived.
  net.Serve("http://c.test/jar/a.zip", body + std::string(4000, 'b'));
  auto download = net.CreateDownload();
  auto state = net.DownloadState();
  ASSERT_TRUE(state);
  EXPECT_EQ(download->LastOutcome(), TaskOutcome::None);

  ResumeState saved;
  EXPECT_FALSE(download->StopTask(saved, 0));  // no task: state untouched
  EXPECT_TRUE(saved.empty());
  EXPECT_FALSE(download->ResumeTask(TaskParam{}, saved));  // empty state

  TaskParam param;
  param.url = "http://c.test/jar/a.zip";
  param.path = dir.path() + "/a.zip";
  EXPECT_TRUE(download->AddTask(param));
  EXPECT_FALSE(download->AddTask(param));  // one task at a time
  // The served bytes themselves are written, so 5000 received gives exactly the 'a' part.
  net.SetReceived(5000);
  EXPECT_EQ(download->DownloadedLength(), 5000u);
  EXPECT_EQ(ReadAll(param.path), body);  // the count is what the file holds
  EXPECT_EQ(download->LastOutcome(), TaskOutcome::Running);

  EXPECT_TRUE(download->StopTask(saved, 1));
  EXPECT_EQ(saved.url, param.url);
  EXPECT_EQ(saved.path, param.path);
  EXPECT_EQ(saved.received, 5000);
  EXPECT_EQ(download->LastOutcome(), TaskOutcome::Stopped);
  net.SetReceived(7000);  // nothing moves without a task
  EXPECT_EQ(download->DownloadedLength(), 5000u);

  saved.received = 3000;  // a file longer than its count is cut back to it
  EXPECT_TRUE(download->ResumeTask(param, saved));
  EXPECT_EQ(download->DownloadedLength(), 3000u);
  EXPECT_EQ(ReadAll(param.path).size(), 3000u);
  // Complete appends bytes 3000 to 9000 of the served body to the cut-back file, giving the whole
  // 9000.
  net.FinishTask(TaskOutcome::Complete);
  EXPECT_EQ(download->DownloadedLength(), 9000u);  // readable after the end
  EXPECT_EQ(ReadAll(param.path), body + std::string(4000, 'b'));
  EXPECT_EQ(download->LastOutcome(), TaskOutcome::Complete);
  ResumeState untouched;
  // After Complete no task is held, so StopTask fails and leaves the state empty.
  EXPECT_FALSE(download->StopTask(untouched, 0));

  // The file exists now: the next task writes a numbered copy.
  EXPECT_TRUE(download->AddTask(param));
  EXPECT_EQ(download->DownloadedLength(), 0u);
  // taskPath holds the file actually created, while the calls list below keeps the path that was
  // asked for.
  EXPECT_EQ(state->taskPath, dir.path() + "/a(1).zip");
  download->CloseDownload();
  EXPECT_EQ(download->LastOutcome(), TaskOutcome::Stopped);
  EXPECT_FALSE(download->AddTask(param));  // closed: usable only for destruction

  // Only accepted calls appear: the refused AddTask and ResumeTask calls and the two StopTask
  // calls that found no task are absent.
  EXPECT_EQ(state->calls, (std::vector<std::string>{
                              "AddTask http://c.test/jar/a.zip " + param.path,
                              "StopTask",
                              "ResumeTask http://c.test/jar/a.zip " + param.path + " 3000",
                              "AddTask http://c.test/jar/a.zip " + param.path,
                              "CloseDownload",
                          }));
  // Only one download was created, so index 1 has no state.
  EXPECT_EQ(net.DownloadState(1), nullptr);
}

TEST(FakeDownload, FailsTheWaysTheRealFacilityFails) {
  testing_support::TempDir dir;
  FakeNetwork net;
  net.ServeFailure("http://c.test/missing.zip", TaskFailure::NotFound);
  struct Case {
    const char* what;
    std::string url;
    std::string path;
    TaskFailure failure;
  } const cases[] = {
      {"404", "http://c.test/missing.zip", dir.path() + "/m.zip", TaskFailure::NotFound},
      {"no folder", "http://c.test/x.zip", dir.path() + "/none/x.zip", TaskFailure::NotWritable},
      {"no name", "http://c.test/x.zip", "", TaskFailure::NameRefused},
      {"name too long", "http://c.test/x.zip", dir.path() + "/" + std::string(300, 'n'),
       TaskFailure::NameRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto download = net.CreateDownload();
    TaskParam param;
    param.url = c.url;
    param.path = c.path;
    // AddTask accepts the task even when it fails at once; the failure shows in the outcome, not
    // in the return value.
    EXPECT_TRUE(download->AddTask(param));
    EXPECT_EQ(download->LastOutcome(), TaskOutcome::Failed);
    EXPECT_EQ(download->LastFailure(), c.failure);
    EXPECT_EQ(download->DownloadedLength(), 0u);
    if (!c.path.empty()) {
      std::error_code ec;
      EXPECT_FALSE(std::filesystem::exists(c.path, ec));  // nothing left behind
    }
  }

  // A broken transfer keeps what arrived.
  auto download = net.CreateDownload();
  TaskParam param;
  param.url = "http://c.test/unknown.zip";
  param.path = dir.path() + "/u.zip";
  ASSERT_TRUE(download->AddTask(param));
  // Each of the four cases created a download, so this fifth one is index 4.
  const int n = 4;
  // The URL is not served, so filler bytes make up the 2048.
  net.SetReceived(2048, n);
  net.FinishTask(TaskOutcome::Failed, n, TaskFailure::CannotConnect);
  EXPECT_EQ(download->LastFailure(), TaskFailure::CannotConnect);
  EXPECT_EQ(ReadAll(param.path).size(), 2048u);
}

}  // namespace
}  // namespace host::sim
