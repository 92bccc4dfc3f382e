// What reaches the desktop: addresses and files opened, programs run, the
// clipboard.
#include "common/text.h"
#include "host/sim/sim_host_impl.h"

namespace host::sim {

// Each desktop action is logged and recorded in its own list, which the observation getters below
// return in call order; after ExitProcess nothing is logged or kept.
void SimHost::OpenUrl(const std::string& address) {
  UI_LOCK;
  if (impl_->exited) return;
  impl_->Log("OpenUrl " + address);
  impl_->openedUrls.push_back(address);
}

void SimHost::RunProgram(const std::string& path) {
  UI_LOCK;
  if (impl_->exited) return;
  impl_->Log("RunProgram " + path);
  impl_->startedPrograms.push_back(path);
}

void SimHost::ShellOpen(const std::string& path) {
  UI_LOCK;
  if (impl_->exited) return;
  impl_->Log("ShellOpen " + path);
  impl_->shellOpened.push_back(path);
}

void SimHost::SetClipboardText(const std::string& text) {
  UI_LOCK;
  if (impl_->exited) return;
  // Plain ANSI text: what GBK cannot hold arrives as "?".
  const std::string shown = common::GbkToUtf8(common::Utf8ToGbk(text));
  impl_->Log("SetClipboardText " + shown);
  // The log and Clipboard() both hold the round-tripped text, so a test compares against what
  // survives the conversion, not against the input.
  impl_->clipboard = shown;
}

// ---- Observation -------------------------------------------------------------

std::string SimHost::Clipboard() const {
  UI_LOCK;
  return impl_->clipboard;
}

// The getters return copies, so a test can keep them while other threads go on acting.
std::vector<std::string> SimHost::OpenedUrls() const {
  UI_LOCK;
  return impl_->openedUrls;
}

std::vector<std::string> SimHost::StartedPrograms() const {
  UI_LOCK;
  return impl_->startedPrograms;
}

std::vector<std::string> SimHost::ShellOpened() const {
  UI_LOCK;
  return impl_->shellOpened;
}

}  // namespace host::sim
