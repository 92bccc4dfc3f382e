/*
 * A simulated network for tests that keeps scripted fetch answers and served files keyed by URL,
 * and logs each fetch, each fetch's conditions and the FTP disconnect calls. FakeNetwork hands out
 * FakeDownload objects and keeps their shared states in creation order, so a test can reach
 * download n. A download runs at most one task at a time against real files on disk: AddTask
 * creates a new file, ResumeTask keeps only bytes it can vouch for, and StopTask or CloseDownload
 * end the task. The test moves a task on from outside with SetReceived and FinishTask, which write
 * the served body into the task's file. Each download state has its own mutex and FakeNetwork has
 * another; the code never holds both at once.
 */
#include "host/sim/fake_network.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace host::sim {
namespace {

// Names tried are the path itself and then numbers 1 through 99; past that CreateNew gives up with
// TooManyNames.
constexpr int kMaxNumberedName = 99;

// a.zip, a(1).zip, a(2).zip ... as the real facility numbers its names.
std::string NumberedPath(const std::string& path, int n) {
  if (n <= 0) return path;
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // The number goes before the last dot of the file name itself: "d/a.zip" with 2 gives
  // "d/a(2).zip", while "d.v/readme" gives "d.v/readme(2)" and ".cfg" gives ".cfg(2)".
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  return path.substr(0, dot) + "(" + std::to_string(n) + ")" + path.substr(dot);
}

// Errors that point at the name count as a refused name; every other error counts as an unwritable
// place.
TaskFailure FileFailure(int error) {
  return (error == ENAMETOOLONG || error == EINVAL || error == EILSEQ || error == EEXIST)
             ? TaskFailure::NameRefused
             : TaskFailure::NotWritable;
}

// Creates a new file under the path or the first free numbered name.
TaskFailure CreateNew(const std::string& path, std::string* chosen) {
  if (path.empty()) return TaskFailure::NameRefused;
  for (int n = 0; n <= kMaxNumberedName; ++n) {
    const std::string candidate = NumberedPath(path, n);
    // O_EXCL makes the check and the create one step, so an existing file is never reused or
    // overwritten; a taken name fails with EEXIST.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      ::close(fd);
      *chosen = candidate;
      return TaskFailure::None;
    }
    // Only a taken name moves on to the next number; any other error ends the search at once.
    if (errno != EEXIST) return FileFailure(errno);
  }
  return TaskFailure::TooManyNames;
}

std::int64_t FileSize(const std::string& path) {
  struct stat info {};
  // -1 when stat fails, which callers clamp to 0, so a missing file counts as empty.
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

// Makes the file hold exactly `bytes` bytes: its first bytes are kept, new
// ones come from `body` (filler past its end).
bool WriteUpTo(const std::string& path, const std::string* body, std::int64_t bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0666);
  if (fd < 0) return false;
  bool ok = true;
  const std::int64_t size = std::max<std::int64_t>(FileSize(path), 0);
  // Shrinking cuts the file; an equal size leaves it untouched.
  if (bytes < size) {
    ok = ::ftruncate(fd, bytes) == 0;
  } else if (bytes > size) {
    // Growing writes only the missing tail at the old end, taking body's bytes at the same offsets
    // and 'x' past body's end or when body is null: size 3, bytes 6, body "abcd" writes "dxx".
    std::string more(static_cast<std::size_t>(bytes - size), 'x');
    if (body) {
      for (std::int64_t i = size; i < bytes && i < static_cast<std::int64_t>(body->size()); ++i)
        more[static_cast<std::size_t>(i - size)] = (*body)[static_cast<std::size_t>(i)];
    }
    ok = ::pwrite(fd, more.data(), more.size(), size) == static_cast<ssize_t>(more.size());
  }
  ::close(fd);
  return ok;
}

// A file the task made and never wrote to is no download (mutex held).
void RemoveIfNothingWritten(FakeDownloadState& s) {
  // Only a file this task created is removed; a resumed file stays even when nothing was counted.
  if (s.createdFile && s.received == 0 && !s.taskPath.empty()) ::unlink(s.taskPath.c_str());
}

// Ends the task held in `s` (mutex held) as Failed: a file the task made
// and never wrote to is removed, as the real facility does.
void Fail(FakeDownloadState& s, TaskFailure why) {
  s.hasTask = false;
  s.outcome = TaskOutcome::Failed;
  s.failure = why;
  RemoveIfNothingWritten(s);
}

}  // namespace

FakeDownload::FakeDownload(std::shared_ptr<FakeDownloadState> state, FakeNetwork* net)
    : state_(std::move(state)), net_(net) {}

bool FakeDownload::AddTask(const TaskParam& param) {
  ServedFile served;
  // Looked up before the state mutex is taken, so the network mutex is never taken while a
  // download's is held.
  const bool known = net_->Served(param.url, &served);
  std::lock_guard lk(state_->mutex);
  auto& s = *state_;
  // Refused while a task runs or after CloseDownload; a refused call leaves no log entry.
  if (s.hasTask || s.closed) return false;
  s.calls.push_back("AddTask " + param.url + " " + param.path);
  s.hasTask = true;
  s.received = 0;
  s.lastParam = param;
  s.taskUrl = param.url;
  s.taskPath = param.path;
  s.taskValidator = known ? served.validator : kUnservedValidator;
  s.outcome = TaskOutcome::Running;
  s.failure = TaskFailure::None;
  s.createdFile = false;
  std::string chosen;
  // A create failure still returns true: the call was accepted and the task is already Failed,
  // with LastFailure giving the reason.
  if (const TaskFailure why = CreateNew(param.path, &chosen); why != TaskFailure::None) {
    Fail(s, why);
    return true;
  }
  s.taskPath = chosen;
  s.createdFile = true;
  // A URL served as a failure fails just after its file is made, and since nothing was written,
  // that file is removed again.
  if (known && served.failure != TaskFailure::None) Fail(s, served.failure);
  return true;
}

bool FakeDownload::ResumeTask(const TaskParam& param, const ResumeState& state) {
  ServedFile served;
  const bool known = net_->Served(state.url, &served);
  std::lock_guard lk(state_->mutex);
  auto& s = *state_;
  if (s.hasTask || s.closed || state.empty()) return false;
  s.calls.push_back("ResumeTask " + state.url + " " + state.path + " " +
                    std::to_string(state.received));
  s.hasTask = true;
  s.lastParam = param;
  s.lastResume = state;
  s.taskUrl = state.url;
  s.taskPath = state.path;
  s.taskValidator = known ? served.validator : kUnservedValidator;
  s.outcome = TaskOutcome::Running;
  s.failure = TaskFailure::None;
  s.createdFile = false;
  // Only counted bytes are trusted; a shorter file continues from its end.
  // Without the server's current validator the bytes may be another
  // version's: the file starts over.
  const std::int64_t size = std::max<std::int64_t>(FileSize(state.path), 0);
  // With received 500, a 300-byte file and a matching validator, 300 bytes are kept; an empty or
  // different validator keeps 0 and truncates the file to empty.
  const bool same = !state.validator.empty() && state.validator == s.taskValidator;
  const std::int64_t keep = same ? std::clamp<std::int64_t>(state.received, 0, size) : 0;
  s.received = keep;
  // With a null body this only truncates or creates: keep never exceeds the file's size.
  if (!WriteUpTo(state.path, nullptr, keep)) {
    Fail(s, FileFailure(errno));
    return true;
  }
  if (known && served.failure != TaskFailure::None) Fail(s, served.failure);
  return true;
}

// The mode is ignored.
bool FakeDownload::StopTask(ResumeState& state, int /*mode*/) {
  std::lock_guard lk(state_->mutex);
  auto& s = *state_;
  if (!s.hasTask) return false;
  s.calls.push_back("StopTask");
  // The returned state carries the validator, so passing it to ResumeTask later keeps the counted
  // bytes.
  state = ResumeState{s.taskUrl, s.taskPath, s.received, s.taskValidator};
  s.hasTask = false;
  s.outcome = TaskOutcome::Stopped;
  RemoveIfNothingWritten(s);
  return true;
}

std::int64_t FakeDownload::DownloadedLength() {
  std::lock_guard lk(state_->mutex);
  return state_->received;
}

ResumeState FakeDownload::TaskState() {
  std::lock_guard lk(state_->mutex);
  const auto& s = *state_;
  // After a task ends its last URL, path and count are still returned; only a download that never
  // set a task path returns an empty state.
  if (s.taskPath.empty()) return {};
  return ResumeState{s.taskUrl, s.taskPath, s.received, s.taskValidator};
}

void FakeDownload::CloseDownload() {
  std::lock_guard lk(state_->mutex);
  state_->calls.push_back("CloseDownload");
  // The log entry is added even when nothing runs; once closed, AddTask and ResumeTask are
  // refused.
  if (state_->hasTask) {
    state_->outcome = TaskOutcome::Stopped;
    RemoveIfNothingWritten(*state_);
  }
  state_->hasTask = false;
  state_->closed = true;
}

TaskOutcome FakeDownload::LastOutcome() {
  std::lock_guard lk(state_->mutex);
  return state_->outcome;
}

TaskFailure FakeDownload::LastFailure() {
  std::lock_guard lk(state_->mutex);
  // A failure is reported only while the last outcome is Failed.
  return state_->outcome == TaskOutcome::Failed ? state_->failure : TaskFailure::None;
}

void FakeNetwork::Respond(const std::string& url, FetchScript script) {
  std::lock_guard lk(mutex_);
  scripts_[url] = std::move(script);
}

void FakeNetwork::Respond(const std::string& url, std::string_view body) {
  // A plain body answers at once and does not fail.
  Respond(url, FetchScript{std::string(body), 0, false});
}

void FakeNetwork::Serve(const std::string& url, std::string body) {
  // The default validator is the quoted hash of the body, like an ETag, so serving the same body
  // again in a run gives the same validator.
  std::string validator = "\"" + std::to_string(std::hash<std::string>{}(body)) + "\"";
  Serve(url, std::move(body), std::move(validator));
}

void FakeNetwork::Serve(const std::string& url, std::string body, std::string validator) {
  std::lock_guard lk(mutex_);
  served_[url] = ServedFile{std::move(body), TaskFailure::None, std::move(validator)};
}

void FakeNetwork::ServeFailure(const std::string& url, TaskFailure failure) {
  std::lock_guard lk(mutex_);
  // A served failure has no body and no validator.
  served_[url] = ServedFile{{}, failure, {}};
}

bool FakeNetwork::Served(const std::string& url, ServedFile* out) const {
  std::lock_guard lk(mutex_);
  auto it = served_.find(url);
  if (it == served_.end()) return false;
  *out = it->second;
  return true;
}

std::string FakeNetwork::HttpFetch(const std::string& url, std::size_t maxBytes) {
  // The body is copied once, as the answer; a script that is not one
  // answers empty.
  std::string body;
  int delayMs = 0;
  {
    std::lock_guard lk(mutex_);
    // Each call is logged, also for URLs with no script.
    fetched_.push_back(url);
    auto it = scripts_.find(url);
    if (it == scripts_.end()) return {};
    delayMs = it->second.delayMs;
    // A failing script leaves the body empty, the same answer as an unknown URL.
    if (!it->second.fail) body = it->second.body;
  }
  if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  // As the real transports: a body over the limit is a failed fetch.
  if (body.size() > maxBytes) return {};
  return body;
}

FetchResult FakeNetwork::HttpFetchConditional(const std::string& url, std::size_t maxBytes,
                                              const FetchConditions& conditions) {
  FetchResult result;
  FetchScript script;
  {
    std::lock_guard lk(mutex_);
    fetched_.push_back(url);
    conditions_.push_back(conditions);
    auto it = scripts_.find(url);
    if (it == scripts_.end()) return result;
    script = it->second;
  }
  if (script.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script.delayMs));
  // Scripts that fail or exceed the limit return the default result.
  if (script.fail || script.body.size() > maxBytes) return result;
  result.etag = script.etag;
  result.lastModified = script.lastModified;
  // If-None-Match decides when sent; If-Modified-Since only without it.
  const bool unchanged = !conditions.ifNoneMatch.empty()
                             ? !script.etag.empty() && conditions.ifNoneMatch == script.etag
                             : !conditions.ifModifiedSince.empty() &&
                                   !script.lastModified.empty() &&
                                   conditions.ifModifiedSince == script.lastModified;
  // Only a script that would answer 200 turns into 304, keeping its etag and date; other statuses
  // come back as scripted even when the validators match.
  if (unchanged && script.status == 200) {
    result.status = 304;
    return result;
  }
  result.status = script.status;
  result.body = std::move(script.body);
  return result;
}

std::vector<FetchConditions> FakeNetwork::Conditions() const {
  std::lock_guard lk(mutex_);
  return conditions_;
}

std::unique_ptr<Download> FakeNetwork::CreateDownload() {
  auto state = std::make_shared<FakeDownloadState>();
  {
    std::lock_guard lk(mutex_);
    // Shared so a test can still inspect the state after the FakeDownload is gone.
    downloads_.push_back(state);
  }
  return std::make_unique<FakeDownload>(state, this);
}

void FakeNetwork::DisconnectFtp() {
  std::lock_guard lk(mutex_);
  disconnects_++;
}

std::vector<std::string> FakeNetwork::Fetched() const {
  std::lock_guard lk(mutex_);
  return fetched_;
}

int FakeNetwork::DisconnectFtpCalls() const {
  std::lock_guard lk(mutex_);
  return disconnects_;
}

std::shared_ptr<FakeDownloadState> FakeNetwork::DownloadState(int n) const {
  std::lock_guard lk(mutex_);
  if (n < 0 || n >= static_cast<int>(downloads_.size())) return nullptr;
  return downloads_[n];
}

std::shared_ptr<FakeDownloadState> FakeNetwork::TaskWithItsFile(int n, ServedFile* served,
                                                                bool* known) const {
  // The URL is copied under the state mutex, then looked up with only the network mutex held.
  auto state = DownloadState(n);
  if (!state) return nullptr;
  std::string url;
  {
    std::lock_guard lk(state->mutex);
    url = state->taskUrl;
  }
  *known = Served(url, served);
  return state;
}

void FakeNetwork::SetReceived(std::int64_t bytes, int n) {
  ServedFile served;
  bool known = false;
  auto state = TaskWithItsFile(n, &served, &known);
  if (!state) return;
  std::lock_guard lk(state->mutex);
  auto& s = *state;
  if (!s.hasTask) return;
  std::int64_t target = bytes;
  // The count is capped at the served body and never goes back: with a 100-byte body and 40
  // received, 150 gives 100 and 20 leaves 40.
  if (known) target = std::min<std::int64_t>(target, static_cast<std::int64_t>(served.body.size()));
  target = std::max<std::int64_t>(target, s.received);  // a count never goes back
  // An unknown URL grows the file with filler only.
  if (!WriteUpTo(s.taskPath, known ? &served.body : nullptr, target)) {
    Fail(s, FileFailure(errno));
    return;
  }
  s.received = target;
}

void FakeNetwork::FinishTask(TaskOutcome outcome, int n, TaskFailure failure) {
  ServedFile served;
  bool known = false;
  auto state = TaskWithItsFile(n, &served, &known);
  if (!state) return;
  std::lock_guard lk(state->mutex);
  auto& s = *state;
  if (!s.hasTask) return;
  if (outcome == TaskOutcome::Failed) {
    Fail(s, failure);
    return;
  }
  // Only Complete on a served URL writes the whole body; Stopped, or Complete on an unknown URL,
  // leaves the file and the count as they were.
  if (outcome == TaskOutcome::Complete && known) {
    const auto whole = static_cast<std::int64_t>(served.body.size());
    if (!WriteUpTo(s.taskPath, &served.body, whole)) {
      Fail(s, FileFailure(errno));
      return;
    }
    s.received = whole;
  }
  s.hasTask = false;
  s.outcome = outcome;
}

}  // namespace host::sim
