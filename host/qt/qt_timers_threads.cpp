#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "host/qt/qt_host_impl.h"

namespace host::qt {
namespace {

// Windows' shortest timer interval: a period of 1 ms fires about every 10 ms
// there, and must not cost a whole core here.
constexpr int kMinTimerMs = 10;

}  // namespace

void QtHost::Impl::SetTimer(ControlRec& c, int ms) {
  if (!c.timer) return;
  if (ms <= 0) {
    c.timerPeriod = 0;
    c.timer->stop();
    return;
  }
  const int period = std::max(ms, kMinTimerMs);
  // Setting the period it already runs with keeps its rhythm: a handler
  // that sets it on every tick must not keep it from ever firing.
  if (c.timer->isActive() && c.timerPeriod == period) return;
  c.timerPeriod = period;
  c.timer->start(period);
}

void QtHost::SetTimerPeriod(const ControlRef& timer, int ms) {
  impl_->Ui([&] {
    auto w = impl_->Win(timer.window);
    if (!w || w->destroyed) return;
    if (ControlRec* c = impl_->Ctl(timer)) impl_->SetTimer(*c, ms);
  });
}

// ---- threads and the message loop -------------------------------------------

void QtHost::StartThread(std::function<void()> routine) {
  try {
    std::thread([routine = std::move(routine)] { RunWorkerRoutine(routine); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the routine does not run, as a failed start
    // passes silently everywhere else.
  }
}

void QtHost::RunOnUiThread(std::function<void()> unit) {
  if (!unit) return;
  impl_->Ui([&] { unit(); });
}

void QtHost::WaitHandlingEvents(int ms) {
  if (!impl_->OnUiThread()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0)));
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(std::max(ms, 0), &loop, &QEventLoop::quit);
  loop.exec();
}

int QtHost::RunMessageLoop() {
  return impl_->Ui([&] {
    if (impl_->windows.empty()) return 0;
    impl_->mainLoopRunning = true;
    const int code = QApplication::exec();
    impl_->mainLoopRunning = false;
    return code;
  });
}

void QtHost::ExitProcess(int code) {
  // The clean-up has already run in the core; worker threads may still be
  // inside a fetch, so nothing is torn down here: the process ends at once.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace host::qt
