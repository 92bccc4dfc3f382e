// The rules the core relies on from every binding of the window services,
// written once and run on each of them (the simulated host, Qt, Win32).
//
// A binding instantiates the suite with a driver type D that acts as the
// user and the desktop would, on that binding:
//   host::WindowServices& Ui();
//   // The binding's clock in ms (the simulated host's virtual one).
//   long long NowMs();
//   // The UI thread (the test's) handles events until `done` holds or `ms`
//   // of the binding's time have passed; returns done().
//   bool PumpUntil(const std::function<bool()>& done, int ms);
//   // A click on a button as the user's input arrives (not a call).
//   void Click(const std::string& window, const std::string& button);
//   // The system's close command: Alt+F4, the taskbar's close.
//   void SystemClose(const std::string& window);
//   // Whether the window is on screen (shown, possibly minimised).
//   bool Shown(const std::string& window);
//   // Whether the desktop has a notification area for the tray icon, and
//   // the user's gesture on the icon that brings the window back.
//   bool TrayAvailable();
//   void ActivateTray();
//   // The area windows are centred and maximised in (the screen without
//   // the taskbar).
//   host::Rect WorkArea();
//   // Message boxes: whether one is open now; answering the one open now;
//   // and `step` run on the UI thread from inside the next box the UI
//   // thread opens, again and again until it returns true.
//   bool BoxOpen();
//   void AnswerBox(int answer);
//   void DuringNextUiBox(std::function<bool()> step);
// Each test loads windows of its own names and destroys them at its end,
// so that one host may serve the whole suite.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/window_services.h"

namespace host::contract {

inline constexpr const char* kButtonText = "按钮";

inline ControlDef ContractControl(const std::string& name, ControlKind kind, Rect rect) {
  ControlDef c;
  c.name = name;
  c.kind = kind;
  c.rect = rect;
  return c;
}

// A window with a three-column list, a button and two timers; its title is
// its name, so drivers can find it on the desktop.
inline WindowDef ContractWindow(const std::string& name,
                                WindowStyle style = WindowStyle::ResizableFrame) {
  WindowDef w;
  w.name = name;
  w.title = name;
  w.style = style;
  w.rect = {40, 40, 420, 300};
  ControlDef list = ContractControl("list", ControlKind::ReportList, {0, 0, 300, 200});
  list.columns = {{"name", 100}, {"size", 80}, {"data", 0}};
  ControlDef button = ContractControl("button", ControlKind::Button, {310, 10, 90, 26});
  button.text = kButtonText;
  w.controls = {list, button, ContractControl("fast", ControlKind::Timer, {}),
                ContractControl("slow", ControlKind::Timer, {})};
  return w;
}

inline void On(WindowDef& w, const std::string& control, Event event,
               std::function<void()> action) {
  w.events.push_back(
      {control, event, "", [action = std::move(action)](const EventArgs&) { action(); }});
}

inline long long RealMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

template <class D>
class WindowServicesContract : public ::testing::Test {
 protected:
  WindowServices& Ui() { return driver.Ui(); }
  // Loads a window for this test; destroyed when the test ends.
  void Load(const WindowDef& def) {
    loaded_.push_back(def.name);
    Ui().LoadWindow(def, false);
  }
  void TearDown() override {
    for (const auto& name : loaded_) {
      Ui().SetTimerPeriod({name, "fast"}, 0);
      Ui().SetTimerPeriod({name, "slow"}, 0);
      Ui().DestroyWindow(name);
    }
    Ui().SetTrayIcon("", Art::None, "");
    driver.PumpUntil([] { return false; }, 20);
  }
  bool Pump(const std::function<bool()>& done, int ms = 10000) {
    return driver.PumpUntil(done, ms);
  }

  D driver;

 private:
  std::vector<std::string> loaded_;
};

TYPED_TEST_SUITE_P(WindowServicesContract);

// A period below the platform's floor (10 ms) is raised to it; setting the
// running period again keeps its rhythm; 0 stops it.
TYPED_TEST_P(WindowServicesContract, TimerPeriodsHaveAFloorAndZeroStops) {
  WindowDef def = ContractWindow("TimerWindow");
  int ticks = 0;
  On(def, "fast", Event::TimerElapsed, [&] {
    ++ticks;
    this->Ui().SetTimerPeriod({"TimerWindow", "fast"}, 1);
  });
  this->Load(def);
  const long long start = this->driver.NowMs();
  this->Ui().SetTimerPeriod({"TimerWindow", "fast"}, 1);
  this->Pump([] { return false; }, 200);
  const long long elapsed = this->driver.NowMs() - start;
  EXPECT_GE(ticks, 1);
  EXPECT_LE(ticks, elapsed / 10 + 2) << "in " << elapsed << " ms";
  this->Ui().SetTimerPeriod({"TimerWindow", "fast"}, 0);
  const int stoppedAt = ticks;
  this->Pump([] { return false; }, 60);
  EXPECT_EQ(ticks, stoppedAt);
}

// The shorter period fires first, and keeps firing while the longer waits.
TYPED_TEST_P(WindowServicesContract, TimersFireInTimeOrder) {
  WindowDef def = ContractWindow("OrderWindow");
  std::vector<std::string> fired;
  On(def, "fast", Event::TimerElapsed, [&] { fired.push_back("fast"); });
  On(def, "slow", Event::TimerElapsed, [&] { fired.push_back("slow"); });
  this->Load(def);
  this->Ui().SetTimerPeriod({"OrderWindow", "slow"}, 150);
  this->Ui().SetTimerPeriod({"OrderWindow", "fast"}, 20);
  ASSERT_TRUE(
      this->Pump([&] { return std::find(fired.begin(), fired.end(), "slow") != fired.end(); }));
  EXPECT_EQ(fired.front(), "fast");
}

// Units from workers run whole on the UI thread: nothing interleaves with
// them; WaitHandlingEvents lets them in, and timers too.
TYPED_TEST_P(WindowServicesContract, WorkerUnitsRunWholeWhileTheUiThreadWaits) {
  WindowDef def = ContractWindow("UnitWindow");
  std::atomic<int> ticks{0};
  On(def, "fast", Event::TimerElapsed, [&] { ++ticks; });
  this->Load(def);
  const ControlRef list{"UnitWindow", "list"};
  this->Ui().SetTimerPeriod({"UnitWindow", "fast"}, 10);
  std::atomic<int> done{0};
  auto worker = [&](const char* tag) {
    for (int i = 0; i < 40; ++i) {
      this->Ui().RunOnUiThread([&] {
        // Two rows a unit: no other unit or handler may come between them.
        const int first = this->Ui().ListAppendRow(list);
        this->Ui().ListSetCell(list, first, 0, tag);
        const int second = this->Ui().ListAppendRow(list);
        this->Ui().ListSetCell(list, second, 0, tag);
      });
      this->Ui().ListSetCell(list, 0, 1, tag);  // single operations between units
    }
    ++done;
  };
  std::thread a(worker, "a");
  std::thread b(worker, "b");
  for (int i = 0; i < 2000 && done < 2; ++i) this->Ui().WaitHandlingEvents(5);
  a.join();
  b.join();
  const int ticksBefore = ticks;
  this->Ui().WaitHandlingEvents(60);
  EXPECT_GT(ticks, ticksBefore);
  ASSERT_EQ(this->Ui().ListRowCount(list), 160);
  for (int row = 0; row < 160; row += 2)
    EXPECT_EQ(this->Ui().ListGetCell(list, row, 0), this->Ui().ListGetCell(list, row + 1, 0))
        << row;
}

TYPED_TEST_P(WindowServicesContract, MessageBoxReturnsTheUsersAnswer) {
  struct Case {
    MsgButtons buttons;
    int answer;
  } cases[] = {{MsgButtons::Ok, kMsgOk}, {MsgButtons::YesNo, kMsgYes}, {MsgButtons::YesNo, kMsgNo}};
  for (const Case& c : cases) {
    this->driver.DuringNextUiBox([&] {
      this->driver.AnswerBox(c.answer);
      return true;
    });
    EXPECT_EQ(this->Ui().MessageBox("内容", c.buttons, MsgIcon::Information, "标题"), c.answer);
  }
}

// While the user answers a box of the UI thread: timers go on; a click on a
// window under it is dropped; a worker's unit (one posted before the box
// opened, and one asked for meanwhile) waits for the answer.
TYPED_TEST_P(WindowServicesContract, UiThreadBoxRunsTimersAndHoldsBackInputAndUnits) {
  WindowDef def = ContractWindow("HeldWindow");
  std::atomic<int> ticks{0};
  int clicks = 0;
  On(def, "fast", Event::TimerElapsed, [&] { ++ticks; });
  On(def, "button", Event::Clicked, [&] { ++clicks; });
  this->Load(def);
  this->Ui().SetTimerPeriod({"HeldWindow", "fast"}, 10);

  std::atomic<int> units{0};
  std::atomic<bool> earlyAsking{false}, lateAsking{false};
  std::thread early, late;

  int ticksAtStart = -1, unitsUnderBox = -1, clicksUnderBox = -1, ticksUnderBox = -1;
  long long firstStep = 0;
  this->driver.DuringNextUiBox([&] {
    if (ticksAtStart < 0) {
      ticksAtStart = ticks;
      firstStep = RealMs();
      late = std::thread([&] {
        lateAsking = true;
        this->Ui().RunOnUiThread([&] { ++units; });
      });
      this->driver.Click("HeldWindow", "button");
      return false;
    }
    // Answered once the timer ticked under the box and the late worker had
    // time to try; never later than 5 s.
    const long long spent = RealMs() - firstStep;
    if (spent < 5000 && (ticks < ticksAtStart + 3 || !lateAsking || spent < 150)) return false;
    unitsUnderBox = units;
    clicksUnderBox = clicks;
    ticksUnderBox = ticks;
    this->driver.AnswerBox(kMsgYes);
    return true;
  });
  int answer = -1;
  // The box opens in a unit of the UI thread (a handler), while the early
  // unit is already on its way: the box's loop is the first to meet it.
  this->Ui().RunOnUiThread([&] {
    early = std::thread([&] {
      earlyAsking = true;
      this->Ui().RunOnUiThread([&] { ++units; });
    });
    while (!earlyAsking) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    answer = this->Ui().MessageBox("保存？", MsgButtons::YesNo, MsgIcon::None, "保存");
  });
  EXPECT_EQ(answer, kMsgYes);
  EXPECT_GE(ticksUnderBox, ticksAtStart + 3);
  EXPECT_EQ(unitsUnderBox, 0);
  EXPECT_EQ(clicksUnderBox, 0);
  EXPECT_TRUE(this->Pump([&] { return units == 2; }));
  early.join();
  if (late.joinable()) late.join();
  this->driver.Click("HeldWindow", "button");
  EXPECT_TRUE(this->Pump([&] { return clicks == 1; }));  // and clicks count again
  this->Pump([] { return false; }, 30);
  EXPECT_EQ(clicks, 1);
}

// A worker's box blocks that worker only: the UI thread and its timers go on.
TYPED_TEST_P(WindowServicesContract, WorkerBoxBlocksOnlyTheWorker) {
  WindowDef def = ContractWindow("WorkerBoxWindow");
  int ticks = 0;
  On(def, "fast", Event::TimerElapsed, [&] { ++ticks; });
  this->Load(def);
  this->Ui().SetTimerPeriod({"WorkerBoxWindow", "fast"}, 10);
  std::atomic<int> answer{-1};
  std::thread worker(
      [&] { answer = this->Ui().MessageBox("继续？", MsgButtons::YesNo, MsgIcon::None, ""); });
  ASSERT_TRUE(this->Pump([&] { return this->driver.BoxOpen(); }));
  const int ticksWithBox = ticks;
  EXPECT_TRUE(this->Pump([&] { return ticks >= ticksWithBox + 3; }));
  EXPECT_EQ(answer, -1);
  this->driver.AnswerBox(kMsgYes);
  EXPECT_TRUE(this->Pump([&] { return answer != -1; }));
  worker.join();
  EXPECT_EQ(answer, kMsgYes);
}

// Minimise, maximise and back; loading a loaded window brings it back from
// minimised; a hidden window ignores state changes.
TYPED_TEST_P(WindowServicesContract, WindowStatesAndReloadRestores) {
  const std::string name = "StateWindow";
  WindowDef def = ContractWindow(name);
  int created = 0;
  On(def, "", Event::Created, [&] { ++created; });
  this->Load(def);
  auto state = [&] { return this->Ui().GetWindowState(name); };
  EXPECT_EQ(state(), kWindowNormal);
  this->Ui().SetWindowState(name, kWindowMinimised);
  EXPECT_TRUE(this->Pump([&] { return state() == kWindowMinimised; }));
  this->Ui().LoadWindow(def, false);
  EXPECT_TRUE(this->Pump([&] { return state() == kWindowNormal; }));
  EXPECT_EQ(created, 1);
  this->Ui().SetWindowState(name, kWindowMaximised);
  EXPECT_TRUE(this->Pump([&] { return state() == kWindowMaximised; }));
  this->Ui().SetWindowState(name, kWindowNormal);
  EXPECT_TRUE(this->Pump([&] { return state() == kWindowNormal; }));

  this->Ui().SetVisible({name, ""}, false);
  EXPECT_TRUE(this->Pump([&] { return !this->driver.Shown(name); }));
  this->Ui().SetWindowState(name, kWindowMaximised);  // ignored while hidden
  this->Pump([] { return false; }, 30);
  EXPECT_EQ(state(), kWindowNormal);
  EXPECT_FALSE(this->driver.Shown(name));
  this->Ui().SetVisible({name, ""}, true);
  EXPECT_TRUE(this->Pump([&] { return this->driver.Shown(name); }));
}

// FirstShown comes once a load, after Created and with the window on
// screen; a window loaded hidden gets it too; loading a loaded window again
// (which brings it back) does not raise it again.
TYPED_TEST_P(WindowServicesContract, FirstShownComesOnceAfterTheFirstShow) {
  const std::string name = "FirstShownWindow";
  const std::string hidden = "HiddenFirstShownWindow";
  std::vector<std::string> events;
  bool onScreen = false;
  WindowDef def = ContractWindow(name);
  On(def, "", Event::Created, [&] { events.push_back("created"); });
  On(def, "", Event::FirstShown, [&] {
    events.push_back("first shown");
    onScreen = this->driver.Shown(name);
  });
  this->Load(def);
  EXPECT_TRUE(this->Pump([&] { return events.size() == 2; }));

  WindowDef quiet = ContractWindow(hidden);
  int quietFirstShown = 0;
  On(quiet, "", Event::Created, [&] { this->Ui().SetVisible({hidden, ""}, false); });
  On(quiet, "", Event::FirstShown, [&] { ++quietFirstShown; });
  this->Load(quiet);
  EXPECT_TRUE(this->Pump([&] { return quietFirstShown == 1; }));

  this->Ui().LoadWindow(def, false);
  // Past the second after which a window that was not painted gets it.
  this->Pump([] { return false; }, 1300);
  EXPECT_EQ(events, (std::vector<std::string>{"created", "first shown"}));
  EXPECT_TRUE(onScreen);
  EXPECT_EQ(quietFirstShown, 1);
  EXPECT_FALSE(this->driver.Shown(hidden));
}

// Restore-and-centre puts the window in the middle of the work area (the
// screen without the taskbar), from minimised as from anywhere.
TYPED_TEST_P(WindowServicesContract, RestoreAndCentreUsesTheWorkArea) {
  const std::string name = "CentreWindow";
  this->Load(ContractWindow(name));
  this->Ui().SetWindowState(name, kWindowMinimised);
  EXPECT_TRUE(this->Pump([&] { return this->Ui().GetWindowState(name) == kWindowMinimised; }));
  this->Ui().SetWindowState(name, kWindowRestoreCentre);
  const Rect area = this->driver.WorkArea();
  auto bound = [&](Bound b) { return this->Ui().GetBounds({name, ""}, b); };
  auto centred = [&] {
    return this->Ui().GetWindowState(name) == kWindowNormal &&
           std::abs(bound(Bound::Left) - (area.left + (area.width - bound(Bound::Width)) / 2)) <=
               1 &&
           std::abs(bound(Bound::Top) - (area.top + (area.height - bound(Bound::Height)) / 2)) <= 1;
  };
  EXPECT_TRUE(this->Pump(centred, 3000))
      << "at " << bound(Bound::Left) << "," << bound(Bound::Top) << " size " << bound(Bound::Width)
      << "x" << bound(Bound::Height) << " in " << area.left << "," << area.top << " " << area.width
      << "x" << area.height;
}

// The main window's way to the tray: hidden when minimised, back through
// the tray icon's activation. Without a notification area, hiding it would
// leave no way back: it stays minimised where the desktop shows it.
TYPED_TEST_P(WindowServicesContract, TrayKeepsAMinimisedWindowReachable) {
  const std::string name = "TrayWindow";
  WindowDef def = ContractWindow(name, WindowStyle::Frameless);
  int activations = 0;
  On(def, "", Event::PositionChanged, [&] {
    if (this->Ui().GetWindowState(name) == kWindowMinimised)
      this->Ui().SetVisible({name, ""}, false);
  });
  On(def, "", Event::TrayDoubleClicked, [&] {
    ++activations;
    this->Ui().SetVisible({name, ""}, true);
    this->Ui().SetWindowState(name, kWindowRestoreCentre);
  });
  this->Load(def);
  this->Ui().SetTrayIcon(name, Art::ProgramIcon, "托盘");
  this->Ui().SetWindowState(name, kWindowMinimised);
  const bool tray = this->driver.TrayAvailable();
  std::printf("(%s)\n", tray ? "with a notification area" : "without a notification area");
  if (tray) {
    EXPECT_TRUE(this->Pump([&] { return !this->driver.Shown(name); }));
    this->driver.ActivateTray();
    EXPECT_TRUE(this->Pump([&] { return activations == 1 && this->driver.Shown(name); }));
    EXPECT_EQ(this->Ui().GetWindowState(name), kWindowNormal);
  } else {
    EXPECT_TRUE(this->Pump([&] { return this->Ui().GetWindowState(name) == kWindowMinimised; }));
    this->Pump([] { return false; }, 50);
    EXPECT_TRUE(this->driver.Shown(name));
    EXPECT_EQ(this->Ui().GetWindowState(name), kWindowMinimised);
  }
}

// The system's close command: a frameless window (the main window) is left
// to its own handlers, which end the program through its exit routine; a
// framed one is destroyed.
TYPED_TEST_P(WindowServicesContract, SystemCloseOfAFramelessWindowAsksItsHandlers) {
  WindowDef frameless = ContractWindow("FramelessWindow", WindowStyle::Frameless);
  int requests = 0;
  On(frameless, "", Event::CloseRequested, [&] { ++requests; });
  this->Load(frameless);
  this->driver.SystemClose("FramelessWindow");
  EXPECT_TRUE(this->Pump([&] { return requests == 1; }));
  this->Pump([] { return false; }, 30);
  EXPECT_TRUE(this->Ui().IsWindowLoaded("FramelessWindow"));
  EXPECT_TRUE(this->driver.Shown("FramelessWindow"));

  WindowDef framed = ContractWindow("FramedWindow", WindowStyle::FixedDialog);
  On(framed, "", Event::CloseRequested, [&] { ++requests; });
  this->Load(framed);
  this->driver.SystemClose("FramedWindow");
  EXPECT_TRUE(this->Pump([&] { return !this->Ui().IsWindowLoaded("FramedWindow"); }));
  EXPECT_EQ(requests, 1);
}

// The bulk list operations mean what the single ones mean.
TYPED_TEST_P(WindowServicesContract, ListBulkFormsMatchTheSingleOperations) {
  this->Load(ContractWindow("ListWindow"));
  const ControlRef list{"ListWindow", "list"};
  auto& ui = this->Ui();
  EXPECT_EQ(ui.ListAppendRows(list, ListRows(3)), -1);
  ListRows one(1);
  one.Append({"x"});
  EXPECT_EQ(ui.ListAppendRows({"ListWindow", "nothing"}, one), -1);
  ASSERT_EQ(ui.ListAppendRow(list), 0);
  ui.ListSetCell(list, 0, 0, "alpha");
  ui.ListSetCell(list, 0, 1, "1KB");
  // Cells past the list's three columns are dropped.
  ListRows rows(4);
  rows.Append({"Beta", "2KB", "b", "past"});
  rows.Append({"资源 甲", "3KB"});
  rows.Append({"ALPHA two"});
  EXPECT_EQ(ui.ListAppendRows(list, rows), 1);
  ASSERT_EQ(ui.ListRowCount(list), 4);
  EXPECT_EQ(ui.ListGetCell(list, 1, 2), "b");
  EXPECT_EQ(ui.ListGetCell(list, 1, 3), "");
  EXPECT_EQ(ui.ListGetCell(list, 3, 1), "");

  std::vector<std::string> column;
  for (int row = 0; row < ui.ListRowCount(list); ++row)
    column.push_back(ui.ListGetCell(list, row, 1));
  EXPECT_EQ(ui.ListGetColumn(list, 1), column);
  EXPECT_EQ(ui.ListGetColumn(list, 1), (std::vector<std::string>{"1KB", "2KB", "3KB", ""}));

  const ListRows got = ui.ListGetRows(list, {2, 9, 0, -1}, 2);
  ASSERT_EQ(got.Count(), 2);
  EXPECT_EQ(got.Cell(0, 0), "资源 甲");
  EXPECT_EQ(got.Cell(1, 0), "alpha");
  EXPECT_EQ(got.Cell(1, 1), "1KB");

  for (const std::string text : {"alpha", "AL", "资源", "b", "", "zzz"}) {
    std::vector<int> single;
    for (int row = ui.ListFindRow(list, text, 0); row >= 0;
         row = ui.ListFindRow(list, text, row + 1))
      single.push_back(row);
    EXPECT_EQ(ui.ListFindRows(list, text), single) << text;
  }
  EXPECT_EQ(ui.ListFindRows(list, "al"), (std::vector<int>{0, 3}));
}

REGISTER_TYPED_TEST_SUITE_P(WindowServicesContract, TimerPeriodsHaveAFloorAndZeroStops,
                            TimersFireInTimeOrder, WorkerUnitsRunWholeWhileTheUiThreadWaits,
                            MessageBoxReturnsTheUsersAnswer,
                            UiThreadBoxRunsTimersAndHoldsBackInputAndUnits,
                            WorkerBoxBlocksOnlyTheWorker, WindowStatesAndReloadRestores,
                            FirstShownComesOnceAfterTheFirstShow, RestoreAndCentreUsesTheWorkArea,
                            TrayKeepsAMinimisedWindowReachable,
                            SystemCloseOfAFramelessWindowAsksItsHandlers,
                            ListBulkFormsMatchTheSingleOperations);

}  // namespace host::contract
