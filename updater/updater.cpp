#include "updater/updater.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/config.h"
#include "common/crypto.h"
#include "common/deliverables.h"
#include "common/paths.h"
#include "common/split_text.h"
#include "common/text.h"
#include "common/version.h"
#include "host/files.h"

namespace updater {
namespace {

constexpr int kDownloadWindowHeight = 100;
constexpr int kTickMs = 1;

host::ControlDef Label(const char* name, host::Rect rect, const char* text, bool visible) {
  host::ControlDef c = host::MakeControl(name, host::ControlKind::Label, rect, text);
  c.visible = visible;
  return c;
}

host::WindowDef UpdateWindowLayout(const char* name, const char* startText, int statusLeft,
                                   int timerLeft) {
  host::WindowDef w;
  w.name = name;
  w.title = kWindowCaption;
  w.rect = {50, 50, 205, 60};
  w.style = host::WindowStyle::FixedDialog;

  host::ControlDef status = Label(kStatusLabel, {statusLeft, 8, 176, 24}, startText, true);
  status.font.bold = true;
  status.font.pixelHeight = 16;
  w.controls.push_back(status);

  w.controls.push_back(Label(kProgressLabel, {8, 40, 52, 24}, kProgressLabelText, false));

  host::ControlDef bar;
  bar.name = kProgressBar;
  bar.kind = host::ControlKind::ProgressBar;
  bar.rect = {65, 45, 133, 16};
  bar.visible = false;
  bar.progressMax = 100;
  w.controls.push_back(bar);

  host::ControlDef timer;
  timer.name = kTimer;
  timer.kind = host::ControlKind::Timer;
  timer.rect = {timerLeft, 0, 24, 24};
  timer.visible = false;
  w.controls.push_back(timer);
  return w;
}

// kDownloadFailedMessage with the reason on its own line.
std::string FailedBecause(const char* reason) {
  return std::string(kDownloadFailedMessage) + "\n原因：" + reason;
}

// The bytes a package announced as `sizeKb` has at least: the field may be
// rounded either way, so one KB less. 0 for a size that says nothing.
std::int64_t MinimumPackageBytes(std::int32_t sizeKb) {
  if (sizeKb < 1) return 0;
  return (static_cast<std::int64_t>(sizeKb) - 1) * 1024;
}

// `field` without the blanks and line ends around it.
std::string Trimmed(const std::string& field) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t begin = 0;
  std::size_t end = field.size();
  while (begin < end && blank(field[begin])) ++begin;
  while (end > begin && blank(field[end - 1])) --end;
  return field.substr(begin, end - begin);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

// Whether the package URL (UTF-8) is on the content server: the same scheme,
// host and port; user names and the like make it another.
bool OnContentServer(const std::string& url, const std::string& contentBaseUrl) {
  return Lower(common::SiteAddress(url)) == Lower(common::SiteAddress(contentBaseUrl));
}

}  // namespace

std::string UpdaterPackageName() {
  return std::string("Kovrin宝盒") + common::kBuiltInVersion + ".zip";
}

std::string UnverifiedPackageText(const std::string& packageFile) {
  return "更新包已保存到 " + packageFile + "，但无法确认它来自官方（没有有效的签名），请谨慎使用";
}

RecordSignature CheckRecordSignature(const std::vector<std::string>& fields,
                                     const std::string& publicKeyBase64) {
  if (fields.size() < 5) return RecordSignature::Unsigned;
  const std::string text = Trimmed(fields[4]);
  if (text.empty()) return RecordSignature::Unsigned;
  // A damaged field is told even without a key to check it with: it must
  // not pass for "unsigned".
  std::string signature;
  if (!common::Base64Decode(text, &signature) || signature.size() != common::kSignatureBytes)
    return RecordSignature::Invalid;
  std::string key;
  if (!common::Base64Decode(publicKeyBase64, &key) || key.size() != common::kPublicKeyBytes)
    return RecordSignature::Unsigned;
  // The bytes before the fifth field's separator, as the server wrote them.
  const std::string message = fields[0] + "|" + fields[1] + "|" + fields[2] + "|" + fields[3];
  if (!common::VerifySignature(key, message, signature)) return RecordSignature::Invalid;
  // A signed record vouches for the package through its digest; without one
  // it vouches for nothing, which is taken as a publishing fault.
  const std::optional<std::string> digest = AnnouncedDigest(fields[3]);
  if (!digest || digest->empty()) return RecordSignature::Invalid;
  return RecordSignature::Verified;
}

std::string DownloadFailedText(host::TaskFailure why) {
  const char* reason = nullptr;
  switch (why) {
    case host::TaskFailure::NotFound:
      reason = "服务器上没有这个更新包";
      break;
    case host::TaskFailure::ServerRefused:
      reason = "服务器拒绝了下载请求";
      break;
    case host::TaskFailure::CannotConnect:
      reason = "无法连接更新服务器，或连接一再中断";
      break;
    case host::TaskFailure::NotWritable:
      reason = "更新包无法写入磁盘（没有权限或磁盘已满）";
      break;
    case host::TaskFailure::NameRefused:
      reason = "系统不接受更新包的文件名";
      break;
    case host::TaskFailure::TooManyNames:
      reason = "同名文件太多，无法保存更新包";
      break;
    case host::TaskFailure::Stalled:
      reason = "连接一再中断，没有收到新的数据";
      break;
    case host::TaskFailure::TooLarge:
      reason = "更新包远大于更新信息所写的大小，已停止下载";
      break;
    case host::TaskFailure::None:
      break;
  }
  return reason != nullptr ? FailedBecause(reason) : std::string(kDownloadFailedMessage);
}

std::optional<std::string> AnnouncedDigest(const std::string& field) {
  const std::string digest = Trimmed(field);
  if (digest.empty()) return std::string();
  if (!common::IsSha256Hex(digest)) return std::nullopt;
  return Lower(digest);
}

UpdateSettings UpdaterProgramSettings(const common::Config& config) {
  UpdateSettings s;
  s.windowName = kUpdaterWindow;
  s.startText = kUpdaterStartText;
  s.versionFileUrl = config.contentBaseUrl + "update.txt";
  s.earlierPackage =
      common::JoinPath(common::PackageDirectory(config.runDirectory), kEarlierPackageName);
  s.packageFile =
      common::JoinPath(common::PackageDirectory(config.runDirectory), UpdaterPackageName());
  s.closeWindowWhenDone = true;
  return s;
}

UpdateSettings UpdateModuleSettings(const common::Config& config) {
  UpdateSettings s;
  s.windowName = kUpdateModuleWindow;
  s.startText = kModuleStartText;
  s.versionFileUrl = config.contentBaseUrl + "检查更新.txt";
  s.earlierPackage.clear();
  s.packageFile =
      common::JoinPath(common::PackageDirectory(config.runDirectory), kEarlierPackageName);
  s.closeWindowWhenDone = false;
  return s;
}

host::WindowDef UpdaterWindowLayout() {
  return UpdateWindowLayout(kUpdaterWindow, kUpdaterStartText, 8, 160);
}

host::WindowDef UpdateModuleWindowLayout() {
  return UpdateWindowLayout(kUpdateModuleWindow, kModuleStartText, 16, 152);
}

Updater::Updater(common::Services& services, UpdateSettings settings)
    : services_(services), settings_(std::move(settings)) {}

Updater::~Updater() { Exit(); }

void Updater::StartUp() {
  state_.download = services_.net.CreateDownload();
  state_.taskParam = host::TaskParam{};
  state_.packageSizeKb = 0;
  state_.receivedKb = 0;
  started_ = true;
}

void Updater::Exit() {
  if (!started_) return;
  started_ = false;
  SettleUnseenTransfer();
  if (state_.download) {
    state_.download->CloseDownload();
    state_.download.reset();
  }
  state_.taskParam = host::TaskParam{};
  // A transfer cut here leaves its temporary file; the next check (which
  // takes the folder first) starts over and removes it.
  state_.packagePending = false;
  folderLock_.Release();
}

host::WindowDef Updater::WindowDef() {
  host::WindowDef w = settings_.windowName == kUpdateModuleWindow ? UpdateModuleWindowLayout()
                                                                  : UpdaterWindowLayout();
  w.name = settings_.windowName;
  for (auto& c : w.controls)
    if (c.name == kStatusLabel) c.text = settings_.startText;
  w.events.push_back(
      {"", host::Event::Created, "", [this](const host::EventArgs&) { UpdateCheck(); }});
  w.events.push_back(
      {kTimer, host::Event::TimerElapsed, "", [this](const host::EventArgs&) { ProgressTick(); }});
  return w;
}

void Updater::UpdateCheck() {
  auto& ui = services_.ui;
  SettleUnseenTransfer();
  const std::string body =
      services_.net.HttpFetch(settings_.versionFileUrl, host::kVersionFileLimit);
  const std::vector<std::string> fields = common::SplitText(common::BodyUpToZero(body), "|");

  // Without the three fields (no answer at all included) there is nothing to
  // compare or download; the earlier package is kept, since nothing better
  // can replace it now.
  if (fields.size() < 3) {
    ui.MessageBox(kNoVersionInfoMessage, host::MsgButtons::Ok, host::MsgIcon::None, kMessageTitle);
    if (settings_.closeWindowWhenDone) ui.DestroyWindow(settings_.windowName);
    return;
  }

  // A signature that is there must hold before anything is believed or
  // touched, whatever version the record names.
  const RecordSignature signature = CheckRecordSignature(fields, services_.config.updatePublicKey);
  if (signature == RecordSignature::Invalid) {
    Finish(kBadSignatureMessage, kMessageTitle);
    return;
  }
  // The same bytes (case, blanks and line ends all count) or an older
  // version: nothing to update to.
  const bool current = !common::OffersUpdate(fields[1], common::kBuiltInVersion);
  // A digest field that is there but unreadable cannot check anything, and
  // taking it for "no digest" would let any package through. Told before a
  // file is touched: the earlier package stays, nothing can replace it now.
  const std::optional<std::string> digest =
      fields.size() > 3 ? AnnouncedDigest(fields[3]) : std::optional<std::string>("");
  if (!current && !digest) {
    Finish(kChecksumFailedMessage, kMessageTitle);
    return;
  }
  const std::string packageUrl = common::GbkToUtf8(fields[0]);
  if (!current && signature != RecordSignature::Verified &&
      !OnContentServer(packageUrl, services_.config.contentBaseUrl)) {
    Finish(kForeignHostMessage, kMessageTitle);
    return;
  }

  // Every file step below happens with the package folder held, so that a
  // second updater neither deletes nor renames under this one's transfer.
  const bool deletesEarlier =
      !settings_.earlierPackage.empty() && host::FileExists(settings_.earlierPackage);
  if ((deletesEarlier || !current) && !TakeFolder()) return;
  if (deletesEarlier) host::DeleteFile(settings_.earlierPackage);

  if (current) {
    ReleaseFolderIfIdle();
    ui.MessageBox(kAlreadyCurrentMessage, host::MsgButtons::Ok, host::MsgIcon::None, kMessageTitle);
    if (settings_.closeWindowWhenDone) ui.DestroyWindow(settings_.windowName);
    return;
  }

  if (!state_.download) {  // StartUp has not run: nothing to download with
    ReleaseFolderIfIdle();
    return;
  }
  // A transfer an earlier check started may still run (the module's window
  // was closed mid-download): AddTask then refuses a second one and the ticks
  // follow that transfer, which writes this same temporary file, so it must
  // not be deleted under it.
  const std::string partial = PartialFile();
  if (state_.download->LastOutcome() != host::TaskOutcome::Running) {
    // Left by a transfer cut earlier. The new task has to write under exactly
    // this name (the facility numbers names that exist), else what gets
    // checked and moved at the end would be the old remains.
    if (host::FileExists(partial) && !host::DeleteFile(partial)) {
      ReleaseFolderIfIdle();
      Finish(DownloadFailedText(host::TaskFailure::NotWritable), kMessageTitle);
      return;
    }
  }
  state_.expectedDigest = *digest;
  state_.recordVerified = signature == RecordSignature::Verified;
  state_.packageSizeKb = common::TextToInt(fields[2]);
  state_.taskParam.url = packageUrl;
  state_.taskParam.path = partial;
  // A body of unstated length that ends clearly short of the announced size
  // was cut, not complete.
  state_.taskParam.minLength = MinimumPackageBytes(state_.packageSizeKb);
  state_.download->AddTask(state_.taskParam);
  state_.packagePending = true;
  ui.SetTimerPeriod(Ctl(kTimer), kTickMs);
  ui.SetVisible(Ctl(kProgressLabel), true);
  ui.SetVisible(Ctl(kProgressBar), true);
  ui.SetText(Ctl(kStatusLabel), kDownloadingText);
  ui.SetBounds({settings_.windowName, ""}, host::Bound::Height, kDownloadWindowHeight);
}

void Updater::ProgressTick() {
  if (!state_.download) return;
  state_.receivedKb = state_.download->DownloadedLength() / 1024;
  const host::TaskOutcome outcome = state_.download->LastOutcome();

  // The size field only drives the display: it may be rounded either way,
  // and a count that reaches it says nothing about whether the body is done.
  if (outcome == host::TaskOutcome::Complete) {
    switch (PlacePackage()) {
      case Placement::Placed:
        // Only a verified record's digest makes the package the update.
        if (state_.recordVerified && !state_.expectedDigest.empty())
          Finish(kCompleteMessage, "");
        else
          Finish(UnverifiedPackageText(settings_.packageFile), kMessageTitle);
        break;
      case Placement::DigestMismatch:
        Finish(kChecksumFailedMessage, kMessageTitle);
        break;
      case Placement::Short:
        Finish(FailedBecause("更新包不完整，比服务器公布的大小短"), kMessageTitle);
        break;
      case Placement::NotItsFile:
        Finish(FailedBecause("更新包没有保存到预定的临时文件中"), kMessageTitle);
        break;
      case Placement::NotPlaced:
        Finish(DownloadFailedText(host::TaskFailure::NotWritable), kMessageTitle);
        break;
    }
    return;
  }
  if (outcome == host::TaskOutcome::Failed || outcome == host::TaskOutcome::Stopped) {
    // Ended for good: waiting on would never end. What arrived is of no use,
    // since the next check starts over.
    const host::TaskFailure why = state_.download->LastFailure();
    DropPackage();
    Finish(DownloadFailedText(why), kMessageTitle);
    return;
  }

  if (state_.packageSizeKb <= 0) return;  // no usable size: nothing to show
  const auto pos = std::clamp<std::int64_t>(state_.receivedKb, 0, state_.packageSizeKb);
  services_.ui.SetProgressMax(Ctl(kProgressBar), state_.packageSizeKb);
  services_.ui.SetProgressPos(Ctl(kProgressBar), static_cast<int>(pos));
}

Updater::Placement Updater::PlacePackage() {
  if (!state_.packagePending) return Placement::Placed;  // settled already
  state_.packagePending = false;
  const Placement placement = [this] {
    // Only what this task wrote may become the package: a file of that name
    // another writer made, or a numbered name the task fell back to, is not
    // what was checked for.
    const std::string written = state_.download->TaskState().path;
    const std::string partial = PartialFile();
    if (written != partial) {
      if (!written.empty() && written != settings_.packageFile) host::DeleteFile(written);
      return Placement::NotItsFile;
    }
    Placement result = Placement::Placed;
    const std::int64_t size = host::FileSize(partial);
    if (size < 0) {
      result = Placement::NotPlaced;
    } else if (size < MinimumPackageBytes(state_.packageSizeKb)) {
      result = Placement::Short;
    } else if (!state_.expectedDigest.empty()) {
      std::string actual;
      if (!common::Sha256FileHex(partial, &actual))
        result = Placement::NotPlaced;
      else if (actual != state_.expectedDigest)
        result = Placement::DigestMismatch;
    }
    // One rename: the package name holds the earlier file or the whole new
    // one, never a part.
    if (result == Placement::Placed && !host::RenameOver(partial, settings_.packageFile))
      result = Placement::NotPlaced;
    if (result != Placement::Placed) host::DeleteFile(partial);
    return result;
  }();
  folderLock_.Release();
  return placement;
}

void Updater::DropPackage() {
  state_.packagePending = false;
  // Only a file the task wrote into is surely its own: one that received
  // nothing may have made no file at all (the name it reports is then
  // another's), and an empty file it did make it removes itself.
  const host::ResumeState task = state_.download->TaskState();
  if (task.received > 0 && !task.path.empty() && task.path != settings_.packageFile)
    host::DeleteFile(task.path);
  folderLock_.Release();
}

void Updater::SettleUnseenTransfer() {
  if (!state_.packagePending || !state_.download) return;
  switch (state_.download->LastOutcome()) {
    case host::TaskOutcome::Complete:
      PlacePackage();
      break;
    case host::TaskOutcome::Failed:
    case host::TaskOutcome::Stopped:
      DropPackage();
      break;
    case host::TaskOutcome::None:
    case host::TaskOutcome::Running:
      break;
  }
}

bool Updater::TakeFolder() {
  std::string folder = common::ParentDirectory(settings_.packageFile);
  if (folder.empty()) folder = ".";
  switch (folderLock_.Take(folder, kUpdateLockName)) {
    case host::FolderLock::Result::Taken:
      return true;
    case host::FolderLock::Result::Busy:
      Finish(kAnotherUpdaterMessage, kMessageTitle);
      return false;
    case host::FolderLock::Result::Failed:
      // The folder cannot take a file at all: the package could not be
      // written there either.
      Finish(DownloadFailedText(host::TaskFailure::NotWritable), kMessageTitle);
      return false;
  }
  return false;
}

void Updater::ReleaseFolderIfIdle() {
  if (!state_.packagePending) folderLock_.Release();
}

void Updater::Finish(const std::string& message, const char* title) {
  auto& ui = services_.ui;
  ui.SetTimerPeriod(Ctl(kTimer), 0);
  ui.MessageBox(message, host::MsgButtons::Ok, host::MsgIcon::None, title);
  if (settings_.closeWindowWhenDone) ui.DestroyWindow(settings_.windowName);
}

void RunUpdaterProgram(common::Services& services) {
  // The updater's clean-up is tied to this object: it runs however the
  // program ends (refusal, window destroyed by the program or the user).
  Updater updater(services, UpdaterProgramSettings(services.config));
  updater.StartUp();

  // The update module must ship beside the updater; it is never loaded here.
  if (!host::FileExists(common::JoinPath(services.config.runDirectory, common::kModuleFile))) {
    services.ui.MessageBox(kModuleMissingMessage, host::MsgButtons::Ok, host::MsgIcon::None,
                           kMessageTitle);
    return;
  }
  services.ui.LoadWindow(updater.WindowDef(), true);
}

}  // namespace updater
