/*
 * Every fetch here returns an empty body and every download task fails as it starts, recording a
 * failed outcome that reads back as a connection failure. MakeNetwork hands out the WinInet
 * network instead.
 */
#include "host/win32/null_network.h"

#include <mutex>

#include "host/wininet/wininet_network.h"

namespace host::win32 {
namespace {

class NullDownload final : public Download {
 public:
  bool AddTask(const TaskParam&) override { return Fail(); }
  bool ResumeTask(const TaskParam&, const ResumeState& state) override {
    // An empty resume state is refused and the outcome is left as it was; any other state fails
    // like a new task.
    return !state.empty() && Fail();
  }
  bool StopTask(ResumeState&, int) override { return false; }
  std::int64_t DownloadedLength() override { return 0; }
  ResumeState TaskState() override { return {}; }
  void CloseDownload() override {}
  TaskOutcome LastOutcome() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcome_;
  }
  TaskFailure LastFailure() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a failed task reports a failure, always as no connection; before any task the answer is
    // None.
    return outcome_ == TaskOutcome::Failed ? TaskFailure::CannotConnect : TaskFailure::None;
  }

 private:
  // The task starts and ends for good at once: nothing can be reached.
  bool Fail() {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_ = TaskOutcome::Failed;
    return true;
  }
  std::mutex mutex_;
  TaskOutcome outcome_ = TaskOutcome::None;
};

}  // namespace

std::string NullNetwork::HttpFetch(const std::string&, std::size_t) { return {}; }

std::unique_ptr<Download> NullNetwork::CreateDownload() { return std::make_unique<NullDownload>(); }

std::unique_ptr<Network> MakeNetwork() { return std::make_unique<wininet::WinInetNetwork>(); }

}  // namespace host::win32
