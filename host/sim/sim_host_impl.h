// What the files of the simulated window system share: the host's state,
// the UI lock and the helpers every concern uses. Each sim_*.cpp file
// carries out one concern of the window services; sim_host.cpp builds the
// host and holds the lock, the event dispatch and the log.
#pragma once

#ifndef RB_HOST_SIM_PRIVATE
#error "a private header of the binding; include host/sim/sim_host.h instead"
#endif

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/sim/sim_host.h"

namespace host::sim {

// The shortest timer period of the real window systems (Windows' floor,
// which the Qt binding keeps too): a shorter one is raised to it.
inline constexpr int kMinTimerMs = 10;

// Counts RunOnUiThread units running on this thread: a message box shown
// inside one comes from the UI thread, whichever thread runs it.
inline thread_local int tUnitDepth = 0;

inline std::string Target(const std::string& window, const std::string& control) {
  return control.empty() ? window : window + "/" + control;
}
inline std::string Target(const ControlRef& ref) { return Target(ref.window, ref.control); }

// The rows of one report list, in the compact row store the bulk operations
// trade in, so that a catalog of a million lines is one buffer and not a
// string per cell. A list whose layout declares no columns takes a cell at
// any column: its store widens as such cells arrive, and each row keeps how
// many cells it was given, which is what SimControl::rows shows.
struct SimList {
  explicit SimList(int declaredColumns) : rows(declaredColumns), declared(declaredColumns > 0) {}

  ListRows rows;
  bool declared;
  std::vector<int> widths;  // per row, when !declared

  int Count() const { return rows.Count(); }
  // Makes room for column `col` in every row (lists without columns only).
  void Widen(int columns);
  // The rows as the observation struct shows them.
  std::vector<std::vector<std::string>> Cells() const;
};

struct SimHost::Impl {
  // ---- The UI lock: recursive, and releasable as a whole while a message
  // box waits or a modal loop runs.
  std::mutex lockMutex;
  std::condition_variable lockCv;
  std::thread::id owner;
  int depth = 0;

  void Lock();
  // Lock for a worker's unit: also waits until no box of the UI thread is open.
  void LockForWorkerUnit();
  void Unlock();
  // Releases every level this thread holds; returns how many to take back.
  int ReleaseAll();
  void Reacquire(int held);

  bool UiBoxOpen() {
    std::lock_guard lk(lockMutex);
    return uiBoxes > 0;
  }

  struct Guard {
    enum AdoptTag { kAdopt };
    explicit Guard(Impl* impl) : impl_(impl) { impl_->Lock(); }
    Guard(Impl* impl, AdoptTag) : impl_(impl) {}  // the lock is already held
    ~Guard() { impl_->Unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Impl* impl_;
  };

  // ---- State, guarded by the UI lock.
  std::thread::id uiThread = std::this_thread::get_id();
  int screenWidth = 1280;
  int screenHeight = 800;
  Rect workArea;  // empty: the whole screen
  bool trayAvailable = true;
  Rect WorkArea() const {
    return workArea.width > 0 && workArea.height > 0 ? workArea
                                                     : Rect{0, 0, screenWidth, screenHeight};
  }
  // Message boxes of the UI thread open now (guarded by lockMutex): worker
  // units wait until there are none.
  int uiBoxes = 0;
  std::function<void(SimHost&)> nextUiBoxLoop;
  long long now = 0;
  std::vector<std::pair<long long, std::function<void()>>> actions;  // SimHost::At
  long long nextSeq = 1;
  std::map<std::string, SimWindow> windows;
  Art trayIcon = Art::None;
  std::string trayTip;
  std::string trayWindow;
  std::vector<BalloonShown> balloons;
  std::vector<TrayBalloonShown> trayBalloons;
  bool trayBalloonOpen = false;  // the latest tray balloon can still be clicked
  std::vector<PopupShown> popups;
  std::string clipboard;
  std::vector<std::string> openedUrls;
  std::vector<std::string> startedPrograms;
  std::vector<std::string> shellOpened;
  std::vector<MessageBoxShown> boxes;
  bool exited = false;
  int exitCode = 0;
  std::vector<std::string> log;
  long long logGeneration = 0;  // bumped by ClearLog
  std::function<void(SimHost&, const std::string&)> modalLoop;
  // Windows whose visibility a "created" handler set itself.
  std::map<std::string, bool> visibilitySetInCreate;
  std::vector<std::string> creating;

  // ---- Scripted answers, guarded by scriptMutex (not the UI lock, so a test
  // can script while the UI thread waits inside a box).
  mutable std::mutex scriptMutex;
  std::condition_variable scriptCv;
  std::deque<int> answers;
  int boxTimeoutMs = 10000;
  bool shuttingDown = false;
  std::size_t boxesShown = 0;  // mirror of boxes.size() for WaitForMessageBoxes
  mutable std::condition_variable boxShownCv;

  // ---- Threads, guarded by threadMutex.
  mutable std::mutex threadMutex;
  std::condition_variable threadCv;
  std::vector<std::thread> threads;
  int running = 0;
  int started = 0;

  void Log(std::string line) { log.push_back(std::move(line)); }

  SimWindow* FindWindow(const std::string& w) {
    auto it = windows.find(w);
    return it == windows.end() ? nullptr : &it->second;
  }
  SimControl* FindControl(const std::string& w, const std::string& c) {
    SimWindow* win = FindWindow(w);
    if (!win) return nullptr;
    auto it = win->controls.find(c);
    return it == win->controls.end() ? nullptr : &it->second;
  }
  SimControl* FindControl(const ControlRef& ref) { return FindControl(ref.window, ref.control); }

  // Raises every handler bound to the event, in binding order, holding the
  // UI lock. Handlers are copied first: one may destroy the window.
  void Raise(const std::string& window, const std::string& control, Event event,
             const std::string& item = {}, EventArgs args = {});

  // Fires due timers up to now + ms in time order; ties in creation order.
  void AdvanceLocked(int ms);

  // Applies a new state/position; raises PositionChanged when the state or
  // position changed and SizeChanged when the size did.
  void ApplyWindowState(const std::string& window, int state);

  // List rows of the controls of each window: window -> control -> rows.
  std::map<std::string, std::map<std::string, SimList>> lists;

  // The rows of a control that exists, made empty on first use; null when
  // the control does not exist.
  SimList* FindList(const ControlRef& ref);
  // A copy of the window or control as observed, with its rows filled in.
  SimWindow Observed(const std::string& window);
  SimControl Observed(const std::string& window, const std::string& control);

  void Destroy(const std::string& window) {
    windows.erase(window);
    lists.erase(window);
  }

  // A control the user can reach: window loaded, shown and enabled, control
  // shown and enabled; null otherwise and after the process ended.
  SimControl* Reachable(const std::string& window, const std::string& control);
};

// Selects only `row` (-1: nothing) of a list control.
inline void SelectOnlyRow(SimControl& c, int row) {
  c.selectedRow = row;
  c.selectedRows.clear();
  if (row >= 0) c.selectedRows.push_back(row);
}

// Every operation holds the UI lock for its whole length.
#define UI_LOCK SimHost::Impl::Guard uiGuard(impl_.get())

}  // namespace host::sim
