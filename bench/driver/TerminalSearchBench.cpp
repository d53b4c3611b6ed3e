// Targets (Release build, one core), on examples/cell-1D-detailed.txt (180 um p-type wafer,
// 0.5 um n+ emitter, 1 um p+ rear field, drift-diffusion):
//   short circuit, open circuit and maximum power point searched in sequence under 15 ms, and
//   the same searches in the order and at the resolutions of the automatic light JV-curve;
//   the counters report the solves of each search and the detailed solver's Newton solves,
//   Jacobian and residual evaluations of one sequence, and the Jsc, Voc and Pmpp it found;
//   100 maximum-power operating points on one engine keep the resident memory flat: the
//   100th within 2 % of the 10th (the benchmark fails otherwise).
#include <benchmark/benchmark.h>
#include <petscsys.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "common/ExampleEngine.h"
#include "foundation/petsc/PetscStartup.h"

namespace {

// The example as a maximum-power operating point, read and initialised once.
struct DetailedCell {
  hvSettingsClass settings;
  CountingCore engine;
  std::string error;

  DetailedCell() {
    // The detailed solver does not start at the default guess of 0.68 V, above this cell's Voc.
    MessageList messages = ReadExample(settings, "cell-1D-detailed.txt", {"Solver.SolutionType"},
                                       {"Solver.SolutionType = 'single JV-point';",
                                        "Solver.SingleJVPoint.Type = 'MPP';", "Solver.Electrical.VocGuess = 0.63 V;"});
    if (!messages.hasError) messages.Merge(engine.InitFromSettings(settings.genericTree));
    // The generation of the light, as every operating point starts.
    if (!messages.hasError) messages.Merge(engine.Solver.Solve(0, false, true));
    if (messages.hasError) error = messages.errors.front();
    engine.Jgen = engine.Solver.GetJgen();
  }
};

std::unique_ptr<DetailedCell> cell;

DetailedCell* Cell(benchmark::State& state) {
  if (!cell) cell = std::make_unique<DetailedCell>();
  if (!cell->error.empty()) {
    state.SkipWithError(cell->error.c_str());
    return nullptr;
  }
  return cell.get();
}

// Resident set size in pages.
long ResidentPages() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident;
}

// The solves of each search of one sequence.
struct SearchSolves {
  size_t jsc = 0, voc = 0, mpp = 0;
  double Jsc = 0.0, Voc = 0.0, Pmpp = 0.0;  // A/cm2, V, W/cm2 found
};

// The figures a sequence found: Jsc, the open-circuit point's Vterm and the largest power.
void KeepFigures(CountingCore& e, const ResultSet& results, SearchSolves& n) {
  n.Jsc = e.Jsc;
  const ScalarResult* P = results.Scalars.Find("Pmpp");
  n.Pmpp = P != nullptr ? P->value / 1000.0 : 0.0;
}

// Short circuit from a fresh record, open circuit from the Voc guess, maximum power point.
MessageList JscVocMpp(CountingCore& e, SearchSolves& n) {
  ResultSet results;
  e.JVRecord.ClearPoints();
  e.JVRecord.SetGenerationCurrent(e.Jgen);
  e.JVRecord.predictionSteps = 0;
  e.JVRecord.freshJscStart = true;
  const size_t start = e.solves;
  MessageList messages = e.FindJsc(0);
  n.jsc = e.solves - start;
  if (!messages.hasError) messages.Merge(e.FindVoc(0, e.Solver.GetVocGuess()));
  n.voc = e.solves - start - n.jsc;
  if (!messages.hasError && !e.JVRecord.points.empty()) n.Voc = e.JVRecord.points.back().Vterm;
  if (!messages.hasError) messages.Merge(e.FindMPP(0, results));
  n.mpp = e.solves - start - n.jsc - n.voc;
  KeepFigures(e, results, n);
  return messages;
}

// The order of the automatic light JV-curve: open circuit from the Voc guess, the maximum
// power point at a resolution of at least 4, then short circuit from the points solved.
MessageList VocMppJsc(CountingCore& e, SearchSolves& n) {
  ResultSet results;
  e.JVRecord.ClearPoints();
  e.JVRecord.SetGenerationCurrent(e.Jgen);
  const size_t start = e.solves;
  MessageList messages = e.FindVoc(0, e.Solver.GetVocGuess());
  n.voc = e.solves - start;
  if (!messages.hasError && !e.JVRecord.points.empty()) n.Voc = e.JVRecord.points.back().Vterm;
  const double resolution = e.JVRecord.resolution;
  e.JVRecord.resolution = std::trunc(std::max(4.0, resolution));
  if (!messages.hasError) messages.Merge(e.FindMPP(0, results));
  e.JVRecord.resolution = resolution;
  n.mpp = e.solves - start - n.voc;
  e.JVRecord.predictionSteps = 0;
  e.JVRecord.freshJscStart = false;
  if (!messages.hasError) messages.Merge(e.FindJsc(0));
  n.jsc = e.solves - start - n.voc - n.mpp;
  KeepFigures(e, results, n);
  return messages;
}

// A sequence run once untimed, so that every timed run starts where the one before ended
// (the first solve of the engine, the detailed solver's ramp from its cold start, is part of
// the light-curve benchmark instead).
void RunSequence(benchmark::State& state, MessageList (*sequence)(CountingCore&, SearchSolves&)) {
  DetailedCell* c = Cell(state);
  if (c == nullptr) return;
  SearchSolves n;
  MessageList messages = sequence(c->engine, n);
  CountingCore::DetailedCounts counts;
  for (auto _ : state) {
    const CountingCore::DetailedCounts before = c->engine.Counts();
    if (!messages.hasError) messages = sequence(c->engine, n);
    if (messages.hasError) {
      state.SkipWithError(messages.errors.front().c_str());
      return;
    }
    counts = c->engine.Counts() - before;
  }
  state.counters["Jsc solves"] = static_cast<double>(n.jsc);
  state.counters["Voc solves"] = static_cast<double>(n.voc);
  state.counters["MPP solves"] = static_cast<double>(n.mpp);
  state.counters["Newton solves"] = static_cast<double>(counts.newton);
  state.counters["Jacobians"] = static_cast<double>(counts.jacobians);
  state.counters["residuals"] = static_cast<double>(counts.residuals);
  state.counters["Jsc (A/cm2)"] = n.Jsc;
  state.counters["Voc (V)"] = n.Voc;
  state.counters["Pmpp (W/cm2)"] = n.Pmpp;
}

void BM_JscVocMppInSequence(benchmark::State& state) { RunSequence(state, JscVocMpp); }
BENCHMARK(BM_JscVocMppInSequence)->Unit(benchmark::kMillisecond);

void BM_VocMppJscInTheLightCurvesOrder(benchmark::State& state) { RunSequence(state, VocMppJsc); }
BENCHMARK(BM_VocMppJscInTheLightCurvesOrder)->Unit(benchmark::kMillisecond);

void BM_HundredMppPointsHoldMemoryFlat(benchmark::State& state) {
  DetailedCell* c = Cell(state);
  if (c == nullptr) return;
  long tenth = 0, hundredth = 0;
  for (auto _ : state) {
    for (int k = 1; k <= 100; ++k) {
      ResultSet results;
      const MessageList messages = c->engine.RunSimulation(results, 0);
      if (messages.hasError) {
        state.SkipWithError(messages.errors.front().c_str());
        return;
      }
      if (k == 10) tenth = ResidentPages();
      if (k == 100) hundredth = ResidentPages();
    }
  }
  const double pageKiB = static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
  state.counters["RSS 10th (KiB)"] = static_cast<double>(tenth) * pageKiB;
  state.counters["RSS 100th (KiB)"] = static_cast<double>(hundredth) * pageKiB;
  if (static_cast<double>(hundredth) > 1.02 * static_cast<double>(tenth))
    state.SkipWithError("resident memory grew by more than 2 % from the 10th to the 100th point");
}
BENCHMARK(BM_HundredMppPointsHoldMemoryFlat)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  SetOneProcessMpiDefaults();
  if (PetscInitializeNoArguments() != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  cell.reset();
  PetscFinalize();
  return 0;
}
