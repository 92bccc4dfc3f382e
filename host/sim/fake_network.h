// A scripted network for tests. HttpFetch answers per URL (body, delay,
// failure). Download tasks behave like the real facility: a task writes a
// real file (a numbered name when the file exists, a failure when it cannot
// be made), its count always equals the bytes in that file, it ends by
// itself as Complete only with the whole served body, and it fails with a
// reason. The test plays the server and the wire: it says what a URL serves
// and drives how far the running task has come.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/network.h"

namespace host::sim {

struct FetchScript {
  std::string body;
  int delayMs = 0;    // real time the fetch blocks before answering
  bool fail = false;  // answer an empty body
  // What a conditional fetch sees: the status of a body it gets, and the
  // validators the server sends. A request whose If-None-Match equals
  // `etag`, or (without one) whose If-Modified-Since equals `lastModified`,
  // gets 304 and no body, as a real server answers.
  int status = 200;
  std::string etag = "";
  std::string lastModified = "";
};

// What a download URL answers.
struct ServedFile {
  std::string body;
  TaskFailure failure = TaskFailure::None;  // not None: every task of it fails so
  // The validator the server sends with the body (an entity tag); "" none.
  std::string validator;
};

// What a task of a URL that the test does not serve sees as its validator.
inline constexpr const char* kUnservedValidator = "\"unserved\"";

// Shared between a FakeDownload and the test.
struct FakeDownloadState {
  mutable std::mutex mutex;
  // Accepted calls only: "AddTask <url> <path>",
  // "ResumeTask <state.url> <state.path> <state.received>", "StopTask",
  // "CloseDownload".
  std::vector<std::string> calls;
  bool hasTask = false;
  std::int64_t received = 0;  // what DownloadedLength reports
  TaskParam lastParam;
  ResumeState lastResume;
  TaskOutcome outcome = TaskOutcome::None;
  TaskFailure failure = TaskFailure::None;
  bool closed = false;
  // What the current (or last) task fetches and writes: the param's URL and
  // the file actually created for AddTask, the resume state's for ResumeTask.
  std::string taskUrl;
  std::string taskPath;
  std::string taskValidator;
  bool createdFile = false;  // the task made its file, so a failure with nothing written removes it
};

class FakeNetwork;

class FakeDownload : public Download {
 public:
  FakeDownload(std::shared_ptr<FakeDownloadState> state, FakeNetwork* net);
  bool AddTask(const TaskParam& param) override;
  bool ResumeTask(const TaskParam& param, const ResumeState& state) override;
  bool StopTask(ResumeState& state, int mode) override;
  std::int64_t DownloadedLength() override;
  ResumeState TaskState() override;
  void CloseDownload() override;
  TaskOutcome LastOutcome() override;
  TaskFailure LastFailure() override;

 private:
  std::shared_ptr<FakeDownloadState> state_;
  FakeNetwork* net_;
};

class FakeNetwork : public Network {
 public:
  void Respond(const std::string& url, FetchScript script);
  // The body as a view, so that Respond(url, {body, delay, fail}) picks the
  // script overload.
  void Respond(const std::string& url, std::string_view body);
  // What download tasks of `url` get, with the validator the server sends
  // (by default one that changes with the body, as a static file server's
  // does). A URL given neither answers with kUnservedValidator, but its body
  // is unknown: the test drives how much arrives. A continued task whose
  // validator is not the URL's current one starts over from byte 0, as a
  // server answering If-Range does; one without a validator does too.
  void Serve(const std::string& url, std::string body);
  void Serve(const std::string& url, std::string body, std::string validator);
  void ServeFailure(const std::string& url, TaskFailure failure);
  using Network::HttpFetch;
  std::string HttpFetch(const std::string& url, std::size_t maxBytes) override;
  FetchResult HttpFetchConditional(const std::string& url, std::size_t maxBytes,
                                   const FetchConditions& conditions) override;
  std::unique_ptr<Download> CreateDownload() override;
  void DisconnectFtp() override;

  std::vector<std::string> Fetched() const;  // URLs, in call order
  // The conditions of each conditional fetch, in call order.
  std::vector<FetchConditions> Conditions() const;
  int DisconnectFtpCalls() const;
  // State of the n-th download created (0-based), null when none.
  std::shared_ptr<FakeDownloadState> DownloadState(int n = 0) const;

  // Test-side drivers of the n-th download. They act only on a running
  // task, as the wire would: with no task held nothing changes.
  // The task has now received `bytes` of its body: the file grows to match,
  // with the served bytes (never past the served body's end) or, for an
  // unknown body, filler bytes.
  void SetReceived(std::int64_t bytes, int n = 0);
  // Ends the running task. Complete writes the rest of the served body (a
  // URL that serves nothing keeps what arrived); Failed takes `failure`.
  void FinishTask(TaskOutcome outcome, int n = 0, TaskFailure failure = TaskFailure::CannotConnect);

  // What a URL serves for download tasks; false for an unknown body.
  bool Served(const std::string& url, ServedFile* out) const;

 private:
  // The n-th download and what its current task's URL serves.
  std::shared_ptr<FakeDownloadState> TaskWithItsFile(int n, ServedFile* served, bool* known) const;

  mutable std::mutex mutex_;
  std::map<std::string, FetchScript> scripts_;
  std::map<std::string, ServedFile> served_;
  std::vector<std::string> fetched_;
  std::vector<FetchConditions> conditions_;
  std::vector<std::shared_ptr<FakeDownloadState>> downloads_;
  int disconnects_ = 0;
};

}  // namespace host::sim
