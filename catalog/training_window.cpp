#include "catalog/training_window.h"

#include <utility>

#include "common/text.h"

namespace catalog {

host::WindowDef TrainingWindowDef(const common::Config& config) {
  host::WindowDef def;
  def.name = kTrainingWindow;
  def.title = "论坛最新大型培训 （赞助论坛即可有资格参加）";
  def.rect = {120, 80, 955, 436};
  def.style = host::WindowStyle::FixedDialog;
  host::ControlDef browser;
  browser.name = kTrainingBrowser;
  browser.kind = host::ControlKind::Browser;
  browser.rect = {0, 0, 952, 414};
  // The page's name goes out as GBK bytes, escaped, like every address.
  browser.address = common::EncodeUrl(config.communityBaseUrl + "培训项目.html");
  def.controls.push_back(std::move(browser));
  return def;
}

}  // namespace catalog
