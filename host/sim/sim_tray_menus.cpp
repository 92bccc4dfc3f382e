// The tray icon and popup menus, with the user's clicks on them.
#include "common/text.h"
#include "host/sim/sim_host_impl.h"

namespace host::sim {

namespace {

// These are the names used in log lines; a value outside the listed ones logs as "?".
const char* ArtName(Art art) {
  switch (art) {
    case Art::None:
      return "None";
    case Art::MainBackground:
      return "MainBackground";
    case Art::VideoBackground:
      return "VideoBackground";
    case Art::CloseButton:
      return "CloseButton";
    case Art::MinimiseButton:
      return "MinimiseButton";
    case Art::MaximiseButton:
      return "MaximiseButton";
    case Art::ToolbarDownloadPage:
      return "ToolbarDownloadPage";
    case Art::ToolbarHome:
      return "ToolbarHome";
    case Art::ToolbarResources:
      return "ToolbarResources";
    case Art::ToolbarShare:
      return "ToolbarShare";
    case Art::ToolbarFeedback:
      return "ToolbarFeedback";
    case Art::ToolbarPromote:
      return "ToolbarPromote";
    case Art::ToolbarSponsor:
      return "ToolbarSponsor";
    case Art::ToolbarVideo:
      return "ToolbarVideo";
    case Art::VideoToolbarMain:
      return "VideoToolbarMain";
    case Art::VideoToolbarRecruit:
      return "VideoToolbarRecruit";
    case Art::VideoToolbarSignIn:
      return "VideoToolbarSignIn";
    case Art::VideoToolbarSponsor:
      return "VideoToolbarSponsor";
    case Art::VideoToolbarForum:
      return "VideoToolbarForum";
    case Art::TreeFolderArrow:
      return "TreeFolderArrow";
    case Art::TreeChart:
      return "TreeChart";
    case Art::TreeFolder:
      return "TreeFolder";
    case Art::TreeMagnifier:
      return "TreeMagnifier";
    case Art::TreeVideo:
      return "TreeVideo";
    case Art::ProgramIcon:
      return "ProgramIcon";
    case Art::ListPointer:
      return "ListPointer";
  }
  return "?";
}

}  // namespace

void SimHost::SetTrayIcon(const std::string& window, Art icon, const std::string& tip) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  // Removing the icon also forgets its tip and owner, so balloons and tray clicks are refused
  // until an icon is set again.
  if (icon == Art::None) {
    s.Log("SetTrayIcon " + window + " None");
    s.trayIcon = Art::None;
    s.trayTip.clear();
    s.trayWindow.clear();
    return;
  }
  // The notification area holds 63 bytes with the terminating zero.
  const std::string gbk = common::Utf8ToGbk(tip);
  // The limit is in GBK bytes, not UTF-8 ones. The tip is converted, cut to 62 bytes and converted
  // back, so the log and TrayTip show what would fit.
  const std::string shown = common::GbkToUtf8(common::CutGbk(gbk, 62));
  std::string line = "SetTrayIcon " + window + " " + ArtName(icon) + " " + shown;
  // For an unknown window, the previous icon, tip and owner stay.
  if (!s.FindWindow(window)) return s.Log("Missing " + line);
  s.Log(line);
  s.trayIcon = icon;
  s.trayTip = shown;
  s.trayWindow = window;
}

void SimHost::ShowTrayBalloon(const std::string& window, const std::string& title,
                              const std::string& text) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "ShowTrayBalloon " + window + " " + title + " " + text;
  // Only the window that owns the tray icon has somewhere to show it.
  if (s.trayIcon == Art::None || s.trayWindow != window) return s.Log("Missing " + line);
  s.Log(line);
  // Every balloon is kept in the history, but only one counts as open: a new one reopens it, and a
  // click closes it.
  s.trayBalloons.push_back({window, title, text});
  s.trayBalloonOpen = true;
}

void SimHost::PopupMenu(const std::string& window, const std::string& menu) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "PopupMenu " + window + " " + menu;
  SimWindow* w = s.FindWindow(window);
  // The menu must be one that the window's definition declared, since LoadWindow fills menuEnabled
  // from it; otherwise nothing opens.
  if (!w || !w->menuEnabled.count(menu)) return s.Log("Missing " + line);
  s.Log(line);
  // A window holds one open popup, so a second replaces the first. Popups keeps both, and the last
  // field tells a tray menu from an ordinary one.
  w->openPopup = menu;
  s.popups.push_back({window, menu, false});
}

void SimHost::PopupTrayMenu(const std::string& window, const std::string& menu) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  std::string line = "PopupTrayMenu " + window + " " + menu;
  SimWindow* w = s.FindWindow(window);
  if (!w || !w->menuEnabled.count(menu)) return s.Log("Missing " + line);
  s.Log(line);
  w->activations++;  // brought to the foreground first
  w->openPopup = menu;
  s.popups.push_back({window, menu, true});
}

bool SimHost::MenuItemEnabled(const std::string& window, const std::string& menu,
                              const std::string& item) const {
  UI_LOCK;
  SimWindow* w = impl_->FindWindow(window);
  if (!w) return false;
  auto m = w->menuEnabled.find(menu);
  if (m == w->menuEnabled.end()) return false;
  auto i = m->second.find(item);
  // An unknown window, menu or item reads as disabled.
  return i != m->second.end() && i->second;
}

// ---- Driver ------------------------------------------------------------------

bool SimHost::ChooseMenuItem(const std::string& window, const std::string& menu,
                             const std::string& item) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return false;
  SimWindow* w = s.FindWindow(window);
  if (!w) return false;
  // Logged before any check, so a click that does nothing still shows in the log.
  s.Log("User ChooseMenuItem " + window + "/" + menu + " " + item);
  const bool open = w->openPopup == menu;
  w->openPopup.clear();  // any click closes the popup
  // Only the menu currently open can be chosen from. A disabled or unknown item closes it all the
  // same and raises nothing.
  if (!open) return false;
  auto m = w->menuEnabled.find(menu);
  if (m == w->menuEnabled.end()) return false;
  auto i = m->second.find(item);
  if (i == m->second.end() || !i->second) return false;
  // The menu's name stands as the control, and the item is the event's argument.
  s.Raise(window, menu, Event::MenuItemChosen, item);
  return true;
}

void SimHost::DismissPopup(const std::string& window) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited) return;
  // An unknown window is neither logged nor changed.
  if (SimWindow* w = s.FindWindow(window)) {
    s.Log("User DismissPopup " + window);
    w->openPopup.clear();
  }
}

bool SimHost::DoubleClickTray(const std::string& window) {
  UI_LOCK;
  Impl& s = *impl_;
  // Tray clicks reach only the window that owns the icon; false means nothing was logged or
  // raised.
  if (s.exited || s.trayIcon == Art::None || s.trayWindow != window) return false;
  s.Log("User DoubleClickTray " + window);
  s.Raise(window, "", Event::TrayDoubleClicked);
  return true;
}

bool SimHost::SingleClickTray(const std::string& window) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited || s.trayIcon == Art::None || s.trayWindow != window) return false;
  // A single click is logged but raises no event.
  s.Log("User SingleClickTray " + window);
  return true;
}

bool SimHost::ClickTrayBalloon(const std::string& window) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited || s.trayIcon == Art::None || s.trayWindow != window || !s.trayBalloonOpen)
    return false;
  s.Log("User ClickTrayBalloon " + window);
  // Closed before the handler runs, so a balloon that the handler shows stays open.
  s.trayBalloonOpen = false;
  s.Raise(window, "", Event::TrayBalloonClicked);
  return true;
}

bool SimHost::RightClickTray(const std::string& window) {
  UI_LOCK;
  Impl& s = *impl_;
  if (s.exited || s.trayIcon == Art::None || s.trayWindow != window) return false;
  s.Log("User RightClickTray " + window);
  s.Raise(window, "", Event::TrayRightClicked);
  return true;
}

// ---- Observation -------------------------------------------------------------

std::string SimHost::OpenPopup(const std::string& window) const {
  UI_LOCK;
  SimWindow* w = impl_->FindWindow(window);
  // Empty both when no popup is open and when the window is unknown.
  return w ? w->openPopup : std::string();
}

std::vector<PopupShown> SimHost::Popups() const {
  UI_LOCK;
  return impl_->popups;
}

Art SimHost::TrayIcon() const {
  UI_LOCK;
  return impl_->trayIcon;
}

std::string SimHost::TrayTip() const {
  UI_LOCK;
  return impl_->trayTip;
}

std::string SimHost::TrayWindow() const {
  UI_LOCK;
  return impl_->trayWindow;
}

std::vector<TrayBalloonShown> SimHost::TrayBalloons() const {
  UI_LOCK;
  return impl_->trayBalloons;
}

}  // namespace host::sim
