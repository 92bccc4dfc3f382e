/*
 * Tests of the simulated window host, grouped by concern: the virtual clock and timers, loading
 * windows and their states, report lists, the tray, popup menus, the user driver, message boxes
 * and threads. Each test builds its own SimHost, loads a window built by the small helpers below,
 * acts through WindowServices calls or the driver, and checks the observation API and the
 * operation log. Handlers capture the host by reference and call back into it, so many tests
 * re-enter the host under the UI lock. Tests with threads bound every real-time wait through
 * WaitForThreads, WaitForMessageBoxes or a box timeout.
 */
#include "host/sim/sim_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

namespace host::sim {
namespace {

// Name of the single window every test loads; Window() gives it to the definition and every
// ControlRef names it.
constexpr char kWin[] = "W";

// A timer control with no period of its own; tests start it with SetTimerPeriod, and handlers may
// change or stop it.
ControlDef Timer(const std::string& name) {
  ControlDef c;
  c.name = name;
  c.kind = ControlKind::Timer;
  return c;
}

// A report list with `columns` declared columns named c0, c1 and so on. Passing 0 gives a list
// without declared columns, whose rows keep the width they were given.
ControlDef List(const std::string& name, int columns = 2) {
  ControlDef c;
  c.name = name;
  c.kind = ControlKind::ReportList;
  for (int i = 0; i < columns; ++i) c.columns.push_back({"c" + std::to_string(i), 100});
  return c;
}

// The rect {10, 20, 860, 535} is what the state tests expect back; on the default 1280 x 800
// screen it centres at left (1280 - 860) / 2 = 210 and top (800 - 535) / 2 = 132.
WindowDef Window(std::vector<ControlDef> controls = {}) {
  WindowDef w;
  w.name = kWin;
  w.rect = {10, 20, 860, 535};
  w.controls = std::move(controls);
  return w;
}

// Appends a binding; handlers of one event are raised in the order they were added. `item` names a
// menu item and stays empty for every other event.
void On(WindowDef& w, const std::string& control, Event event, Handler h,
        const std::string& item = {}) {
  w.events.push_back({control, event, item, std::move(h)});
}

// ---- Virtual clock -----------------------------------------------------------

TEST(SimClock, TimersFireInTimeOrderWithTiesInCreationOrder) {
  SimHost sim;
  std::vector<std::string> fired;
  WindowDef w = Window({Timer("A"), Timer("B")});
  for (const char* t : {"A", "B"})
    On(w, t, Event::TimerElapsed,
       [&, t](const EventArgs&) { fired.push_back(t + std::to_string(sim.Now())); });
  sim.LoadWindow(w, false);
  sim.Advance(5);
  // Both periods start counting from the current virtual time 5, not from 0: B is due at 25, 45,
  // 65 and A at 35, 65.
  sim.SetTimerPeriod({kWin, "B"}, 20);  // first tick a whole period later: 25
  sim.SetTimerPeriod({kWin, "A"}, 30);  // 35
  sim.Advance(60);                      // up to 65
  // At 65 both timers are due; A fires first because it was created first, which is the tie rule.
  EXPECT_EQ(fired, (std::vector<std::string>{"B25", "A35", "B45", "A65", "B65"}));
  EXPECT_EQ(sim.Now(), 65);
}

// Handlers stop, slow down and start timers while the clock is advancing; each new period counts
// from the tick that set it.
TEST(SimClock, HandlersChangePeriodsFromTheCurrentVirtualTime) {
  SimHost sim;
  std::vector<std::string> fired;
  WindowDef w = Window({Timer("Once"), Timer("Slower"), Timer("Starter"), Timer("Started")});
  On(w, "Once", Event::TimerElapsed, [&](const EventArgs&) {
    fired.push_back("Once" + std::to_string(sim.Now()));
    sim.SetTimerPeriod({kWin, "Once"}, 0);
  });
  On(w, "Slower", Event::TimerElapsed, [&](const EventArgs&) {
    fired.push_back("Slower" + std::to_string(sim.Now()));
    sim.SetTimerPeriod({kWin, "Slower"}, 250);
  });
  On(w, "Starter", Event::TimerElapsed, [&](const EventArgs&) {
    fired.push_back("Starter" + std::to_string(sim.Now()));
    sim.SetTimerPeriod({kWin, "Starter"}, 0);
    sim.SetTimerPeriod({kWin, "Started"}, 40);
  });
  On(w, "Started", Event::TimerElapsed,
     [&](const EventArgs&) { fired.push_back("Started" + std::to_string(sim.Now())); });
  sim.LoadWindow(w, false);
  sim.SetTimerPeriod({kWin, "Once"}, 30);
  sim.SetTimerPeriod({kWin, "Slower"}, 100);
  sim.SetTimerPeriod({kWin, "Starter"}, 70);
  sim.Advance(400);
  // Trace: Once fires at 30 and stops itself. Starter fires at 70, stops, and starts Started with
  // 40, so Started is due at 110, 150 and on to 390. Slower fires at 100 and sets 250, so its next
  // tick is 350, where it ties with Started and wins by creation order.
  EXPECT_EQ(fired,
            (std::vector<std::string>{"Once30", "Starter70", "Slower100", "Started110",
                                      "Started150", "Started190", "Started230", "Started270",
                                      "Started310", "Slower350", "Started350", "Started390"}));
  EXPECT_EQ(sim.TimerPeriod(kWin, "Once"), 0);
  EXPECT_EQ(sim.TimerPeriod(kWin, "Slower"), 250);
}

TEST(SimClock, WaitHandlingEventsInsideAHandlerFiresOtherTimersNested) {
  SimHost sim;
  std::vector<std::string> fired;
  bool waited = false;
  WindowDef w = Window({Timer("A"), Timer("B")});
  // Only the first tick of A waits; later ticks just record themselves, so the second Advance
  // shows A's rhythm after the nested wait.
  On(w, "A", Event::TimerElapsed, [&](const EventArgs&) {
    fired.push_back("A" + std::to_string(sim.Now()));
    if (waited) return;
    waited = true;
    sim.WaitHandlingEvents(25);  // never re-enters A
    fired.push_back("A-done" + std::to_string(sim.Now()));
  });
  On(w, "B", Event::TimerElapsed,
     [&](const EventArgs&) { fired.push_back("B" + std::to_string(sim.Now())); });
  sim.LoadWindow(w, false);
  sim.SetTimerPeriod({kWin, "A"}, 10);
  sim.SetTimerPeriod({kWin, "B"}, 10);
  sim.Advance(10);
  // At 10 A fires first and waits 25 ms inside its handler: B fires at 10, 20 and 30 on the nested
  // clock, A is not re-entered although due, and the wait ends at 35 before A's handler returns.
  EXPECT_EQ(fired, (std::vector<std::string>{"A10", "B10", "B20", "B30", "A-done35"}));
  EXPECT_EQ(sim.Now(), 35);
  fired.clear();
  // A's tick that fell inside its own wait comes once, late; then the rhythm resumes.
  sim.Advance(10);
  // A's missed tick fires at 35, then A is due one period later at 45, while B keeps its own 40.
  EXPECT_EQ(fired, (std::vector<std::string>{"A35", "B40", "A45"}));
}

TEST(SimClock, TimersOfDestroyedWindowsAndAfterExitNeverFire) {
  SimHost sim;
  int ticks = 0;
  WindowDef w = Window({Timer("T")});
  On(w, "T", Event::TimerElapsed, [&](const EventArgs&) {
    // Destroying the window from inside its own timer handler must stop further ticks; without
    // that, 100 ms at period 10 would give ten.
    if (++ticks == 2) sim.DestroyWindow(kWin);
  });
  sim.LoadWindow(w, false);
  sim.SetTimerPeriod({kWin, "T"}, 10);
  sim.Advance(100);
  EXPECT_EQ(ticks, 2);

  // Loading the window again gives a fresh timer, which must then stop because the process has
  // exited.
  sim.LoadWindow(w, false);
  sim.SetTimerPeriod({kWin, "T"}, 10);
  sim.ExitProcess(3);
  sim.Advance(100);
  EXPECT_EQ(ticks, 2);
  EXPECT_TRUE(sim.Exited());
  EXPECT_EQ(sim.ExitCode(), 3);
}

// ---- Windows ---------------------------------------------------------------------

TEST(SimWindows, LoadCreatesStateRaisesCreatedOnceAndReloadRestores) {
  SimHost sim;
  int created = 0;
  bool visibleDuringCreated = true;
  ControlDef edit;
  edit.name = "E";
  edit.kind = ControlKind::EditBox;
  edit.text = "start";
  edit.enabled = false;
  ControlDef bar;
  bar.name = "P";
  bar.kind = ControlKind::ProgressBar;
  bar.progressMax = 50;
  ControlDef toolbar;
  toolbar.name = "Tb";
  toolbar.kind = ControlKind::Toolbar;
  toolbar.buttons.resize(3);
  toolbar.checkedButton = 1;
  WindowDef w = Window({edit, bar, toolbar, List("L")});
  // A popup menu named M with two items; items start enabled unless set otherwise.
  w.menus.push_back({"M", "菜单", {"x", "y"}});
  On(w, "", Event::Created, [&](const EventArgs&) {
    ++created;
    // Records whether the window was already shown while its Created handler ran.
    visibleDuringCreated = sim.Window(kWin).visible;
  });
  sim.LoadWindow(w, false);
  EXPECT_EQ(created, 1);
  // The window is shown only after Created returns, and ends visible because the handler left
  // visibility alone.
  EXPECT_FALSE(visibleDuringCreated);
  SimWindow win = sim.Window(kWin);
  EXPECT_TRUE(win.visible);
  EXPECT_EQ(win.bounds, w.rect);
  EXPECT_EQ(win.controls["E"].text, "start");
  EXPECT_FALSE(win.controls["E"].enabled);
  EXPECT_EQ(win.controls["P"].progressMax, 50);
  EXPECT_EQ(win.controls["Tb"].checkedButton, 1);
  EXPECT_EQ(win.controls["L"].selectedRow, -1);
  EXPECT_TRUE(sim.MenuItemEnabled(kWin, "M", "y"));

  // Loading a window that is already loaded must not raise Created again; it brings the minimised
  // window back to normal, and one activation is counted across both loads.
  sim.Minimise(kWin);
  sim.LoadWindow(w, false);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(sim.GetWindowState(kWin), kWindowNormal);
  EXPECT_EQ(sim.Window(kWin).activations, 1);
}

TEST(SimWindows, ModalLoadReturnsWhenTheWindowIsDestroyed) {
  SimHost sim;
  WindowDef w = Window({Timer("T")});
  On(w, "", Event::Created, [&](const EventArgs&) { sim.SetTimerPeriod({kWin, "T"}, 100); });
  On(w, "T", Event::TimerElapsed, [&](const EventArgs&) { sim.DestroyWindow(kWin); });
  // A modal load blocks in the default modal loop, advancing the clock 1 ms at a time; the timer
  // started by Created destroys the window at 100, which ends the loop.
  sim.LoadWindow(w, true);
  EXPECT_FALSE(sim.IsWindowLoaded(kWin));
  EXPECT_EQ(sim.Now(), 100);

  // A window nobody closes gives up after a minute of virtual time.
  SimHost idle;
  // Nothing destroys this window, so the default loop stops after its 60000 ms limit and the
  // window stays loaded.
  idle.LoadWindow(Window(), true);
  EXPECT_TRUE(idle.IsWindowLoaded(kWin));
  EXPECT_EQ(idle.Now(), 60000);
}

TEST(SimWindows, StatesCentreMaximiseAndRaisePositionChanged) {
  SimHost sim;
  sim.SetScreenSize(1280, 800);
  std::vector<std::string> events;
  WindowDef w = Window();
  On(w, "", Event::PositionChanged, [&](const EventArgs&) { events.push_back("pos"); });
  On(w, "", Event::SizeChanged, [&](const EventArgs&) { events.push_back("size"); });
  sim.LoadWindow(w, false);

  struct Step {
    int state;
    int expectState;
    Rect expectBounds;
    std::vector<std::string> expectEvents;
  };
  // Each step sets a state and expects the resulting state, bounds and events. Minimising moves
  // but does not resize, so only "pos"; repeating it changes nothing. Restore-centre places the
  // 860 x 535 window at 210, 132. Maximising fills the work area, here the whole screen, so both
  // events fire; restoring from maximised brings back the normal size, again both. A second Normal
  // changes nothing.
  const Step steps[] = {
      {kWindowMinimised, kWindowMinimised, {10, 20, 860, 535}, {"pos"}},
      {kWindowMinimised, kWindowMinimised, {10, 20, 860, 535}, {}},
      {kWindowRestoreCentre, kWindowNormal, {210, 132, 860, 535}, {"pos"}},
      {kWindowMaximised, kWindowMaximised, {0, 0, 1280, 800}, {"pos", "size"}},
      {kWindowRestoreCentre, kWindowNormal, {210, 132, 860, 535}, {"pos", "size"}},
      {kWindowNormal, kWindowNormal, {210, 132, 860, 535}, {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.state);
    events.clear();
    sim.SetWindowState(kWin, step.state);
    EXPECT_EQ(sim.GetWindowState(kWin), step.expectState);
    EXPECT_EQ(sim.Window(kWin).bounds, step.expectBounds);
    EXPECT_EQ(events, step.expectEvents);
  }

  events.clear();
  // Moving the left edge raises only "pos", the first width change only "size", and setting the
  // same width again raises nothing.
  sim.SetBounds({kWin, ""}, Bound::Left, 5);
  sim.SetBounds({kWin, ""}, Bound::Width, 700);
  sim.SetBounds({kWin, ""}, Bound::Width, 700);
  EXPECT_EQ(events, (std::vector<std::string>{"pos", "size"}));

  // A hidden window ignores state changes.
  sim.SetVisible({kWin, ""}, false);
  events.clear();
  // The state is ignored while the window is hidden, so it stays normal and no event is raised.
  sim.SetWindowState(kWin, kWindowMinimised);
  EXPECT_EQ(sim.GetWindowState(kWin), kWindowNormal);
  EXPECT_TRUE(events.empty());
}

TEST(SimWindows, OperationsOnMissingTargetsChangeNothing) {
  SimHost sim;
  sim.LoadWindow(Window({List("L")}), false);
  // One ref names a window that is not loaded, the other a control the loaded window lacks; both
  // must behave alike.
  const ControlRef missing[] = {{"Nope", "L"}, {kWin, "Nope"}};
  for (const auto& ref : missing) {
    sim.SetText(ref, "x");
    sim.ListSetCell(ref, 0, 0, "x");
    sim.ListDeleteRow(ref, 0);
    sim.SetTimerPeriod(ref, 5);
    // Queries on a missing target answer neutral values: -1 for indices, 0 for counts and sizes,
    // "" for text.
    EXPECT_EQ(sim.ListAppendRow(ref), -1);
    EXPECT_EQ(sim.ListGetCell(ref, 0, 0), "");
    EXPECT_EQ(sim.ListRowCount(ref), 0);
    EXPECT_EQ(sim.ListSelectedRow(ref), -1);
    EXPECT_EQ(sim.ListFindRow(ref, "", 0), -1);
    EXPECT_EQ(sim.TreeSelectedIndex(ref), -1);
    EXPECT_EQ(sim.GetText(ref), "");
    EXPECT_EQ(sim.GetBounds(ref, Bound::Width), 0);
  }
  sim.SetWindowState("Nope", kWindowMaximised);
  EXPECT_EQ(sim.GetWindowState("Nope"), kWindowNormal);
  sim.SetTrayIcon("Nope", Art::ProgramIcon, "tip");
  EXPECT_EQ(sim.TrayIcon(), Art::None);
  // No log line starts with "SetText": an operation on a missing target is logged under a
  // "Missing" prefix instead.
  EXPECT_EQ(sim.LogIndexOf("SetText"), -1);
  EXPECT_NE(sim.LogIndexOf("Missing SetText Nope/L x"), -1);

  // Cells of rows or columns that do not exist.
  const ControlRef list{kWin, "L"};
  EXPECT_EQ(sim.ListAppendRow(list), 0);
  // Column 5 is past the two declared columns and row 1 is past the only row; both writes are
  // dropped and the row stays two empty cells.
  sim.ListSetCell(list, 0, 5, "beyond the columns");
  sim.ListSetCell(list, 1, 0, "beyond the rows");
  EXPECT_EQ(sim.Rows(kWin, "L"), (std::vector<std::vector<std::string>>{{"", ""}}));
  EXPECT_EQ(sim.ListGetCell(list, 0, 5), "");
  EXPECT_EQ(sim.ListGetCell(list, -1, 0), "");
}

// ---- Lists ------------------------------------------------------------------------

TEST(SimLists, FindRowMatchesPrefixWithoutLatinCaseAndWholeGbkCharacters) {
  SimHost sim;
  sim.LoadWindow(Window({List("L")}), false);
  const ControlRef list{kWin, "L"};
  // 丄 is GBK 81 41 and 乤 is 81 61: their trail bytes are "A" and "a".
  for (const char* name : {"Apple", "banana", "丄abc", "中文Abc", "apricot", "ΑΒΓ"}) {
    const int row = sim.ListAppendRow(list);
    sim.ListSetCell(list, row, 0, name);
  }
  struct Case {
    const char* text;
    int start;
    int expect;
  } const cases[] = {
      {"ap", 0, 0},      {"AP", 1, 4},    {"B", 0, 1},   {"丄", 0, 2},  {"乤", 0, -1},
      {"丄A", 0, 2},     {"中文a", 0, 3}, {"中", 4, -1}, {"αβ", 0, -1}, {"ΑΒ", 0, 5},
      {"apples", 0, -1}, {"x", 0, -1},    {"a", 6, -1},  {"", 1, 1},    {"a", -3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.start));
    EXPECT_EQ(sim.ListFindRow(list, c.text, c.start), c.expect);
  }
}

// The bulk forms against the defaults every binding inherits (the single
// operations in one unit): both must leave the same rows and give the same
// answers, so a binding that keeps the defaults means what the sim means.
TEST(SimLists, BulkFormsMeanWhatTheSingleOperationsMean) {
  // Runs once against the sim's own bulk operations and once against the base class's defaults,
  // called with a qualified name so that virtual dispatch is bypassed.
  for (bool defaults : {false, true}) {
    SCOPED_TRACE(defaults ? "defaults" : "sim's own");
    SimHost sim;
    sim.LoadWindow(Window({List("L", 3)}), false);
    const ControlRef list{kWin, "L"};
    WindowServices& ui = sim;
    auto append = [&](ListRows rows) {
      // ListAppendRows returns the index of its first new row, or -1 when no rows were given or
      // the list is missing.
      return defaults ? ui.WindowServices::ListAppendRows(list, std::move(rows))
                      : ui.ListAppendRows(list, std::move(rows));
    };
    sim.ListSetCell(list, sim.ListAppendRow(list), 0, "first");
    // A row store of four columns for a three-column list: cells past the third are dropped, and
    // short rows are padded with "".
    ListRows rows(4);  // one column more than the list: dropped
    rows.Append({"Apple", "1", "x", "beyond"});
    rows.Append({"banana", "", "y"});
    rows.Append({"apricot", "3"});
    // Row 0 already holds "first", so the first appended row lands at index 1.
    EXPECT_EQ(append(std::move(rows)), 1);
    EXPECT_EQ(append(ListRows(3)), -1);  // nothing appended
    EXPECT_EQ(
        sim.Rows(kWin, "L"),
        (std::vector<std::vector<std::string>>{
            {"first", "", ""}, {"Apple", "1", "x"}, {"banana", "", "y"}, {"apricot", "3", ""}}));
    EXPECT_EQ(ui.ListAppendRows({kWin, "missing"}, ListRows(3)), -1);

    // "AP" matches Apple and apricot by prefix without Latin case, rows 1 and 3.
    const std::vector<int> found =
        defaults ? ui.WindowServices::ListFindRows(list, "AP") : ui.ListFindRows(list, "AP");
    EXPECT_EQ(found, (std::vector<int>{1, 3}));
    // Rows come back in the requested order, 3 then 1; row 9 does not exist and is skipped, so two
    // rows are returned, each cut to the two columns asked for.
    const ListRows got = defaults ? ui.WindowServices::ListGetRows(list, {3, 9, 1}, 2)
                                  : ui.ListGetRows(list, {3, 9, 1}, 2);
    ASSERT_EQ(got.Count(), 2);
    EXPECT_EQ(got.Cell(0, 0), "apricot");
    EXPECT_EQ(got.Cell(0, 1), "3");
    EXPECT_EQ(got.Cell(1, 0), "Apple");
    const std::vector<std::string> column =
        defaults ? ui.WindowServices::ListGetColumn(list, 2) : ui.ListGetColumn(list, 2);
    EXPECT_EQ(column, (std::vector<std::string>{"", "x", "y", ""}));
  }
}

// Characters GBK cannot hold, and ill-formed UTF-8, search as the "?" they
// become in GBK, also past an ASCII start and at the end of a cell.
TEST(SimLists, FindRowComparesTheCellsGbkForm) {
  SimHost sim;
  sim.LoadWindow(Window({List("L")}), false);
  const ControlRef list{kWin, "L"};
  // The first cell holds a character GBK cannot hold between "a" and "b"; the second ends with an
  // incomplete UTF-8 sequence; the last two both start with 资.
  for (const char* name : {"a\xF0\x9F\x98\x80"
                           "b",
                           "Ab\xE8\xB5", "资源12345", "资"}) {
    const int row = sim.ListAppendRow(list);
    sim.ListSetCell(list, row, 0, name);
  }
  struct Case {
    const char* text;
    int expect;
  } const cases[] = {
      {"a?b", 0},        {"a??", -1}, {"aB?", 1}, {"AB??", -1},       {"资源1234", 2},
      {"资源12346", -1}, {"资源", 2}, {"资", 2},  {"资源123456", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sim.ListFindRow(list, c.text, 0), c.expect);
  }
}

// A list whose layout declares no columns takes a cell at any column and
// shows each row with the cells it was given.
TEST(SimLists, ListWithoutColumnsKeepsEachRowsWidth) {
  SimHost sim;
  sim.LoadWindow(Window({List("L", 0)}), false);
  const ControlRef list{kWin, "L"};
  EXPECT_EQ(sim.ListAppendRow(list), 0);
  EXPECT_EQ(sim.ListAppendRow(list), 1);
  // Setting column 2 of row 0 widens that row to three cells; row 1 gets a single cell at column
  // 0.
  sim.ListSetCell(list, 0, 2, "c");
  sim.ListSetCell(list, 1, 0, "a");
  ListRows more(1);
  more.Append({"x"});
  EXPECT_EQ(sim.ListAppendRows(list, std::move(more)), 2);
  const std::vector<std::vector<std::string>> rows{{"", "", "c"}, {"a"}, {"x"}};
  EXPECT_EQ(sim.Rows(kWin, "L"), rows);
  EXPECT_EQ(sim.Control(kWin, "L").rows, rows);
  EXPECT_EQ(sim.Window(kWin).controls.at("L").rows, rows);
  // A cell beyond its row's width reads "", and so does the column for every row that is too
  // short.
  EXPECT_EQ(sim.ListGetCell(list, 2, 2), "");
  EXPECT_EQ(sim.ListGetColumn(list, 2), (std::vector<std::string>{"c", "", ""}));
  // Deleting row 0 shifts the other rows up and leaves their widths alone.
  sim.ListDeleteRow(list, 0);
  EXPECT_EQ(sim.Rows(kWin, "L"), (std::vector<std::vector<std::string>>{{"a"}, {"x"}}));

  // A window loaded again starts with empty lists.
  sim.DestroyWindow(kWin);
  EXPECT_TRUE(sim.Rows(kWin, "L").empty());
  sim.LoadWindow(Window({List("L", 0)}), false);
  EXPECT_EQ(sim.ListRowCount(list), 0);
}

// Ctrl-click adds and removes rows where the layout allows several; the
// selection follows deletions; a right click inside it keeps it.
TEST(SimLists, SeveralSelectedRows) {
  SimHost sim;
  ControlDef multi = List("M", 1);
  multi.multiSelect = true;
  sim.LoadWindow(Window({List("L", 1), multi}), false);
  for (const char* name : {"L", "M"})
    for (int i = 0; i < 4; ++i) sim.ListAppendRow({kWin, name});
  const ControlRef list{kWin, "M"};

  // Selection: {3}, then {0, 3}, then {0, 2, 3}, and the second click on 0 takes it out, leaving
  // {2, 3}.
  for (int row : {3, 0, 2, 0}) ASSERT_TRUE(sim.CtrlClickRow(kWin, "M", row));
  EXPECT_EQ(sim.ListSelectedRows(list), (std::vector<int>{2, 3}));
  // ListSelectedRow reports the first selected row, which is 2.
  EXPECT_EQ(sim.ListSelectedRow(list), 2);
  ASSERT_TRUE(sim.RightClickRow(kWin, "M", 3));
  EXPECT_EQ(sim.ListSelectedRows(list), (std::vector<int>{2, 3}));
  // The deleted row leaves the selection and row 3 shifts down to 2.
  sim.ListDeleteRow(list, 2);
  EXPECT_EQ(sim.ListSelectedRows(list), std::vector<int>{2});
  // A right click outside the selection replaces it with the clicked row.
  ASSERT_TRUE(sim.RightClickRow(kWin, "M", 0));
  EXPECT_EQ(sim.ListSelectedRows(list), std::vector<int>{0});
  sim.ListSelectOnly(list, 1);
  EXPECT_EQ(sim.ListSelectedRows(list), std::vector<int>{1});
  sim.ListSelectOnly(list, -1);
  EXPECT_TRUE(sim.ListSelectedRows(list).empty());

  // A single-selection list: Ctrl-click is a plain click.
  ASSERT_TRUE(sim.CtrlClickRow(kWin, "L", 1));
  ASSERT_TRUE(sim.CtrlClickRow(kWin, "L", 3));
  EXPECT_EQ(sim.ListSelectedRows({kWin, "L"}), std::vector<int>{3});
}

TEST(SimTray, BalloonsNeedTheIconAndAreClickedOnce) {
  SimHost sim;
  WindowDef w = Window();
  int clicks = 0;
  On(w, "", Event::TrayBalloonClicked, [&](const EventArgs&) { ++clicks; });
  sim.LoadWindow(w, false);
  // A tray balloon needs a tray icon: without one nothing is recorded and there is nothing to
  // click.
  sim.ShowTrayBalloon(kWin, "T", "without an icon");
  EXPECT_TRUE(sim.TrayBalloons().empty());
  EXPECT_FALSE(sim.ClickTrayBalloon(kWin));
  sim.SetTrayIcon(kWin, Art::ProgramIcon, "tip");
  sim.ShowTrayBalloon(kWin, "T", "资源已下载完毕：甲");
  ASSERT_EQ(sim.TrayBalloons().size(), 1u);
  EXPECT_EQ(sim.TrayBalloons()[0].text, "资源已下载完毕：甲");
  EXPECT_TRUE(sim.ClickTrayBalloon(kWin));
  // The same balloon cannot be clicked twice, so the handler runs once.
  EXPECT_FALSE(sim.ClickTrayBalloon(kWin));
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(sim.IsWindowShown(kWin));
  sim.SetVisible({kWin, ""}, false);
  EXPECT_FALSE(sim.IsWindowShown(kWin));
  // A window that was never loaded does not count as shown.
  EXPECT_FALSE(sim.IsWindowShown("nope"));
}

TEST(SimLists, DeletingRowsKeepsTheSelectionOnItsRow) {
  struct Case {
    int selected;
    int deleted;
    int expect;
  } const cases[] = {{2, 0, 1}, {2, 2, -1}, {2, 3, 2}, {-1, 1, -1}, {1, 9, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.selected) + " del " + std::to_string(c.deleted));
    SimHost sim;
    sim.LoadWindow(Window({List("L", 1)}), false);
    const ControlRef list{kWin, "L"};
    for (int i = 0; i < 4; ++i)
      sim.ListSetCell(list, sim.ListAppendRow(list), 0, std::to_string(i));
    ASSERT_TRUE(sim.SelectRow(kWin, "L", c.selected));
    sim.ListDeleteRow(list, c.deleted);
    EXPECT_EQ(sim.ListSelectedRow(list), c.expect);
    if (c.expect >= 0) {
      // Cells hold their original index, so the selection still points at the same row after the
      // shift.
      EXPECT_EQ(sim.ListGetCell(list, c.expect, 0), std::to_string(c.selected));
    }
  }
}

// ---- Tray, menus, driver ----------------------------------------------------------

TEST(SimTray, TipIsCutTo62GbkBytesWithoutSplittingACharacter) {
  std::string chinese31;
  for (int i = 0; i < 31; ++i) chinese31 += "宝";
  const std::string ascii63(63, 'x');
  struct Case {
    std::string tip;
    std::string shown;
  } const cases[] = {
      {"Kovrin宝盒 V2.0", "Kovrin宝盒 V2.0"},
      {ascii63, ascii63.substr(0, 62)},
      {chinese31, chinese31},                                // 62 bytes exactly
      {"a" + chinese31, "a" + chinese31.substr(0, 30 * 3)},  // 63 bytes: last character dropped
  };
  for (const auto& c : cases) {
    SimHost sim;
    sim.LoadWindow(Window(), false);
    sim.SetTrayIcon(kWin, Art::ProgramIcon, c.tip);
    EXPECT_EQ(sim.TrayTip(), c.shown);
    EXPECT_EQ(sim.TrayIcon(), Art::ProgramIcon);
    // The log line carries the tip as shown, after the cut.
    EXPECT_NE(sim.LogIndexOf("SetTrayIcon W ProgramIcon " + c.shown), -1);
    // Removing the icon must also make the tray unreachable, so a double click on it fails.
    sim.SetTrayIcon(kWin, Art::None, "");
    EXPECT_EQ(sim.TrayIcon(), Art::None);
    EXPECT_FALSE(sim.DoubleClickTray(kWin));
  }
}

TEST(SimMenus, AnItemIsChosenOnlyFromTheOpenPopupWhileEnabled) {
  SimHost sim;
  std::vector<std::string> chosen;
  WindowDef w = Window();
  w.menus.push_back({"TaskMenu", "表", {"开始任务", "暂停任务"}});
  w.menus.push_back({"ListMenu", "菜单", {"打开文件"}});
  for (const char* item : {"开始任务", "暂停任务"})
    On(
        w, "TaskMenu", Event::MenuItemChosen,
        [&, item](const EventArgs&) { chosen.push_back(item); }, item);
  sim.LoadWindow(w, false);
  // The second item is disabled before any popup opens.
  sim.SetEnabled(MenuItemRef{kWin, "TaskMenu", "暂停任务"}, false);

  struct Case {
    const char* popup;  // "" none
    const char* menu;
    const char* item;
    bool expect;
  } const cases[] = {
      {"", "TaskMenu", "开始任务", false},          // nothing popped up
      {"ListMenu", "TaskMenu", "开始任务", false},  // another menu is open
      {"TaskMenu", "TaskMenu", "暂停任务", false},  // disabled
      {"TaskMenu", "TaskMenu", "没有", false},      // no such item
      {"TaskMenu", "TaskMenu", "开始任务", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.popup) + " " + c.item);
    chosen.clear();
    // Cases without a popup call ChooseMenuItem with nothing open.
    if (*c.popup) sim.PopupMenu(kWin, c.popup);
    EXPECT_EQ(sim.ChooseMenuItem(kWin, c.menu, c.item), c.expect);
    // The popup is closed after every choice, whether it succeeded or not.
    EXPECT_EQ(sim.OpenPopup(kWin), "");
    EXPECT_EQ(chosen, c.expect ? std::vector<std::string>{c.item} : std::vector<std::string>{});
  }
  EXPECT_FALSE(sim.ChooseMenuItem(kWin, "TaskMenu", "开始任务"));  // closed by the last choice
}

TEST(SimDriver, UserActionsRaiseTheirEventsAndRespectControlState) {
  SimHost sim;
  std::vector<std::string> events;
  ControlDef toolbar;
  toolbar.name = "Tb";
  toolbar.kind = ControlKind::Toolbar;
  // The fourth field of the third button is false; clicking that button still raises
  // ToolbarClicked but leaves the check where it was.
  toolbar.buttons = {
      {"a", "", Art::None, true}, {"b", "", Art::None, true}, {"c", "", Art::None, false}};
  toolbar.checkedButton = 0;
  ControlDef button;
  button.name = "Btn";
  button.kind = ControlKind::Button;
  ControlDef edit;
  edit.name = "E";
  edit.kind = ControlKind::EditBox;
  WindowDef w = Window({toolbar, button, edit, List("L")});
  // A framed style: the system's close command destroys this window.
  w.style = WindowStyle::FixedDialog;
  auto record = [&](const std::string& name) {
    // Each event is logged with its args' index and key, so the expected strings show -1 for
    // events that carry no row.
    return [&, name](const EventArgs& a) {
      events.push_back(name + " " + std::to_string(a.index) + " " + std::to_string(a.key));
    };
  };
  On(w, "Tb", Event::ToolbarClicked, record("toolbar"));
  On(w, "Btn", Event::Clicked, record("click"));
  On(w, "E", Event::KeyPressed, record("key"));
  On(w, "L", Event::RowActivated, record("activated"));
  On(w, "L", Event::RightClicked, record("right"));
  sim.LoadWindow(w, false);
  const ControlRef list{kWin, "L"};
  sim.ListAppendRow(list);
  sim.ListAppendRow(list);

  // Enter in a list only activates when a row is selected, and none is yet.
  EXPECT_FALSE(sim.PressEnterInList(kWin, "L"));  // nothing selected
  EXPECT_TRUE(sim.ClickToolbarButton(kWin, "Tb", 1));
  EXPECT_EQ(sim.Control(kWin, "Tb").checkedButton, 1);
  EXPECT_TRUE(sim.ClickToolbarButton(kWin, "Tb", 2));  // outside the check group
  EXPECT_EQ(sim.Control(kWin, "Tb").checkedButton, 1);
  EXPECT_TRUE(sim.TypeText(kWin, "E", "关键字"));
  EXPECT_EQ(sim.GetText({kWin, "E"}), "关键字");
  EXPECT_TRUE(sim.PressKey(kWin, "E", kKeyEnter));
  // A double click selects the row as well as activating it, so the following Enter activates row
  // 1 again.
  EXPECT_TRUE(sim.DoubleClickRow(kWin, "L", 1));
  EXPECT_EQ(sim.ListSelectedRow(list), 1);
  EXPECT_TRUE(sim.PressEnterInList(kWin, "L"));
  EXPECT_TRUE(sim.RightClickList(kWin, "L"));
  EXPECT_TRUE(sim.ClickButton(kWin, "Btn"));
  sim.SetEnabled(ControlRef{kWin, "Btn"}, false);
  // A disabled button is unreachable, so the click fails and raises nothing.
  EXPECT_FALSE(sim.ClickButton(kWin, "Btn"));
  EXPECT_EQ(events,
            (std::vector<std::string>{"toolbar 1 0", "toolbar 2 0", "key -1 13", "activated 1 0",
                                      "activated 1 0", "right -1 0", "click -1 0"}));

  EXPECT_TRUE(sim.CloseByUser(kWin));
  EXPECT_FALSE(sim.IsWindowLoaded(kWin));
  w.style = WindowStyle::Frameless;
  // The same window loaded again without a frame: the close command now goes to its handlers and
  // no longer destroys it.
  sim.LoadWindow(w, false);
  // No caption close box: the system's close command is the window's own
  // handlers' to answer (none here, so it stays).
  EXPECT_TRUE(sim.CloseByUser(kWin));
  EXPECT_TRUE(sim.IsWindowLoaded(kWin));
  // Once the process has exited every control is unreachable, so driver actions fail and raise no
  // event.
  sim.ExitProcess(0);
  events.clear();
  EXPECT_FALSE(sim.ClickToolbarButton(kWin, "Tb", 0));
  EXPECT_TRUE(events.empty());
}

// ---- Message boxes and threads ------------------------------------------------------

TEST(SimMessageBox, AnswersFromTheScriptInOrder) {
  SimHost sim;
  sim.ScriptAnswer(kMsgYes);
  sim.ScriptAnswer(kMsgNo);
  // An OK box neither needs nor takes a Yes or No scripted for a question.
  EXPECT_EQ(sim.MessageBox("saved", MsgButtons::Ok, MsgIcon::None, ""), kMsgOk);
  EXPECT_EQ(sim.MessageBox("q1", MsgButtons::YesNo, MsgIcon::Information, "T"), kMsgYes);
  EXPECT_EQ(sim.MessageBox("q2", MsgButtons::YesNo, MsgIcon::None, ""), kMsgNo);
  const auto boxes = sim.MessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  // A box shown with an empty title records the default title.
  EXPECT_EQ(boxes[0].title, "信息：");
  EXPECT_EQ(boxes[1].title, "T");
  EXPECT_EQ(boxes[1].icon, MsgIcon::Information);
  EXPECT_EQ(boxes[1].answer, kMsgYes);
  EXPECT_TRUE(boxes[2].fromUiThread);
  EXPECT_EQ(sim.Log()[1], "MessageBox q1 | YesNo Information T -> 5");

  // A question nobody answers ends as No instead of hanging.
  sim.SetMessageBoxTimeout(20);
  EXPECT_EQ(sim.MessageBox("forgotten", MsgButtons::YesNo, MsgIcon::None, ""), kMsgNo);
  EXPECT_TRUE(sim.MessageBoxes().back().timedOut);
}

TEST(SimMessageBox, AWorkersQuestionBlocksOnlyTheWorker) {
  SimHost sim;
  WindowDef w = Window({Timer("T")});
  int ticks = 0;
  On(w, "T", Event::TimerElapsed, [&](const EventArgs&) { ++ticks; });
  sim.LoadWindow(w, false);
  sim.SetTimerPeriod({kWin, "T"}, 10);
  std::atomic<int> answer{-1};
  // The worker's box must block only the worker; the UI lock is released while the box waits.
  sim.StartThread([&] {
    answer = sim.MessageBox("继续吗？", MsgButtons::YesNo, MsgIcon::None, "");
    sim.SetText({kWin, ""}, "after");
  });
  // Waits until the worker's box is actually open, so the UI thread's actions below happen while
  // it waits.
  ASSERT_TRUE(sim.WaitForMessageBoxes(1));
  // The UI thread goes on while the worker waits.
  sim.Advance(30);
  sim.SetText({kWin, ""}, "meanwhile");
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(sim.MessageBoxes()[0].answered);
  EXPECT_EQ(answer, -1);
  sim.ScriptAnswer(kMsgYes);
  ASSERT_TRUE(sim.WaitForThreads());
  EXPECT_EQ(answer, kMsgYes);
  EXPECT_FALSE(sim.MessageBoxes()[0].fromUiThread);
  EXPECT_EQ(sim.GetText({kWin, ""}), "after");
  // The worker's SetText ran only after its answer, so it is logged after the UI thread's.
  EXPECT_LT(sim.LogIndexOf("SetText W meanwhile"), sim.LogIndexOf("SetText W after"));

  // The UI thread's own question waits for an answer from another thread,
  // and one inside a worker's unit counts as the UI thread's.
  std::thread scripter([&] {
    sim.WaitForMessageBoxes(2);
    sim.ScriptAnswer(kMsgNo);
  });
  EXPECT_EQ(sim.MessageBox("q", MsgButtons::YesNo, MsgIcon::None, ""), kMsgNo);
  // Joined before the next worker starts, so the scripter cannot consume an answer meant for
  // another box.
  scripter.join();
  sim.StartThread([&] {
    // A box shown inside a RunOnUiThread unit counts as shown from the UI thread, although a
    // worker runs it.
    sim.RunOnUiThread([&] { sim.MessageBox("in unit", MsgButtons::Ok, MsgIcon::None, ""); });
  });
  ASSERT_TRUE(sim.WaitForThreads());
  EXPECT_TRUE(sim.MessageBoxes().back().fromUiThread);
}

// Out of memory in a worker ends that worker, not the program; the next
// worker runs as usual.
TEST(SimThreads, AWorkerOutOfMemoryEndsAlone) {
  SimHost sim;
  std::atomic<bool> after{false};
  // A worker that throws bad_alloc must end alone; WaitForThreads still succeeds and the next
  // worker runs as usual.
  sim.StartThread([] { throw std::bad_alloc(); });
  ASSERT_TRUE(sim.WaitForThreads());
  sim.StartThread([&] { after = true; });
  ASSERT_TRUE(sim.WaitForThreads());
  EXPECT_TRUE(after);
}

TEST(SimThreads, RunOnUiThreadNeverInterleavesWithAHandler) {
  SimHost sim;
  int inside = 0;  // plain on purpose: only the UI lock protects it
  int overlaps = 0;
  auto step = [&] {
    // If a timer handler and a worker unit, or two units, ran at once, `inside` would exceed 1 or
    // the row count would not match the row just appended.
    if (++inside != 1) ++overlaps;
    const ControlRef list{kWin, "L"};
    const int row = sim.ListAppendRow(list);
    sim.ListSetCell(list, row, 0, "x");
    if (sim.ListRowCount(list) != row + 1) ++overlaps;
    // Each step deletes the row it added, so the list ends empty only if no step lost or doubled a
    // row.
    sim.ListDeleteRow(list, row);
    --inside;
  };
  WindowDef w = Window({Timer("T"), List("L", 1)});
  On(w, "T", Event::TimerElapsed, [&](const EventArgs&) { step(); });
  sim.LoadWindow(w, false);
  // A period of 1 is raised to kMinTimerMs, 10, so the 1000 one-millisecond advances below fire
  // the handler 100 times.
  sim.SetTimerPeriod({kWin, "T"}, 1);
  for (int worker = 0; worker < 2; ++worker)
    sim.StartThread([&] {
      for (int i = 0; i < 500; ++i) sim.RunOnUiThread(step);
    });
  // The test thread plays the UI thread, firing timers while the two workers run 500 units each.
  for (int i = 0; i < 1000; ++i) sim.Advance(1);
  ASSERT_TRUE(sim.WaitForThreads());
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(sim.ListRowCount({kWin, "L"}), 0);
  EXPECT_EQ(sim.ThreadsStarted(), 2);
}

TEST(SimThreads, TheHostOutlivesEveryThreadItStarted) {
  std::atomic<bool> finished{false};
  {
    SimHost sim;
    // A timeout of 60 s ensures the box is answered by the host's destruction and not by its
    // timeout.
    sim.SetMessageBoxTimeout(60000);
    sim.StartThread([&] {
      // Left waiting by the test; the host's end answers it.
      sim.MessageBox("q", MsgButtons::YesNo, MsgIcon::None, "");
      sim.SetText({kWin, ""}, "late");
      finished = true;
    });
    // The host is destroyed while the worker still waits; its end answers the box and waits for
    // the worker, so the worker finishes before the scope exits.
    ASSERT_TRUE(sim.WaitForMessageBoxes(1));
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace host::sim
