// The window services contract on the simulated host, with and without a
// notification area. Its clock is virtual: pumping advances it.
#include <chrono>
#include <thread>

#include "host/contract/window_services_contract.h"
#include "host/sim/sim_host.h"

namespace {

using host::sim::SimHost;

template <bool kTray>
class SimDriver {
 public:
  SimDriver() {
    sim_.SetWorkArea({0, 0, 1280, 760});  // a taskbar at the bottom
    sim_.SetTrayAvailable(kTray);
  }
  host::WindowServices& Ui() { return sim_; }
  long long NowMs() { return sim_.Now(); }

  // Virtual time goes on in 1 ms steps for `ms`; then, while `done` still
  // does not hold, real time passes for as long so that workers get their turn.
  bool PumpUntil(const std::function<bool()>& done, int ms) {
    const long long start = sim_.Now();
    const long long realStart = host::contract::RealMs();
    for (;;) {
      if (done()) return true;
      if (sim_.Now() - start < ms) {
        sim_.Advance(1);
        std::this_thread::yield();
      } else if (host::contract::RealMs() - realStart < ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else {
        return done();
      }
    }
  }
  void Click(const std::string& window, const std::string& button) {
    sim_.ClickButton(window, button);
  }
  void SystemClose(const std::string& window) { sim_.CloseByUser(window); }
  bool Shown(const std::string& window) {
    return sim_.HasWindow(window) && sim_.Window(window).visible;
  }
  bool TrayAvailable() { return kTray; }
  void ActivateTray() { sim_.DoubleClickTray(sim_.TrayWindow()); }
  host::Rect WorkArea() { return {0, 0, 1280, 760}; }
  bool BoxOpen() {
    for (const auto& box : sim_.MessageBoxes())
      if (!box.answered) return true;
    return false;
  }
  void AnswerBox(int answer) { sim_.ScriptAnswer(answer); }
  void DuringNextUiBox(std::function<bool()> step) {
    sim_.OnNextUiMessageBox([step = std::move(step)](SimHost& sim) {
      const long long realStart = host::contract::RealMs();
      while (!step() && host::contract::RealMs() - realStart < 30000) {
        sim.Advance(1);
        std::this_thread::yield();
      }
    });
  }

 private:
  SimHost sim_;
};

}  // namespace

namespace host::contract {
using SimDrivers = ::testing::Types<SimDriver<true>, SimDriver<false>>;
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, WindowServicesContract, SimDrivers);
}  // namespace host::contract
