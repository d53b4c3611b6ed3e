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

// Whether unknown r of node i couples to unknown c of node i + d (d = -2 ... 2, not 0).
using Coupling = bool (*)(PetscInt i, PetscInt r, PetscInt c, PetscInt d);
bool EveryUnknown(PetscInt, PetscInt, PetscInt, PetscInt d) { return std::abs(d) == 1; }

// Three unknowns a node on a chain of nodes, numbered block by block as the solver's composite
// vector is (so that only an ordering makes them a band), each coupled to its own node's and
// (where the coupling says so) the neighbours'; rows of magnitudes 1e-6 to 1e8.
std::vector<Entry> ChainMatrix(PetscInt nodes, bool zeroPivots, Coupling couples = EveryUnknown) {
  std::vector<Entry> entries;
  const auto index = [nodes](PetscInt block, PetscInt node) { return block * nodes + node; };
  for (PetscInt i = 0; i < nodes; ++i) {
    for (PetscInt r = 0; r < 3; ++r) {
      const double scale = std::pow(10.0, 7 * r - 6 + i % 3);
      for (PetscInt c = 0; c < 3; ++c) {
        for (PetscInt d = -2; d <= 2; ++d) {
          if (i + d < 0 || i + d >= nodes || (d != 0 && !couples(i, r, c, d))) continue;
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

// x = A^-1 b by a plain dense LU without pivoting in the given ordering (position i holds row
// and column order[i]), the shift added to every pivot: row by row, each row taking the earlier
// rows in turn by the reciprocal of their pivots, the sweeps summing in column order.
std::vector<double> DenseLUSolve(Mat A, const std::vector<PetscInt>& order, double shift, const std::vector<double>& b) {
  const auto n = static_cast<PetscInt>(order.size());
  const auto at = [n](PetscInt i, PetscInt j) { return static_cast<size_t>(i * n + j); };
  std::vector<PetscInt> position(order.size());
  for (PetscInt i = 0; i < n; ++i) position[static_cast<size_t>(order[static_cast<size_t>(i)])] = i;
  std::vector<double> a(static_cast<size_t>(n * n), 0.0), inverse(static_cast<size_t>(n));
  for (PetscInt r = 0; r < n; ++r) {
    PetscInt count = 0;
    const PetscInt* columns = nullptr;
    const PetscScalar* values = nullptr;
    MatGetRow(A, r, &count, &columns, &values);
    for (PetscInt e = 0; e < count; ++e)
      a[at(position[static_cast<size_t>(r)], position[static_cast<size_t>(columns[e])])] = values[e];
    MatRestoreRow(A, r, &count, &columns, &values);
  }
  for (PetscInt i = 0; i < n; ++i) {
    a[at(i, i)] += shift;
    for (PetscInt k = 0; k < i; ++k) {
      const double multiplier = a[at(i, k)] * inverse[static_cast<size_t>(k)];
      a[at(i, k)] = multiplier;
      for (PetscInt j = k + 1; j < n; ++j) a[at(i, j)] -= multiplier * a[at(k, j)];
    }
    inverse[static_cast<size_t>(i)] = 1.0 / a[at(i, i)];
  }
  std::vector<double> y(static_cast<size_t>(n)), x(static_cast<size_t>(n));
  for (PetscInt i = 0; i < n; ++i) {
    double sum = b[static_cast<size_t>(order[static_cast<size_t>(i)])];
    for (PetscInt k = 0; k < i; ++k) sum -= a[at(i, k)] * y[static_cast<size_t>(k)];
    y[static_cast<size_t>(i)] = sum;
  }
  for (PetscInt i = n - 1; i >= 0; --i) {
    double sum = y[static_cast<size_t>(i)];
    for (PetscInt j = i + 1; j < n; ++j) sum -= a[at(i, j)] * y[static_cast<size_t>(j)];
    y[static_cast<size_t>(i)] = sum * inverse[static_cast<size_t>(i)];
    x[static_cast<size_t>(order[static_cast<size_t>(i)])] = y[static_cast<size_t>(i)];
  }
  return x;
}

// The coupling of the detailed solver's unknowns (both carriers, then the potential): the
// carriers couple to every unknown of the neighbouring nodes, the potential to the neighbours'
// potentials alone.
bool PotentialToPotentials(PetscInt, PetscInt r, PetscInt c, PetscInt d) { return std::abs(d) == 1 && (r < 2 || c == 2); }
// The same with the potential of one node coupled to the previous node's second carrier too,
// which takes that node's rows outside the shapes of the others.
bool OnePotentialToACarrier(PetscInt i, PetscInt r, PetscInt c, PetscInt d) {
  return PotentialToPotentials(i, r, c, d) || (i == 12 && r == 2 && c == 1 && d == -1);
}
// The same with the potential of one node coupled to the first carrier two nodes on: that node
// leaves the shapes by its own reach, the next by that of the earlier row it takes.
template <PetscInt Node>
bool OnePotentialTwoNodesOn(PetscInt i, PetscInt r, PetscInt c, PetscInt d) {
  return PotentialToPotentials(i, r, c, d) || (i == Node && r == 2 && c == 0 && d == 2);
}

// The band of the solver's node layout leaves the slots that stay zero in the factors out of
// its elimination and solves: the solution is that of a dense LU in the same ordering to the
// last bit, over the nodes that keep to the layout's shapes and around one that does not,
// shifted pivots included.
TEST(BandedLU, TheNodeLayoutsFactorsSolveAsADenseLUToTheLastBit) {
  const struct {
    const char* name;
    Coupling couples;
    bool zeroPivots;
  } cases[] = {{"the layout", PotentialToPotentials, false},
               {"zero pivots", PotentialToPotentials, true},
               {"one node outside it", OnePotentialToACarrier, false},
               {"two nodes outside it", OnePotentialTwoNodesOn<11>, false},
               {"two nodes outside it, further on", OnePotentialTwoNodesOn<27>, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PetscInt nodes = 40, n = 3 * nodes;
    Mat A = AssembledMatrix(n, ChainMatrix(nodes, c.zeroPivots, c.couples));
    const std::vector<double> b = RightHandSide(n);
    BandedLUClass band;
    ASSERT_EQ(band.SetUp(A), 0);
    ASSERT_EQ(band.Lower(), 4);
    ASSERT_EQ(band.Upper(), 5);
    if (c.couples == PotentialToPotentials) {
      // The nodes, the first and last ones included, take the shapes.
      EXPECT_GE(band.ShapedRows(), n - 6);
    } else {
      // The longer stretch of nodes beside the odd ones: nodes 13 ... 39 or 0 ... 26.
      EXPECT_EQ(band.ShapedRows(), 3 * 27);
    }
    EXPECT_EQ(band.LastShift, c.zeroPivots ? 1024.0 * band.ShiftAmount : 0.0);
    std::vector<double> x(static_cast<size_t>(n));
    band.Solve(b.data(), x.data());
    IS rowOrder = nullptr, columnOrder = nullptr;
    ASSERT_EQ(MatGetOrdering(A, MATORDERINGRCM, &rowOrder, &columnOrder), 0);
    const PetscInt* order = nullptr;
    ISGetIndices(rowOrder, &order);
    const std::vector<PetscInt> ordering(order, order + n);
    ISRestoreIndices(rowOrder, &order);
    ISDestroy(&rowOrder);
    ISDestroy(&columnOrder);
    const std::vector<double> reference = DenseLUSolve(A, ordering, band.LastShift, b);
    EXPECT_EQ(x, reference);
    // And the factors are LU factors: PETSc's in the same ordering solve alike.
    EXPECT_LE(Difference(x, PetscLUSolve(A, b)), c.zeroPivots ? 20.0 * kSweepRounding : kSweepRounding);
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
