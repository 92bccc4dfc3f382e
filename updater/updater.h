// The update check and the progress routine shared by the updater program
// and the update module, their two windows and the updater program's
// start-up. Each deliverable runs the same routines with its own settings.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/services.h"
#include "host/folder_lock.h"
#include "host/layout.h"
#include "host/network.h"

namespace updater {

inline constexpr const char* kUpdaterWindow = "UpdaterWindow";
inline constexpr const char* kUpdateModuleWindow = "UpdateModuleWindow";
inline constexpr const char* kStatusLabel = "标签1";
inline constexpr const char* kProgressLabel = "标签2";
inline constexpr const char* kProgressBar = "进度条1";
inline constexpr const char* kTimer = "时钟1";

inline constexpr const char* kWindowCaption = "Kovrin宝盒更新检测";
inline constexpr const char* kUpdaterStartText = "正在更新培训班资源...";
inline constexpr const char* kModuleStartText = "正在连接更新服务器...";
inline constexpr const char* kDownloadingText = "自动更新宝盒程序...";
inline constexpr const char* kProgressLabelText = "正在更新：";

inline constexpr const char* kMessageTitle = "更新";
inline constexpr const char* kModuleMissingMessage =
    "up.dll更新补丁已被破环，请到官方论坛手动下载宝盒";
inline constexpr const char* kAlreadyCurrentMessage = "目前已是最新版本，无需更新，请随时关注论坛";
inline constexpr const char* kCompleteMessage = "Kovrin宝盒已经更新完毕";
// The server gave no usable version record (unreachable, or fewer than three
// fields): nothing is deleted or downloaded.
inline constexpr const char* kNoVersionInfoMessage =
    "无法获取更新信息，请检查网络或到官方论坛手动下载宝盒";
// The transfer ended for good before the package had arrived.
inline constexpr const char* kDownloadFailedMessage =
    "宝盒更新包下载失败，请到官方论坛手动下载宝盒";
// The package arrived whole but is not the one the version file's digest
// names (damaged, or replaced on the way).
inline constexpr const char* kChecksumFailedMessage =
    "宝盒更新包校验失败，请到官方论坛手动下载宝盒";
// The version record carries a signature field that is damaged or does not
// verify with the built-in key, or a signed record names no package digest:
// nothing is deleted or downloaded.
inline constexpr const char* kBadSignatureMessage =
    "更新信息的签名无效，已停止更新，请到官方论坛手动下载宝盒";
// An unsigned (or unverifiable) record names a package on another server
// than the content server: only a signed record may do that.
inline constexpr const char* kForeignHostMessage =
    "更新信息指向其他服务器上的更新包，但没有有效的签名，已停止更新";
// Another updater (another copy of the program, the module, or a second
// check in this process) holds the package folder: this one touches nothing.
inline constexpr const char* kAnotherUpdaterMessage =
    "另一个宝盒更新程序正在下载更新包，请等它结束后再检测更新";
// The lock file in the package folder that keeps a second updater out while
// one deletes, downloads or renames packages there. It stays in place.
inline constexpr const char* kUpdateLockName = ".resourcebox-update.lock";
// What the package is written under until it has arrived whole and checked;
// appended to the package's path, so it lies in the same folder.
inline constexpr const char* kPartialSuffix = ".part";

inline constexpr const char* kEarlierPackageName = "Kovrin宝盒.zip";
// "Kovrin宝盒V2.0.zip": named after the version the updater is built with.
std::string UpdaterPackageName();

// What differs between the two deliverables.
struct UpdateSettings {
  std::string windowName;      // the window the routines work on
  std::string startText;       // 标签1 when the window is created
  std::string versionFileUrl;  // the version record to fetch
  std::string earlierPackage;  // deleted once the server has answered; "" none
  std::string packageFile;     // where the new package lands once whole
  // Whether the program destroys the window after the already-current, the
  // completion and the failure messages (else the user closes it).
  bool closeWindowWhenDone = true;
};

// The updater program: update.txt, deletes Kovrin宝盒.zip, saves
// Kovrin宝盒V2.0.zip, closes its window.
UpdateSettings UpdaterProgramSettings(const common::Config& config);
// The update module: 检查更新.txt, deletes nothing, saves Kovrin宝盒.zip,
// leaves its window to the user.
UpdateSettings UpdateModuleSettings(const common::Config& config);

// The layouts, without handlers.
host::WindowDef UpdaterWindowLayout();
host::WindowDef UpdateModuleWindowLayout();

// kDownloadFailedMessage, followed by the reason in plain words when the
// transfer gave one.
std::string DownloadFailedText(host::TaskFailure why);

// The package arrived whole but the record it came from could not be
// verified (no signature, no key built in): it is saved, never called the
// update, and the user is told where it lies.
std::string UnverifiedPackageText(const std::string& packageFile);

// The version record (GBK fields as split on "|"):
//   URL|version|size in KB|SHA-256 of the package|signature
// The signature is a fifth field because clients before it read at most
// four and ignore the rest. It is base64 of an ECDSA P-256 signature with
// SHA-256 (r then s, 32 bytes each) over the record's bytes before the "|"
// that precedes it, so over the package's digest too: a verified record and
// a package of that digest make a verified update. Blanks and line ends
// around it are allowed; fields after it are ignored.
enum class RecordSignature {
  Verified,  // signed with the built-in key, and a digest is named
  Unsigned,  // no fifth field or a blank one, or no key built in
  Invalid,   // a fifth field that is no signature, one that does not verify,
             // or a signed record without a digest
};
RecordSignature CheckRecordSignature(const std::vector<std::string>& fields,
                                     const std::string& publicKeyBase64);

// The version file's fourth field as a SHA-256 digest in lower case: 64 hex
// digits of either case, blanks and line ends around them allowed. "" when
// the field is blank (no digest announced); nullopt when it holds anything
// else, which must not pass for "no digest".
std::optional<std::string> AnnouncedDigest(const std::string& field);

// The program-wide state of one deliverable.
struct UpdateState {
  std::unique_ptr<host::Download> download;
  host::TaskParam taskParam;
  std::int32_t packageSizeKb = 0;
  std::int64_t receivedKb = 0;
  // The digest the last check announced for the package; "" none.
  std::string expectedDigest;
  // The last check's record was verified with the built-in key (and so
  // names a digest): only then is a placed package the update.
  bool recordVerified = false;
  // A transfer the check started (or followed) has not been settled yet: its
  // file still waits under the temporary name to be checked and moved.
  bool packagePending = false;
};

class Updater {
 public:
  Updater(common::Services& services, UpdateSettings settings);
  // Runs the exit clean-up if it has not run yet.
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Creates the Download object and gives the task record its start-up values.
  void StartUp();
  // Exit clean-up: a package that arrived while nobody watched is checked and
  // moved to its name; then CloseDownload (a transfer under way ends, what
  // was written stays under the temporary name), release of the record and
  // of the package folder. Safe to run more than once.
  void Exit();

  // The settings' window layout with "created" bound to UpdateCheck and the
  // timer bound to ProgressTick.
  host::WindowDef WindowDef();

  // Runs in the window's "created" event: fetch the version record and check
  // its signature, take the package folder (refused while another updater
  // holds it), delete the earlier package, then report the current version
  // (also for an older one) or start the download (into the temporary
  // file) with its progress display. The folder is held
  // until the transfer is settled or Exit runs.
  void UpdateCheck();
  // Runs on every timer period while the download is followed. Progress
  // follows the size field; only the transfer's own end settles the update:
  // Complete puts the (checked) package under its name, Failed is told.
  void ProgressTick();

  // Where the package is written while it is incomplete.
  std::string PartialFile() const { return settings_.packageFile + kPartialSuffix; }

  const UpdateSettings& Settings() const { return settings_; }
  UpdateState& State() { return state_; }

 private:
  host::ControlRef Ctl(const char* control) const { return {settings_.windowName, control}; }
  enum class Placement { Placed, DigestMismatch, Short, NotItsFile, NotPlaced };
  // Checks the finished transfer's file (the one the task wrote, which must
  // be the temporary file) against the announced size and digest and
  // renames it to the package name; on any failure the task's file is
  // removed. Lets the folder go.
  Placement PlacePackage();
  // Settles a transfer that ended while no tick followed it (the module's
  // window closed mid-download), without telling anyone.
  void SettleUnseenTransfer();
  // Settles a transfer that ended without the package: what the task wrote
  // is removed, the folder let go.
  void DropPackage();
  // Takes the package folder, or tells why not (and closes the window as
  // the other messages do); false then.
  bool TakeFolder();
  // Lets the folder go unless a transfer still waits to be settled.
  void ReleaseFolderIfIdle();
  // Stops following the download, shows `message` and, for the program,
  // closes the window.
  void Finish(const std::string& message, const char* title);

  common::Services& services_;
  UpdateSettings settings_;
  UpdateState state_;
  host::FolderLock folderLock_;
  bool started_ = false;
};

// The updater program from its start to its end, once the window services
// exist: state, clean-up, the refusal without the update module beside it,
// else UpdaterWindow shown modally until it is destroyed.
void RunUpdaterProgram(common::Services& services);

}  // namespace updater
