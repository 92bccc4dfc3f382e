// Parsing a catalog, filling it into the simulated catalog list and
// searching it, for catalogs of 10k, 100k and 1M lines: the cost should grow
// linearly, which the ns_per_line counter shows (the same at every size;
// the console prints it with an "s" for "per"). After the runs, a table
// gives ns per line of each benchmark at each size and the growth from the
// smallest size to the largest (1.0 is linear).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

// The main window in the simulated window system with its catalog bound.
struct MainWindowWithCatalog {
  host::sim::SimHost sim;
  host::sim::FakeNetwork net;
  common::Config config = [] {
    common::Config c;
    c.contentBaseUrl = kBase;
    return c;
  }();
  common::Services services{sim, net, config};
  catalog::Catalog cat{services};

  MainWindowWithCatalog() {
    host::WindowDef def = shell::MainWindowLayout(config);
    cat.Bind(def);
    sim.LoadWindow(def, false);
  }
};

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
  MainWindowWithCatalog w;
  w.net.Respond(std::string(kBase) + "jar/123.txt", MakeCatalog(lines));

  for (auto _ : state) {
    w.cat.LoadCatalog("jar");
    state.PauseTiming();
    if (w.sim.ListRowCount(mw::Ctl(mw::kCatalogList)) != lines) state.SkipWithError("rows missing");
    w.sim.ClearLog();  // the simulator records every operation; keep memory flat
    state.ResumeTiming();
  }
  PerLine(state);
}

// The fetch alone, as BM_LoadCatalogIntoSimList makes it: the fake network
// copies the body into a new string, as a real one writes it into one. At
// 1M lines that is 40 MB of fresh memory, whose page faults grow the cost
// per line; what BM_LoadCatalogIntoSimList takes beyond it is the parse and
// the fill.
void BM_FetchCatalogBody(benchmark::State& state) {
  host::sim::FakeNetwork net;
  net.Respond(std::string(kBase) + "jar/123.txt", MakeCatalog(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(net.HttpFetch(std::string(kBase) + "jar/123.txt"));
  PerLine(state);
}

// The search over a full list that keeps 10 rows ("Kovrin资源1234" and
// "Kovrin资源1234x" at 100k; fewer at 10k, more at 1M: what the list holds).
void BM_SearchSimList(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  MainWindowWithCatalog w;
  const std::string body = MakeCatalog(lines);
  w.sim.TypeText(mw::kWindow, mw::kSearchBox, "Kovrin资源1234");
  for (auto _ : state) {
    state.PauseTiming();
    w.sim.ListClear(mw::Ctl(mw::kCatalogList));
    w.sim.ListAppendRows(mw::Ctl(mw::kCatalogList), catalog::ParseCatalogRows(body));
    w.sim.ClearLog();
    state.ResumeTiming();
    w.cat.SearchCatalog();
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
BENCHMARK(BM_FetchCatalogBody)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCatalogIntoSimList)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// The console output, then the table of ns per line.
class PerLineTable : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto counter = run.counters.find("ns_per_line");
      if (counter == run.counters.end()) continue;
      Row& row = rows_[run.run_name.function_name];
      row[std::stol(run.run_name.args)] = counter->second.value;
    }
  }

  void Finalize() override {
    benchmark::ConsoleReporter::Finalize();
    if (rows_.empty()) return;
    std::vector<long> sizes;
    for (const auto& [name, row] : rows_)
      for (const auto& [lines, ns] : row)
        if (std::find(sizes.begin(), sizes.end(), lines) == sizes.end()) sizes.push_back(lines);
    std::sort(sizes.begin(), sizes.end());
    std::printf("\nns per line%*s", 25, "");
    for (long lines : sizes) std::printf("%10s", Lines(lines).c_str());
    std::printf("%10s\n", "growth");
    for (const auto& [name, row] : rows_) {
      std::printf("%-36s", name.c_str());
      for (long lines : sizes) {
        const auto at = row.find(lines);
        if (at == row.end())
          std::printf("%10s", "-");
        else
          std::printf("%10.1f", at->second);
      }
      // Largest over smallest: 1.0 when the cost per line stays flat.
      if (row.size() > 1) std::printf("%10.2f", row.rbegin()->second / row.begin()->second);
      std::printf("\n");
    }
    std::fflush(stdout);
  }

 private:
  using Row = std::map<long, double>;  // lines -> ns per line

  static std::string Lines(long lines) {
    if (lines % 1'000'000 == 0) return std::to_string(lines / 1'000'000) + "M";
    if (lines % 1'000 == 0) return std::to_string(lines / 1'000) + "k";
    return std::to_string(lines);
  }

  std::map<std::string, Row> rows_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PerLineTable table;
  benchmark::RunSpecifiedBenchmarks(&table);
  benchmark::Shutdown();
  return 0;
}
