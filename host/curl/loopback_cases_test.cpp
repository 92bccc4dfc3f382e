// The shared loopback case table on the libcurl transport.
#include "host/curl/loopback_cases.h"

#include <gtest/gtest.h>

#include "host/curl/curl_network.h"

namespace host::curl::testing {
namespace {

// Runs each case in this process through CurlNetwork; a new network and download object for each
// Download call keeps retries and task state from carrying over.
class CurlRunner : public LoopbackRunner {
 public:
  LoopbackRun Download(const std::string& url, const std::string& path,
                       const LoopbackOptions& options) override {
    // A 20 ms retry wait keeps the many retries in the dropped, stalled and failing cases fast.
    CurlNetwork net(CurlNetwork::Options{.retryWaitMs = 20, .maxRetries = options.maxRetries});
    auto download = net.CreateDownload();
    TaskParam param;
    param.url = url;
    param.path = path;
    param.receiveTimeoutMs = options.receiveTimeoutMs;
    param.minLength = options.minLength;
    return RunDownload(*download, param, options);
  }
  bool Fetch(const std::string& url, std::size_t maxBytes, std::string& body) override {
    // A throwaway CurlNetwork serves each fetch; nothing here can fail as a runner, so the call
    // returns true.
    body = CurlNetwork().HttpFetch(url, maxBytes);
    return true;
  }
  bool FetchConditional(const std::string& url, const FetchConditions& conditions,
                        FetchResult& result) override {
    // Conditional fetches always use kCatalogLimit as their size limit.
    result = CurlNetwork().HttpFetchConditional(url, kCatalogLimit, conditions);
    return true;
  }
};

class CurlLoopbackTest : public ::testing::TestWithParam<LoopbackCase> {};

TEST_P(CurlLoopbackTest, DownloadsOrFailsAsTheTableSays) {
  CurlRunner runner;
  CheckDownloadCase(GetParam(), runner);
}

// Names use the case index because the case names hold blanks and non-ASCII characters, which
// GoogleTest test names may not contain.
INSTANTIATE_TEST_SUITE_P(Table, CurlLoopbackTest, ::testing::ValuesIn(DownloadCases()),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(CurlLoopbackFetchTest, FetchCases) {
  CurlRunner runner;
  CheckFetchCases(runner);
}

}  // namespace
}  // namespace host::curl::testing
