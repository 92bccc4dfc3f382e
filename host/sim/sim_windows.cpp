// Windows: loading (and the modal loop), state, activation, destruction,
// the user's window actions and the screen.
#include <algorithm>

#include "host/sim/sim_host_impl.h"

namespace host::sim {

// Hidden or unknown windows and unknown states change nothing and raise nothing. After a change,
// PositionChanged comes when the state or the top-left corner moved, then SizeChanged when the
// width or height did.
void SimHost::Impl::ApplyWindowState(const std::string& window, int state) {
  SimWindow* w = FindWindow(window);
  if (!w || !w->visible) return;
  const Rect before = w->bounds;
  const int stateBefore = w->state;
  switch (state) {
    case kWindowNormal:
      // The saved bounds come back only when leaving maximised; a minimised window keeps the
      // bounds it had.
      if (w->state == kWindowMaximised) w->bounds = w->normalBounds;
      w->state = kWindowNormal;
      break;
    case kWindowRestoreCentre: {
      if (w->state == kWindowMaximised) w->bounds = w->normalBounds;
      w->state = kWindowNormal;
      const Rect area = WorkArea();
      // Centred in the work area with integer halves: a 600-wide window in a work area at left 0
      // and 1000 wide gets left 200.
      w->bounds.left = area.left + (area.width - w->bounds.width) / 2;
      w->bounds.top = area.top + (area.height - w->bounds.height) / 2;
      break;
    }
    case kWindowMinimised:
      // Bounds stay as they were, so minimising raises PositionChanged only.
      w->state = kWindowMinimised;
      break;
    case kWindowMaximised:
      // Saved only when not already maximised, so maximising twice keeps the bounds from before
      // the first maximise rather than the work area.
      if (w->state != kWindowMaximised) w->normalBounds = w->bounds;
      w->state = kWindowMaximised;
      w->bounds = WorkArea();
      break;
    default:
      return;
  }
  const Rect after = w->bounds;
  const bool sized = before.width != after.width || before.height != after.height;
  if (stateBefore != w->state || before.left != after.left || before.top != after.top)
    Raise(window, "", Event::PositionChanged);
  if (sized) Raise(window, "", Event::SizeChanged);
}

void SimHost::LoadWindow(const WindowDef& def, bool modal) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  // A second load creates nothing: it restores a minimised window and counts an activation. The
  // window is looked up again because the restore raises events whose handlers may destroy it.
  if (SimWindow* w = s.FindWindow(def.name)) {
    s.Log("LoadWindow " + def.name + " (loaded)");
    if (w->state == kWindowMinimised) s.ApplyWindowState(def.name, kWindowNormal);
    if (SimWindow* again = s.FindWindow(def.name)) again->activations++;
    return;
  }
  SimWindow w;
  w.def = def;
  w.bounds = def.rect;
  w.normalBounds = def.rect;
  w.visible = false;  // shown after "created"
  w.modal = modal;
  for (const auto& cd : def.controls) {
    SimControl c;
    c.def = cd;
    c.bounds = cd.rect;
    c.visible = cd.visible;
    c.enabled = cd.enabled;
    c.text = cd.text;
    c.checkedButton = cd.checkedButton;
    c.checked = cd.checked;
    c.progressMax = cd.progressMax;
    // Numbered from a shared counter in definition order; timers due together fire in this order.
    c.createdSeq = s.nextSeq++;
    w.controls[cd.name] = std::move(c);
  }
  // Every declared menu item starts enabled.
  for (const auto& m : def.menus)
    for (const auto& item : m.items) w.menuEnabled[m.name][item] = true;
  s.windows[def.name] = std::move(w);
  s.Log(std::string("LoadWindow ") + def.name + (modal ? " modal" : ""));

  // While Created handlers run, the window is listed as being created. If they set its visibility,
  // that is recorded and the window is not made visible below.
  s.creating.push_back(def.name);
  s.visibilitySetInCreate.erase(def.name);
  s.Raise(def.name, "", Event::Created);
  s.creating.erase(std::find(s.creating.begin(), s.creating.end(), def.name));
  SimWindow* created = s.FindWindow(def.name);
  // The Created handlers may have destroyed it.
  if (!created) return;
  if (!s.visibilitySetInCreate.count(def.name)) created->visible = true;
  s.visibilitySetInCreate.erase(def.name);
  // The simulated window's first frame is there as soon as it shows.
  s.Raise(def.name, "", Event::FirstShown);
  // Only a modal window that is still loaded after its handlers have run enters the modal loop.
  if (!modal || s.exited || !s.FindWindow(def.name)) return;

  // The modal loop runs like a real one: other threads' operations go on.
  auto loop = s.modalLoop;
  // Every level of the UI lock is let go while the loop runs and is taken back at the same depth
  // afterwards.
  const int held = s.ReleaseAll();
  loop(*this, def.name);
  s.Reacquire(held);
}

bool SimHost::IsWindowLoaded(const std::string& window) {
  UI_LOCK;
  return impl_->FindWindow(window) != nullptr;
}

void SimHost::ActivateWindow(const std::string& window) {
  UI_LOCK;
  if (impl_->exited) return;
  SimWindow* w = impl_->FindWindow(window);
  // An unknown window is logged with the Missing prefix and changes nothing.
  impl_->Log(std::string(w ? "" : "Missing ") + "ActivateWindow " + window);
  if (w) w->activations++;
}

void SimHost::FocusWindow(const std::string& window) {
  UI_LOCK;
  if (impl_->exited) return;
  SimWindow* w = impl_->FindWindow(window);
  impl_->Log(std::string(w ? "" : "Missing ") + "FocusWindow " + window);
  if (w) w->focusCount++;
}

void SimHost::DestroyWindow(const std::string& window) {
  UI_LOCK;
  if (impl_->exited) return;
  const bool exists = impl_->FindWindow(window) != nullptr;
  impl_->Log(std::string(exists ? "" : "Missing ") + "DestroyWindow " + window);
  impl_->Destroy(window);
}

void SimHost::SetWindowState(const std::string& window, int state) {
  UI_LOCK;
  if (impl_->exited) return;
  SimWindow* w = impl_->FindWindow(window);
  impl_->Log(std::string(w ? "" : "Missing ") + "SetWindowState " + window + " " +
             std::to_string(state));
  impl_->ApplyWindowState(window, state);
}

// States other than minimised and maximised, and an unknown window, read as normal.
int SimHost::GetWindowState(const std::string& window) {
  UI_LOCK;
  SimWindow* w = impl_->FindWindow(window);
  if (!w) return kWindowNormal;
  return w->state == kWindowMinimised || w->state == kWindowMaximised ? w->state : kWindowNormal;
}

bool SimHost::IsWindowShown(const std::string& window) {
  UI_LOCK;
  SimWindow* w = impl_->FindWindow(window);
  return w && w->visible;
}

// The screen, work area and tray settings are neither logged nor raise events.
void SimHost::SetScreenSize(int width, int height) {
  UI_LOCK;
  impl_->screenWidth = width;
  impl_->screenHeight = height;
}

void SimHost::SetWorkArea(Rect area) {
  UI_LOCK;
  impl_->workArea = area;
}

void SimHost::SetTrayAvailable(bool available) {
  UI_LOCK;
  impl_->trayAvailable = available;
}

int SimHost::ScreenWidth() {
  UI_LOCK;
  return impl_->screenWidth;
}

// ---- Driver ------------------------------------------------------------------

bool SimHost::Minimise(const std::string& window) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return false;
  SimWindow* w = s.FindWindow(window);
  // User actions need a loaded, visible window; false means nothing was logged.
  if (!w || !w->visible) return false;
  s.Log("User Minimise " + window);
  s.ApplyWindowState(window, kWindowMinimised);
  return true;
}

bool SimHost::ResizeWindow(const std::string& window, int width, int height) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return false;
  SimWindow* w = s.FindWindow(window);
  if (!w || !w->visible) return false;
  s.Log("User ResizeWindow " + window + " " + std::to_string(width) + " " + std::to_string(height));
  w->bounds.width = width;
  w->bounds.height = height;
  // A resize while maximised keeps the saved bounds, so leaving maximised returns to the size from
  // before.
  if (w->state != kWindowMaximised) w->normalBounds = w->bounds;
  // The user's drag ends with a size event even when the size came out the same.
  s.Raise(window, "", Event::SizeChanged);
  return true;
}

bool SimHost::CloseByUser(const std::string& window) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return false;
  SimWindow* w = s.FindWindow(window);
  if (!w || !w->visible) return false;
  s.Log("User CloseByUser " + window);
  if (w->def.style == WindowStyle::Frameless) {
    // Its own handlers decide.
    s.Raise(window, "", Event::CloseRequested);
    return true;
  }
  // Other styles are destroyed at once and logged both as the user's close and as a DestroyWindow.
  s.Log("DestroyWindow " + window);
  s.Destroy(window);
  return true;
}

// ---- Observation -------------------------------------------------------------

bool SimHost::HasWindow(const std::string& window) const {
  UI_LOCK;
  return impl_->FindWindow(window) != nullptr;
}

SimWindow SimHost::Window(const std::string& window) const {
  UI_LOCK;
  return impl_->Observed(window);
}

}  // namespace host::sim
