// The updater program's routines with the real transfer facility (libcurl)
// against a loopback server: a package whose size is not a whole KB, with
// the size field rounded down, arrives byte for byte and lies under the
// package name only once the transfer is over and its signed record is
// verified; one served whole but clearly shorter than the version file
// announces never lies there; one whose signed record was altered on the way
// is never fetched.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "common/config.h"
#include "common/crypto.h"
#include "common/deliverables.h"
#include "host/curl/curl_network.h"
#include "host/files.h"
#include "host/sim/sim_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_signer.h"
#include "updater/updater.h"

namespace updater {
namespace {

using Clock = std::chrono::steady_clock;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TestSigner;
using testing_support::WriteFileBytes;

// Serves the version file and one package on 127.0.0.1; the package's last
// bytes are held back until the test lets them go, so the test can look at
// the moment the received count has reached the size field while the
// transfer is still running.
class GatedServer {
 public:
  GatedServer(std::string package, std::size_t heldBack)
      : package_(std::move(package)), cut_(package_.size() - heldBack) {
    server_.Get("/update.txt", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(version_, "text/plain");
    });
    server_.Get("/pkg/v21.zip", [this](const httplib::Request&, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        ++packageRequests_;
      }
      res.set_content_provider(
          package_.size(), "application/zip",
          [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset >= cut_) {
              std::unique_lock lock(mutex_);
              released_.wait(lock, [this] { return open_ || stopping_; });
              if (stopping_) return false;
            }
            const std::size_t end = offset < cut_ ? cut_ : package_.size();
            return sink.write(package_.data() + offset, std::min(length, end - offset));
          });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~GatedServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void SetVersion(std::string body) {
    std::lock_guard lock(mutex_);
    version_ = std::move(body);
  }
  int PackageRequests() {
    std::lock_guard lock(mutex_);
    return packageRequests_;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    released_.notify_all();
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  const std::string package_;
  const std::size_t cut_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::string version_;
  bool open_ = false;
  bool stopping_ = false;
  int packageRequests_ = 0;
};

std::string PackageBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2024;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x);
  }
  return bytes;
}

// Ticks (1 ms of virtual time, about as much real time) until `done` or a
// generous real-time limit; the limit only keeps a broken build from
// hanging, it is no assertion.
bool TickUntil(host::sim::SimHost& h, const std::function<bool()>& done) {
  const auto limit = Clock::now() + std::chrono::seconds(60);
  while (!done() && Clock::now() < limit) {
    h.Advance(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// The updater program in a folder of its own (beside its module), against
// `server`, trusting `signer`'s key; real HTTP, simulated windows.
struct UpdaterRun {
  UpdaterRun(const GatedServer& server, const TestSigner& signer)
      : config(ConfigFor(dir, server, signer)) {
    WriteFileBytes(dir.File(common::kModuleFile), "module");
  }
  static common::Config ConfigFor(const TempDir& dir, const GatedServer& server,
                                  const TestSigner& signer) {
    common::Config config;
    config.contentBaseUrl = server.Url("/");
    config.runDirectory = dir.path();
    config.updatePublicKey = signer.PublicKeyBase64();
    return config;
  }
  TempDir dir;
  common::Config config;  // before `services`, which takes a copy
  host::sim::SimHost ui;
  host::curl::CurlNetwork net;
  common::Services services{ui, net, config};
};

TEST(UpdaterNetTest, UnevenPackageCompletesWholeAndOnlyThenLandsUnderItsName) {
  const std::string package = PackageBytes(10 * 1024 + 100);
  GatedServer server(package, 100);
  const TestSigner signer;
  server.SetVersion(
      signer.SignedRecord(server.Url("/pkg/v21.zip") + "|V2.1|10|" + common::Sha256Hex(package)) +
      "\r\n");

  UpdaterRun run(server, signer);
  TempDir& dir = run.dir;
  host::sim::SimHost& ui = run.ui;
  common::Services& services = run.services;
  const std::string packageFile = dir.File("Kovrin宝盒V2.0.zip");
  const std::string partialFile = packageFile + ".part";

  bool reachedSize = false;
  std::size_t boxesAtSize = 99;
  bool packageAtSize = true;
  std::string partialAtSize;
  bool ended = false;
  ui.ScriptAnswer(host::kMsgOk);
  ui.SetModalLoop([&](host::sim::SimHost& h, const std::string& name) {
    reachedSize = TickUntil(
        h, [&] { return !h.HasWindow(name) || h.Control(name, kProgressBar).progressPos == 10; });
    boxesAtSize = h.MessageBoxes().size();
    packageAtSize = host::FileExists(packageFile);
    partialAtSize = ReadFileBytes(partialFile);
    server.Release();
    ended = TickUntil(h, [&] { return !h.HasWindow(name); });
  });
  RunUpdaterProgram(services);

  ASSERT_TRUE(reachedSize);
  EXPECT_EQ(boxesAtSize, 0u) << "the count reached the size field while bytes were missing";
  EXPECT_FALSE(packageAtSize);
  EXPECT_EQ(partialAtSize, package.substr(0, 10 * 1024));
  ASSERT_TRUE(ended);
  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui.MessageBoxes()[0].text, kCompleteMessage);
  const std::string landed = ReadFileBytes(packageFile);
  EXPECT_EQ(landed.size(), package.size());
  EXPECT_TRUE(landed == package);
  EXPECT_FALSE(host::FileExists(partialFile));
}

// The server states the length and sends all of it, so the transfer ends
// Complete; but 700,000 bytes are far from the 1536 KB the version file
// announces. The file is not renamed, nor is the update called done.
TEST(UpdaterNetTest, PackageClearlyShorterThanAnnouncedIsNotPlaced) {
  const std::string package = PackageBytes(700000);
  GatedServer server(package, 0);
  const TestSigner signer;
  server.SetVersion(
      signer.SignedRecord(server.Url("/pkg/v21.zip") + "|V2.1|1536|" + common::Sha256Hex(package)));

  UpdaterRun run(server, signer);
  TempDir& dir = run.dir;
  host::sim::SimHost& ui = run.ui;
  common::Services& services = run.services;
  const std::string packageFile = dir.File("Kovrin宝盒V2.0.zip");

  bool ended = false;
  ui.ScriptAnswer(host::kMsgOk);
  ui.SetModalLoop([&](host::sim::SimHost& h, const std::string& name) {
    ended = TickUntil(h, [&] { return !h.HasWindow(name); });
  });
  RunUpdaterProgram(services);

  ASSERT_TRUE(ended);
  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_NE(ui.MessageBoxes()[0].text, kCompleteMessage);
  EXPECT_EQ(
      ui.MessageBoxes()[0].text,
      "宝盒更新包下载失败，请到官方论坛手动下载宝盒\n原因：更新包不完整，比服务器公布的大小短");
  EXPECT_FALSE(host::FileExists(packageFile));
  EXPECT_FALSE(host::FileExists(packageFile + ".part"));
}

// On the way the package was swapped and the record's digest with it: the
// signature no longer fits, nothing is fetched or written, the user is told.
TEST(UpdaterNetTest, AlteredSignedRecordStopsBeforeTheDownload) {
  const std::string package = PackageBytes(5000);
  GatedServer server(package, 0);
  const TestSigner signer;
  const std::string signedPart =
      server.Url("/pkg/v21.zip") + "|V2.1|5|" + common::Sha256Hex(package);
  server.SetVersion(server.Url("/pkg/v21.zip") + "|V2.1|5|" + common::Sha256Hex("swapped") + "|" +
                    signer.Sign(signedPart));

  UpdaterRun run(server, signer);
  TempDir& dir = run.dir;
  host::sim::SimHost& ui = run.ui;
  common::Services& services = run.services;

  ui.ScriptAnswer(host::kMsgOk);
  RunUpdaterProgram(services);

  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui.MessageBoxes()[0].text, kBadSignatureMessage);
  EXPECT_EQ(server.PackageRequests(), 0);
  EXPECT_FALSE(host::FileExists(dir.File("Kovrin宝盒V2.0.zip")));
  EXPECT_FALSE(host::FileExists(dir.File("Kovrin宝盒V2.0.zip.part")));
}

}  // namespace
}  // namespace updater
