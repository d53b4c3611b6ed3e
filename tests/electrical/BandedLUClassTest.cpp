// The banded LU of the detailed solver's Newton systems against PETSc's own sparse LU in the
// same ordering (reverse Cuthill-McKee, no pivoting, zero pivots shifted), to the rounding of the
// triangular sweeps: on hand-made matrices, one of which needs its pivots shifted, and on the
// solver's Jacobians with traps and with mobile ions, whose block the solver adds in the middle
// of a transient.
#include "electrical/BandedLUClass.h"

#include <gtest/gtest.h>
#include <petscksp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "DetailedStack.h"
#include "IonDiodeStack.h"
#include "PetscReferenceLU.h"
#include "electrical/DetailedESolverClass.h"

namespace {

struct Entry {
  PetscInt row, column;
  double value;
};

Mat AssembledMatrix(PetscInt n, const std::vector<Entry>& entries) {
  Mat A = nullptr;
  EXPECT_EQ(MatCreateSeqAIJ(PETSC_COMM_SELF, n, n, 16, nullptr, &A), 0);
  for (const Entry& e : entries) MatSetValue(A, e.row, e.column, e.value, INSERT_VALUES);
  MatAssemblyBegin(A, MAT_FINAL_ASSEMBLY);
  MatAssemblyEnd(A, MAT_FINAL_ASSEMBLY);
  return A;
}

std::vector<double> Values(Vec v) {
  PetscInt n = 0;
  VecGetSize(v, &n);
  const PetscScalar* a = nullptr;
  VecGetArrayRead(v, &a);
  std::vector<double> out(a, a + n);
  VecRestoreArrayRead(v, &a);
  return out;
}

// A right-hand side of every sign and a spread of magnitudes.
std::vector<double> RightHandSide(PetscInt n) {
  std::vector<double> b(static_cast<size_t>(n));
  for (PetscInt i = 0; i < n; ++i) b[static_cast<size_t>(i)] = std::sin(1.0 + 0.7 * i) * std::pow(10.0, i % 5 - 2);
  return b;
}

// Solves A x = b with ksp, which holds its preconditioner already.
std::vector<double> SolveWith(KSP ksp, Mat A, const std::vector<double>& b, KSPConvergedReason* reason = nullptr) {
  Vec rhs = nullptr, x = nullptr;
  MatCreateVecs(A, &x, &rhs);
  PetscScalar* r = nullptr;
  VecGetArray(rhs, &r);
  std::copy(b.begin(), b.end(), r);
  VecRestoreArray(rhs, &r);
  EXPECT_EQ(KSPSetOperators(ksp, A, A), 0);
  EXPECT_EQ(KSPSolve(ksp, rhs, x), 0);
  KSPConvergedReason converged = KSP_CONVERGED_ITERATING;
  KSPGetConvergedReason(ksp, &converged);
  if (reason != nullptr) *reason = converged;
  std::vector<double> out = Values(x);
  VecDestroy(&rhs);
  VecDestroy(&x);
  return out;
}

// PETSc's LU as the detailed solver configured it before the band: a direct solve in reverse
// Cuthill-McKee order, zero pivots shifted. Its default pivot threshold and shift are the
// band's.
std::vector<double> PetscLUSolve(Mat A, const std::vector<double>& b) {
  KSP ksp = CreatePetscReferenceLU();
  PC pc = nullptr;
  KSPGetPC(ksp, &pc);
  PetscReal zeroPivot = 0.0, shift = 0.0;
  PCFactorGetZeroPivot(pc, &zeroPivot);
  PCFactorGetShiftAmount(pc, &shift);
  const BandedLUClass band;
  EXPECT_EQ(zeroPivot, band.ZeroPivot);
  EXPECT_EQ(shift, band.ShiftAmount);
  std::vector<double> x = SolveWith(ksp, A, b);
  KSPDestroy(&ksp);
  return x;
}

// Largest |a - b| over the largest |b|.
double Difference(const std::vector<double>& a, const std::vector<double>& b) {
  EXPECT_EQ(a.size(), b.size());
  double worst = 0.0, scale = 0.0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    worst = std::max(worst, std::abs(a[i] - b[i]));
    scale = std::max(scale, std::abs(b[i]));
  }
  return scale > 0.0 ? worst / scale : worst;
}

// The same factors swept in another order of the sums: a few roundings of the solution's size,
// far below what a wrong entry, multiplier or shift of the factors moves it by.
constexpr double kSweepRounding = 1e-13;

// The componentwise backward error of x: the largest |A x - b|_i / (|A| |x| + |b|)_i.
double BackwardError(Mat A, const std::vector<double>& x, const std::vector<double>& b) {
  PetscInt n = 0;
  MatGetSize(A, &n, nullptr);
  double worst = 0.0;
  for (PetscInt r = 0; r < n; ++r) {
    PetscInt count = 0;
    const PetscInt* columns = nullptr;
    const PetscScalar* values = nullptr;
    MatGetRow(A, r, &count, &columns, &values);
    double sum = -b[static_cast<size_t>(r)], scale = std::abs(b[static_cast<size_t>(r)]);
    for (PetscInt k = 0; k < count; ++k) {
      sum += values[k] * x[static_cast<size_t>(columns[k])];
      scale += std::abs(values[k] * x[static_cast<size_t>(columns[k])]);
    }
    MatRestoreRow(A, r, &count, &columns, &values);
    worst = std::max(worst, std::abs(sum) / scale);
  }
  return worst;
}

// Three unknowns a node on a chain of nodes, numbered block by block as the solver's composite
// vector is (so that only an ordering makes them a band), each coupled to its own node's and
// the neighbours'; rows of magnitudes 1e-6 to 1e8.
std::vector<Entry> ChainMatrix(PetscInt nodes, bool zeroPivots) {
  std::vector<Entry> entries;
  const auto index = [nodes](PetscInt block, PetscInt node) { return block * nodes + node; };
  for (PetscInt i = 0; i < nodes; ++i) {
    for (PetscInt r = 0; r < 3; ++r) {
      const double scale = std::pow(10.0, 7 * r - 6 + i % 3);
      for (PetscInt c = 0; c < 3; ++c) {
        for (PetscInt d = -1; d <= 1; ++d) {
          if (i + d < 0 || i + d >= nodes) continue;
          double value = scale * std::cos(1.0 + r + 3.0 * c + 0.3 * d + 0.1 * i);
          if (r == c && d == 0) value = scale * (30.0 + std::sin(0.5 * i));
          // A node whose first two rows only swap its first two unknowns (the other entries of
          // their pattern zero): the first of them to be eliminated meets a zero pivot.
          if (zeroPivots && i % 7 == 3 && r < 2) value = d == 0 && c < 2 && r != c ? scale : 0.0;
          entries.push_back({index(r, i), index(c, i + d), value});
        }
      }
    }
  }
  return entries;
}

TEST(BandedLU, SolvesHandMatricesAsPetscsLUInTheSameOrderingShiftedPivotsIncluded) {
  for (const bool zeroPivots : {false, true}) {
    SCOPED_TRACE(zeroPivots ? "zero pivots" : "regular");
    const PetscInt nodes = 40, n = 3 * nodes;
    Mat A = AssembledMatrix(n, ChainMatrix(nodes, zeroPivots));
    const std::vector<double> b = RightHandSide(n);
    BandedLUClass band;
    KSP ksp = nullptr;
    PC pc = nullptr;
    KSPCreate(PETSC_COMM_SELF, &ksp);
    KSPSetType(ksp, KSPPREONLY);
    KSPGetPC(ksp, &pc);
    ASSERT_EQ(band.UseIn(pc), 0);
    const std::vector<double> x = SolveWith(ksp, A, b);
    const std::vector<double> reference = PetscLUSolve(A, b);
    // The same factors after the same number of shifts (ten doublings here, as PETSc's
    // factorisation reports), so the solutions differ by the rounding of the sweeps alone.  A pivot
    // shifted to about 2e-11 of its row makes factors that large in inverse, and the sweeps'
    // rounding grows with them: 3e-13 measured.
    EXPECT_LE(Difference(x, reference), zeroPivots ? 20.0 * kSweepRounding : kSweepRounding);
    EXPECT_EQ(band.ShiftedFactorisations, zeroPivots ? 1 : 0);
    EXPECT_EQ(band.LastShift, zeroPivots ? 1024.0 * band.ShiftAmount : 0.0);
    // A band of a few nodes' unknowns, not the whole matrix.
    EXPECT_LE(band.Lower() + band.Upper(), 20);
    // The unshifted factors solve the system to rounding; the shifted ones to about the shift.
    EXPECT_LT(BackwardError(A, x, b), zeroPivots ? 1e-4 : 1e-14);
    KSPDestroy(&ksp);
    MatDestroy(&A);
  }
}

// A value that is not finite leaves no shift that gives usable pivots: the factorisation gives
// up after the restart limit, the shift doubled at each restart. The band takes the next
// matrix's values afresh, wherever the infinite entry lay.
TEST(BandedLU, AnInfiniteEntryFailsAfterTheRestartLimitAndTheNextFactorsSolve) {
  const PetscInt nodes = 12, n = 3 * nodes;
  Mat A = AssembledMatrix(n, ChainMatrix(nodes, false));
  const std::vector<double> b = RightHandSide(n);
  const std::vector<double> reference = PetscLUSolve(A, b);
  PetscInt count = 0;
  const PetscInt* rowStart = nullptr;
  const PetscInt* columns = nullptr;
  PetscBool done = PETSC_FALSE;
  MatGetRowIJ(A, 0, PETSC_FALSE, PETSC_FALSE, &count, &rowStart, &columns, &done);
  ASSERT_TRUE(done);
  const PetscScalar* entries = nullptr;
  MatSeqAIJGetArrayRead(A, &entries);
  const std::vector<double> values(entries, entries + rowStart[n]);
  MatSeqAIJRestoreArrayRead(A, &entries);
  // The entry to make infinite: row and column.
  const struct {
    const char* name;
    PetscInt row, column;
  } cases[] = {{"row 17", 17, 18}, {"the first row", 0, 1}};
  BandedLUClass band;
  ASSERT_EQ(band.SetUp(A), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> broken = values;
    bool found = false;
    for (PetscInt e = rowStart[c.row]; e < rowStart[c.row + 1]; ++e)
      if (columns[e] == c.column) broken[static_cast<size_t>(e)] = std::numeric_limits<double>::infinity(), found = true;
    ASSERT_TRUE(found);
    const int64_t shifted = band.ShiftedFactorisations;
    EXPECT_FALSE(band.Factor(broken.data()));
    EXPECT_EQ(band.ShiftedFactorisations, shifted + 1);
    EXPECT_EQ(band.LastShift, std::ldexp(band.ShiftAmount, BandedLUClass::MaxShifts - 1));
    ASSERT_TRUE(band.Factor(values.data()));
    EXPECT_EQ(band.LastShift, 0.0);
    std::vector<double> x(static_cast<size_t>(n));
    band.Solve(b.data(), x.data());
    EXPECT_LE(Difference(x, reference), kSweepRounding);
  }
  MatRestoreRowIJ(A, 0, PETSC_FALSE, PETSC_FALSE, &count, &rowStart, &columns, &done);
  MatDestroy(&A);
}

// The Newton matrix at a solved lit point of a diode with a general defect in its base (the
// trap block present), through the solver's own KSP: the direct solve, and the BiCGStab of a
// retry preconditioned by the same factors.
TEST(BandedLU, SolvesTheJacobianWithTrapsAsPetscsLUAndPreconditionsTheRetry) {
  auto silicon = SiliconWithoutBgn("Si");
  HandStack stack;
  StackLayerSpec rear{"rear", "Si", 1e16, 0.0, 1e-4, RecombinationGroup("off"), 2e-7};
  StackLayerSpec base{"base", "Si", 1e16, 0.0, 10e-4, SrhGroup("sigma-Et-Nt-general", 0.1, 0, 0, 1e12), 2e-7};
  StackLayerSpec front{"emitter", "Si", 0.0, 1e18, 1e-4, RecombinationGroup("off"), 2e-7};
  stack.Build({rear, base, front});
  stack.SetGeneration([](double) { return 1e20; });
  DetailedESolverClass solver;
  solver.VoltageScale = 0.6;
  ASSERT_FALSE(solver.Init(stack.mesh).hasError);
  ASSERT_TRUE(solver.BlockPresent[DetailedESolverClass::BlockTraps]);
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  const MessageList solved = solver.Solve(0.45, 0);
  ASSERT_FALSE(solved.hasError) << solved.errors.front();
  EXPECT_GT(solver.BandedLU.Factorisations, 1);
  const int64_t orderings = solver.BandedLU.Orderings;
  ASSERT_EQ(solver.FormJacobianPETSC(solver.Solution, solver.Jacobian), 0);
  PetscInt n = 0;
  VecGetSize(solver.Solution, &n);
  ASSERT_EQ(solver.BandedLU.Rows(), n);
  // The Newton step's own right-hand side and one of every sign.
  for (const std::vector<double>& b : {Values(solver.ResidualVector), RightHandSide(n)}) {
    const std::vector<double> reference = PetscLUSolve(solver.Jacobian, b);
    const std::vector<double> x = SolveWith(solver.Ksp, solver.Jacobian, b);
    EXPECT_LE(Difference(x, reference), kSweepRounding);
    solver.Retrying = true;
    ASSERT_FALSE(solver.ConfigureSnes(false, false, false, false).hasError);
    KSPConvergedReason reason = KSP_CONVERGED_ITERATING;
    const std::vector<double> iterated = SolveWith(solver.Ksp, solver.Jacobian, b, &reason);
    EXPECT_GT(reason, 0);
    EXPECT_LE(Difference(iterated, reference), 1e-8);
    solver.Retrying = false;
    ASSERT_FALSE(solver.ConfigureSnes(false, false, false, false).hasError);
  }
  // The band stays that of the pattern: no ordering found again for a new matrix of it.
  EXPECT_EQ(solver.BandedLU.Orderings, orderings);
  EXPECT_LE(solver.BandedLU.Lower() + solver.BandedLU.Upper(), 16);
}

// Ions released during a transient give the solver a new block and a new Newton matrix of
// another size and pattern; the band is found again for it.
TEST_F(IonDiode, TheBandIsFoundAgainForTheIonBlockAddedInATransient) {
  Build(1e-6);
  ASSERT_TRUE(FixedIonStep());
  const int64_t before = solver.BandedLU.Orderings;
  const int32_t rowsBefore = solver.BandedLU.Rows();
  solver.SetIonsFixed(false);
  ASSERT_TRUE(solver.BlockPresent[DetailedESolverClass::BlockIons]);
  ASSERT_TRUE(Step(solver, 1.0, 1e-9, 0.35));
  ASSERT_EQ(solver.FormJacobianPETSC(solver.Solution, solver.Jacobian), 0);
  PetscInt n = 0;
  VecGetSize(solver.Solution, &n);
  const std::vector<double> b = RightHandSide(n);
  const std::vector<double> reference = PetscLUSolve(solver.Jacobian, b);
  EXPECT_LE(Difference(SolveWith(solver.Ksp, solver.Jacobian, b), reference), kSweepRounding);
  EXPECT_EQ(solver.BandedLU.Rows(), n);
  EXPECT_GT(n, rowsBefore);
  EXPECT_EQ(solver.BandedLU.Orderings, before + 1);
}

}  // namespace
