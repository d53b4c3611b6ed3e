// Target (Release build, one core): the example cell (examples/cell-1D-detailed.txt, about 240
// nodes) under an exponential generation profile of about 40 mA/cm2 solves its 0.60 V point
// from the converged 0.59 V point in at most 8 Newton iterations of under 100 us each
// ("per iteration"), from that point alone and on the secant through it and the 0.58 V point.
// More iterations fail the benchmark; the counter "iterations" reports them. The Newton matrix
// benchmarks compare the direct solves of one Newton step.
#include <benchmark/benchmark.h>
#include <lapacke.h>
#include <petscksp.h>
#include <petscsys.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/BandedLUClass.h"
#include "electrical/DetailedESolverClass.h"
#include "electrical/PetscReferenceLU.h"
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
  std::array<DetailedESolverClass::ConvergedPoint, 6> history;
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

namespace {

// One factorisation and solve of the Newton matrix of the example cell at its converged 0.59 V
// light point, as each fresh Newton step takes it: the solver's banded LU (the Jacobian's
// values gathered into the band, eliminated without pivoting, the triangular solves), PETSc's
// sparse LU in the same ordering (what the solver used before), and LAPACK's banded LU with
// partial pivoting through LAPACKE (dgbtrf and dgbtrs on the same band). Counter "rows": the
// matrix's rows.
struct NewtonMatrix {
  Mat J = nullptr;
  Vec b = nullptr, x = nullptr;
  PetscInt n = 0;
  std::string error;
  explicit NewtonMatrix(ExampleCellAt059& c) {
    c.Reset(false);
    if (c.solver.FormFunctionPETSC(c.solver.Solution, c.solver.ResidualVector) != 0 ||
        c.solver.FormJacobianPETSC(c.solver.Solution, c.solver.Jacobian) != 0) {
      error = "the Newton matrix could not be assembled";
      return;
    }
    J = c.solver.Jacobian;
    b = c.solver.ResidualVector;
    VecDuplicate(b, &x);
    VecGetSize(b, &n);
  }
  ~NewtonMatrix() {
    if (x != nullptr) VecDestroy(&x);
  }
};

template <typename Body>
void OnTheNewtonMatrix(benchmark::State& state, Body&& body) {
  if (!cell) cell = std::make_unique<ExampleCellAt059>();
  if (!cell->error.empty()) {
    state.SkipWithError(cell->error.c_str());
    return;
  }
  NewtonMatrix matrix(*cell);
  if (!matrix.error.empty()) {
    state.SkipWithError(matrix.error.c_str());
    return;
  }
  body(state, matrix);
  state.counters["rows"] = static_cast<double>(matrix.n);
}

void BM_NewtonMatrixBandedLU(benchmark::State& state) {
  OnTheNewtonMatrix(state, [](benchmark::State& s, NewtonMatrix& m) {
    BandedLUClass band;
    if (band.SetUp(m.J) != 0) {
      s.SkipWithError("the band could not be set up");
      return;
    }
    const PetscScalar* values = nullptr;
    MatSeqAIJGetArrayRead(m.J, &values);
    const PetscScalar* rhs = nullptr;
    PetscScalar* out = nullptr;
    VecGetArrayRead(m.b, &rhs);
    VecGetArray(m.x, &out);
    for (auto _ : s) {
      band.Factor(values);
      band.Solve(rhs, out);
      benchmark::DoNotOptimize(out[0]);
    }
    VecRestoreArray(m.x, &out);
    VecRestoreArrayRead(m.b, &rhs);
    MatSeqAIJRestoreArrayRead(m.J, &values);
    s.counters["lower"] = band.Lower();
    s.counters["upper"] = band.Upper();
  });
}
BENCHMARK(BM_NewtonMatrixBandedLU)->Unit(benchmark::kMicrosecond);

void BM_NewtonMatrixPetscLU(benchmark::State& state) {
  OnTheNewtonMatrix(state, [](benchmark::State& s, NewtonMatrix& m) {
    KSP ksp = CreatePetscReferenceLU();
    KSPSetOperators(ksp, m.J, m.J);
    KSPSolve(ksp, m.b, m.x);  // the ordering and the symbolic factorisation, made once
    for (auto _ : s) {
      // A new state of the matrix, as after each assembly (whose values the solver writes into
      // the array directly), so that the solve factors again.
      PetscScalar* entries = nullptr;
      MatSeqAIJGetArray(m.J, &entries);
      MatSeqAIJRestoreArray(m.J, &entries);
      KSPSolve(ksp, m.b, m.x);
    }
    KSPDestroy(&ksp);
  });
}
BENCHMARK(BM_NewtonMatrixPetscLU)->Unit(benchmark::kMicrosecond);

void BM_NewtonMatrixLapackeBandLU(benchmark::State& state) {
  OnTheNewtonMatrix(state, [](benchmark::State& s, NewtonMatrix& m) {
    // The band of the same ordering, in LAPACK's storage: column j holds rows j - ku ... j + kl
    // at rows kl ... 2 kl + ku, the kl rows above for the fill of the row exchanges.
    IS rowOrder = nullptr, columnOrder = nullptr;
    MatGetOrdering(m.J, MATORDERINGRCM, &rowOrder, &columnOrder);
    const PetscInt* order = nullptr;
    ISGetIndices(rowOrder, &order);
    std::vector<lapack_int> position(static_cast<size_t>(m.n));
    for (PetscInt i = 0; i < m.n; ++i) position[static_cast<size_t>(order[i])] = static_cast<lapack_int>(i);
    std::vector<PetscInt> orderCopy(order, order + m.n);
    ISRestoreIndices(rowOrder, &order);
    ISDestroy(&rowOrder);
    ISDestroy(&columnOrder);
    PetscInt rows = 0;
    const PetscInt* rowStart = nullptr;
    const PetscInt* columns = nullptr;
    PetscBool done = PETSC_FALSE;
    MatGetRowIJ(m.J, 0, PETSC_FALSE, PETSC_FALSE, &rows, &rowStart, &columns, &done);
    lapack_int kl = 0, ku = 0;
    for (PetscInt r = 0; r < rows; ++r)
      for (PetscInt e = rowStart[r]; e < rowStart[r + 1]; ++e) {
        const lapack_int i = position[static_cast<size_t>(r)], j = position[static_cast<size_t>(columns[e])];
        kl = std::max(kl, i - j);
        ku = std::max(ku, j - i);
      }
    const lapack_int ldab = 2 * kl + ku + 1, size = static_cast<lapack_int>(m.n);
    std::vector<size_t> slots(static_cast<size_t>(rowStart[rows]));
    for (PetscInt r = 0; r < rows; ++r)
      for (PetscInt e = rowStart[r]; e < rowStart[r + 1]; ++e) {
        const lapack_int i = position[static_cast<size_t>(r)], j = position[static_cast<size_t>(columns[e])];
        slots[static_cast<size_t>(e)] = static_cast<size_t>(j) * static_cast<size_t>(ldab) + static_cast<size_t>(kl + ku + i - j);
      }
    MatRestoreRowIJ(m.J, 0, PETSC_FALSE, PETSC_FALSE, &rows, &rowStart, &columns, &done);
    std::vector<double> band(static_cast<size_t>(ldab) * static_cast<size_t>(size)), y(static_cast<size_t>(size));
    std::vector<lapack_int> pivots(static_cast<size_t>(size));
    const PetscScalar* values = nullptr;
    const PetscScalar* rhs = nullptr;
    MatSeqAIJGetArrayRead(m.J, &values);
    VecGetArrayRead(m.b, &rhs);
    lapack_int info = 0;
    for (auto _ : s) {
      std::fill(band.begin(), band.end(), 0.0);
      for (size_t e = 0; e < slots.size(); ++e) band[slots[e]] = values[e];
      for (lapack_int i = 0; i < size; ++i) y[static_cast<size_t>(i)] = rhs[orderCopy[static_cast<size_t>(i)]];
      info = LAPACKE_dgbtrf(LAPACK_COL_MAJOR, size, size, kl, ku, band.data(), ldab, pivots.data());
      if (info == 0)
        info = LAPACKE_dgbtrs(LAPACK_COL_MAJOR, 'N', size, kl, ku, 1, band.data(), ldab, pivots.data(), y.data(), size);
      benchmark::DoNotOptimize(y[0]);
    }
    VecRestoreArrayRead(m.b, &rhs);
    MatSeqAIJRestoreArrayRead(m.J, &values);
    if (info != 0) s.SkipWithError("LAPACK's banded LU failed");
    s.counters["lower"] = kl;
    s.counters["upper"] = ku;
  });
}
BENCHMARK(BM_NewtonMatrixLapackeBandLU)->Unit(benchmark::kMicrosecond);

}  // namespace
