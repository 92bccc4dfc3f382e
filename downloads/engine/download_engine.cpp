#include "downloads/engine/download_engine.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "common/text.h"
#include "downloads/engine/task_file.h"
#include "downloads/engine/transfer_rules.h"

namespace downloads::engine {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Received bytes are gathered and written in large pieces; a slow transfer
// still reaches the file (and the count) at least this often.
constexpr std::size_t kWriteBufferBytes = 512 * 1024;
constexpr auto kFlushInterval = milliseconds(100);
constexpr int kMaxRedirects = 10;
constexpr int kMaxNumberedName = 99;
constexpr int kMaxReadBytes = 10 * 1024 * 1024;
// A body read only to be dropped (a redirect's, a 416's) is given up past
// this: a server may send it without end, and a steady trickle never looks
// like a stall.
constexpr std::size_t kMaxDiscardBytes = 64 * 1024;

// What the transfer was given; fixed for the task's life.
struct Settings {
  std::string referer;  // empty: derived from the URL being fetched
  std::string proxy;
  int connectTimeoutMs = 0;
  int stallMs = 0;  // no byte for this long counts as a broken connection
  std::int64_t rateLimit = 0;
  int bufferSize = 16384;
  int stopWaitMs = 1000;
  int retryWaitMs = 5000;
  int maxRetries = 999;
  int maxUnansweredRetries = 3;
  std::int64_t minLength = 0;                 // a length-less body shorter than this was cut
  std::int64_t maxLength = kLargestDownload;  // a body that would pass this is stopped
};

Settings SettingsFrom(const TaskParam& param, const EngineOptions& options) {
  Settings s;
  s.referer = param.referer;
  s.proxy = detail::ProxyAddress(param.httpProxy);
  s.connectTimeoutMs = std::max(0, param.connectTimeoutMs);
  s.stallMs = std::max(0, param.receiveTimeoutMs);
  s.rateLimit = std::max(0, param.rateLimit);
  s.bufferSize = std::clamp(param.bytesPerRead, 1024, kMaxReadBytes);
  if (s.stallMs > 0 && s.rateLimit > 0) {
    // A rate-limited transfer reads a buffer and then waits on purpose.
    s.stallMs += static_cast<int>(std::min<std::int64_t>(
        std::int64_t{s.bufferSize} * 1000 / s.rateLimit, std::numeric_limits<int>::max() / 2));
  }
  s.stopWaitMs = std::max(0, param.stopWaitMs);
  s.retryWaitMs = std::max(0, options.retryWaitMs);
  s.maxRetries = std::max(0, options.maxRetries);
  s.maxUnansweredRetries = std::max(0, options.maxUnansweredRetries);
  s.minLength = std::max<std::int64_t>(0, param.minLength);
  // A known size may be stale (the package grew since), never by this much:
  // a server sending without end would otherwise fill the disk.
  if (s.minLength > 0 && s.minLength < kLargestDownload / 8)
    s.maxLength = 4 * (s.minLength + 1024) + (std::int64_t{16} << 20);
  return s;
}

// kPartial: a part ended as announced, but the file is not whole yet.
enum class AttemptResult { Complete, Broken, Partial, Fatal, Stopped, Restart };

TaskFailure FailureOf(FileError error) {
  switch (error) {
    case FileError::None:
      return TaskFailure::None;
    case FileError::Exists:
    case FileError::NameRefused:
      return TaskFailure::NameRefused;
    case FileError::NotWritable:
      break;
  }
  return TaskFailure::NotWritable;
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::search(text.begin(), text.end(), word.begin(), word.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

bool ParseLength(std::string_view text, std::int64_t& out) {
  if (text.empty()) return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size() && out >= 0;
}

}  // namespace

struct EngineDownload::Task {
  Settings settings;
  TaskFile file;
  bool createdFile = false;  // made by this task, so it may be removed again

  std::atomic<std::int64_t> received{0};  // bytes in the file, all written
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> exited{false};  // the thread has nothing left to do
  std::thread thread;

  std::mutex mutex;  // guards the members below
  std::condition_variable changed;
  Exchange* exchange = nullptr;  // set while the transfer may be cut short
  bool ended = false;            // the transfer loop is over and the file closed
  bool detached = false;         // StopTask or CloseDownload took the task away
  TaskOutcome outcome = TaskOutcome::Running;
  TaskFailure failure = TaskFailure::None;
  std::string url;  // after redirects; already encoded
  std::string path;
  std::string validator;

  // Held while the file and the count change together. Once frozen, neither
  // changes again, so a stopped task's state matches its file.
  std::mutex fileMutex;
  bool frozen = false;

  void RequestStop() {
    std::lock_guard lock(mutex);
    stopRequested = true;
    if (exchange) exchange->Cancel();
    changed.notify_all();
  }

  void Freeze() {
    std::lock_guard lock(fileMutex);
    frozen = true;
  }
};

namespace {

using Task = EngineDownload::Task;

// One task's transfer loop, run on the task's thread.
class Transfer : public ResponseSink {
 public:
  Transfer(Task& task, Transport& transport)
      : task_(task),
        buffer_(new char[kWriteBufferBytes]),
        exchange_(transport.NewExchange()),
        chunkedEndProven_(transport.ProvesChunkedEnd()) {
    std::lock_guard lock(task_.mutex);
    url_ = task_.url;
    validator_ = task_.validator;
    task_.exchange = exchange_.get();
    if (exchange_ && task_.stopRequested) exchange_->Cancel();
  }

  ~Transfer() override {
    std::lock_guard lock(task_.mutex);
    task_.exchange = nullptr;
  }

  TaskOutcome Run() {
    if (!exchange_) return Fail(TaskFailure::CannotConnect);
    // Tries in a row that brought the file no byte past the furthest it has
    // reached; `answered`: whether any of them got an answer. A server that
    // answers and cuts every try before a new byte is as stuck as one that
    // never answers.
    int retries = 0, fruitless = 0;
    bool answered = false;
    std::int64_t furthest = task_.received;
    const auto madeProgress = [&] {
      if (task_.received > furthest) {
        furthest = task_.received;
        fruitless = 0;
        answered = false;
        return true;
      }
      answered = answered || gotAnswer_;
      ++fruitless;
      return false;
    };
    const auto stuck = [&] {
      return task_.settings.maxUnansweredRetries > 0 &&
             fruitless >= task_.settings.maxUnansweredRetries;
    };
    for (;;) {
      if (task_.stopRequested) return TaskOutcome::Stopped;
      switch (Attempt()) {
        case AttemptResult::Complete:
          return TaskOutcome::Complete;
        case AttemptResult::Fatal:
          return Fail(failure_);
        case AttemptResult::Stopped:
          return TaskOutcome::Stopped;
        case AttemptResult::Restart:
          // The server cannot continue where the file ends: fetch it whole.
          if (!StartOver())
            return task_.stopRequested || stopped_ ? TaskOutcome::Stopped
                                                   : Fail(TaskFailure::NotWritable);
          break;
        case AttemptResult::Partial:
          // The next part is asked for at once; a part that added nothing
          // counts as a fruitless try.
          if (!madeProgress() && stuck()) return Fail(TaskFailure::Stalled);
          break;
        case AttemptResult::Broken:
          if (!madeProgress() && stuck())
            return Fail(answered ? TaskFailure::Stalled : TaskFailure::CannotConnect);
          if (++retries > task_.settings.maxRetries) return Fail(TaskFailure::CannotConnect);
          if (!WaitBeforeRetry()) return TaskOutcome::Stopped;
          break;
      }
    }
  }

  TaskFailure Failure() const { return failure_; }

  bool OnHead(int status, const std::vector<Header>& headers) override {
    gotAnswer_ = true;
    lastActivity_ = Clock::now();
    status_ = status;
    for (const Header& h : headers) {
      if (h.name == "location")
        location_ = h.value;
      else if (h.name == "content-range")
        contentRange_ = h.value;
      else if (h.name == "content-length")
        contentLength_ = h.value;
      else if (h.name == "etag")
        etag_ = h.value;
      else if (h.name == "last-modified")
        lastModified_ = h.value;
      else if (h.name == "transfer-encoding")
        chunked_ = ContainsNoCase(h.value, "chunked");
    }
    return Decide();
  }

  bool OnBody(const char* data, std::size_t size) override {
    lastActivity_ = Clock::now();
    if (task_.stopRequested) {
      stopped_ = true;
      return false;
    }
    if (mode_ == BodyMode::Discard) {
      // Ending the exchange here is the same as the body ending: Attempt
      // acts on the head alone.
      discarded_ += size;
      return discarded_ <= kMaxDiscardBytes;
    }
    if (mode_ != BodyMode::Write) return false;
    if (expectedEnd_ >= 0) {
      // Bytes past the announced end are not the part asked for: keep what
      // lies within it and end the exchange as broken, so that the next try
      // asks from the end of the range.
      const std::int64_t room =
          expectedEnd_ - task_.received.load() - static_cast<std::int64_t>(buffered_);
      if (static_cast<std::int64_t>(size) > room) {
        if (room > 0 && !Keep(data, static_cast<std::size_t>(room))) return false;
        return Abort(AttemptResult::Broken);
      }
    }
    return Keep(data, size);
  }

  bool OnIdle() override {
    if (task_.stopRequested) {
      stopped_ = true;
      return false;
    }
    if (buffered_ > 0 && Clock::now() - lastFlush_ >= kFlushInterval) return Flush();
    return true;
  }

 private:
  enum class BodyMode { Undecided, Discard, Write };

  // Takes body bytes on their way to the file.
  bool Keep(const char* data, std::size_t size) {
    if (buffered_ + size > kWriteBufferBytes && !Flush()) return false;
    if (size >= kWriteBufferBytes) return WriteOut(data, size);
    std::memcpy(buffer_.get() + buffered_, data, size);
    buffered_ += size;
    if (lastActivity_ - lastFlush_ >= kFlushInterval && !Flush()) return false;
    return true;
  }

  TaskOutcome Fail(TaskFailure why) {
    failure_ = why == TaskFailure::None ? TaskFailure::ServerRefused : why;
    return TaskOutcome::Failed;
  }

  AttemptResult Fatal(TaskFailure why) {
    failure_ = why;
    return AttemptResult::Fatal;
  }

  // One try: requests follow 301 and 302 until a body is written, the
  // connection breaks or the answer ends the task.
  AttemptResult Attempt() {
    for (int hop = 0;; ++hop) {
      offset_ = task_.received;
      const ExchangeEnd end = exchange_->Perform(NextRequest(), *this);
      Flush();
      // A transfer that got its last byte before it saw the stop request
      // is complete; one that saw it was cut short.
      if (stopped_) return AttemptResult::Stopped;
      if (writeFailed_) return Fatal(writeFailure_);
      if (abort_) return *abort_;
      if (end == ExchangeEnd::Cancelled) return AttemptResult::Stopped;
      if (redirect_) {
        if (task_.stopRequested) return AttemptResult::Stopped;
        if (hop >= kMaxRedirects) return Fatal(TaskFailure::ServerRefused);
        if (!Resolve(location_)) return Fatal(TaskFailure::ServerRefused);
        continue;
      }
      if (alreadyComplete_) return AttemptResult::Complete;
      if (end == ExchangeEnd::Fatal) return Fatal(TaskFailure::CannotConnect);
      if (end != ExchangeEnd::Done) return AttemptResult::Broken;
      if (mode_ != BodyMode::Write) return AttemptResult::Broken;  // no answer at all
      return Ended();
    }
  }

  // A body that ended as the transport saw it: complete only when the file's
  // length is proven whole.
  AttemptResult Ended() const {
    const std::int64_t received = task_.received;
    // Shorter than announced: cut off, whatever the transport made of the
    // closed connection.
    if (expectedEnd_ >= 0 && received != expectedEnd_) return AttemptResult::Broken;
    if (status_ == 206 && rangeTotal_ >= 0)
      return received == rangeTotal_ ? AttemptResult::Complete : AttemptResult::Partial;
    // The server stated the length, or the chunked body reached its last
    // chunk (where the transport can tell).
    if (status_ == 200 && (expectedEnd_ >= 0 || (chunked_ && chunkedEndProven_)))
      return AttemptResult::Complete;
    // Nothing proves the end: a close of the connection looks the same as a
    // cut. What the caller knows of the size tells which it was.
    if (received < task_.settings.minLength) return AttemptResult::Broken;
    return AttemptResult::Complete;
  }

  Request NextRequest() {
    status_ = 0;
    location_.clear();
    contentRange_.clear();
    contentLength_.clear();
    etag_.clear();
    lastModified_.clear();
    mode_ = BodyMode::Undecided;
    abort_.reset();
    stopped_ = alreadyComplete_ = redirect_ = false;
    expectedEnd_ = -1;
    rangeTotal_ = -1;
    chunked_ = false;
    gotAnswer_ = false;
    discarded_ = 0;
    lastActivity_ = lastFlush_ = Clock::now();

    const Settings& s = task_.settings;
    Request request;
    request.url = url_;
    if (offset_ > 0) {
      request.headers.emplace_back("Range", "bytes=" + std::to_string(offset_) + "-");
      // The server sends the whole, current file when it changed meanwhile.
      if (!validator_.empty()) request.headers.emplace_back("If-Range", validator_);
    }
    request.headers.emplace_back("Referer",
                                 s.referer.empty() ? detail::RefererFor(url_) : s.referer);
    request.headers.emplace_back("User-Agent", kUserAgent);
    request.proxy = s.proxy;
    request.connectTimeoutMs = s.connectTimeoutMs;
    request.stallMs = s.stallMs;
    request.rateLimit = s.rateLimit;
    request.bufferSize = s.bufferSize;
    return request;
  }

  // The validator of this response to keep for a later resume: a strong
  // entity tag, else the modification date.
  std::string ResponseValidator() const {
    if (!etag_.empty() && !etag_.starts_with("W/")) return etag_;
    return lastModified_;
  }

  bool ValidatorChanged() const {
    if (validator_.empty()) return false;
    const std::string& now = detail::IsEntityTag(validator_) ? etag_ : lastModified_;
    return !now.empty() && now != validator_;
  }

  // Decides, once the headers of a final response are in, what its body is
  // for. False ends the request at once.
  bool Decide() {
    const detail::ContentRange range = detail::ParseContentRange(contentRange_);
    switch (status_) {
      case 301:
      case 302:
        if (location_.empty()) return Abort(AttemptResult::Fatal);
        mode_ = BodyMode::Discard;
        redirect_ = true;
        return true;
      case 200: {
        // The whole file, also when a range was asked for: start it over
        // rather than put the beginning after the part already there.
        if (offset_ > 0 && !StartOver()) return Abort(AttemptResult::Fatal);
        std::int64_t length = -1;
        if (ParseLength(contentLength_, length)) expectedEnd_ = length;
        announcedTotal_ = expectedEnd_;
        return Accept();
      }
      case 206:
        if (range.valid && range.first == offset_ && !(offset_ > 0 && ValidatorChanged()) &&
            SameFileAsBefore(range)) {
          expectedEnd_ = range.last + 1;
          rangeTotal_ = range.total;
          if (offset_ == 0) announcedTotal_ = range.total;
          return Accept();
        }
        if (range.valid && range.first == 0) {
          // Not the part asked for, but from the start: usable as a whole.
          if (offset_ > 0 && !StartOver()) return Abort(AttemptResult::Fatal);
          expectedEnd_ = range.last + 1;
          rangeTotal_ = announcedTotal_ = range.total;
          return Accept();
        }
        return Abort(offset_ > 0 ? AttemptResult::Restart : AttemptResult::Fatal);
      case 416:
        // Nothing left after the offset: the file was already whole, when
        // the validator or the length first announced shows it is the same
        // file.
        if (offset_ > 0 && range.valid && range.total == offset_ && !ValidatorChanged() &&
            SameFileAsBefore(range)) {
          alreadyComplete_ = true;
          mode_ = BodyMode::Discard;
          return true;
        }
        return Abort(offset_ > 0 ? AttemptResult::Restart : AttemptResult::Fatal);
      default:
        failure_ =
            (status_ == 404 || status_ == 410) ? TaskFailure::NotFound : TaskFailure::ServerRefused;
        return Abort(AttemptResult::Fatal);
    }
  }

  // Without a validator, only a total that matches the one the file was
  // first announced with shows that the rest belongs to the same file.
  bool SameFileAsBefore(const detail::ContentRange& range) const {
    if (offset_ == 0 || !validator_.empty()) return true;
    return range.total >= 0 && range.total == announcedTotal_;
  }

  bool Accept() {
    // The length the answer announces, checked before a byte is written:
    // beyond what the task may take, or beyond the room on the disk.
    const std::int64_t end = std::max(expectedEnd_, rangeTotal_);
    if (end > task_.settings.maxLength) {
      failure_ = TaskFailure::TooLarge;
      return Abort(AttemptResult::Fatal);
    }
    if (expectedEnd_ > offset_) {
      const std::int64_t free = TaskFile::FreeBytesBeside(task_.path);
      if (free >= 0 && expectedEnd_ - offset_ > free) {
        failure_ = TaskFailure::NotWritable;
        return Abort(AttemptResult::Fatal);
      }
    }
    mode_ = BodyMode::Write;
    // A part sent without validators is still the file the kept one names
    // (it matched If-Range, or the total): keep it for the next part.
    if (std::string seen = ResponseValidator(); !seen.empty() || status_ != 206)
      validator_ = std::move(seen);
    std::lock_guard lock(task_.mutex);
    task_.validator = validator_;
    return true;
  }

  bool Abort(AttemptResult result) {
    if (result == AttemptResult::Fatal && failure_ == TaskFailure::None)
      failure_ = TaskFailure::ServerRefused;
    abort_ = result;
    return false;
  }

  bool Flush() {
    lastFlush_ = Clock::now();
    if (buffered_ == 0) return true;
    const bool ok = WriteOut(buffer_.get(), buffered_);
    buffered_ = 0;
    return ok;
  }

  // Appends to the file at the counted end, then counts what was written.
  bool WriteOut(const char* data, std::size_t size) {
    std::lock_guard lock(task_.fileMutex);
    if (task_.frozen) {
      stopped_ = true;
      return false;
    }
    // A body of no stated length is held to the same bound as it arrives.
    if (task_.received.load() + static_cast<std::int64_t>(size) > task_.settings.maxLength) {
      writeFailure_ = TaskFailure::TooLarge;
      writeFailed_ = true;
      return false;
    }
    std::size_t written = 0;
    const FileError error = task_.file.WriteAt(task_.received.load(), data, size, written);
    task_.received.fetch_add(static_cast<std::int64_t>(written));
    if (error != FileError::None) {
      writeFailure_ = FailureOf(error);
      writeFailed_ = true;
      return false;
    }
    return true;
  }

  // Empties the file and the count so the next body is written from byte 0.
  bool StartOver() {
    buffered_ = 0;
    validator_.clear();
    {
      std::lock_guard lock(task_.mutex);
      task_.validator.clear();
    }
    std::lock_guard lock(task_.fileMutex);
    if (task_.frozen) {
      stopped_ = true;
      return false;
    }
    if (const FileError error = task_.file.Truncate(0); error != FileError::None) {
      writeFailure_ = FailureOf(error);
      writeFailed_ = true;
      return false;
    }
    task_.received = 0;
    offset_ = 0;
    return true;
  }

  bool Resolve(const std::string& location) {
    const std::string next = detail::ResolveLocation(url_, location);
    if (next.empty()) return false;
    url_ = next;
    std::lock_guard lock(task_.mutex);
    task_.url = url_;
    return true;
  }

  // False when the task was stopped during the wait.
  bool WaitBeforeRetry() {
    std::unique_lock lock(task_.mutex);
    return !task_.changed.wait_for(lock, milliseconds(task_.settings.retryWaitMs),
                                   [this] { return task_.stopRequested.load(); });
  }

  Task& task_;
  std::unique_ptr<char[]> buffer_;
  std::unique_ptr<Exchange> exchange_;
  std::size_t buffered_ = 0;
  Clock::time_point lastFlush_;
  Clock::time_point lastActivity_;

  std::string url_;
  std::string validator_;
  std::int64_t offset_ = 0;  // where the requested body starts
  // The file's whole length as the first body written announced it; -1
  // unknown. Checks a continuation made without a validator.
  std::int64_t announcedTotal_ = -1;

  // The response being received.
  int status_ = 0;
  std::string location_;
  std::string contentRange_;
  std::string contentLength_;
  std::string etag_;
  std::string lastModified_;
  BodyMode mode_ = BodyMode::Undecided;
  std::optional<AttemptResult> abort_;
  std::int64_t expectedEnd_ = -1;  // where the body must end; -1 unknown
  std::int64_t rangeTotal_ = -1;   // a 206's whole file length; -1 unknown
  bool chunked_ = false;
  const bool chunkedEndProven_;
  bool gotAnswer_ = false;
  std::size_t discarded_ = 0;  // body bytes dropped in BodyMode::Discard
  bool stopped_ = false;
  bool writeFailed_ = false;
  TaskFailure writeFailure_ = TaskFailure::NotWritable;
  TaskFailure failure_ = TaskFailure::ServerRefused;  // why a kFatal attempt ended
  bool redirect_ = false;
  bool alreadyComplete_ = false;
};

void RunTask(const std::shared_ptr<Task>& task, Transport& transport) {
  TaskOutcome outcome;
  TaskFailure failure;
  {
    Transfer transfer(*task, transport);
    outcome = transfer.Run();
    failure = outcome == TaskOutcome::Failed ? transfer.Failure() : TaskFailure::None;
  }
  std::lock_guard lock(task->mutex);
  task->file.Close();
  // A file this task made and never wrote to is no download, however the
  // task ended (failed, stopped, the program closing): remove it so that
  // nothing empty is taken for a package and the next try gets the name.
  // A detached task leaves the path alone: it may be a newer task's by now,
  // and StopAndDetach removed an empty file of this one.
  if (!task->detached) {
    if (outcome != TaskOutcome::Complete && task->createdFile && task->received == 0)
      TaskFile::Remove(task->path);
    task->outcome = outcome;
    task->failure = failure;
  }
  task->ended = true;
  task->changed.notify_all();
}

}  // namespace

EngineDownload::EngineDownload(std::shared_ptr<Transport> transport, EngineOptions options)
    : transport_(std::move(transport)), options_(options) {}

EngineDownload::~EngineDownload() { CloseDownload(); }

bool EngineDownload::Held() {
  if (!task_) return false;
  std::lock_guard lock(task_->mutex);
  return !task_->ended && !task_->detached;
}

void EngineDownload::JoinFinished() {
  std::erase_if(alive_, [](const std::shared_ptr<Task>& task) {
    if (!task->exited) return false;
    task->thread.join();
    return true;
  });
}

void EngineDownload::Start(std::shared_ptr<Task> task) {
  JoinFinished();
  const bool failed = !task->file.IsOpen();  // no file to write: over before it began
  if (failed) {
    task->outcome = TaskOutcome::Failed;
    if (task->failure == TaskFailure::None) task->failure = TaskFailure::NotWritable;
    task->ended = true;
  }
  {
    std::lock_guard lock(stateMutex_);
    task_ = task;
  }
  if (failed) return;
  task->thread = std::thread([task, transport = transport_] {
    RunTask(task, *transport);
    task->exited = true;
  });
  alive_.push_back(std::move(task));
}

bool EngineDownload::AddTask(const TaskParam& param) {
  std::lock_guard command(commandMutex_);
  if (closed_ || Held()) return false;
  auto task = std::make_shared<Task>();
  task->settings = SettingsFrom(param, options_);
  task->url = common::EncodeUrl(param.url);
  // A new file under the path or the first free numbered name; never an
  // existing file.
  task->path = param.path;
  task->failure = param.path.empty() ? TaskFailure::NameRefused : TaskFailure::TooManyNames;
  for (int n = 0; n <= kMaxNumberedName && !param.path.empty(); ++n) {
    const std::string candidate = detail::NumberedPath(param.path, n);
    const FileError error = task->file.CreateNew(candidate);
    if (error == FileError::Exists) continue;
    task->failure = FailureOf(error);
    if (error == FileError::None) {
      task->path = candidate;
      task->createdFile = true;
    }
    break;
  }
  Start(std::move(task));
  return true;
}

bool EngineDownload::ResumeTask(const TaskParam& param, const ResumeState& state) {
  std::lock_guard command(commandMutex_);
  if (closed_ || Held() || state.empty()) return false;
  auto task = std::make_shared<Task>();
  task->settings = SettingsFrom(param, options_);
  // The saved transfer goes on into the file it was writing, which may be a
  // numbered name rather than the record's path.
  task->url = state.url;
  task->path = state.path;
  task->validator = state.validator;
  task->failure = FailureOf(task->file.OpenOrCreate(state.path));
  if (task->file.IsOpen()) {
    const std::int64_t size = std::max<std::int64_t>(0, task->file.Size());
    // Only bytes that were counted are trusted; a shorter file continues
    // from its own end. Without a validator nothing shows that the server
    // still has the file those bytes came from: start over.
    const std::int64_t keep =
        state.validator.empty() ? 0 : std::clamp<std::int64_t>(state.received, 0, size);
    if (keep != size) {
      task->failure = FailureOf(task->file.Truncate(keep));
      if (task->failure != TaskFailure::None) task->file.Close();
    }
    task->received = keep;
    if (keep == 0) task->validator.clear();
  }
  Start(std::move(task));
  return true;
}

void EngineDownload::StopAndDetach(Task& task, int waitMs) {
  task.RequestStop();
  {
    std::unique_lock lock(task.mutex);
    task.changed.wait_for(lock, milliseconds(std::max(0, waitMs)), [&] { return task.ended; });
  }
  // A transfer still busy (a slow disk, a resolver) may not touch the file
  // or the count from now on.
  task.Freeze();
  std::lock_guard lock(task.mutex);
  task.detached = true;
  if (task.outcome == TaskOutcome::Running) task.outcome = TaskOutcome::Stopped;
  // The thread, once detached, no longer removes an empty file it made;
  // frozen, the count is final, so it is done here, before the next task
  // can take the name.
  if (!task.ended && task.createdFile && task.received == 0) TaskFile::Remove(task.path);
}

bool EngineDownload::StopTask(ResumeState& state, int /*mode*/) {
  std::lock_guard command(commandMutex_);
  if (closed_ || !Held()) return false;
  Task& task = *task_;
  StopAndDetach(task, task.settings.stopWaitMs);
  std::lock_guard lock(task.mutex);
  state.url = task.url;
  state.path = task.path;
  state.received = task.received;
  state.validator = task.validator;
  return true;
}

std::int64_t EngineDownload::DownloadedLength() {
  std::lock_guard lock(stateMutex_);
  return task_ ? task_->received.load() : 0;
}

ResumeState EngineDownload::TaskState() {
  std::lock_guard lock(stateMutex_);
  if (!task_) return {};
  std::lock_guard taskLock(task_->mutex);
  return ResumeState{task_->url, task_->path, task_->received, task_->validator};
}

void EngineDownload::CloseDownload() {
  std::lock_guard command(commandMutex_);
  if (closed_) return;
  closed_ = true;
  if (Held()) StopAndDetach(*task_, task_->settings.stopWaitMs);
  for (auto& task : alive_) {
    task->RequestStop();
    task->thread.join();
  }
  alive_.clear();
}

TaskOutcome EngineDownload::LastOutcome() {
  std::lock_guard lock(stateMutex_);
  if (!task_) return TaskOutcome::None;
  std::lock_guard taskLock(task_->mutex);
  return task_->outcome;
}

TaskFailure EngineDownload::LastFailure() {
  std::lock_guard lock(stateMutex_);
  if (!task_) return TaskFailure::None;
  std::lock_guard taskLock(task_->mutex);
  return task_->outcome == TaskOutcome::Failed ? task_->failure : TaskFailure::None;
}

}  // namespace downloads::engine
