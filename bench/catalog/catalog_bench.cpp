// Parsing a catalog, filling it into the simulated catalog list and
// searching it, for catalogs of 10k, 100k and 1M lines: the cost should grow
// linearly, which the ns_per_line counter shows (the same at every size).
#include <benchmark/benchmark.h>

#include <string>

#include "catalog/catalog.h"
#include "common/main_window.h"
#include "common/services.h"
#include "common/text.h"
#include "host/sim/fake_network.h"
#include "host/sim/sim_host.h"
#include "shell/main_window_layout.h"

namespace {

constexpr char kBase[] = "http://content.test/";

std::string MakeCatalog(int lines) {
  std::string text;
  text.reserve(static_cast<std::size_t>(lines) * 48);
  for (int i = 0; i < lines; ++i)
    text += "Kovrin资源" + std::to_string(i) + "|" + std::to_string(i % 9000 + 1) +
            "|2013-05-01|谢谢支持\r\n";
  return common::Utf8ToGbk(text);
}

void PerLine(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["ns_per_line"] = benchmark::Counter(
      static_cast<double>(state.range(0)) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ParseCatalog(benchmark::State& state) {
  const std::string body = MakeCatalog(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(catalog::ParseCatalogRows(body));
  PerLine(state);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

// LoadCatalog as a worker runs it: clear, fetch (answered at once), parse
// and the one unit that fills the list.
void BM_LoadCatalogIntoSimList(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  host::sim::SimHost sim;
  host::sim::FakeNetwork net;
  common::Config config;
  config.contentBaseUrl = kBase;
  common::Services services{sim, net, config};
  catalog::Catalog cat(services);
  host::WindowDef def = shell::MainWindowLayout(config);
  cat.Bind(def);
  sim.LoadWindow(def, false);
  net.Respond(std::string(kBase) + "jar/123.txt", MakeCatalog(lines));

  for (auto _ : state) {
    cat.LoadCatalog("jar");
    state.PauseTiming();
    if (sim.ListRowCount(mw::Ctl(mw::kCatalogList)) != lines) state.SkipWithError("rows missing");
    sim.ClearLog();  // the simulator records every operation; keep memory flat
    state.ResumeTiming();
  }
  PerLine(state);
}

// The search over a full list that keeps 10 rows ("Kovrin资源1234" and
// "Kovrin资源1234x" at 100k; fewer at 10k, more at 1M: what the list holds).
void BM_SearchSimList(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  host::sim::SimHost sim;
  host::sim::FakeNetwork net;
  common::Config config;
  config.contentBaseUrl = kBase;
  common::Services services{sim, net, config};
  catalog::Catalog cat(services);
  host::WindowDef def = shell::MainWindowLayout(config);
  cat.Bind(def);
  sim.LoadWindow(def, false);
  const std::string body = MakeCatalog(lines);
  sim.TypeText(mw::kWindow, mw::kSearchBox, "Kovrin资源1234");
  for (auto _ : state) {
    state.PauseTiming();
    sim.ListClear(mw::Ctl(mw::kCatalogList));
    sim.ListAppendRows(mw::Ctl(mw::kCatalogList), catalog::ParseCatalogRows(body));
    sim.ClearLog();
    state.ResumeTiming();
    cat.SearchCatalog();
  }
  PerLine(state);
}

BENCHMARK(BM_ParseCatalog)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchSimList)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCatalogIntoSimList)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
