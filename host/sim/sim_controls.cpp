// Controls: visibility, enabling, bounds, text, tabs, browser, progress,
// toolbar, tree and balloon tips, with the user's actions on them.
#include <algorithm>

#include "host/sim/sim_host_impl.h"

namespace host::sim {

namespace {

// Gives SetBounds its log word; the fallback covers a value outside the four enumerators.
const char* BoundName(Bound b) {
  switch (b) {
    case Bound::Left:
      return "Left";
    case Bound::Top:
      return "Top";
    case Bound::Width:
      return "Width";
    case Bound::Height:
      return "Height";
  }
  return "?";
}

}  // namespace

// Decides whether the user can reach a control. Nothing is reachable after ExitProcess, or when
// the window or the control is missing, hidden or disabled. In those cases the driver actions
// below return false and log nothing.
SimControl* SimHost::Impl::Reachable(const std::string& window, const std::string& control) {
  if (exited) return nullptr;
  SimWindow* w = FindWindow(window);
  if (!w || !w->visible || !w->enabled) return nullptr;
  SimControl* c = FindControl(window, control);
  if (!c || !c->visible || !c->enabled) return nullptr;
  return c;
}

// Setters return silently after ExitProcess, with no log line; otherwise the line is logged before
// the change, or logged as Missing when the target is absent.
void SimHost::SetVisible(const ControlRef& target, bool visible) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "SetVisible " + Target(target) + (visible ? " 1" : " 0");
  // An empty control name means the window itself.
  if (target.control.empty()) {
    SimWindow* w = s.FindWindow(target.window);
    if (!w) return s.Log("Missing " + line);
    // Hiding a minimised window to the tray while there is no tray to show
    // its icon would leave no way back to it: it stays minimised where the
    // desktop shows it.
    if (!visible && w->visible && w->state == kWindowMinimised && !s.trayAvailable &&
        s.trayWindow == target.window)
      return s.Log(line + " (no tray: stays minimised)");
    s.Log(line);
    // Taken before the assignment, since the restore below applies only to a window that was
    // hidden and is now shown.
    const bool wasHidden = !w->visible;
    w->visible = visible;
    // A visibility set while the window is still in the creating list is noted for that window.
    if (std::find(s.creating.begin(), s.creating.end(), target.window) != s.creating.end())
      s.visibilitySetInCreate[target.window] = true;
    // Shown means on screen: a window hidden while minimised comes back
    // restored.
    if (visible && wasHidden && w->state == kWindowMinimised)
      s.ApplyWindowState(target.window, kWindowNormal);
    return;
  }
  SimControl* c = s.FindControl(target);
  if (!c) return s.Log("Missing " + line);
  s.Log(line);
  // A control only flips its flag; no event is raised and no restore applies.
  c->visible = visible;
}

// Disabling here makes Reachable refuse every driver action on the window or control.
void SimHost::SetEnabled(const ControlRef& target, bool enabled) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "SetEnabled " + Target(target) + (enabled ? " 1" : " 0");
  if (target.control.empty()) {
    SimWindow* w = s.FindWindow(target.window);
    if (!w) return s.Log("Missing " + line);
    s.Log(line);
    // Only the window's own flag changes; its controls keep theirs, though Reachable checks both.
    w->enabled = enabled;
    return;
  }
  SimControl* c = s.FindControl(target);
  if (!c) return s.Log("Missing " + line);
  s.Log(line);
  c->enabled = enabled;
}

void SimHost::SetEnabled(const MenuItemRef& item, bool enabled) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "SetMenuItemEnabled " + item.window + "/" + item.menu + " " + item.item +
                     (enabled ? " 1" : " 0");
  // Only an item already listed under its menu in menuEnabled changes; an unknown window, menu or
  // item is logged as Missing and no entry is added.
  SimWindow* w = s.FindWindow(item.window);
  if (w) {
    auto m = w->menuEnabled.find(item.menu);
    if (m != w->menuEnabled.end()) {
      auto i = m->second.find(item.item);
      if (i != m->second.end()) {
        s.Log(line);
        i->second = enabled;
        return;
      }
    }
  }
  s.Log("Missing " + line);
}

// A getter: it is not logged, works after ExitProcess too, and answers 0 for a missing target.
int SimHost::GetBounds(const ControlRef& target, Bound which) {
  UI_LOCK;
  Impl& s = *impl_;
  const Rect* r = nullptr;
  if (target.control.empty()) {
    if (SimWindow* w = s.FindWindow(target.window)) r = &w->bounds;
  } else if (SimControl* c = s.FindControl(target)) {
    r = &c->bounds;
  }
  if (!r) return 0;
  switch (which) {
    case Bound::Left:
      return r->left;
    case Bound::Top:
      return r->top;
    case Bound::Width:
      return r->width;
    case Bound::Height:
      return r->height;
  }
  return 0;
}

void SimHost::SetBounds(const ControlRef& target, Bound which, int value) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line =
      "SetBounds " + Target(target) + " " + BoundName(which) + " " + std::to_string(value);
  Rect* r = nullptr;
  SimWindow* w = nullptr;
  if (target.control.empty()) {
    w = s.FindWindow(target.window);
    if (w) r = &w->bounds;
  } else if (SimControl* c = s.FindControl(target)) {
    r = &c->bounds;
  }
  if (!r) return s.Log("Missing " + line);
  s.Log(line);
  // Any value other than Left, Top and Width writes Height.
  int* field = which == Bound::Left    ? &r->left
               : which == Bound::Top   ? &r->top
               : which == Bound::Width ? &r->width
                                       : &r->height;
  // An unchanged value is still logged but raises nothing and leaves normalBounds alone.
  if (*field == value) return;
  *field = value;
  // Only a window's bounds raise events; a control's bounds just change.
  if (!w) return;
  // Outside the maximised state normalBounds follows every change; while maximised it keeps what
  // it held.
  if (w->state != kWindowMaximised) w->normalBounds = w->bounds;
  const bool position = which == Bound::Left || which == Bound::Top;
  // Left or Top raise PositionChanged, Width or Height raise SizeChanged; Raise lets these through
  // even while a message box is open.
  s.Raise(target.window, "", position ? Event::PositionChanged : Event::SizeChanged);
}

std::string SimHost::GetText(const ControlRef& target) {
  UI_LOCK;
  Impl& s = *impl_;
  if (target.control.empty()) {
    SimWindow* w = s.FindWindow(target.window);
    // A window's text is its title; a missing target reads as empty.
    return w ? w->def.title : std::string();
  }
  SimControl* c = s.FindControl(target);
  return c ? c->text : std::string();
}

void SimHost::SetText(const ControlRef& target, const std::string& text) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "SetText " + Target(target) + " " + text;
  if (target.control.empty()) {
    SimWindow* w = s.FindWindow(target.window);
    if (!w) return s.Log("Missing " + line);
    s.Log(line);
    w->def.title = text;
    return;
  }
  SimControl* c = s.FindControl(target);
  if (!c) return s.Log("Missing " + line);
  s.Log(line);
  c->text = text;
}

void SimHost::AppendText(const ControlRef& target, const std::string& text) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "AppendText " + Target(target) + " " + text;
  // Appends to a control's text without raising an event.
  SimControl* c = s.FindControl(target);
  if (!c) return s.Log("Missing " + line);
  s.Log(line);
  c->text += text;
}

void SimHost::SelectTabPage(const ControlRef& tab, int page) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "SelectTabPage " + Target(tab) + " " + std::to_string(page);
  SimControl* c = s.FindControl(tab);
  if (!c) return s.Log("Missing " + line);
  // Logged before the range check, so a refused page still shows in the log.
  s.Log(line);
  // A tab control without pages in its layout accepts any page.
  if (page < 0 || (!c->def.tabPages.empty() && page >= static_cast<int>(c->def.tabPages.size())))
    return;
  // Example: with three pages, 2 is taken and 3 or -1 is ignored; with none listed, 7 is taken.
  c->tabPage = page;
}

bool SimHost::IsChecked(const ControlRef& box) {
  UI_LOCK;
  SimControl* c = impl_->FindControl(box);
  // False also for a missing control and for any kind other than CheckBox.
  return c && c->def.kind == ControlKind::CheckBox && c->checked;
}

void SimHost::SetChecked(const ControlRef& box, bool checked) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "SetChecked " + Target(box) + " " + (checked ? "1" : "0");
  SimControl* c = s.FindControl(box);
  if (!c) return s.Log("Missing " + line);
  s.Log(line);
  // Logged for any kind, but only a CheckBox takes the state.
  if (c->def.kind == ControlKind::CheckBox) c->checked = checked;
}

void SimHost::Navigate(const ControlRef& browser, const std::string& address) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "Navigate " + Target(browser) + " " + address;
  SimControl* c = s.FindControl(browser);
  if (!c) return s.Log("Missing " + line);
  s.Log(line);
  // Addresses pile up in call order; the control's kind is not checked.
  c->addresses.push_back(address);
}

void SimHost::SetProgressMax(const ControlRef& bar, int max) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "SetProgressMax " + Target(bar) + " " + std::to_string(max);
  SimControl* c = s.FindControl(bar);
  if (!c) return s.Log("Missing " + line);
  s.Log(line);
  c->progressMax = max;
  // The old position is pulled into the new range: pos 80 with max 50 becomes 50, and a negative
  // max leaves room for 0 only.
  c->progressPos = std::clamp(c->progressPos, 0, std::max(max, 0));
}

void SimHost::SetProgressPos(const ControlRef& bar, int pos) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "SetProgressPos " + Target(bar) + " " + std::to_string(pos);
  SimControl* c = s.FindControl(bar);
  if (!c) return s.Log("Missing " + line);
  s.Log(line);
  // A progress bar shows a position inside its range, as the real control does.
  c->progressPos = std::clamp(pos, 0, std::max(c->progressMax, 0));
}

void SimHost::CheckToolbarButton(const ControlRef& toolbar, int index) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "CheckToolbarButton " + Target(toolbar) + " " + std::to_string(index);
  SimControl* c = s.FindControl(toolbar);
  if (!c) return s.Log("Missing " + line);
  s.Log(line);
  // An out-of-range index is logged but ignored; unlike a user's click, the button need not be in
  // a check group.
  if (index < 0 || index >= static_cast<int>(c->def.buttons.size())) return;
  c->checkedButton = index;
}

int SimHost::TreeSelectedIndex(const ControlRef& tree) {
  UI_LOCK;
  SimControl* c = impl_->FindControl(tree);
  // Answers -1 for a missing tree; SelectTreeItem can also set -1.
  return c ? c->treeSelected : -1;
}

void SimHost::AttachBalloonTip(const ControlRef& tip, const ControlRef& control,
                               const std::string& text) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "AttachBalloonTip " + Target(tip) + " " + Target(control) + " " + text;
  SimControl* c = s.FindControl(tip);
  if (!c) return s.Log("Missing " + line);
  s.Log(line);
  // The control's own name when it is in the tip's window.
  c->balloonAttachedTo = control.window == tip.window ? control.control : Target(control);
  // For a tip in Main, control Main/Edit1 is stored as Edit1 and Other/Edit1 in full; the text is
  // kept alongside it.
  c->balloonText = text;
}

void SimHost::ShowBalloonAt(const ControlRef& tip, int x, int y, const std::string& text) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "ShowBalloonAt " + Target(tip) + " " + std::to_string(x) + " " +
                     std::to_string(y) + " " + text;
  if (!s.FindControl(tip)) return s.Log("Missing " + line);
  s.Log(line);
  // Each showing is kept, in order, for Balloons() to return; the tip's own state is not changed.
  s.balloons.push_back({Target(tip), x, y, text});
}

// ---- Driver ------------------------------------------------------------------

bool SimHost::DoubleClickTreeItem(const std::string& window, const std::string& tree, int index) {
  UI_LOCK;
  Impl& s = *impl_;
  SimControl* c = s.Reachable(window, tree);
  // The index must name one of the layout's tree items; -1 is refused here, unlike in
  // SelectTreeItem.
  if (!c || index < 0 || index >= static_cast<int>(c->def.treeItems.size())) return false;
  s.Log("User DoubleClickTreeItem " + Target(window, tree) + " " + std::to_string(index));
  // The selection moves before the event, so a handler reading TreeSelectedIndex sees the clicked
  // item.
  c->treeSelected = index;
  EventArgs args;
  args.index = index;
  // Handlers run while this thread still holds the UI lock, which is re-entrant for the thread
  // that owns it.
  s.Raise(window, tree, Event::TreeDoubleClicked, {}, args);
  return true;
}

bool SimHost::DoubleClickTreeEmptySpace(const std::string& window, const std::string& tree) {
  UI_LOCK;
  Impl& s = *impl_;
  SimControl* c = s.Reachable(window, tree);
  if (!c) return false;
  s.Log("User DoubleClickTreeEmptySpace " + Target(window, tree));
  // The selection stays where it was.
  s.Raise(window, tree, Event::TreeDoubleClicked);
  return true;
}

bool SimHost::SelectTreeItem(const std::string& window, const std::string& tree, int index) {
  UI_LOCK;
  Impl& s = *impl_;
  SimControl* c = s.Reachable(window, tree);
  if (!c || index < -1 || index >= static_cast<int>(c->def.treeItems.size())) return false;
  s.Log("User SelectTreeItem " + Target(window, tree) + " " + std::to_string(index));
  // Selecting raises no event; only the double click does.
  c->treeSelected = index;
  return true;
}

bool SimHost::ClickToolbarButton(const std::string& window, const std::string& toolbar, int index) {
  UI_LOCK;
  Impl& s = *impl_;
  SimControl* c = s.Reachable(window, toolbar);
  if (!c || index < 0 || index >= static_cast<int>(c->def.buttons.size())) return false;
  s.Log("User ClickToolbarButton " + Target(window, toolbar) + " " + std::to_string(index));
  // A check-group button stays pressed and releases the others by itself.
  if (c->def.buttons[index].inCheckGroup) c->checkedButton = index;
  EventArgs args;
  args.index = index;
  s.Raise(window, toolbar, Event::ToolbarClicked, {}, args);
  return true;
}

bool SimHost::ClickButton(const std::string& window, const std::string& button) {
  UI_LOCK;
  Impl& s = *impl_;
  SimControl* c = s.Reachable(window, button);
  if (!c) return false;
  s.Log("User ClickButton " + Target(window, button));
  // A check box changes before it tells.
  if (c->def.kind == ControlKind::CheckBox) c->checked = !c->checked;
  // Read before the handlers run, since they may unload the window; c is not used after Raise.
  const std::string address =
      c->def.kind == ControlKind::Hyperlink ? c->def.address : std::string();
  s.Raise(window, button, Event::Clicked);
  // The link opens only if it has an address and no handler ended the process.
  if (!address.empty() && !s.exited) {
    // A hyperlink opens its target itself.
    s.Log("OpenUrl " + address);
    s.openedUrls.push_back(address);
  }
  return true;
}

bool SimHost::TypeText(const std::string& window, const std::string& edit,
                       const std::string& text) {
  UI_LOCK;
  Impl& s = *impl_;
  SimControl* c = s.Reachable(window, edit);
  if (!c) return false;
  s.Log("User TypeText " + Target(window, edit) + " " + text);
  // Typing replaces the whole text and raises no event.
  c->text = text;
  return true;
}

bool SimHost::PressKey(const std::string& window, const std::string& edit, int key) {
  UI_LOCK;
  Impl& s = *impl_;
  SimControl* c = s.Reachable(window, edit);
  if (!c) return false;
  s.Log("User PressKey " + Target(window, edit) + " " + std::to_string(key));
  EventArgs args;
  args.key = key;
  // The key goes to the handlers only; the text is left as it was.
  s.Raise(window, edit, Event::KeyPressed, {}, args);
  return true;
}

// ---- Observation -------------------------------------------------------------

SimControl SimHost::Control(const std::string& window, const std::string& control) const {
  UI_LOCK;
  // Returned by value, so the test holds a copy after the lock is released.
  return impl_->Observed(window, control);
}

std::vector<BalloonShown> SimHost::Balloons() const {
  UI_LOCK;
  // A copy of every balloon shown, in the order ShowBalloonAt was called.
  return impl_->balloons;
}

}  // namespace host::sim
