// Target (Release build, one core): the example cell (examples/cell-1D-detailed.txt, about 240
// nodes) under an exponential generation profile of about 40 mA/cm2 solves its 0.60 V point
// from the converged 0.59 V point in at most 8 Newton iterations of under 100 us each
// ("per iteration"), from that point alone and on the secant through it and the 0.58 V point.
// More iterations fail the benchmark; the counter "iterations" reports them.
#include <benchmark/benchmark.h>
#include <petscsys.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/DetailedESolverClass.h"
#include "common/PetscBenchmarkMain.h"
#include "syntax/SettingsObjectHelpers.h"

namespace {

constexpr double q = 1.602176e-19;

// The example cell meshed and solved up to its light point at 0.59 V.
struct ExampleCellAt059 {
  hvSettingsClass settings;
  DomainClass domain;
  DetailedESolverClass solver;
  Vec converged = nullptr;
  std::string error;

  ExampleCellAt059() {
    const std::filesystem::path file = std::filesystem::path(HV_EXAMPLES) / "cell-1D-detailed.txt";
    MessageList messages = ReadAndEvaluate(settings, Lines{"settingsfile='" + file.string() + "'"});
    bool changed = false;
    if (!messages.hasError) messages.Merge(domain.Initialize(settings.genericTree, &changed));
    if (!messages.hasError) messages.Merge(domain.BuildMeshes());
    if (!messages.hasError && !domain.ownDetailedMesh) messages.AddError("the example has no detailed mesh");
    if (messages.hasError) {
      error = messages.errors.front();
      return;
    }
    DetailedMeshClass& mesh = *domain.ownDetailedMesh;
    solver.VoltageScale = 0.65;
    messages.Merge(solver.Init(mesh));
    if (!messages.hasError) messages.Merge(solver.SolveIntrinsic(0));
    for (double V : {0.1, 0.2, 0.3, 0.4, 0.5, 0.59})
      if (!messages.hasError) messages.Merge(solver.Solve(V, 0));
    // Exponential generation from the front, absorption length 30 um, 40 mA/cm2 in all.
    const double W = domain.size[0], length = 30e-4;
    const double G0 = 0.04 / (q * length * (1.0 - std::exp(-W / length)));
    double* values = mesh.GetNodeValueRow();
    for (int32_t i = 0; i < mesh.NodeCountZ; ++i) {
      const auto k = static_cast<size_t>(i);
      values[i] = q * G0 * std::exp(-(W - mesh.ZAxis.Positions[k]) / length) * mesh.ZAxis.Widths[k];
    }
    if (!messages.hasError) messages.Merge(solver.Solve(0.59, 0));
    // The step of a curve: 0.59 V reached from 0.58 V, the two points of the secant start.
    if (!messages.hasError) messages.Merge(solver.Solve(0.58, 0));
    if (!messages.hasError) messages.Merge(solver.Solve(0.59, 0));
    if (messages.hasError) {
      error = messages.errors.front();
      return;
    }
    VecDuplicate(solver.Solution, &converged);
    VecCopy(solver.Solution, converged);
    history = solver.Converged;
  }
  ~ExampleCellAt059() {
    if (converged != nullptr) VecDestroy(&converged);
  }
  // Back to the converged 0.59 V point, with the solver's memory of the 0.58 V point before
  // it (the secant start) or without.
  void Reset(bool secant) {
    VecCopy(converged, solver.Solution);
    solver.VoltageOld = solver.InternalVoltage = 0.59;
    solver.Converged = history;
    if (!secant) solver.Converged[1].valid = false;
  }
  std::array<DetailedESolverClass::ConvergedPoint, 2> history;
};

// Built at the first run and destroyed before PETSc finishes.
std::unique_ptr<ExampleCellAt059> cell;

void StepTo060(benchmark::State& state, bool secant) {
  if (!cell) cell = std::make_unique<ExampleCellAt059>();
  if (!cell->error.empty()) {
    state.SkipWithError(cell->error.c_str());
    return;
  }
  PetscInt iterations = 0;
  int64_t residuals = 0, jacobians = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cell->Reset(secant);
    const int64_t residualsBefore = cell->solver.ResidualEvaluations;
    const int64_t jacobiansBefore = cell->solver.JacobianEvaluations;
    state.ResumeTiming();
    const MessageList solved = cell->solver.Solve(0.60, 0);
    if (solved.hasError) {
      state.SkipWithError(solved.errors.front().c_str());
      return;
    }
    iterations = cell->solver.LastIterations;
    residuals = cell->solver.ResidualEvaluations - residualsBefore;
    jacobians = cell->solver.JacobianEvaluations - jacobiansBefore;
  }
  state.counters["iterations"] = static_cast<double>(iterations);
  // The evaluations of one step: the node kernel's share of its time is their count times
  // the cost of one pass over the nodes.
  state.counters["residuals"] = static_cast<double>(residuals);
  state.counters["jacobians"] = static_cast<double>(jacobians);
  // Time per Newton iteration, the figure the kernel's target is given in.
  state.counters["per iteration"] = benchmark::Counter(
      static_cast<double>(iterations) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["nodes"] = cell->solver.DetailedModel.N;
  if (iterations > 8) state.SkipWithError(("0.60 V took " + std::to_string(iterations) + " Newton iterations").c_str());
}
// From the 0.59 V point alone (the start moves the contacts only), and on the secant through
// the 0.58 V and 0.59 V points, as the points of a curve or a search start.
void BM_DetailedCellStepTo060(benchmark::State& state) { StepTo060(state, false); }
BENCHMARK(BM_DetailedCellStepTo060)->Unit(benchmark::kMillisecond);
void BM_DetailedCellStepTo060OnTheSecant(benchmark::State& state) { StepTo060(state, true); }
BENCHMARK(BM_DetailedCellStepTo060OnTheSecant)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksUnderPetsc(argc, argv, [] { cell.reset(); });
}
