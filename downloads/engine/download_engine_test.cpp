// The download engine's decisions on a scripted transport: every answer a
// server can give to a fresh or a continued request, and what the task then
// asks, writes and reports.
#include "downloads/engine/download_engine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "downloads/engine/scripted_transport.h"
#include "downloads/engine/task_file.h"

namespace downloads::engine {
namespace {

using std::chrono::milliseconds;
using namespace scripted;

// Fills n bytes from a shift-and-xor sequence started from `seed`, so one seed always gives the
// same bytes and a file can be compared against a slice of kBody. The cases draw the bytes that
// must never end up in a file from another seed.
std::string Bytes(std::size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  // The seed is mixed before the loop, so even seed 0 starts the state at 7 rather than 0; a state
  // of 0 would stay 0 under the shifts and give only zero bytes.
  unsigned x = seed * 2654435761u + 7;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Each byte is the low 8 bits of the state after the three steps.
    c = static_cast<char>(x);
  }
  return s;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, because
// the stream iterator then starts at its end.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or truncates the file. The temporary stream is flushed and closed at the end of the
// statement, so the bytes are on disk before the engine opens the path.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Builds a Content-Range value with an inclusive last byte: Range(20000, 49999, 50000) gives
// "bytes 20000-49999/50000", the last 30000 bytes of a 50000-byte file.
std::string Range(std::size_t first, std::size_t last, std::size_t total) {
  return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
         std::to_string(total);
}

constexpr const char* kUrl = "http://files.invalid/jar/a.zip";

// Gives each test a fresh temporary folder, so file names reused across tests and cases never meet
// an earlier file.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place in the buffer, so after a successful call `pattern`
    // holds the created folder's name; on failure it returns null and the test stops here.
    std::string pattern = (std::filesystem::temp_directory_path() / "rb-engine-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // Removes the folder with every file the tasks left in it.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Polls once a millisecond until the task leaves Running. After 60 s it gives up and returns
  // Running, so a task that never ends fails the expectation instead of hanging the test.
  static TaskOutcome WaitEnd(Download& download) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (download.LastOutcome() == TaskOutcome::Running &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    return download.LastOutcome();
  }

  // A 1 ms retry wait keeps the retry cases fast. With 5 retries, the case whose connection
  // answers and breaks makes 6 requests in all. With 3 unanswered tries, the case that gets no
  // answer makes 3.
  static EngineOptions Options() {
    return EngineOptions{.retryWaitMs = 1, .maxRetries = 5, .maxUnansweredRetries = 3};
  }

  // Holds the created folder's path, with no trailing slash.
  std::string dir_;
};

// The file the server is meant to serve, 50000 bytes; a finished task's file must equal it byte
// for byte.
const std::string kBody = Bytes(50000, 3);
// Its bytes stand for content that must never end up in a finished file.
const std::string kOld = Bytes(50000, 4);  // what an earlier version of the file held

// Every decision on one table: the file before (none: a new task; else a
// continued one with `received` bytes counted and a validator), what the
// server answers, and what the task asks, writes and reports.
TEST_F(EngineTest, DecisionTable) {
  // One row of the table. An empty string in a row means an empty header value or no validator.
  struct Case {
    const char* what;
    bool resume;
    // For a new task this is 0 and no file is written beforehand.
    std::size_t received;  // continued tasks: bytes of kBody counted and in the file
    std::string validator;
    std::vector<Reply> script;
    // One pair per request the task is expected to make, in order. The count of pairs is checked
    // as well, so a missing or extra retry fails the row.
    std::vector<std::pair<std::string, std::string>> asked;  // Range and If-Range per request
    TaskOutcome outcome;
    TaskFailure failure;
    // The exact bytes the file must hold at the end, and DownloadedLength must equal their size.
    std::string file;  // "<none>": no file may remain
    // The known size handed to the task, 0 for none. The rows use 40000 to test bodies that stop
    // short of a known size, and 1000 to test the size bound.
    std::int64_t minLength = 0;
  };
  // The announced Content-Length of the whole body, "50000".
  const std::string len = std::to_string(kBody.size());
  // The rows cover fresh tasks whose body breaks or stops short, continued tasks and what each
  // 206, 200 and 416 means for them, error statuses, transports that never answer, and announced
  // sizes past the bound. Where a row asks more requests than it scripts replies, the later
  // requests are expected to get the last reply again. In "a short 206 whose rest never comes",
  // the first request brings bytes 10000-19999, and the next three each ask bytes=20000- and get
  // nothing, so the task fails as Stalled with 20000 bytes kept.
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
         ExchangeEnd::Broken},
        {206, H({{"content-range", Range(30000, 49999, 50000)}}), kBody.substr(30000)}},
       {{"", ""}, {"bytes=30000-", "Mon, 01 Jan 2024 00:00:00 GMT"}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"a weak entity tag is no validator: without a length to match, the rest is refused",
       false,
       0,
       "",
       {{200, H({{"etag", "W/\"w\""}}), kBody.substr(0, 30000), ExchangeEnd::Broken},
        {206, H({{"content-range", Range(30000, 49999, 50000)}}), kBody.substr(30000)},
        {200, H({{"content-length", len}}), kBody}},
       {{"", ""}, {"bytes=30000-", ""}, {"", ""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"without a validator, a rest whose total matches the announced length is taken",
       false,
       0,
       "",
       {{200, H({{"content-length", len}}), kBody.substr(0, 30000), ExchangeEnd::Broken},
        {206, H({{"content-range", Range(30000, 49999, 50000)}}), kBody.substr(30000)}},
       {{"", ""}, {"bytes=30000-", ""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"without a validator, a rest of another total starts the file over",
       false,
       0,
       "",
       {{200, H({{"content-length", len}}), kBody.substr(0, 30000), ExchangeEnd::Broken},
        {206, H({{"content-range", Range(30000, 59999, 60000)}}), kOld.substr(0, 30000)},
        {200, H({{"content-length", len}}), kBody}},
       {{"", ""}, {"bytes=30000-", ""}, {"", ""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"a short 206 is a part: the rest is asked for",
       true,
       10000,
       "\"v\"",
       {{206, H({{"content-range", Range(10000, 19999, 50000)}}), kBody.substr(10000, 10000)},
        {206, H({{"content-range", Range(20000, 49999, 50000)}}), kBody.substr(20000)}},
       {{"bytes=10000-", "\"v\""}, {"bytes=20000-", "\"v\""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"a short 206 whose rest never comes is never whole",
       true,
       10000,
       "\"v\"",
       {{206, H({{"content-range", Range(10000, 19999, 50000)}}), kBody.substr(10000, 10000)},
        {206, H({{"content-range", Range(20000, 49999, 50000)}}), ""}},
       {{"bytes=10000-", "\"v\""},
        {"bytes=20000-", "\"v\""},
        {"bytes=20000-", "\"v\""},
        {"bytes=20000-", "\"v\""}},
       TaskOutcome::Failed,
       TaskFailure::Stalled,
       kBody.substr(0, 20000)},
      {"a 206 longer than its range: the bytes past it are dropped and the rest asked for",
       true,
       10000,
       "\"v\"",
       {{206, H({{"content-range", Range(10000, 19999, 50000)}}),
         kBody.substr(10000, 10000) + kOld.substr(20000)},
        {206, H({{"content-range", Range(20000, 49999, 50000)}}), kBody.substr(20000)}},
       {{"bytes=10000-", "\"v\""}, {"bytes=20000-", "\"v\""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"a 206 longer than its range: a 416 then can never make the bytes past it whole",
       true,
       10000,
       "\"v\"",
       {{206, H({{"content-range", Range(10000, 19999, 50000)}}),
         kBody.substr(10000, 10000) + kOld.substr(20000)},
        {416, H({{"content-range", "bytes */50000"}})},
        {200, H({{"content-length", len}}), kBody}},
       {{"bytes=10000-", "\"v\""}, {"bytes=20000-", "\"v\""}, {"", ""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"a length-less body cut short of the known size is continued",
       false,
       0,
       "",
       {{200, H({{"etag", "\"e\""}}), kBody.substr(0, 25000)},
        {206, H({{"content-range", Range(25000, 49999, 50000)}}), kBody.substr(25000)}},
       {{"", ""}, {"bytes=25000-", "\"e\""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody,
       40000},
      {"a length-less body cut short of the known size, ranges ignored: never whole",
       false,
       0,
       "",
       {{200, {}, kBody.substr(0, 25000)}},
       {{"", ""}, {"bytes=25000-", ""}, {"bytes=25000-", ""}, {"bytes=25000-", ""}},
       TaskOutcome::Failed,
       TaskFailure::Stalled,
       kBody.substr(0, 25000),
       40000},
      {"a length-less body that reaches the known size is whole",
       false,
       0,
       "",
       {{200, {}, kBody}},
       {{"", ""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody,
       40000},
      {"a chunked body's end is proven by the server",
       false,
       0,
       "",
       {{200, H({{"transfer-encoding", "Chunked"}}), kBody.substr(0, 30000)}},
       {{"", ""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody.substr(0, 30000),
       40000},
      {"answers that bring no byte end the task after three tries",
       false,
       0,
       "",
       {{200, H({{"content-length", len}}), "", ExchangeEnd::Broken}},
       {{"", ""}, {"", ""}, {"", ""}},
       TaskOutcome::Failed,
       TaskFailure::Stalled,
       "<none>"},
      {"a part whose length would overflow is refused",
       false,
       0,
       "",
       {{206, H({{"content-range", "bytes 0-9223372036854775807/*"}}), kBody}},
       {{"", ""}},
       TaskOutcome::Failed,
       TaskFailure::ServerRefused,
       "<none>"},
      {"continued without a validator: nothing shows the part is still the server's file",
       true,
       10000,
       "",
       {{200, H({{"content-length", len}}), kBody}},
       {{"", ""}},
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
      {"continued: 200 (the file changed) starts the file over",
       true,
       10000,
       "\"v\"",
       {{200, {}, kBody}},
       {{"bytes=10000-", "\"v\""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"continued: 206 with the whole body from 0 starts the file over",
       true,
       10000,
       "\"v\"",
       {{206, H({{"content-range", Range(0, 49999, 50000)}}), kBody}},
       {{"bytes=10000-", "\"v\""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"continued: 206 from elsewhere is refused and the whole file fetched",
       true,
       10000,
       "\"v\"",
       {{206, H({{"content-range", Range(5000, 49999, 50000)}}), kBody.substr(5000)},
        {200, {}, kBody}},
       {{"bytes=10000-", "\"v\""}, {"", ""}},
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
       "\"v\"",
       {{416, H({{"content-range", "bytes */50000"}}), "range not satisfiable"}},
       {{"bytes=50000-", "\"v\""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"continued: 416 on a whole file completes, also when its body never ends",
       true,
       50000,
       "\"v\"",
       {{.status = 416,
         .headers = H({{"content-range", "bytes */50000"}}),
         .body = Bytes(4096, 5),
         .endless = true}},
       {{"bytes=50000-", "\"v\""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"without a validator, a 416 whose total is not the announced length starts over",
       false,
       0,
       "",
       {{200, H({{"content-length", len}}), kBody.substr(0, 20000), ExchangeEnd::Broken},
        {416, H({{"content-range", "bytes */20000"}})},
        {200, H({{"content-length", len}}), kBody}},
       {{"", ""}, {"bytes=20000-", ""}, {"", ""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody},
      {"continued: 416 of another size starts over",
       true,
       50000,
       "\"v\"",
       {{416, H({{"content-range", "bytes */60000"}})}, {200, {}, kBody}},
       {{"bytes=50000-", "\"v\""}, {"", ""}},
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
       "\"v\"",
       {{404, {}, "not found"}},
       {{"bytes=10000-", "\"v\""}},
       TaskOutcome::Failed,
       TaskFailure::NotFound,
       kBody.substr(0, 10000)},
      {"no answer at all: given up after the unanswered tries",
       false,
       0,
       "",
       {{.end = ExchangeEnd::Broken, .answered = false}},
       {{"", ""}, {"", ""}, {"", ""}},
       TaskOutcome::Failed,
       TaskFailure::CannotConnect,
       "<none>"},
      {"a connection that answers and breaks: given up after the retries",
       false,
       0,
       "",
       {{200, H({{"content-length", len}}), kBody.substr(0, 1000), ExchangeEnd::Broken},
        {206, H({{"content-range", Range(1000, 49999, 50000)}}), kBody.substr(1000, 1000),
         ExchangeEnd::Broken},
        {206, H({{"content-range", Range(2000, 49999, 50000)}}), kBody.substr(2000, 1000),
         ExchangeEnd::Broken},
        {206, H({{"content-range", Range(3000, 49999, 50000)}}), kBody.substr(3000, 1000),
         ExchangeEnd::Broken},
        {206, H({{"content-range", Range(4000, 49999, 50000)}}), kBody.substr(4000, 1000),
         ExchangeEnd::Broken},
        {206, H({{"content-range", Range(5000, 49999, 50000)}}), kBody.substr(5000, 1000),
         ExchangeEnd::Broken}},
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
       {{.end = ExchangeEnd::Fatal, .answered = false}},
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
      // A server (or anyone on the way) may announce without end: the task
      // takes no byte of a file far beyond its known size or any package.
      {"a length far beyond the known size is refused before a byte",
       false,
       0,
       "",
       {{200, H({{"content-length", "100000000"}}), kBody}},
       {{"", ""}},
       TaskOutcome::Failed,
       TaskFailure::TooLarge,
       "<none>",
       1000},
      {"a length within a wide margin of the known size is taken",
       false,
       0,
       "",
       {{200, H({{"content-length", len}}), kBody}},
       {{"", ""}},
       TaskOutcome::Complete,
       TaskFailure::None,
       kBody,
       1000},
      {"a length beyond any package is refused, size known or not",
       false,
       0,
       "",
       {{200, H({{"content-length", std::to_string(kLargestDownload + 1)}}), kBody}},
       {{"", ""}},
       TaskOutcome::Failed,
       TaskFailure::TooLarge,
       "<none>"},
      {"a part whose total is far beyond the known size is refused",
       false,
       0,
       "",
       {{206, H({{"content-range", Range(0, 49999, 100000000)}}), kBody}},
       {{"", ""}},
       TaskOutcome::Failed,
       TaskFailure::TooLarge,
       "<none>",
       1000},
  };
  // Numbers each case's file, so no row sees a file that an earlier row left.
  int n = 0;
  for (const Case& c : cases) {
    // A failure inside the loop then reports which row's text it came from.
    SCOPED_TRACE(c.what);
    const std::string path = dir_ + "/f" + std::to_string(n++) + ".zip";
    // A fresh transport and download per row, so the request log and the outcome hold only this
    // row's work. The download is destroyed at the end of the iteration, joining its thread.
    auto transport = std::make_shared<ScriptedTransport>(c.script);
    EngineDownload download(transport, Options());
    TaskParam param;
    param.url = kUrl;
    param.path = path;
    // For each row whose size must not be checked, this stays 0.
    param.minLength = c.minLength;
    if (c.resume) {
      // A continued task expects a file that already holds exactly the counted bytes, taken from
      // the real body, so a correct rest completes it.
      WriteAll(path, kBody.substr(0, c.received));
      // Fields in order: URL, path, counted bytes, validator. The count equals the file's length
      // just written.
      ResumeState state{kUrl, path, static_cast<std::int64_t>(c.received), c.validator};
      ASSERT_TRUE(download.ResumeTask(param, state));
    } else {
      ASSERT_TRUE(download.AddTask(param));
    }
    // Read after the end: once the thread is done, LastFailure and the file must agree with the
    // outcome.
    EXPECT_EQ(WaitEnd(download), c.outcome);
    EXPECT_EQ(download.LastFailure(), c.failure);
    // Copied once, so the checks below all see one list even while the transport is in use.
    const auto requests = transport->Requests();
    // An assertion, not an expectation, so the loop below never indexes past either vector.
    ASSERT_EQ(requests.size(), c.asked.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].range, c.asked[i].first) << "request " << i;
      EXPECT_EQ(requests[i].ifRange, c.asked[i].second) << "request " << i;
      // Every request, including retries, carries the URL's folder as its referer.
      EXPECT_EQ(requests[i].referer, "http://files.invalid/jar/");
      EXPECT_EQ(requests[i].userAgent, kUserAgent);
    }
    // A failed task that had no bytes must remove its file, and its count must read 0.
    if (c.file == "<none>") {
      EXPECT_FALSE(std::filesystem::exists(path));
      EXPECT_EQ(download.DownloadedLength(), 0u);
    } else {
      // EXPECT_TRUE on the comparison reports only that the contents differ, rather than printing
      // two bodies of up to 50000 bytes.
      EXPECT_TRUE(ReadAll(path) == c.file);
      EXPECT_EQ(download.DownloadedLength(), c.file.size());
    }
  }
}

// A body of no stated length is held to the same bound while it arrives:
// the task stops with its reason, and the file never passes the bound.
TEST_F(EngineTest, ABodyWithoutLengthStopsAtTheBound) {
  // The known size; with it the test expects a bound of 4 × (1000 + 1024) + 16 MiB = 8096 +
  // 16777216 = 16785312 bytes.
  const std::int64_t known = 1000;
  const std::int64_t bound = 4 * (known + 1024) + (std::int64_t{16} << 20);
  // One MiB more than the bound, so only the bound, not the end of the body, can stop the
  // transfer.
  const std::string endless(static_cast<std::size_t>(bound) + (1 << 20), 'x');
  // No Content-Length, so the size can only be judged while the bytes arrive.
  auto transport = std::make_shared<ScriptedTransport>(std::vector<Reply>{{200, {}, endless}});
  EngineDownload download(transport, Options());
  TaskParam param;
  param.url = kUrl;
  param.path = dir_ + "/endless.zip";
  param.minLength = known;
  ASSERT_TRUE(download.AddTask(param));
  EXPECT_EQ(WaitEnd(download), TaskOutcome::Failed);
  EXPECT_EQ(download.LastFailure(), TaskFailure::TooLarge);
  // The file may reach but never pass the bound, so the task must check before it writes, not
  // after.
  EXPECT_LE(static_cast<std::int64_t>(std::filesystem::file_size(param.path)), bound);
  // A TooLarge failure is final: no retry asks again.
  EXPECT_EQ(transport->Requests().size(), 1u);  // not tried again
}

// The free room the engine checks an announced length against.
TEST_F(EngineTest, FreeRoomIsToldForAFolderThatExistsOnly) {
  // A folder that exists reports a positive free room; one that does not reports -1 rather than 0,
  // so the two cases stay apart.
  EXPECT_GT(TaskFile::FreeBytesBeside(dir_ + "/any.zip"), 0);
  EXPECT_EQ(TaskFile::FreeBytesBeside(dir_ + "/no such folder/any.zip"), -1);
}

// The engine follows redirects itself. Each row checks the URLs it asked, in order, and the
// outcome.
TEST_F(EngineTest, RedirectsAreFollowedByTheEngineUpToALimit) {
  struct Case {
    const char* what;
    std::vector<Reply> script;
    std::vector<std::string> urls;
    TaskOutcome outcome;
    // Compared only for completed rows, against the last request.
    std::string referer;  // of the last request, when complete
  };
  // Twelve answers that redirect back to the same path, more than the engine will follow.
  std::vector<Reply> loop(12, Reply{301, H({{"location", "/loop"}})});
  // The first request plus ten redirects followed makes eleven URLs; the eleventh redirect is not
  // followed and the task fails.
  std::vector<std::string> loopUrls{kUrl};
  for (int i = 0; i < 10; ++i) loopUrls.push_back("http://files.invalid/loop");
  // In the first row, "../pkg/b c.zip" against /jar/a.zip resolves to /pkg/b c.zip with the blank
  // sent as %20. Bytes outside ASCII are sent as uppercase %XX escapes, the fragment is dropped,
  // and the port is kept.
  const std::vector<Case> cases = {
      {"relative, then absolute, with blanks and raw GBK bytes",
       {{302, H({{"location", "../pkg/b c.zip"}})},
        {301, H({{"location", "http://mirror.invalid:81/x/\xd7\xca.zip#frag"}})},
        {200, {}, kBody}},
       {kUrl, "http://files.invalid/pkg/b%20c.zip", "http://mirror.invalid:81/x/%D7%CA.zip"},
       TaskOutcome::Complete,
       "http://mirror.invalid:81/x/"},
      {"a loop ends after ten redirects", loop, loopUrls, TaskOutcome::Failed, ""},
      {"a redirect whose body never ends is followed all the same",
       {{.status = 302,
         .headers = H({{"location", "/pkg/b.zip"}}),
         .body = Bytes(4096, 5),
         .endless = true},
        {200, {}, kBody}},
       {kUrl, "http://files.invalid/pkg/b.zip"},
       TaskOutcome::Complete,
       "http://files.invalid/pkg/"},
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
    // Only the URLs are compared here; the referer is checked separately below.
    for (const Seen& s : transport->Requests()) urls.push_back(s.url);
    EXPECT_EQ(urls, c.urls);
    // A failed loop leaves no file to read.
    if (c.outcome == TaskOutcome::Complete) {
      EXPECT_TRUE(ReadAll(param.path) == kBody);
      // The referer follows the URL being fetched.
      EXPECT_EQ(transport->Requests().back().referer, c.referer);
    }
  }
}

// A transfer blocked inside the transport is cut short by StopTask: the
// state matches the file, and continuing asks for the rest.
TEST_F(EngineTest, StopCancelsTheTransportAndTheStateMatchesTheFile) {
  // The trailing flags, as in CountsPastFourGibibytes, make the server hold the connection after
  // 21000 bytes. The thread therefore stays blocked inside the transport until it is cancelled.
  auto transport = std::make_shared<ScriptedTransport>(std::vector<Reply>{
      {200, H({{"etag", "\"s\""}}), kBody.substr(0, 21000), ExchangeEnd::Done, true, true},
      {206, H({{"content-range", Range(21000, 49999, 50000)}, {"etag", "\"s\""}}),
       kBody.substr(21000)}});
  EngineDownload download(transport, Options());
  TaskParam param;
  param.url = kUrl;
  param.path = dir_ + "/s.zip";
  // A wait this long would outlast the test's own deadlines, so only the transport's cancel can
  // end the transfer in time.
  param.stopWaitMs = 60000;  // the cancel, not the wait, must end the transfer
  ASSERT_TRUE(download.AddTask(param));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Stops only once all 21000 bytes are counted, so the state can be checked against an exact
  // length.
  while (download.DownloadedLength() < 21000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  ResumeState state;
  // Blocks until the thread ends, so the state and the file below are final.
  ASSERT_TRUE(download.StopTask(state, 2));
  EXPECT_EQ(download.LastOutcome(), TaskOutcome::Stopped);
  // Exactly one cancel reached the blocked exchange.
  EXPECT_EQ(transport->Cancels(), 1);
  // The count handed back equals the file's length, and the validator is the answer's entity tag,
  // which is what makes the continuation below valid.
  EXPECT_EQ(state.received, 21000);
  EXPECT_EQ(state.validator, "\"s\"");
  EXPECT_TRUE(ReadAll(param.path) == kBody.substr(0, 21000));
  // Continues from the stop's own state; the script's second reply serves bytes 21000 onward.
  ASSERT_TRUE(download.ResumeTask(param, state));
  EXPECT_EQ(WaitEnd(download), TaskOutcome::Complete);
  EXPECT_TRUE(ReadAll(param.path) == kBody);
  // The continuation asks from the end of the kept bytes.
  EXPECT_EQ(transport->Requests().back().range, "bytes=21000-");
}

// However a task ends before its first byte (stopped, failed, the download
// closed), the file it made is gone: nothing empty is left to be taken for
// a package, and the next task gets the plain name again.
TEST_F(EngineTest, ATaskEndingBeforeItsFirstByteLeavesNoFile) {
  // The same check is run for a stop, a close and a failure.
  enum class End { Stop, Close, Fail };
  for (End end : {End::Stop, End::Close, End::Fail}) {
    // The enum is shown as 0, 1 or 2 in a failure report.
    SCOPED_TRACE(static_cast<int>(end));
    const std::string path = dir_ + "/e.zip";
    // A failure gets a 500. The other ends get a 200 with no body that stays open, so the task is
    // stopped before its first byte.
    auto transport = std::make_shared<ScriptedTransport>(std::vector<Reply>{
        end == End::Fail ? Reply{500, {}, "error"}
                         : Reply{200, H({{"etag", "\"s\""}}), "", ExchangeEnd::Done, true, true}});
    {
      // Scoped so that the download, and with it the task's thread, is gone before the file check.
      EngineDownload download(transport, Options());
      TaskParam param;
      param.url = kUrl;
      param.path = path;
      ASSERT_TRUE(download.AddTask(param));
      // Once any request has been seen, the task has made its file and is blocked in the held
      // exchange.
      if (end == End::Fail) {
        EXPECT_EQ(WaitEnd(download), TaskOutcome::Failed);
      } else {
        while (transport->Requests().empty()) std::this_thread::sleep_for(milliseconds(1));
        ResumeState state;
        if (end == End::Stop) {
          EXPECT_TRUE(download.StopTask(state, 2));
        } else {
          // Closing is held to the same rule as stopping: the empty file goes.
          download.CloseDownload();
        }
      }
    }  // the task's thread is joined
    // The file is checked only after the destructor has joined the thread, so no late write can
    // recreate it.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// A transport whose first exchange hangs where Cancel cannot reach it (a
// name lookup, say) until the test lets it go; later ones play a script.
class FirstExchangeHangs : public Transport {
 public:
  explicit FirstExchangeHangs(std::vector<Reply> script) : script_(std::move(script)) {}

  // The count is taken under the mutex, so only the first exchange ever made hangs, even if a
  // second task asks at once.
  std::unique_ptr<Exchange> NewExchange() override {
    std::lock_guard lock(mutex_);
    if (made_++ == 0) return std::make_unique<Hung>(*this);
    return script_.NewExchange();
  }
  // Returns only once the first exchange is inside Perform, so a stop that follows meets a task
  // that is truly blocked.
  void WaitHung() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return hung_; });
  }
  // Lets the hung exchange return; up to then its thread cannot end.
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  class Hung : public Exchange {
   public:
    explicit Hung(FirstExchangeHangs& owner) : owner_(owner) {}
    // It waits on the owner's mutex, which the wait releases, so NewExchange for a later task
    // still proceeds. On release it reports a broken transfer, which the detached task must not
    // act on against the path.
    ExchangeEnd Perform(const Request&, ResponseSink&) override {
      std::unique_lock lock(owner_.mutex_);
      owner_.hung_ = true;
      owner_.changed_.notify_all();
      owner_.changed_.wait(lock, [&] { return owner_.released_; });
      return ExchangeEnd::Broken;
    }
    // Does nothing, so a stop cannot end this exchange and must leave its thread behind.
    void Cancel() override {}

   private:
    FirstExchangeHangs& owner_;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  // The number of exchanges handed out so far.
  int made_ = 0;
  // Set once Perform has started waiting.
  bool hung_ = false;
  // Set by Release; read by the hung exchange.
  bool released_ = false;
  // Serves every exchange after the first.
  ScriptedTransport script_;
};

// A stopped task whose thread outlives the stop wait leaves nothing empty
// behind at once, and never touches the path again: the row may have
// started a new task on it meanwhile.
TEST_F(EngineTest, ATaskDetachedBeforeItsFirstByteLeavesTheNextTasksFileAlone) {
  // The same path is used by both tasks in turn.
  const std::string path = dir_ + "/d.zip.part";
  auto transport = std::make_shared<FirstExchangeHangs>(std::vector<Reply>{
      {200, H({{"etag", "\"d\""}}), kBody.substr(0, 21000), ExchangeEnd::Done, true, true}});
  EngineDownload download(transport, Options());
  TaskParam param;
  param.url = kUrl;
  param.path = path;
  // With no stop wait, StopTask returns at once and the hung thread is left running while the
  // object keeps it for a later join.
  param.stopWaitMs = 0;
  ASSERT_TRUE(download.AddTask(param));
  // Stop only after the task is blocked, so it is known to have no byte.
  transport->WaitHung();
  ResumeState state;
  EXPECT_TRUE(download.StopTask(state, 2));
  // Nothing was received, and the empty file is removed at the stop, not later when the thread
  // ends.
  EXPECT_EQ(state.received, 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  // As a row does with a part it cannot continue: remove it and start afresh.
  TaskFile::Remove(path);
  // A new task on the same path while the first thread is still hung; it gets the scripted second
  // exchange.
  EXPECT_TRUE(download.AddTask(param));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits for the second task to have its 21000 bytes in the file, so releasing the first thread
  // below meets a file that is now in use.
  while (download.DownloadedLength() < 21000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  // The new task holds the plain path, not a numbered one, because the first task's file is
  // already gone.
  EXPECT_EQ(download.TaskState().path, path);
  // The first thread now returns from its exchange and must leave the path alone.
  transport->Release();
  // Joins both threads, so the file check below sees every write that will ever happen.
  download.CloseDownload();  // both threads joined
  // The second task's bytes survive the first task's late end.
  EXPECT_TRUE(ReadAll(path) == kBody.substr(0, 21000));
}

// A part past 4 GiB (a sparse file) is counted whole and asked for from
// its end: nothing in the count is cut to 32 bits.
TEST_F(EngineTest, CountsPastFourGibibytes) {
  // A continued task whose count starts past what 32 bits can hold.
  const std::string path = dir_ + "/big.zip";
  // 5 GiB plus 123, that is 5368709120 + 123 = 5368709243 bytes, above 4 GiB.
  const std::int64_t size = (std::int64_t{5} << 30) + 123;
  WriteAll(path, "");
  // Sets the length without writing the bytes, so the file's length can equal the counted bytes
  // without gigabytes of writes.
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));
  // The server accepts the range and then holds the connection open.
  auto transport = std::make_shared<ScriptedTransport>(std::vector<Reply>{
      {206, H({{"content-range", Range(size, size, size + 1)}, {"etag", "\"v\""}}), "",
       ExchangeEnd::Done, true, true}});
  // The answer grants the one byte left, with a matching tag, and then stays open, so the task
  // remains running while the count and request are checked.
  EngineDownload download(transport, Options());
  TaskParam param;
  param.url = kUrl;
  param.path = path;
  ASSERT_TRUE(download.ResumeTask(param, ResumeState{kUrl, path, size, "\"v\""}));
  // The count equals the resumed length as soon as the task starts, before any byte arrives.
  EXPECT_EQ(download.DownloadedLength(), size);
  while (transport->Requests().empty()) std::this_thread::sleep_for(milliseconds(1));
  // The requested range starts at the full 64-bit count.
  EXPECT_EQ(transport->Requests().front().range, "bytes=" + std::to_string(size) + "-");
  // Ends the held task, so the download can be destroyed without waiting on the open exchange.
  download.CloseDownload();
}

}  // namespace
}  // namespace downloads::engine
