// One table of download and fetch cases against the loopback test server,
// run by every transport: libcurl in this process, WinINet through a
// Windows program under Wine. Each case checks the file byte for byte.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/curl/test_http_server.h"
#include "host/network.h"

namespace host::curl::testing {

// What one download run reports.
struct LoopbackRun {
  TaskOutcome outcome = TaskOutcome::None;
  TaskFailure failure = TaskFailure::None;
  std::int64_t count = -1;  // DownloadedLength at the end
  int stops = 0;            // StopTask/ResumeTask rounds made
  bool stateOk = true;      // every stop's state matched its file
  std::string path;         // the file written (UTF-8)
  bool ran = false;         // false: the runner itself failed
};

struct LoopbackOptions {
  std::int64_t stopEvery = 0;  // stop and continue each time this many more bytes arrived
  int receiveTimeoutMs = 20000;
  int maxRetries = 999;
  std::int64_t minLength = 0;  // as the program gives from the catalog's size
};

// Runs a download (one task, continued after every stop) or a fetch.
class LoopbackRunner {
 public:
  virtual ~LoopbackRunner() = default;
  virtual LoopbackRun Download(const std::string& url, const std::string& path,
                               const LoopbackOptions& options) = 0;
  // A fetch of at most `maxBytes`; false when the runner itself failed.
  virtual bool Fetch(const std::string& url, std::size_t maxBytes, std::string& body) = 0;
  // A conditional fetch; false when the runner itself failed.
  virtual bool FetchConditional(const std::string& url, const FetchConditions& conditions,
                                FetchResult& result) = 0;
};

// Runs the download to its end on `download`, stopping and continuing it as
// the options say. Polls like the program's timers do.
LoopbackRun RunDownload(Download& download, const TaskParam& param, const LoopbackOptions& options);

struct LoopbackCase {
  std::string name;
  std::string body;      // what the file must hold at the end (when complete)
  std::string fileName;  // UTF-8, in a fresh folder
  LoopbackOptions options;
  TaskOutcome outcome = TaskOutcome::Complete;
  TaskFailure failure = TaskFailure::None;
  int minStops = 0;
  // Puts the case's resources on the server; returns the URL to download.
  std::string (*setUp)(TestHttpServer& server, const std::string& body) = nullptr;
  // Every request that asks for a range carries this If-Range ("" unchecked).
  std::string ifRange{};
};

std::vector<LoopbackCase> DownloadCases();
inline void PrintTo(const LoopbackCase& c, std::ostream* os) { *os << c.name; }

// Runs one case with the runner and checks the outcome, the count and the
// file (GoogleTest expectations).
void CheckDownloadCase(const LoopbackCase& c, LoopbackRunner& runner);
// Fetches through the runner: bodies whatever the status, GBK names.
void CheckFetchCases(LoopbackRunner& runner);

}  // namespace host::curl::testing
