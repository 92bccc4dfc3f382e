// The simulated window system: construction, the UI lock, event dispatch,
// UI units and the operation log. The other sim_*.cpp files carry out one
// concern of the window services each.
//
// Log format: one line per operation that changes something or reaches the
// outside, in the order they happened:
//   <Operation> <target> [<arguments>...] [-> <result>]
// where <target> is "Window/control", or "Window" for the window itself and
// for window-level operations. Examples:
//   "LoadWindow MainWindow", "ListAppendRow MainWindow/超级列表框2 -> 0",
//   "ListSetCell MainWindow/超级列表框2 0 3 正在下载",
//   "SetTrayIcon MainWindow ProgramIcon Kovrin宝盒 V2.0",
//   "SetTimerPeriod MainWindow/时钟1 1", "OpenUrl http://...",
//   "MessageBox <text> | YesNo Information 信息： -> 5".
// Raised events are logged as "Event <target> <EventName>" and the driver's
// user actions as "User <Action> <target> ...", so operation prefixes never
// match them. Getters are not logged. An operation on a window or control
// that does not exist changes nothing and is logged as "Missing <line>".
// Nothing is logged or changed after ExitProcess: the process is gone.
#include "host/sim/sim_host.h"

#include <thread>
#include <utility>

#include "host/sim/sim_host_impl.h"

namespace host::sim {

namespace {

const char* EventName(Event event) {
  switch (event) {
    case Event::Created:
      return "Created";
    case Event::PositionChanged:
      return "PositionChanged";
    case Event::SizeChanged:
      return "SizeChanged";
    case Event::Clicked:
      return "Clicked";
    case Event::ToolbarClicked:
      return "ToolbarClicked";
    case Event::TreeDoubleClicked:
      return "TreeDoubleClicked";
    case Event::RowActivated:
      return "RowActivated";
    case Event::RightClicked:
      return "RightClicked";
    case Event::KeyPressed:
      return "KeyPressed";
    case Event::TimerElapsed:
      return "TimerElapsed";
    case Event::MenuItemChosen:
      return "MenuItemChosen";
    case Event::TrayDoubleClicked:
      return "TrayDoubleClicked";
    case Event::TrayRightClicked:
      return "TrayRightClicked";
    case Event::CloseRequested:
      return "CloseRequested";
    case Event::TrayBalloonClicked:
      return "TrayBalloonClicked";
    case Event::FirstShown:
      return "FirstShown";
  }
  return "?";
}

}  // namespace

void SimHost::Impl::Lock() {
  std::unique_lock lk(lockMutex);
  const auto me = std::this_thread::get_id();
  if (owner == me) {
    ++depth;
    return;
  }
  lockCv.wait(lk, [&] { return depth == 0; });
  owner = me;
  depth = 1;
}

void SimHost::Impl::LockForWorkerUnit() {
  std::unique_lock lk(lockMutex);
  const auto me = std::this_thread::get_id();
  if (owner == me) {
    ++depth;
    return;
  }
  lockCv.wait(lk, [&] { return depth == 0 && (uiBoxes == 0 || exited); });
  owner = me;
  depth = 1;
}

void SimHost::Impl::Unlock() {
  std::unique_lock lk(lockMutex);
  if (--depth == 0) {
    owner = std::thread::id();
    lk.unlock();
    // Waiters wait for different things (the lock; no box open).
    lockCv.notify_all();
  }
}

int SimHost::Impl::ReleaseAll() {
  std::unique_lock lk(lockMutex);
  if (owner != std::this_thread::get_id()) return 0;
  const int held = depth;
  depth = 0;
  owner = std::thread::id();
  lk.unlock();
  lockCv.notify_all();
  return held;
}

void SimHost::Impl::Reacquire(int held) {
  if (held == 0) return;
  std::unique_lock lk(lockMutex);
  lockCv.wait(lk, [&] { return depth == 0; });
  owner = std::this_thread::get_id();
  depth = held;
}

void SimHost::Impl::Raise(const std::string& window, const std::string& control, Event event,
                          const std::string& item, EventArgs args) {
  if (exited) return;
  SimWindow* win = FindWindow(window);
  if (!win) return;
  // A box on the UI thread has the user's attention: input that comes in
  // meanwhile is dropped. Timers, and what the program's own changes raise,
  // still run.
  if (UiBoxOpen() && event != Event::TimerElapsed && event != Event::Created &&
      event != Event::FirstShown && event != Event::PositionChanged &&
      event != Event::SizeChanged) {
    Log("Dropped " + Target(window, control) + " " + EventName(event) + " (message box open)");
    return;
  }
  std::vector<Handler> handlers;
  for (const auto& b : win->def.events) {
    if (b.control == control && b.event == event &&
        (event != Event::MenuItemChosen || b.item == item) && b.handler)
      handlers.push_back(b.handler);
  }
  std::string line = "Event " + Target(window, control) + " " + EventName(event);
  if (!item.empty()) line += " " + item;
  Log(std::move(line));
  for (auto& h : handlers) {
    if (exited || !FindWindow(window)) break;
    h(args);
  }
}

// ---- Construction ------------------------------------------------------------

SimHost::SimHost() : impl_(std::make_unique<Impl>()) {
  impl_->modalLoop = [](SimHost& host, const std::string& window) {
    for (int i = 0; i < 60000 && host.IsWindowLoaded(window); ++i) host.Advance(1);
  };
}

SimHost::~SimHost() {
  {
    std::lock_guard lk(impl_->scriptMutex);
    impl_->shuttingDown = true;
  }
  impl_->scriptCv.notify_all();
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard lk(impl_->threadMutex);
      threads.swap(impl_->threads);
    }
    if (threads.empty()) break;
    for (auto& t : threads)
      if (t.joinable()) t.join();
  }
}

void SimHost::SetModalLoop(std::function<void(SimHost&, const std::string& window)> loop) {
  UI_LOCK;
  impl_->modalLoop = std::move(loop);
}

// ---- UI units and the process ------------------------------------------------

void SimHost::RunOnUiThread(std::function<void()> unit) {
  Impl& s = *impl_;
  // A worker's unit never runs under a box of the UI thread (a real box's
  // loop would run it in the middle of the handler that asked): it waits
  // for the answer.
  const bool worker = std::this_thread::get_id() != s.uiThread && tUnitDepth == 0;
  if (worker)
    s.LockForWorkerUnit();
  else
    s.Lock();
  Impl::Guard release(&s, Impl::Guard::kAdopt);
  if (s.exited || !unit) return;
  ++tUnitDepth;
  unit();
  --tUnitDepth;
}

void SimHost::WaitHandlingEvents(int ms) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  s.Log("WaitHandlingEvents " + std::to_string(ms));
  // A real wait dispatches other threads' calls too: let them in once.
  const int held = s.ReleaseAll();
  std::this_thread::yield();
  s.Reacquire(held);
  s.AdvanceLocked(ms);
}

int SimHost::RunMessageLoop() {
  UI_LOCK;
  if (!impl_->exited) impl_->Log("RunMessageLoop");
  return 0;
}

void SimHost::ExitProcess(int code) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  s.Log("ExitProcess " + std::to_string(code));
  s.exited = true;
  s.exitCode = code;
  std::lock_guard lk(s.scriptMutex);
  s.shuttingDown = true;  // a worker's waiting box ends with the process
  s.scriptCv.notify_all();
}

bool SimHost::Exited() const {
  UI_LOCK;
  return impl_->exited;
}

int SimHost::ExitCode() const {
  UI_LOCK;
  return impl_->exitCode;
}

// ---- The log -----------------------------------------------------------------

std::vector<std::string> SimHost::Log() const {
  UI_LOCK;
  return impl_->log;
}

int SimHost::LogIndexOf(const std::string& prefix) const {
  UI_LOCK;
  const auto& log = impl_->log;
  for (std::size_t i = 0; i < log.size(); ++i)
    if (log[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
  return -1;
}

int SimHost::LogCount(const std::string& prefix) const {
  UI_LOCK;
  int n = 0;
  for (const auto& entry : impl_->log) n += entry.compare(0, prefix.size(), prefix) == 0;
  return n;
}

void SimHost::ClearLog() {
  UI_LOCK;
  impl_->log.clear();
  impl_->logGeneration++;
}

}  // namespace host::sim
