/*
 * Builds the shared table of download cases and the checks that run each one against a fresh
 * loopback TestHttpServer through any LoopbackRunner. Each case's setUp puts resources on the
 * server and returns the URL. CheckDownloadCase hands that URL to the runner, whose Download
 * drives RunDownload in the libcurl runner. RunDownload polls the Download engine, stopping and
 * resuming it when asked. Afterwards the server's recorded requests are checked for the headers
 * every transport must send, then the outcome, the byte count and the file on disk.
 * CheckFetchCases does the same for one-shot fetches: size limits, redirects, GBK paths and
 * conditional requests.
 */
#include "host/curl/loopback_cases.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/text.h"
#include "downloads/engine/transport.h"

namespace host::curl::testing {

namespace {

// A URL path the way the download list builds one: each segment encoded.
std::string SegmentPath(const std::string& folder, const std::string& name) {
  // Only the two segments pass through EncodeUrlSegment; the slashes between them are added
  // literally, so the server still sees two path levels.
  return "/" + common::EncodeUrlSegment(folder) + "/" + common::EncodeUrlSegment(name);
}

// What the server sees of such a path: the escapes decoded, so GBK bytes.
std::string SeenPath(const std::string& folder, const std::string& name) {
  // Server entries are keyed by the decoded request path, so a resource meant for an encoded URL
  // must be put under these GBK bytes for the lookup in Handle to match.
  return "/" + common::Utf8ToGbk(folder) + "/" + common::Utf8ToGbk(name);
}

std::string Serve(TestHttpServer& server, const std::string& path, Resource resource) {
  server.Put(path, std::move(resource));
  return server.Url(path);
}

}  // namespace

// Returns a run with ran still false when AddTask or a ResumeTask refuses, which CheckDownloadCase
// treats as a runner failure. Otherwise it polls every 2 ms until the outcome leaves Running or
// two minutes pass. Example with stopEvery 90000: the first stop comes once 90000 bytes are
// reported; if that state says 91234 were received, the next stop waits for 181234.
LoopbackRun RunDownload(Download& download, const TaskParam& param,
                        const LoopbackOptions& options) {
  LoopbackRun run;
  if (!download.AddTask(param)) return run;
  run.path = param.path;
  std::int64_t nextStop = options.stopEvery;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (download.LastOutcome() == TaskOutcome::Running &&
         std::chrono::steady_clock::now() < deadline) {
    // A zero stopEvery never stops. A StopTask that returns false leaves nextStop unchanged, so
    // the stop is tried again on a later poll.
    if (options.stopEvery > 0 && download.DownloadedLength() >= nextStop) {
      ResumeState state;
      if (download.StopTask(state, 2)) {
        ++run.stops;
        // The resumed task may write to a path other than param.path, so the run reports the path
        // from the latest saved state.
        run.path = state.path;
        // stateOk latches: once any stop reports a received count that differs from the file's
        // size on disk (FileSize gives -1 for a missing file), it stays false.
        run.stateOk = run.stateOk && state.received == FileSize(state.path);
        nextStop = state.received + options.stopEvery;
        // Resuming takes the original param plus the saved state. If it refuses, the run returns
        // with ran false, though stops and path are already set.
        if (!download.ResumeTask(param, state)) return run;
        // Skips the sleep so the outcome is checked again at once after a resume.
        continue;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Reached on completion, on failure or at the deadline; at the deadline the outcome is still
  // Running, which no case expects.
  run.outcome = download.LastOutcome();
  run.failure = download.LastFailure();
  run.count = download.DownloadedLength();
  run.ran = true;
  return run;
}

// Each entry gives name, expected body, file name, options, expected outcome and failure, minimum
// stops, setUp, and optionally the If-Range every ranged request must carry. Complete cases share
// one patterned body, so bytes resumed at a wrong offset show up as a mismatch. Failing cases
// expect an empty body and no file.
std::vector<LoopbackCase> DownloadCases() {
  // 1 << 20 is 1048576 bytes; the fixed seed makes every run serve identical bytes.
  const std::string body = PatternBytes(1 << 20, 21);
  std::vector<LoopbackCase> cases;
  cases.push_back({"whole",
                   body,
                   "whole.zip",
                   {},
                   TaskOutcome::Complete,
                   TaskFailure::None,
                   0,
                   [](TestHttpServer& s, const std::string& b) {
                     return Serve(s, "/jar/whole.zip", Resource{.body = b});
                   }});
  cases.push_back({"dropped connection",
                   body,
                   "dropped.zip",
                   {},
                   TaskOutcome::Complete,
                   TaskFailure::None,
                   0,
                   [](TestHttpServer& s, const std::string& b) {
                     // The answers that fail break off after 300000 bytes; failTimes 2 makes the
                     // first two do so and the third whole, so the engine must retry and continue.
                     return Serve(s, "/jar/dropped.zip",
                                  Resource{.body = b, .dropAfter = 300000, .failTimes = 2});
                   }});
  // A chunked body cut short is tried again, never taken as the file: the
  // last chunk proves it whole, or (where the library cannot tell) the
  // catalog's size bounds it as any body of no stated length.
  cases.push_back(
      {"chunked body cut short",
       body,
       "chunked.zip",
       {.minLength = (1 << 20) - 1024},
       TaskOutcome::Complete,
       TaskFailure::None,
       0,
       [](TestHttpServer& s, const std::string& b) {
         // Here minLength is 1048576 - 1024 = 1047552, so a lengthless body that stops at 300000
         // falls short of it even if the missing last chunk is not seen.
         return Serve(
             s, "/jar/chunked.zip",
             Resource{.body = b, .dropAfter = 300000, .withoutLength = true, .chunked = true});
       }});
  cases.push_back({"stalled connection",
                   body,
                   "stalled.zip",
                   {.receiveTimeoutMs = 1000},
                   TaskOutcome::Complete,
                   TaskFailure::None,
                   0,
                   [](TestHttpServer& s, const std::string& b) {
                     // A failing answer stops sending at 250000 bytes and holds the connection;
                     // the receive timeout is cut from the 20000 ms default to 1000 ms so the
                     // stall is noticed quickly.
                     return Serve(s, "/jar/stalled.zip", Resource{.body = b, .stallAfter = 250000});
                   }});
  cases.push_back(
      {"200 for a range",
       body,
       "whole200.zip",
       {},
       TaskOutcome::Complete,
       TaskFailure::None,
       0,
       [](TestHttpServer& s, const std::string& b) {
         // WholeAs200 answers a range request with the full body and status 200, so the engine
         // must start the file over instead of appending it after the bytes it already holds.
         return Serve(
             s, "/jar/w200.zip",
             Resource{.body = b, .rangeReply = RangeReply::WholeAs200, .dropAfter = 300000});
       }});
  cases.push_back(
      {"206 elsewhere",
       body,
       "elsewhere.zip",
       {},
       TaskOutcome::Complete,
       TaskFailure::None,
       0,
       [](TestHttpServer& s, const std::string& b) {
         // WrongStart answers 206 from half the asked offset: a request from 300000 gets "bytes
         // 150000-1048575/1048576", which the engine must not splice in at 300000.
         return Serve(
             s, "/jar/else.zip",
             Resource{.body = b, .rangeReply = RangeReply::WrongStart, .dropAfter = 300000});
       }});
  cases.push_back({"302 then 301 to a relative place",
                   body,
                   "moved.zip",
                   {},
                   TaskOutcome::Complete,
                   TaskFailure::None,
                   0,
                   [](TestHttpServer& s, const std::string& b) {
                     // A 302 to an absolute URL leads to a 301 whose relative Location, resolved
                     // against /old/a.zip, names /files/real.zip.
                     s.Put("/files/real.zip", Resource{.body = b});
                     s.Put("/old/a.zip", Resource{.status = 301, .location = "../files/real.zip"});
                     return Serve(s, "/start.zip",
                                  Resource{.status = 302, .location = s.Url("/old/a.zip")});
                   }});
  cases.push_back({"301 loop",
                   "",
                   "loop.zip",
                   {},
                   TaskOutcome::Failed,
                   TaskFailure::ServerRefused,
                   0,
                   [](TestHttpServer& s, const std::string&) {
                     // The two entries point at each other, so the redirects never end; the
                     // expected result is a ServerRefused failure rather than a hang.
                     s.Put("/loop/b", Resource{.status = 301, .location = "/loop/a"});
                     return Serve(s, "/loop/a", Resource{.status = 301, .location = "/loop/b"});
                   }});
  cases.push_back({"404",
                   "",
                   "missing.zip",
                   {},
                   TaskOutcome::Failed,
                   TaskFailure::NotFound,
                   0,
                   [](TestHttpServer& s, const std::string&) {
                     // The error answers carry bodies, which must not end up as the file: the
                     // check requires a count of 0 and no file at the path.
                     return Serve(s, "/jar/missing.zip",
                                  Resource{.body = "no such file", .status = 404});
                   }});
  cases.push_back({"500",
                   "",
                   "error.zip",
                   {},
                   TaskOutcome::Failed,
                   TaskFailure::ServerRefused,
                   0,
                   [](TestHttpServer& s, const std::string&) {
                     return Serve(s, "/jar/error.zip",
                                  Resource{.body = "server error", .status = 500});
                   }});
  cases.push_back(
      {"answers, but every try is cut before a byte",
       "",
       "stalled.zip",
       {},
       TaskOutcome::Failed,
       TaskFailure::Stalled,
       0,
       [](TestHttpServer& s, const std::string&) {
         // dropAfter 0 cuts each answer before its first body byte, and failTimes 1000 exceeds the
         // default 999 retries, so no attempt ever succeeds.
         return Serve(
             s, "/jar/stalled.zip",
             Resource{.body = std::string(100000, 'x'), .dropAfter = 0, .failTimes = 1000});
       }});
  cases.push_back({"nothing listens",
                   "",
                   "refused.zip",
                   {},
                   TaskOutcome::Failed,
                   TaskFailure::CannotConnect,
                   0,
                   [](TestHttpServer&, const std::string&) {
                     // A server is bound and destroyed in this scope, so the port it used is
                     // expected to have no listener when the engine connects.
                     int closedPort;
                     {
                       TestHttpServer gone;
                       closedPort = gone.port();
                     }
                     return "http://127.0.0.1:" + std::to_string(closedPort) + "/a.zip";
                   }});
  // 400000 bytes sent in 4096-byte chunks 5 ms apart take about half a second (98 chunks), long
  // enough for stops every 90000 bytes. minStops 2 and the If-Range value require at least two
  // ranged requests carrying the tag.
  cases.push_back({"slow server, paused and continued",
                   body.substr(0, 400000),
                   "slow.zip",
                   {.stopEvery = 90000},
                   TaskOutcome::Complete,
                   TaskFailure::None,
                   2,
                   [](TestHttpServer& s, const std::string& b) {
                     // With an entity tag, as a static file server sends: only a
                     // part with a validator is continued.
                     return Serve(
                         s, "/jar/slow.zip",
                         Resource{.body = b, .etag = "\"slow\"", .chunk = 4096, .chunkDelayMs = 5});
                   },
                   "\"slow\""});
  // The saved name differs from the served one: it has no ? and has a blank before #1, so only the
  // URL carries the served name's exact characters.
  cases.push_back({"GBK name with blanks, #, % and ?",
                   body.substr(0, 70000),
                   "资源 包 #1 100%.zip",
                   {},
                   TaskOutcome::Complete,
                   TaskFailure::None,
                   0,
                   [](TestHttpServer& s, const std::string& b) {
                     // Stored under the decoded GBK path but requested through the encoded URL, so
                     // the case passes only if the server decodes what the transport sends back
                     // into those bytes.
                     s.Put(SeenPath("实例 程序", "资源 包#1 100%?.zip"), Resource{.body = b});
                     return s.Url(SegmentPath("实例 程序", "资源 包#1 100%?.zip"));
                   }});
  return cases;
}

// A fresh server and a fresh temporary folder for each case keep recorded requests and files from
// one case out of the next.
void CheckDownloadCase(const LoopbackCase& c, LoopbackRunner& runner) {
  SCOPED_TRACE(c.name);
  TestHttpServer server;
  const std::string url = c.setUp(server, c.body);
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/" + c.fileName;
  const LoopbackRun run = runner.Download(url, path, c.options);
  ASSERT_TRUE(run.ran);
  // What each request carried, as the server saw it: every header the
  // engine gave the transport, each on its own.
  int ranged = 0;
  // Every request, redirects and retries included, must carry the engine's user agent and a
  // loopback referer ending in a slash.
  for (const RecordedRequest& r : server.Requests()) {
    EXPECT_EQ(r.Header("user-agent"), downloads::engine::kUserAgent) << r.path;
    EXPECT_TRUE(r.Header("referer").starts_with("http://127.0.0.1:") &&
                r.Header("referer").ends_with("/"))
        << r.path << ": " << r.Header("referer");
    // Ranged requests are counted only when the case names an If-Range, and each must carry
    // exactly that value.
    if (!c.ifRange.empty() && r.Has("range")) {
      ++ranged;
      EXPECT_EQ(r.Header("if-range"), c.ifRange) << r.path;
    }
  }
  if (!c.ifRange.empty()) {
    EXPECT_GE(ranged, c.minStops);
  }
  EXPECT_EQ(run.outcome, c.outcome);
  EXPECT_EQ(run.failure, c.failure);
  EXPECT_GE(run.stops, c.minStops);
  EXPECT_TRUE(run.stateOk);
  // Complete means the file is at the requested path, the count equals the body size and the bytes
  // match. Otherwise the count is 0 and not even a partial file may remain.
  if (c.outcome == TaskOutcome::Complete) {
    EXPECT_EQ(run.path, path);
    EXPECT_EQ(run.count, static_cast<std::int64_t>(c.body.size()));
    EXPECT_TRUE(ReadFile(path) == c.body) << "the file differs from the served body";
  } else {
    EXPECT_EQ(run.count, 0);
    EXPECT_FALSE(FileExists(path));
  }
  RemoveTree(dir);
}

// Fetch returns the body whatever the status and follows redirects. maxBytes is enforced: a body
// over the limit gives an empty string, whether its length was announced or not, and an endless
// body does too. Conditional fetches, a cut body and the request line the transport sends are
// checked afterwards.
void CheckFetchCases(LoopbackRunner& runner) {
  TestHttpServer server;
  const std::string big = PatternBytes(200000, 4);
  server.Put("/update.txt", Resource{.body = "V2.0|x"});
  server.Put("/missing", Resource{.body = "not here", .status = 404});
  server.Put("/moved", Resource{.body = "moved page", .status = 302, .location = "/update.txt"});
  server.Put("/big", Resource{.body = big});
  server.Put(SeenPath("资源", "检查 更新#%?.txt"), Resource{.body = "found"});
  server.Put("/stream", Resource{.body = big, .withoutLength = true});
  server.Put("/endless", Resource{.body = big, .withoutLength = true, .endless = true});
  struct Case {
    std::string url;
    std::string expected;
    // kCatalogLimit applies when a case gives no limit of its own.
    std::size_t maxBytes = kCatalogLimit;
  };
  const Case cases[] = {
      {server.Url("/update.txt"), "V2.0|x"},
      {server.Url("/missing"), "not here"},
      {server.Url("/moved"), "V2.0|x"},
      {server.Url("/big"), big},
      {server.Url(SegmentPath("资源", "检查 更新#%?.txt")), "found"},
      // Unencoded, as callers that build the URL from text pass it.
      {server.Url("/资源/检查 更新%23%25%3F.txt"), "found"},
      // A body larger than its purpose allows is no answer, whether its
      // length was announced or not; one of exactly that size is.
      {server.Url("/big"), big, big.size()},
      {server.Url("/big"), "", big.size() - 1},
      {server.Url("/stream"), big, big.size()},
      {server.Url("/stream"), "", big.size() - 1},
      {server.Url("/endless"), "", 1 << 20},
  };
  for (const Case& c : cases) {
    std::string body;
    ASSERT_TRUE(runner.Fetch(c.url, c.maxBytes, body)) << c.url;
    EXPECT_TRUE(body == c.expected)
        << c.url << " (limit " << c.maxBytes << "): " << body.size() << " bytes";
  }
  // Conditional: the status and validators come back, and a copy still
  // current is answered 304 without a body.
  server.Put("/tagged", Resource{.body = "catalog v1", .etag = "\"t1\""});
  struct Conditional {
    std::string ifNoneMatch;
    int status;
    std::string body;
  };
  // With no If-None-Match the full body comes back; with the current tag a 304 with no body; with
  // a stale tag the full body again. Each answer reports the tag.
  for (const Conditional& c : {Conditional{"", 200, "catalog v1"}, Conditional{"\"t1\"", 304, ""},
                               Conditional{"\"t0\"", 200, "catalog v1"}}) {
    FetchResult result;
    ASSERT_TRUE(runner.FetchConditional(server.Url("/tagged"), {c.ifNoneMatch, ""}, result));
    EXPECT_EQ(result.status, c.status) << c.ifNoneMatch;
    EXPECT_EQ(result.body, c.body) << c.ifNoneMatch;
    EXPECT_EQ(result.etag, "\"t1\"") << c.ifNoneMatch;
  }
  FetchResult missing;
  // A 404 through the conditional path comes back as its status; only the runner's own success is
  // asserted.
  ASSERT_TRUE(runner.FetchConditional(server.Url("/missing"), {}, missing));
  EXPECT_EQ(missing.status, 404);
  // A body cut short of its announced length is no whole answer: no status
  // that would let a caller keep it as the current copy.
  Resource cut{.body = big};
  cut.dropAfter = 50000;
  server.Put("/cut", cut);
  FetchResult partial;
  ASSERT_TRUE(runner.FetchConditional(server.Url("/cut"), {}, partial));
  // Only status 200 is ruled out; the check does not pin which status or body a cut answer gives.
  EXPECT_NE(partial.status, 200) << partial.body.size() << " bytes";

  // RequestsFor keeps arrival order, so front() is the request from the table's first fetch.
  const auto requests = server.RequestsFor("/update.txt");
  ASSERT_FALSE(requests.empty());
  const RecordedRequest& r = requests.front();
  EXPECT_EQ(r.version, "HTTP/1.0");
  EXPECT_EQ(r.Header("accept"), "*/*");
  // Fetches are held to this literal string, while downloads are checked against kUserAgent.
  EXPECT_EQ(r.Header("user-agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
  EXPECT_FALSE(r.Has("range"));
}

}  // namespace host::curl::testing
