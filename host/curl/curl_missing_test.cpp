// This test is built with a libcurl file name that no system has: a
// damaged installation. The program must go on without a network: a fetch
// brings nothing and a download fails as one that cannot connect, with no
// crash and no wait.
#include <chrono>
#include <filesystem>
#include <thread>

#include "gtest/gtest.h"
#include "host/curl/curl_network.h"

namespace host::curl {
namespace {

TEST(CurlMissing, RequestsFailLikeRequestsThatReachNothing) {
  CurlNetwork net;
  EXPECT_EQ(net.HttpFetch("http://127.0.0.1:1/update.txt"), "");

  const auto path = std::filesystem::temp_directory_path() / "rb_curl_missing_test.zip";
  std::filesystem::remove(path);
  auto download = net.CreateDownload();
  TaskParam param;
  param.url = "http://127.0.0.1:1/a.zip";
  param.path = path.string();
  ASSERT_TRUE(download->AddTask(param));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (download->LastOutcome() == TaskOutcome::Running &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(download->LastOutcome(), TaskOutcome::Failed);
  EXPECT_EQ(download->LastFailure(), TaskFailure::CannotConnect);
  download->CloseDownload();
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace host::curl
