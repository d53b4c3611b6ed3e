// Targets (Release build, one core):
//   an electrics-only EOSolverClass::Solve of the detailed example cell
//   (examples/cell-1D-detailed.txt: 180 um p-type wafer, 0.5 um n+ emitter, 1 um p+ rear)
//   under light, from its converged 0.59 V point to 0.60 V          under 5.5 ms
//   the RAT solve of examples/rat-planar-wafer.txt with its single-point results
//                                                                    under 5 ms
// The first is the detailed solver's own step (5 ms) plus at most 10 % for the layer around it.
#include <benchmark/benchmark.h>
#include <petscsys.h>
#include <petscvec.h>

#include <filesystem>
#include <memory>
#include <string>

#include "driver/hvCoreClass.h"
#include "common/PetscBenchmarkMain.h"
#include "syntax/SettingsObjectHelpers.h"

namespace {

// An example read as hvcore reads it, with the engine initialised from it.
struct EngineOnExample {
  hvSettingsClass settings;
  hvCoreClass engine;
  std::string error;

  explicit EngineOnExample(const char* example) {
    const std::filesystem::path file = std::filesystem::path(HV_EXAMPLES) / example;
    MessageList messages = ReadAndEvaluate(settings, Lines{"settingsfile='" + file.string() + "'"});
    if (!messages.hasError) messages.Merge(engine.InitFromSettings(settings.genericTree));
    if (messages.hasError) error = messages.errors.front();
  }
};

// The detailed cell solved under light up to 0.59 V, with that solution kept.
struct DetailedCellAt059 : EngineOnExample {
  Vec converged = nullptr;

  DetailedCellAt059() : EngineOnExample("cell-1D-detailed.txt") {
    if (!error.empty()) return;
    EOSolverClass& s = engine.Solver;
    MessageList messages = s.Solve(0, false, true);
    for (double V : {0.2, 0.4, 0.5, 0.55, 0.59}) {
      if (messages.hasError) break;
      s.InternalVoltage = V;
      messages.Merge(s.Solve(0, true, false));
    }
    if (messages.hasError) {
      error = messages.errors.front();
      return;
    }
    VecDuplicate(s.DetailedSolver.Solution, &converged);
    VecCopy(s.DetailedSolver.Solution, converged);
  }
  ~DetailedCellAt059() {
    if (converged != nullptr) VecDestroy(&converged);
  }
  void Reset() {
    DetailedESolverClass& solver = engine.Solver.DetailedSolver;
    VecCopy(converged, solver.Solution);
    solver.VoltageOld = solver.InternalVoltage = 0.59;
  }
};

// Built at their first run and destroyed before PETSc finishes.
std::unique_ptr<DetailedCellAt059> detailed;
std::unique_ptr<EngineOnExample> rat;

void BM_ElectricsOnlySolveOfTheDetailedCellTo060(benchmark::State& state) {
  if (!detailed) detailed = std::make_unique<DetailedCellAt059>();
  if (!detailed->error.empty()) {
    state.SkipWithError(detailed->error.c_str());
    return;
  }
  EOSolverClass& s = detailed->engine.Solver;
  for (auto _ : state) {
    state.PauseTiming();
    detailed->Reset();
    s.InternalVoltage = 0.60;
    state.ResumeTiming();
    const MessageList solved = s.Solve(0, true, false);
    if (solved.hasError) {
      state.SkipWithError(solved.errors.front().c_str());
      return;
    }
  }
  state.counters["iterations"] = static_cast<double>(s.DetailedSolver.LastIterations);
}
BENCHMARK(BM_ElectricsOnlySolveOfTheDetailedCellTo060)->Unit(benchmark::kMillisecond);

void BM_RATSolveOfThePlanarWaferWithItsResults(benchmark::State& state) {
  if (!rat) rat = std::make_unique<EngineOnExample>("rat-planar-wafer.txt");
  if (!rat->error.empty()) {
    state.SkipWithError(rat->error.c_str());
    return;
  }
  EOSolverClass& s = rat->engine.Solver;
  for (auto _ : state) {
    ResultSet results;
    MessageList messages = s.Solve(0, false, true);
    if (!messages.hasError) messages.Merge(s.WriteSinglePointResults(results));
    if (messages.hasError) {
      state.SkipWithError(messages.errors.front().c_str());
      return;
    }
    benchmark::DoNotOptimize(results.Scalars.Find("Jgen"));
  }
}
BENCHMARK(BM_RATSolveOfThePlanarWaferWithItsResults)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksUnderPetsc(argc, argv, [] {
    detailed.reset();
    rat.reset();
  });
}
