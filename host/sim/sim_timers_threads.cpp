// Timers on the virtual clock, input scheduled on it, and worker threads.
#include <algorithm>
#include <chrono>

#include "host/sim/sim_host_impl.h"

namespace host::sim {

// Fires everything due up to now plus ms (a negative ms counts as 0), one event per pass. Each
// pass scans again, so actions and timers that handlers add or change are seen on the next pass.
// It stops early once the program has exited, and the clock ends at the target either way.
void SimHost::Impl::AdvanceLocked(int ms) {
  const long long target = now + std::max(ms, 0);
  while (!exited) {
    std::string bestWindow, bestControl;
    long long bestDue = 0, bestSeq = 0;
    bool found = false;
    // Scheduled input runs before a timer due at the same moment.
    auto action = std::min_element(actions.begin(), actions.end(),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
    // The action waits only for a timer due strictly earlier that is not already in its handler.
    // With the action at 100, a timer due at 100 lets the action run first, while one due at 99
    // goes first. Among actions due at the same moment, min_element picks the one added first.
    if (action != actions.end() && action->first <= target) {
      bool timerFirst = false;
      for (auto& [wn, w] : windows)
        for (auto& [cn, c] : w.controls)
          if (c.timerInterval > 0 && !c.timerFiring && c.timerDueAt < action->first)
            timerFirst = true;
      if (!timerFirst) {
        now = std::max(now, action->first);
        // Moved out and erased before it runs, so it runs once, and an action that schedules more
        // through At cannot leave this iterator stale.
        auto run = std::move(action->second);
        actions.erase(action);
        run();
        continue;
      }
    }
    for (auto& [wn, w] : windows) {
      for (auto& [cn, c] : w.controls) {
        if (c.timerInterval <= 0 || c.timerFiring || c.timerDueAt > target) continue;
        // The earliest due timer wins; on a tie, the control created first (the lower createdSeq)
        // wins.
        if (!found || c.timerDueAt < bestDue ||
            (c.timerDueAt == bestDue && c.createdSeq < bestSeq)) {
          found = true;
          bestDue = c.timerDueAt;
          bestSeq = c.createdSeq;
          bestWindow = wn;
          bestControl = cn;
        }
      }
    }
    if (!found) break;
    now = std::max(now, bestDue);
    SimControl* c = FindControl(bestWindow, bestControl);
    // The next tick counts from this one. It is set before the handler runs, so a SetTimerPeriod
    // with another period inside the handler wins. An interval of 50 firing at 100 is next due at
    // 150.
    c->timerDueAt = now + c->timerInterval;
    c->timerFiring = true;
    Raise(bestWindow, bestControl, Event::TimerElapsed);
    // Looked up again because the handler may have destroyed the control or loaded a new one of
    // the same name; only the same control gets its flag cleared.
    if (SimControl* after = FindControl(bestWindow, bestControl);
        after && after->createdSeq == bestSeq)
      after->timerFiring = false;
  }
  now = std::max(now, target);
}

void SimHost::SetTimerPeriod(const ControlRef& timer, int ms) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "SetTimerPeriod " + Target(timer) + " " + std::to_string(ms);
  SimControl* c = s.FindControl(timer);
  if (!c) return s.Log("Missing " + line);
  s.Log(line);
  // An interval of 0 takes the timer out of AdvanceLocked and AdvanceToNextTick.
  if (ms <= 0) {
    c->timerPeriod = 0;
    c->timerInterval = 0;
    return;
  }
  // As on the real window systems: no timer fires more often than every
  // kMinTimerMs.
  const int period = std::max(ms, kMinTimerMs);
  // Setting the period it already runs with keeps its rhythm: a handler
  // that sets it on every tick must not keep it from ever firing. Another
  // period restarts the count: the next tick is a whole period away.
  c->timerPeriod = ms;
  // Compared after clamping, so any request that clamps to the running interval also keeps the
  // rhythm, while TimerPeriod still reports the requested ms.
  if (c->timerInterval == period) return;
  c->timerInterval = period;
  c->timerDueAt = s.now + period;
}

void SimHost::Advance(int ms) {
  UI_LOCK;
  if (impl_->exited) return;
  impl_->AdvanceLocked(ms);
}

// Returns false without moving the clock when no timer runs, since scheduled actions alone don't
// count. Otherwise it advances to the earliest due timer, firing anything due at or before it; a
// due time already passed advances by 0.
bool SimHost::AdvanceToNextTick() {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return false;
  bool found = false;
  long long due = 0;
  for (auto& [wn, w] : s.windows)
    for (auto& [cn, c] : w.controls)
      if (c.timerInterval > 0 && !c.timerFiring && (!found || c.timerDueAt < due)) {
        found = true;
        due = c.timerDueAt;
      }
  if (!found) return false;
  s.AdvanceLocked(static_cast<int>(std::max(due - s.now, 0LL)));
  return true;
}

// Steps one millisecond at a time and tests done before each step. After maxMs steps, or once
// exited, it answers with one last test, so maxMs 0 only tests.
bool SimHost::AdvanceUntil(const std::function<bool()>& done, int maxMs) {
  for (int spent = 0;; ++spent) {
    if (done()) return true;
    if (spent >= maxMs || Exited()) return done();
    Advance(1);
  }
}

void SimHost::At(int ms, std::function<void()> action) {
  UI_LOCK;
  impl_->actions.emplace_back(impl_->now + std::max(ms, 0), std::move(action));
}

long long SimHost::Now() const {
  UI_LOCK;
  return impl_->now;
}

int SimHost::TimerPeriod(const std::string& window, const std::string& timer) const {
  UI_LOCK;
  SimControl* c = impl_->FindControl(window, timer);
  return c ? c->timerPeriod : 0;
}

// ---- Threads -----------------------------------------------------------------

void SimHost::StartThread(std::function<void()> routine) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  s.Log("StartThread");
  std::lock_guard lk(s.threadMutex);
  // Counted before the thread exists, so WaitForThreads cannot see zero running before the worker
  // has started.
  s.running++;
  s.started++;
  s.threads.emplace_back([impl = impl_.get(), routine = std::move(routine)] {
    RunWorkerRoutine(routine);
    {
      std::lock_guard done(impl->threadMutex);
      impl->running--;
    }
    impl->threadCv.notify_all();
  });
}

// The thread objects are taken and joined, outside threadMutex, only when every worker finished in
// time. On a timeout they stay listed for a later call. The UI lock is taken back at the same
// depth either way.
bool SimHost::WaitForThreads(int timeoutMs) {
  Impl& s = *impl_;
  // Workers may need the UI lock to finish; never wait holding it.
  const int held = s.ReleaseAll();
  std::vector<std::thread> finished;
  bool done;
  {
    std::unique_lock lk(s.threadMutex);
    done = s.threadCv.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                               [&] { return s.running == 0; });
    if (done) finished.swap(s.threads);
  }
  for (auto& t : finished)
    if (t.joinable()) t.join();
  s.Reacquire(held);
  return done;
}

int SimHost::ThreadsStarted() const {
  std::lock_guard lk(impl_->threadMutex);
  return impl_->started;
}

int SimHost::ThreadsRunning() const {
  std::lock_guard lk(impl_->threadMutex);
  return impl_->running;
}

}  // namespace host::sim
