// The shared loopback case table on the WinINet transport: the Windows probe
// program runs under Wine and talks to the test servers on 127.0.0.1; the
// files it writes are checked here, byte for byte. Needs RB_WININET_PROBE
// (the probe's path) and a Wine prefix in the environment; wine_test.sh sets
// both up.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>
#include <sstream>

#include "host/curl/loopback_cases.h"

namespace host::curl::testing {
namespace {

std::string Hex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "hex:";
  for (const unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// Wine shows the Linux root as drive Z:.
std::string WindowsPath(std::string path) {
  for (char& c : path) c = c == '/' ? '\\' : c;
  return "Z:" + path;
}

std::string LinuxPath(std::string path) {
  if (path.rfind("Z:", 0) == 0 || path.rfind("z:", 0) == 0) path = path.substr(2);
  for (char& c : path) c = c == '\\' ? '/' : c;
  return path;
}

class WineRunner : public LoopbackRunner {
 public:
  explicit WineRunner(std::string probe) : probe_(std::move(probe)) {}

  LoopbackRun Download(const std::string& url, const std::string& path,
                       const LoopbackOptions& options) override {
    LoopbackRun run;
    std::string output;
    const std::string command = "download " + Hex(url) + " " + Hex(WindowsPath(path)) +
                                " stop-every=" + std::to_string(options.stopEvery) +
                                " receive-timeout=" + std::to_string(options.receiveTimeoutMs) +
                                " max-retries=" + std::to_string(options.maxRetries) +
                                " min-length=" + std::to_string(options.minLength);
    if (Run(command, output) != 0) return run;
    std::istringstream in(output);
    std::string field;
    while (in >> field) {
      const std::size_t eq = field.find('=');
      const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
      if (key == "outcome") run.outcome = static_cast<TaskOutcome>(std::stoi(value));
      if (key == "failure") run.failure = static_cast<TaskFailure>(std::stoi(value));
      if (key == "count") run.count = std::stoll(value);
      if (key == "stops") run.stops = std::stoi(value);
      if (key == "state-ok") run.stateOk = value == "1";
      if (key == "path") {
        run.path = LinuxPath(Unhex(value));
        run.ran = true;
      }
    }
    return run;
  }

  bool Fetch(const std::string& url, std::size_t maxBytes, std::string& body) override {
    const std::string dir = MakeTempDir();
    const std::string out = dir + "/body";
    std::string output;
    const bool ok =
        Run("fetch " + Hex(url) + " " + Hex(WindowsPath(out)) + " " + std::to_string(maxBytes),
            output) == 0;
    body = ReadFile(out);
    RemoveTree(dir);
    return ok;
  }

  bool FetchConditional(const std::string& url, const FetchConditions& conditions,
                        FetchResult& result) override {
    const std::string dir = MakeTempDir();
    const std::string out = dir + "/body";
    std::string output;
    const bool ok = Run("fetch-if " + Hex(url) + " " + Hex(WindowsPath(out)) + " " +
                            Hex(conditions.ifNoneMatch) + " " + Hex(conditions.ifModifiedSince),
                        output) == 0;
    result.body = ReadFile(out);
    RemoveTree(dir);
    // status=<n> etag=<hex> last-modified=<hex>
    std::istringstream in(output);
    std::string field;
    while (in >> field) {
      const auto eq = field.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = field.substr(0, eq);
      const std::string value = field.substr(eq + 1);
      if (key == "status") result.status = std::stoi(value);
      if (key == "etag") result.etag = Unhex(value);
      if (key == "last-modified") result.lastModified = Unhex(value);
    }
    return ok;
  }

 private:
  int Run(const std::string& arguments, std::string& output) {
    const std::string command = "timeout 300 wine '" + probe_ + "' " + arguments + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pipe)) output += buffer;
    return ::pclose(pipe);
  }
  std::string probe_;
};

std::string Probe() {
  const char* probe = std::getenv("RB_WININET_PROBE");
  return probe ? probe : "";
}

class WinInetLoopbackTest : public ::testing::TestWithParam<LoopbackCase> {
 protected:
  void SetUp() override {
    if (Probe().empty()) GTEST_SKIP() << "RB_WININET_PROBE is not set (run wine_test.sh)";
  }
};

TEST_P(WinInetLoopbackTest, DownloadsOrFailsAsTheTableSays) {
  WineRunner runner(Probe());
  CheckDownloadCase(GetParam(), runner);
}

INSTANTIATE_TEST_SUITE_P(Table, WinInetLoopbackTest, ::testing::ValuesIn(DownloadCases()),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(WinInetLoopbackFetchTest, FetchCases) {
  if (Probe().empty()) GTEST_SKIP() << "RB_WININET_PROBE is not set (run wine_test.sh)";
  WineRunner runner(Probe());
  CheckFetchCases(runner);
}

}  // namespace
}  // namespace host::curl::testing
