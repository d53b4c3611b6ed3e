// Targets (Release build, one core): one automatic 'coarse' light JV-curve, as hvcore runs it
// after reading the settings (the optics of the illumination, open circuit, maximum power
// point, short circuit and the terminal results):
//   examples/cell-1D-detailed.txt (180 um p-type, 0.5 um n+ emitter, 1 um p+ rear,
//   244 nodes, drift-diffusion)                                            under 15 ms
//   the n+/p/p+ cell of tests/support/DetailedCellLines.h (180 um base of 1.5e16 cm-3,
//   1e19 cm-3 boxes of 0.5 um at the front and 1 um at the rear, closed-form material models,
//   single-pass light), drift-diffusion                                    under 15 ms
//   examples/front-rear-unit-cell.txt on its 'fine' bulk mesh (a 2-D quasi-neutral unit
//   cell of 7272 elements, the mesh quality nearest above 5,000 nodes)     under 1 s
// Each curve starts from a freshly initialised engine, as in a run of hvcore; the
// initialisation is not timed. The counters report the solves, Voc and FF of the curve and the
// time of its first solve, which starts the electrical solver from equilibrium, and the
// detailed solver's Newton solves and residual and Jacobian evaluations of the curve and of
// its first solve.
// The two-diode fit that ends every light curve is timed alone too, on the recorded points of
// the two detailed cells' curves.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "common/ExampleEngine.h"
#include "common/PetscBenchmarkMain.h"
#include "results/ResultTable.h"
#include "support/DetailedCellLines.h"

namespace {

struct CurveCell {
  hvSettingsClass settings;
  CountingCore engine;
  std::string error;
  // The record of one run of its light curve, with that run's Jsc and Voc (fit benchmarks).
  std::unique_ptr<CellJVClass> curve;
  double Jsc = 0.0, Voc = 0.0;
  // Reads the cell's settings again. The settings registry (materials among it) holds the
  // settings read last in the thread, so a cell read before another cell must be read again
  // before its engine is initialised anew.
  std::function<MessageList(hvSettingsClass&)> read;

  CurveCell(const std::string& example, const Lines& added)
      : read([example, added](hvSettingsClass& s) { return ReadExample(s, example, {}, added); }) {
    Read();
  }
  // A cell given by its settings lines.
  explicit CurveCell(const Lines& lines)
      : read([lines](hvSettingsClass& s) {
          const std::string file = (std::filesystem::temp_directory_path() /
                                    ("curve-bench-" + std::to_string(::getpid()) + ".txt"))
                                       .string();
          {
            std::ofstream out(file);
            for (const std::string& line : lines) out << line << ";\n";
          }
          const MessageList messages = ReadAndEvaluate(s, Lines{"settingsfile='" + file + "'"});
          std::remove(file.c_str());
          return messages;
        }) {
    Read();
  }
  void Read() {
    const MessageList messages = read(settings);
    error = messages.hasError ? messages.errors.front() : std::string();
  }
};

std::unique_ptr<CurveCell> detailed, boxCell, unitCell;

double ScalarOf(const ResultSet& results, const char* name) {
  const ScalarResult* scalar = results.Scalars.Find(name);
  return scalar != nullptr ? scalar->value : 0.0;
}

void RunCurves(benchmark::State& state, CurveCell& cell) {
  if (!cell.error.empty()) {
    state.SkipWithError(cell.error.c_str());
    return;
  }
  CountingCore& engine = cell.engine;
  ResultSet results;
  size_t solves = 0;
  CountingCore::DetailedCounts curve;
  for (auto _ : state) {
    state.PauseTiming();
    results.Clear();
    MessageList messages = engine.InitFromSettings(cell.settings.genericTree);
    const size_t start = engine.solves;
    const CountingCore::DetailedCounts before = engine.Counts();
    engine.timeNextSolve = true;
    state.ResumeTiming();
    if (!messages.hasError) messages.Merge(engine.RunSimulation(results, 0));
    if (messages.hasError) {
      state.SkipWithError(messages.errors.front().c_str());
      return;
    }
    solves = engine.solves - start;
    curve = engine.Counts() - before;
  }
  state.counters["solves"] = static_cast<double>(solves);
  state.counters["first solve (ms)"] = 1000.0 * engine.timedSolveSeconds;
  if (curve.newton > 0) {
    const CountingCore::DetailedCounts& first = engine.timedSolveCounts;
    state.counters["Newton solves"] = static_cast<double>(curve.newton);
    state.counters["residuals"] = static_cast<double>(curve.residuals);
    state.counters["Jacobians"] = static_cast<double>(curve.jacobians);
    state.counters["first: Newton solves"] = static_cast<double>(first.newton);
    state.counters["first: residuals"] = static_cast<double>(first.residuals);
    state.counters["first: Jacobians"] = static_cast<double>(first.jacobians);
  }
  state.counters["Voc (V)"] = ScalarOf(results, "Voc");
  state.counters["FF (%)"] = ScalarOf(results, "FF");
}

CurveCell& DetailedCell() {
  if (!detailed) detailed = std::make_unique<CurveCell>("cell-1D-detailed.txt", Lines{});
  return *detailed;
}

CurveCell& BoxEmitterCell() {
  if (!boxCell) {
    Lines lines = DetailedCellLines();
    lines.push_back("Solver.SolutionType = 'light JV-curve'");
    boxCell = std::make_unique<CurveCell>(lines);
  }
  return *boxCell;
}

void BM_CoarseLightJVCurveOfTheDetailedCell(benchmark::State& state) { RunCurves(state, DetailedCell()); }
BENCHMARK(BM_CoarseLightJVCurveOfTheDetailedCell)->Unit(benchmark::kMillisecond);

void BM_CoarseLightJVCurveOfTheBoxEmitterCell(benchmark::State& state) { RunCurves(state, BoxEmitterCell()); }
BENCHMARK(BM_CoarseLightJVCurveOfTheBoxEmitterCell)->Unit(benchmark::kMillisecond);

void BM_CoarseLightJVCurveOfTheFineUnitCell(benchmark::State& state) {
  if (!unitCell)
    unitCell = std::make_unique<CurveCell>("front-rear-unit-cell.txt", Lines{"Bulk.Mesh.Quality = 'fine';"});
  RunCurves(state, *unitCell);
}
BENCHMARK(BM_CoarseLightJVCurveOfTheFineUnitCell)->Unit(benchmark::kMillisecond)->Iterations(3);

// The two-diode fit of a light curve's post-processing on the points the curve of the cell
// recorded (the curve is run once, untimed), with the fitted values as counters.
void RunTwoDiodeFit(benchmark::State& state, CurveCell& cell) {
  if (!cell.error.empty()) {
    state.SkipWithError(cell.error.c_str());
    return;
  }
  if (!cell.curve) {
    cell.Read();
    if (!cell.error.empty()) {
      state.SkipWithError(cell.error.c_str());
      return;
    }
    ResultSet results;
    MessageList messages = cell.engine.InitFromSettings(cell.settings.genericTree);
    if (!messages.hasError) messages.Merge(cell.engine.RunSimulation(results, 0));
    if (messages.hasError) {
      cell.error = messages.errors.front();
      state.SkipWithError(cell.error.c_str());
      return;
    }
    cell.curve = std::make_unique<CellJVClass>(cell.engine.JVRecord);
    cell.Jsc = cell.engine.Jsc;
    cell.Voc = ScalarOf(results, "Voc");
  }
  ResultSet fitted;
  for (auto _ : state) {
    CellJVClass record = *cell.curve;
    fitted.Clear();
    const MessageList messages = record.FitJ02(fitted, cell.Jsc, cell.Voc);
    if (messages.hasError) {
      state.SkipWithError(messages.errors.front().c_str());
      return;
    }
    benchmark::DoNotOptimize(record.model.R2);
  }
  state.counters["points"] = static_cast<double>(cell.curve->points.size());
  state.counters["Rseries (Ohm cm2)"] = ScalarOf(fitted, "TwoDiodeFit: Rseries");
  state.counters["J01 (A/cm2)"] = ScalarOf(fitted, "TwoDiodeFit: J01");
  state.counters["J02 (A/cm2)"] = ScalarOf(fitted, "TwoDiodeFit: J02");
}

void BM_TwoDiodeFitOfTheDetailedCellCurve(benchmark::State& state) { RunTwoDiodeFit(state, DetailedCell()); }
BENCHMARK(BM_TwoDiodeFitOfTheDetailedCellCurve)->Unit(benchmark::kMicrosecond);

void BM_TwoDiodeFitOfTheBoxEmitterCellCurve(benchmark::State& state) { RunTwoDiodeFit(state, BoxEmitterCell()); }
BENCHMARK(BM_TwoDiodeFitOfTheBoxEmitterCellCurve)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksUnderPetsc(argc, argv, [] {
    detailed.reset();
    boxCell.reset();
    unitCell.reset();
  });
}
