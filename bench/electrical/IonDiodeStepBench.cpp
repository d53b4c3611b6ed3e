// Target (Release build, one core): the ion diode of the tests (a 2 um pn diode whose p side
// carries mobile anions and cations of 1e17 cm-3) stepped from its steady 0.3 V to 0.5 V in
// one implicit step of 1 us, under 50 ms. The solve of the whole step runs out of its Newton
// iterations, so the step is solved in parts from its level; the counter "parts" reports how
// many parts the step took and "newton" the Newton solves per step, the failed whole included.
// PETSc is started by the program (the skin presolve benchmark of the same program).
#include <benchmark/benchmark.h>

#include "electrical/IonDiodeStack.h"

namespace {

// The tests' fixture used as a plain object.
struct Diode : IonDiode {
  void TestBody() override {}
  using IonDiode::Build;
  using IonDiode::solver;
};

void BM_IonDiodeVoltageStepInOneTimeStep(benchmark::State& run) {
  Diode diode;
  diode.Build(1e-6);
  DetailedESolverClass& solver = diode.solver;
  MessageList messages = solver.SolveIntrinsic(0);
  if (!messages.hasError) messages.Merge(solver.Solve(0.3, 0));
  if (!messages.hasError) messages.Merge(solver.StartTransient());
  DetailedESolverClass::KeptSolution start;
  if (!messages.hasError) messages.Merge(solver.KeepSolution(start));
  if (messages.hasError) {
    run.SkipWithError(messages.errors.front().c_str());
    return;
  }
  solver.DetailedModel.Theta = 1.0;
  const int64_t newton = solver.NewtonSolves;
  int64_t steps = 0;
  for (auto _ : run) {
    run.PauseTiming();
    messages = solver.RestoreSolution(start);
    solver.DetailedModel.TimeStep = 1e-6;
    run.ResumeTiming();
    if (!messages.hasError) messages = solver.Solve(0.5, 0);
    if (!messages.hasError) messages = solver.AdvanceTransient();
    if (messages.hasError) {
      run.SkipWithError(messages.errors.front().c_str());
      return;
    }
    ++steps;
  }
  run.counters["parts"] = static_cast<double>(solver.StepParts.size());
  if (steps > 0) run.counters["newton"] = static_cast<double>(solver.NewtonSolves - newton) / steps;
}
BENCHMARK(BM_IonDiodeVoltageStepInOneTimeStep)->Unit(benchmark::kMillisecond);

}  // namespace
