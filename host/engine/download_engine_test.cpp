// The download engine's decisions on a scripted transport: every answer a
// server can give to a fresh or a continued request, and what the task then
// asks, writes and reports.
#include "host/engine/download_engine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace host::engine {
namespace {

using std::chrono::milliseconds;

// Makes deterministic bytes with a xorshift generator whose state starts from the seed, and keeps
// the low byte of the state after each step; different seeds give different contents, so kBody
// (seed 3) and kOld (seed 4) never match by chance.
std::string Bytes(std::size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 7;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// Reads the file in binary mode; a file that cannot be opened yields an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // the caller starts the engine on the file.
  std::ofstream(path, std::ios::binary) << bytes;
}

// One scripted answer.
struct Reply {
  int status = 200;
  std::vector<Header> headers{};
  std::string body{};
  // What Perform returns once the body has gone to the sink, or at once when there is no status
  // line.
  ExchangeEnd end = ExchangeEnd::kDone;
  bool answered = true;  // false: no status line at all (refused, silent)
  bool block = false;    // after the body, wait until cancelled
};

// What one request carried; a header the engine did not send stays empty, so the tables expect ""
// for an absent Range or If-Range.
struct Seen {
  std::string url{};
  std::string range{};
  std::string ifRange{};
  std::string referer{};
  std::string userAgent{};
};

// Answers request n with script[n] (the last entry again once it runs out).
class ScriptedTransport : public Transport {
 public:
  explicit ScriptedTransport(std::vector<Reply> script) : script_(std::move(script)) {}

  // Every exchange points back to this transport, so all exchanges share one script, one request
  // count and one cancel count; the transport must outlive them, which the tests ensure by holding
  // it in a shared_ptr.
  std::unique_ptr<Exchange> NewExchange() override { return std::make_unique<Scripted>(*this); }

  // Returns a copy taken under the lock, so a test can read it while the engine's thread is still
  // calling Perform.
  std::vector<Seen> Requests() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  int Cancels() {
    std::lock_guard lock(mutex_);
    return cancels_;
  }

 private:
  class Scripted : public Exchange {
   public:
    explicit Scripted(ScriptedTransport& owner) : owner_(owner) {}
    // Counts every call and wakes a Perform blocked below; once this flag is set, a later Perform
    // on this exchange returns kCancelled without recording a request.
    void Cancel() override {
      std::lock_guard lock(owner_.mutex_);
      cancelled_ = true;
      ++owner_.cancels_;
      owner_.changed_.notify_all();
    }
    // Records the request and picks its reply under the lock, then delivers the reply without it,
    // so Cancel can run while the body is being fed to the sink.
    ExchangeEnd Perform(const Request& request, ResponseSink& sink) override {
      Reply reply;
      {
        std::lock_guard lock(owner_.mutex_);
        // A cancelled exchange is not counted as a request, so the expected request lists only
        // hold exchanges that ran.
        if (cancelled_) return ExchangeEnd::kCancelled;
        Seen seen;
        seen.url = request.url;
        for (const auto& [name, value] : request.headers) {
          if (name == "Range") seen.range = value;
          if (name == "If-Range") seen.ifRange = value;
          if (name == "Referer") seen.referer = value;
          if (name == "User-Agent") seen.userAgent = value;
        }
        owner_.seen_.push_back(seen);
        // seen_ has just grown, so the index is at least 0; with a two-entry script the third
        // request gives min(3, 2) - 1 = 1 and repeats the last reply. The script must not be
        // empty.
        reply = owner_.script_[std::min(owner_.seen_.size(), owner_.script_.size()) - 1];
      }
      // The sink never sees OnHead here, which is how a refused or silent connection looks to the
      // engine.
      if (!reply.answered) return reply.end;
      // A false from the sink means the engine rejected the head (for example a 206 from the wrong
      // offset), and the exchange ends as aborted.
      if (!sink.OnHead(reply.status, reply.headers)) return ExchangeEnd::kAborted;
      // Feeds the body in 7000-byte pieces: 50000 bytes gives seven pieces of 7000 and one of
      // 1000, so the engine must handle many writes and may stop between them.
      for (std::size_t at = 0; at < reply.body.size(); at += 7000) {
        const std::string_view piece = std::string_view(reply.body).substr(at, 7000);
        if (!sink.OnBody(piece.data(), piece.size())) return ExchangeEnd::kAborted;
      }
      if (reply.block) {
        // Idles as a transport waiting for bytes does.
        std::unique_lock lock(owner_.mutex_);
        // wait_for with a predicate returns true once cancelled_ is set. Every 10 ms without a
        // cancel, OnIdle is called with the lock released, because the sink may call Cancel, which
        // takes the same mutex.
        while (!owner_.changed_.wait_for(lock, milliseconds(10), [&] { return cancelled_; })) {
          lock.unlock();
          const bool goOn = sink.OnIdle();
          lock.lock();
          if (!goOn) return ExchangeEnd::kAborted;
        }
        // Only a cancel ends a blocked reply, so the test relies on the engine's stop reaching
        // Cancel.
        return ExchangeEnd::kCancelled;
      }
      return reply.end;
    }

   private:
    ScriptedTransport& owner_;
    bool cancelled_ = false;
  };

  // Guards seen_, cancels_ and the cancelled_ flag of every exchange; changed_ wakes blocked
  // exchanges when a cancel arrives.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Reply> script_;
  std::vector<Seen> seen_;
  int cancels_ = 0;
};

// Builds a header list from name and value pairs; names are kept exactly as given (lower case in
// these tests).
std::vector<Header> H(std::initializer_list<std::pair<const char*, std::string>> list) {
  std::vector<Header> headers;
  for (const auto& [name, value] : list) headers.push_back({name, value});
  return headers;
}

// Content-Range value with an inclusive last byte: Range(20000, 49999, 50000) gives "bytes
// 20000-49999/50000".
std::string Range(std::size_t first, std::size_t last, std::size_t total) {
  return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
         std::to_string(total);
}

constexpr const char* kUrl = "http://files.invalid/jar/a.zip";

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, so dir_ takes the changed string
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "rb-engine-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Polls every millisecond for up to 60 seconds and returns whatever outcome stands then, so a
  // hung task fails the comparison instead of hanging the test.
  static TaskOutcome WaitEnd(Download& download) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (download.LastOutcome() == TaskOutcome::Running &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    return download.LastOutcome();
  }

  static EngineOptions Options() {
    // A 1 ms retry wait keeps the table fast. The limits set the expected request counts: an
    // unanswered server is asked 1 + 3 = 4 times, and one that answers and breaks is asked 1 + 5 =
    // 6 times.
    return EngineOptions{.retryWaitMs = 1, .maxRetries = 5, .maxUnansweredRetries = 3};
  }

  std::string dir_;
};

const std::string kBody = Bytes(50000, 3);
const std::string kOld = Bytes(50000, 4);  // what an earlier version of the file held

// Every decision on one table: the file before (none: a new task; else a
// continued one with `received` bytes counted and a validator), what the
// server answers, and what the task asks, writes and reports.
TEST_F(EngineTest, DecisionTable) {
  struct Case {
    const char* what;
    bool resume;
    // Also the Range offset the engine is expected to ask for first: received 10000 gives
    // "bytes=10000-".
    std::size_t received;  // continued tasks: bytes of kBody counted and in the file
    std::string validator;
    std::vector<Reply> script;
    // An empty string means the header must be absent from that request.
    std::vector<std::pair<std::string, std::string>> asked;  // Range and If-Range per request
    TaskOutcome outcome;
    TaskFailure failure;
    // Otherwise the exact bytes that must remain, and also the length the engine must report.
    std::string file;  // "<none>": no file may remain
  };
  const std::string len = std::to_string(kBody.size());
  const std::vector<Case> cases = {
      {"a new task takes the whole file",
       false,
       0,
       "",
       {{200, H({{"content-length", len}}), kBody}},
       {{"", ""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"a body shorter than announced is continued, even when the transport calls it done",
       false,
       0,
       "",
       {{200, H({{"content-length", len}, {"etag", "\"e\""}}), kBody.substr(0, 20000)},
        {206, H({{"content-range", Range(20000, 49999, 50000)}}), kBody.substr(20000)}},
       {{"", ""}, {"bytes=20000-", "\"e\""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"a broken body is continued where the file ends",
       false,
       0,
       "",
       {{200, H({{"last-modified", "Mon, 01 Jan 2024 00:00:00 GMT"}}), kBody.substr(0, 30000),
         ExchangeEnd::kBroken},
        {206, H({{"content-range", Range(30000, 49999, 50000)}}), kBody.substr(30000)}},
       {{"", ""}, {"bytes=30000-", "Mon, 01 Jan 2024 00:00:00 GMT"}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"a weak entity tag is no validator",
       false,
       0,
       "",
       {{200, H({{"etag", "W/\"w\""}}), kBody.substr(0, 30000), ExchangeEnd::kBroken},
        {206, H({{"content-range", Range(30000, 49999, 50000)}}), kBody.substr(30000)}},
       {{"", ""}, {"bytes=30000-", ""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"continued: 206 from the asked place",
       true,
       10000,
       "\"v\"",
       {{206, H({{"content-range", Range(10000, 49999, 50000)}, {"etag", "\"v\""}}),
         kBody.substr(10000)}},
       {{"bytes=10000-", "\"v\""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"continued: 200 starts the file over",
       true,
       10000,
       "",
       {{200, {}, kBody}},
       {{"bytes=10000-", ""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"continued: 206 with the whole body from 0 starts the file over",
       true,
       10000,
       "",
       {{206, H({{"content-range", Range(0, 49999, 50000)}}), kBody}},
       {{"bytes=10000-", ""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"continued: 206 from elsewhere is refused and the whole file fetched",
       true,
       10000,
       "",
       {{206, H({{"content-range", Range(5000, 49999, 50000)}}), kBody.substr(5000)},
        {200, {}, kBody}},
       {{"bytes=10000-", ""}, {"", ""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"continued: 206 of a changed file (another entity tag) starts over",
       true,
       10000,
       "\"old\"",
       {{206, H({{"content-range", Range(10000, 49999, 50000)}, {"etag", "\"new\""}}),
         kBody.substr(10000)},
        {200, H({{"etag", "\"new\""}}), kBody}},
       {{"bytes=10000-", "\"old\""}, {"", ""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"continued: 416 on a whole file completes without a byte",
       true,
       50000,
       "",
       {{416, H({{"content-range", "bytes */50000"}}), "range not satisfiable"}},
       {{"bytes=50000-", ""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"continued: 416 of another size starts over",
       true,
       50000,
       "",
       {{416, H({{"content-range", "bytes */60000"}})}, {200, {}, kBody}},
       {{"bytes=50000-", ""}, {"", ""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"new: 206 from elsewhere ends the task",
       false,
       0,
       "",
       {{206, H({{"content-range", Range(5000, 49999, 50000)}}), kBody.substr(5000)}},
       {{"", ""}},
       TaskOutcome::Failed,
       TaskFailure::ServerRefused,
       "<none>"},
      {"new: 416 ends the task",
       false,
       0,
       "",
       {{416, H({{"content-range", "bytes */50000"}})}},
       {{"", ""}},
       TaskOutcome::Failed,
       TaskFailure::ServerRefused,
       "<none>"},
      {"404",
       false,
       0,
       "",
       {{404, {}, "not found"}},
       {{"", ""}},
       TaskOutcome::Failed,
       TaskFailure::NotFound,
       "<none>"},
      {"410",
       false,
       0,
       "",
       {{410, {}, "gone"}},
       {{"", ""}},
       TaskOutcome::Failed,
       TaskFailure::NotFound,
       "<none>"},
      {"500",
       false,
       0,
       "",
       {{500, {}, "error"}},
       {{"", ""}},
       TaskOutcome::Failed,
       TaskFailure::ServerRefused,
       "<none>"},
      {"303 is not followed",
       false,
       0,
       "",
       {{303, H({{"location", "/b.zip"}})}},
       {{"", ""}},
       TaskOutcome::Failed,
       TaskFailure::ServerRefused,
       "<none>"},
      {"301 without a place",
       false,
       0,
       "",
       {{301, {}}},
       {{"", ""}},
       TaskOutcome::Failed,
       TaskFailure::ServerRefused,
       "<none>"},
      {"a continued task that finds 404 keeps its bytes",
       true,
       10000,
       "",
       {{404, {}, "not found"}},
       {{"bytes=10000-", ""}},
       TaskOutcome::Failed,
       TaskFailure::NotFound,
       kBody.substr(0, 10000)},
      {"no answer at all: given up after the unanswered tries",
       false,
       0,
       "",
       {{.end = ExchangeEnd::kBroken, .answered = false}},
       {{"", ""}, {"", ""}, {"", ""}, {"", ""}},
       TaskOutcome::Failed,
       TaskFailure::CannotConnect,
       "<none>"},
      {"a connection that answers and breaks: given up after the retries",
       false,
       0,
       "",
       {{200, {}, kBody.substr(0, 1000), ExchangeEnd::kBroken},
        {206, H({{"content-range", Range(1000, 49999, 50000)}}), kBody.substr(1000, 1000),
         ExchangeEnd::kBroken},
        {206, H({{"content-range", Range(2000, 49999, 50000)}}), kBody.substr(2000, 1000),
         ExchangeEnd::kBroken},
        {206, H({{"content-range", Range(3000, 49999, 50000)}}), kBody.substr(3000, 1000),
         ExchangeEnd::kBroken},
        {206, H({{"content-range", Range(4000, 49999, 50000)}}), kBody.substr(4000, 1000),
         ExchangeEnd::kBroken},
        {206, H({{"content-range", Range(5000, 49999, 50000)}}), kBody.substr(5000, 1000),
         ExchangeEnd::kBroken}},
       {{"", ""},
        {"bytes=1000-", ""},
        {"bytes=2000-", ""},
        {"bytes=3000-", ""},
        {"bytes=4000-", ""},
        {"bytes=5000-", ""}},
       TaskOutcome::Failed,
       TaskFailure::CannotConnect,
       kBody.substr(0, 6000)},
      {"a transport that cannot make the request: no retry",
       false,
       0,
       "",
       {{.end = ExchangeEnd::kFatal, .answered = false}},
       {{"", ""}},
       TaskOutcome::Failed,
       TaskFailure::CannotConnect,
       "<none>"},
      {"a response that ends before its status counts as no answer",
       false,
       0,
       "",
       {{.answered = false}, {200, {}, kBody}},
       {{"", ""}, {"", ""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own file, so nothing one case leaves behind can change the next.
    const std::string path = dir_ + "/f" + std::to_string(n++) + ".zip";
    // A fresh transport per case, so request numbering and script position start at zero.
    auto transport = std::make_shared<ScriptedTransport>(c.script);
    EngineDownload download(transport, Options());
    TaskParam param;
    param.url = kUrl;
    param.path = path;
    if (c.resume) {
      // The file and the state agree: the first `received` bytes of kBody are on disk and counted,
      // with the case's validator.
      WriteAll(path, kBody.substr(0, c.received));
      ResumeState state{kUrl, path, static_cast<std::int64_t>(c.received), c.validator};
      ASSERT_TRUE(download.ResumeTask(param, state));
    } else {
      ASSERT_TRUE(download.AddTask(param));
    }
    EXPECT_EQ(WaitEnd(download), c.outcome);
    EXPECT_EQ(download.LastFailure(), c.failure);
    const auto requests = transport->Requests();
    // Checked before indexing, so a wrong count stops the case rather than reading past `asked`.
    ASSERT_EQ(requests.size(), c.asked.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].range, c.asked[i].first) << "request " << i;
      EXPECT_EQ(requests[i].ifRange, c.asked[i].second) << "request " << i;
      // Every request, retries included, carries the folder of the URL being fetched as its
      // Referer.
      EXPECT_EQ(requests[i].referer, "http://files.invalid/jar/");
      EXPECT_EQ(requests[i].userAgent, kUserAgent);
    }
    // A failed new task must leave no file behind, and must report zero downloaded bytes.
    if (c.file == "<none>") {
      EXPECT_FALSE(std::filesystem::exists(path));
      EXPECT_EQ(download.DownloadedLength(), 0u);
    } else {
      // With EXPECT_TRUE on ==, a mismatch does not print the 50000-byte strings.
      EXPECT_TRUE(ReadAll(path) == c.file);
      EXPECT_EQ(download.DownloadedLength(), c.file.size());
    }
  }
}

TEST_F(EngineTest, RedirectsAreFollowedByTheEngineUpToALimit) {
  struct Case {
    const char* what;
    std::vector<Reply> script;
    std::vector<std::string> urls;
    TaskOutcome outcome;
  };
  // Twelve identical redirects to /loop; with a limit of ten only eleven requests go out (the
  // first plus ten redirects), so the last entry is never used.
  std::vector<Reply> loop(12, Reply{301, H({{"location", "/loop"}})});
  std::vector<std::string> loopUrls{kUrl};
  // The relative "/loop" resolves against the host of kUrl.
  for (int i = 0; i < 10; ++i) loopUrls.push_back("http://files.invalid/loop");
  const std::vector<Case> cases = {
      {"relative, then absolute, with blanks and raw GBK bytes",
       {{302, H({{"location", "../pkg/b c.zip"}})},
        {301, H({{"location", "http://mirror.invalid:81/x/\xd7\xca.zip#frag"}})},
        {200, {}, kBody}},
       {kUrl, "http://files.invalid/pkg/b%20c.zip", "http://mirror.invalid:81/x/%D7%CA.zip"},
       TaskOutcome::Complete},
      {"a loop ends after ten redirects", loop, loopUrls, TaskOutcome::Failed},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto transport = std::make_shared<ScriptedTransport>(c.script);
    EngineDownload download(transport, Options());
    TaskParam param;
    param.url = kUrl;
    param.path = dir_ + "/r" + std::to_string(n++) + ".zip";
    ASSERT_TRUE(download.AddTask(param));
    EXPECT_EQ(WaitEnd(download), c.outcome);
    std::vector<std::string> urls;
    for (const Seen& s : transport->Requests()) urls.push_back(s.url);
    EXPECT_EQ(urls, c.urls);
    if (c.outcome == TaskOutcome::Complete) {
      EXPECT_TRUE(ReadAll(param.path) == kBody);
      // The referer follows the URL being fetched.
      EXPECT_EQ(transport->Requests().back().referer, "http://mirror.invalid:81/x/");
    }
  }
}

// A transfer blocked inside the transport is cut short by StopTask: the
// state matches the file, and continuing asks for the rest.
TEST_F(EngineTest, StopCancelsTheTransportAndTheStateMatchesTheFile) {
  // The first reply sends 21000 bytes with an entity tag and then blocks (the last two fields are
  // answered and block); the second serves the rest as a 206 with the same tag.
  auto transport = std::make_shared<ScriptedTransport>(std::vector<Reply>{
      {200, H({{"etag", "\"s\""}}), kBody.substr(0, 21000), ExchangeEnd::kDone, true, true},
      {206, H({{"content-range", Range(21000, 49999, 50000)}, {"etag", "\"s\""}}),
       kBody.substr(21000)}});
  EngineDownload download(transport, Options());
  TaskParam param;
  param.url = kUrl;
  param.path = dir_ + "/s.zip";
  // A long stop wait, so the test fails if only the wait, and not the cancel, could end the
  // blocked transfer.
  param.stopWaitMs = 60000;  // the cancel, not the wait, must end the transfer
  ASSERT_TRUE(download.AddTask(param));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits until the whole first body is counted, so the stop arrives while Perform sits in its
  // blocking loop.
  while (download.DownloadedLength() < 21000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  ResumeState state;
  ASSERT_TRUE(download.StopTask(state, 2));
  EXPECT_EQ(download.LastOutcome(), TaskOutcome::Stopped);
  // Exactly one cancel reached the transport, that is, the blocked exchange.
  EXPECT_EQ(transport->Cancels(), 1);
  // The saved state counts exactly the bytes on disk and keeps the strong entity tag as its
  // validator.
  EXPECT_EQ(state.received, 21000);
  EXPECT_EQ(state.validator, "\"s\"");
  EXPECT_TRUE(ReadAll(param.path) == kBody.substr(0, 21000));
  ASSERT_TRUE(download.ResumeTask(param, state));
  EXPECT_EQ(WaitEnd(download), TaskOutcome::Complete);
  EXPECT_TRUE(ReadAll(param.path) == kBody);
  // The continued task asks only for the missing bytes, and the 206 with the same tag completes
  // the file.
  EXPECT_EQ(transport->Requests().back().range, "bytes=21000-");
}

}  // namespace
}  // namespace host::engine
