// Target (Release build, one core): one implicit-Euler step (theta = 1, dt = 10 ns) of the
// example cell (examples/cell-1D-detailed.txt, about 240 nodes: 180 um p base, 0.5 um n+
// emitter, 1 um p+ rear) in the dark from the steady 0.50 V to 0.55 V, from the previous
// level, under 10 ms. Every timed step starts from the same kept level. The
// transient tolerances are 1e-20, so a step costs more Newton iterations than a steady point;
// the counter "iterations" reports them.
// Target for a step of 0.2 V (0.50 V to 0.70 V) in one step of 10 ns: under 15 ms. The cell
// takes it whole; a step whose solve fails is solved in parts from its level, and the counter
// "parts" reports how many the step took (1: not split).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/DetailedESolverClass.h"
#include "syntax/SettingsObjectHelpers.h"

namespace {

// The example cell at 0.50 V in the dark, its transient started and its start level kept.
struct TransientCell {
  hvSettingsClass settings;
  DomainClass domain;
  DetailedESolverClass solver;
  DetailedESolverClass::KeptSolution start;
  std::string error;

  TransientCell() {
    MessageList messages = ReadAndEvaluate(
        settings,
        Lines{"settingsfile='" + (std::filesystem::path(HV_EXAMPLES) / "cell-1D-detailed.txt").string() + "'"});
    bool changed = false;
    if (!messages.hasError) messages.Merge(domain.Initialize(settings.genericTree, &changed));
    if (!messages.hasError) messages.Merge(domain.BuildMeshes());
    if (!messages.hasError && !domain.ownDetailedMesh) messages.AddError("the example has no detailed mesh");
    if (!messages.hasError) {
      solver.VoltageScale = 0.65;
      messages.Merge(solver.Init(*domain.ownDetailedMesh));
    }
    if (!messages.hasError) messages.Merge(solver.SolveIntrinsic(0));
    for (double V = 0.1; V < 0.51 && !messages.hasError; V += 0.05) messages.Merge(solver.Solve(V, 0));
    if (!messages.hasError) messages.Merge(solver.StartTransient());
    if (!messages.hasError) messages.Merge(solver.KeepSolution(start));
    if (messages.hasError) error = messages.errors.front();
    solver.DetailedModel.Theta = 1.0;
    solver.DetailedModel.TimeStep = 1e-8;
  }
};

// The cell lives for one run of the benchmark, so its PETSc objects are gone before the
// program finishes PETSc.
void TimeSteps(benchmark::State& state, double V) {
  const auto cell = std::make_unique<TransientCell>();
  if (!cell->error.empty()) {
    state.SkipWithError(cell->error.c_str());
    return;
  }
  PetscInt iterations = 0;
  const int64_t residuals = cell->solver.ResidualEvaluations, jacobians = cell->solver.JacobianEvaluations;
  int64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const MessageList restored = cell->solver.RestoreSolution(cell->start);
    state.ResumeTiming();
    if (restored.hasError) {
      state.SkipWithError(restored.errors.front().c_str());
      return;
    }
    const MessageList solved = cell->solver.Solve(V, 0);
    const MessageList advanced = solved.hasError ? solved : cell->solver.AdvanceTransient();
    if (advanced.hasError) {
      state.SkipWithError(advanced.errors.front().c_str());
      return;
    }
    iterations = cell->solver.LastIterations;
    ++steps;
  }
  state.counters["iterations"] = static_cast<double>(iterations);
  // Residual and Jacobian evaluations of the Newton solve per step.
  if (steps > 0) {
    state.counters["residuals"] = static_cast<double>(cell->solver.ResidualEvaluations - residuals) / steps;
    state.counters["jacobians"] = static_cast<double>(cell->solver.JacobianEvaluations - jacobians) / steps;
  }
  state.counters["nodes"] = cell->solver.DetailedModel.N;
  state.counters["rebuilt"] = cell->solver.DetailedModel.RebuildForced ? 1.0 : 0.0;
  state.counters["parts"] = static_cast<double>(cell->solver.StepParts.size());
}

void BM_DetailedCellTransientStep(benchmark::State& state) { TimeSteps(state, 0.55); }
BENCHMARK(BM_DetailedCellTransientStep)->Unit(benchmark::kMillisecond);

void BM_DetailedCellTransientVoltageStep(benchmark::State& state) { TimeSteps(state, 0.70); }
BENCHMARK(BM_DetailedCellTransientVoltageStep)->Unit(benchmark::kMillisecond);

}  // namespace
