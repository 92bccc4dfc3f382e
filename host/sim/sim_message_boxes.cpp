// Message boxes answered from a script; a box waiting for its answer lets
// the UI lock go.
#include <chrono>
#include <thread>

#include "host/sim/sim_host_impl.h"

namespace host::sim {

int SimHost::MessageBox(const std::string& text, MsgButtons buttons, MsgIcon icon,
                        const std::string& title) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return buttons == MsgButtons::YesNo ? kMsgNo : kMsgOk;
  MessageBoxShown box;
  box.text = text;
  box.buttons = buttons;
  box.icon = icon;
  box.title = title.empty() ? kDefaultMessageTitle : title;
  box.fromUiThread = std::this_thread::get_id() == s.uiThread || tUnitDepth > 0;
  box.answered = false;
  s.boxes.push_back(box);
  const std::size_t boxIndex = s.boxes.size() - 1;
  s.Log("MessageBox " + text + " | " + (buttons == MsgButtons::YesNo ? "YesNo" : "Ok") + " " +
        (icon == MsgIcon::Information ? "Information" : "None") + " " + box.title);
  const std::size_t logIndex = s.log.size() - 1;
  const long long generation = s.logGeneration;

  // While a box of the UI thread is open, input is dropped and worker units
  // wait (see Raise, RunOnUiThread).
  if (box.fromUiThread) {
    std::lock_guard lk(s.lockMutex);
    ++s.uiBoxes;
  }
  struct BoxClosed {
    Impl& s;
    bool ui;
    ~BoxClosed() {
      if (!ui) return;
      {
        std::lock_guard lk(s.lockMutex);
        --s.uiBoxes;
      }
      s.lockCv.notify_all();
    }
  } closed{s, box.fromUiThread};
  if (std::this_thread::get_id() == s.uiThread && s.nextUiBoxLoop) {
    auto loop = std::move(s.nextUiBoxLoop);
    s.nextUiBoxLoop = nullptr;
    const int held = s.ReleaseAll();
    loop(*this);
    s.Reacquire(held);
  }

  int answer = kMsgOk;
  bool timedOut = false;
  bool wait = false;
  {
    std::lock_guard lk(s.scriptMutex);
    s.boxesShown = s.boxes.size();
    // An OK box takes a scripted answer only when one was scripted for it
    // (kMsgOk): a Yes or No waiting in the queue belongs to a question.
    if (!s.answers.empty() && (buttons == MsgButtons::YesNo || s.answers.front() == kMsgOk)) {
      answer = s.answers.front();
      s.answers.pop_front();
    } else if (buttons == MsgButtons::YesNo) {
      wait = true;
    }
  }
  s.boxShownCv.notify_all();
  if (wait) {
    // Only the box's own thread blocks: the UI lock is let go meanwhile.
    const int held = s.ReleaseAll();
    {
      std::unique_lock lk(s.scriptMutex);
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(s.boxTimeoutMs);
      s.scriptCv.wait_until(lk, deadline, [&] { return !s.answers.empty() || s.shuttingDown; });
      if (!s.answers.empty()) {
        answer = s.answers.front();
        s.answers.pop_front();
      } else {
        answer = kMsgNo;
        timedOut = true;
      }
    }
    s.Reacquire(held);
  }
  s.boxes[boxIndex].answer = answer;
  s.boxes[boxIndex].answered = true;
  s.boxes[boxIndex].timedOut = timedOut;
  if (generation == s.logGeneration && logIndex < s.log.size())
    s.log[logIndex] += " -> " + std::to_string(answer) + (timedOut ? " (no answer scripted)" : "");
  return answer;
}

void SimHost::ScriptAnswer(int answer) {
  {
    std::lock_guard lk(impl_->scriptMutex);
    impl_->answers.push_back(answer);
  }
  impl_->scriptCv.notify_all();
}

void SimHost::OnNextUiMessageBox(std::function<void(SimHost&)> loop) {
  UI_LOCK;
  impl_->nextUiBoxLoop = std::move(loop);
}

void SimHost::SetMessageBoxTimeout(int ms) {
  std::lock_guard lk(impl_->scriptMutex);
  impl_->boxTimeoutMs = ms;
}

// ---- Observation -------------------------------------------------------------

std::vector<MessageBoxShown> SimHost::MessageBoxes() const {
  UI_LOCK;
  return impl_->boxes;
}

bool SimHost::WaitForMessageBoxes(std::size_t count, int timeoutMs) const {
  std::unique_lock lk(impl_->scriptMutex);
  return impl_->boxShownCv.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                                    [&] { return impl_->boxesShown >= count; });
}

}  // namespace host::sim
