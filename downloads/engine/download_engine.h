// The download tasks on any HTTP transport: one object holds at most one
// task that copies one URL into one local file on a thread of its own. All
// the rules live here (numbered names, resume with Range/If-Range and the
// validator, what each answer means, retries, the count that always equals
// the file, stop and detach); the transport only carries one request at a
// time. Every operation is safe while the task runs, finishes or fails; no
// thread outlives the object.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "downloads/engine/transport.h"
#include "host/network.h"

namespace downloads::engine {

// The task interface the engine implements, from the network services.
using host::Download;
using host::kLargestDownload;
using host::ResumeState;
using host::TaskFailure;
using host::TaskOutcome;
using host::TaskParam;

struct EngineOptions {
  // Pause before a broken or stalled transfer is tried again.
  int retryWaitMs = 5000;
  // Tries after the first one before a task gives up.
  int maxRetries = 999;
  // Tries in a row that get no answer at all (refused, no such host, no
  // reply) before a task gives up; a transfer that broke off after an
  // answer keeps the count above.
  int maxUnansweredRetries = 3;
};

class EngineDownload : public Download {
 public:
  EngineDownload(std::shared_ptr<Transport> transport, EngineOptions options);
  ~EngineDownload() override;
  EngineDownload(const EngineDownload&) = delete;
  EngineDownload& operator=(const EngineDownload&) = delete;

  bool AddTask(const TaskParam& param) override;
  bool ResumeTask(const TaskParam& param, const ResumeState& state) override;
  bool StopTask(ResumeState& state, int mode) override;
  std::int64_t DownloadedLength() override;
  ResumeState TaskState() override;
  void CloseDownload() override;
  TaskOutcome LastOutcome() override;
  TaskFailure LastFailure() override;

  struct Task;  // defined with the transfer code

 private:
  bool Held();  // commandMutex_ held
  void Start(std::shared_ptr<Task> task);
  void StopAndDetach(Task& task, int waitMs);
  void JoinFinished();

  const std::shared_ptr<Transport> transport_;
  const EngineOptions options_;
  // Serialises the commands; the task pointer changes only under it, and
  // under stateMutex_ so that the count stays readable during a command.
  std::mutex commandMutex_;
  std::mutex stateMutex_;
  std::shared_ptr<Task> task_;                // the current or last task
  std::vector<std::shared_ptr<Task>> alive_;  // tasks whose thread is not joined
  bool closed_ = false;
};

}  // namespace downloads::engine
