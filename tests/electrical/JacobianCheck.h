/*
 * Takes a solver that already holds a solution, copies its sparse Jacobian into dense n by n
 * tables, and evaluates the residual twice per unknown to fill a second table column by column. A
 * last pass scales both tables row by row and reduces them to one record. The caller judges that
 * record, since only the callbacks' return codes are checked here.
 */
#pragma once
// Compares the detailed solver's assembled Jacobian at its present solution with central
// differences of its residual callback: every entry within tolerance of its row's largest
// entry, and no difference nonzero outside the assembled pattern.
#include <gtest/gtest.h>
#include <petscmat.h>
#include <petscvec.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "electrical/DetailedESolverClass.h"

struct JacobianComparison {
  double worst = 0.0;          // largest |J - FD| / row maximum
  // Both stay -1 when no entry differs at all.
  PetscInt worstRow = -1, worstColumn = -1;
  int outsidePattern = 0;      // nonzero differences where J has no entry
  PetscInt size = 0;
};

inline JacobianComparison CompareJacobian(DetailedESolverClass& solver, double step = 1e-7) {
  JacobianComparison result;
  // A Vec is a handle, so x is the solver's own solution; the shifts below go into the copy xp to
  // leave it intact.
  Vec x = solver.Solution;
  VecGetSize(x, &result.size);
  const PetscInt n = result.size;
  EXPECT_EQ(solver.FormJacobianPETSC(x, solver.Jacobian), 0);
  std::vector<std::vector<double>> analytic(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n), 0.0));
  std::vector<std::vector<bool>> pattern(static_cast<size_t>(n), std::vector<bool>(static_cast<size_t>(n), false));
  for (PetscInt r = 0; r < n; ++r) {
    PetscInt count = 0;
    const PetscInt* columns = nullptr;
    const PetscScalar* values = nullptr;
    MatGetRow(solver.Jacobian, r, &count, &columns, &values);
    for (PetscInt k = 0; k < count; ++k) {
      analytic[static_cast<size_t>(r)][static_cast<size_t>(columns[k])] = values[k];
      pattern[static_cast<size_t>(r)][static_cast<size_t>(columns[k])] = true;
    }
    // PETSc allows one open row at a time, and the pointers die here, hence the copies above.
    MatRestoreRow(solver.Jacobian, r, &count, &columns, &values);
  }
  std::vector<std::vector<double>> numeric(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n), 0.0));
  Vec xp = nullptr, fp = nullptr, fm = nullptr;
  VecDuplicate(x, &xp);
  VecDuplicate(x, &fp);
  VecDuplicate(x, &fm);
  for (PetscInt c = 0; c < n; ++c) {
    PetscScalar value = 0.0;
    VecGetValues(x, 1, &c, &value);
    // Relative for large unknowns, absolute for small ones: with step 1e-7, a value of 0.3 moves
    // by 1e-7 and one of 1e17 by 1e10.
    const double h = step * std::max(1.0, std::abs(value));
    VecCopy(x, xp);
    VecSetValue(xp, c, value + h, INSERT_VALUES);
    VecAssemblyBegin(xp);
    VecAssemblyEnd(xp);
    EXPECT_EQ(solver.FormFunctionPETSC(xp, fp), 0);
    VecSetValue(xp, c, value - h, INSERT_VALUES);
    VecAssemblyBegin(xp);
    VecAssemblyEnd(xp);
    EXPECT_EQ(solver.FormFunctionPETSC(xp, fm), 0);
    const PetscScalar* a = nullptr;
    const PetscScalar* b = nullptr;
    VecGetArrayRead(fp, &a);
    VecGetArrayRead(fm, &b);
    // One pair of residuals gives column c for every row.
    for (PetscInt r = 0; r < n; ++r) numeric[static_cast<size_t>(r)][static_cast<size_t>(c)] = (a[r] - b[r]) / (2.0 * h);
    VecRestoreArrayRead(fp, &a);
    VecRestoreArrayRead(fm, &b);
  }
  VecDestroy(&xp);
  VecDestroy(&fp);
  VecDestroy(&fm);
  // Back to the state of the solution itself.
  solver.FormFunctionPETSC(x, solver.ResidualVector);
  for (PetscInt r = 0; r < n; ++r) {
    const auto& rowN = numeric[static_cast<size_t>(r)];
    const auto& rowA = analytic[static_cast<size_t>(r)];
    double scale = 0.0;
    for (PetscInt c = 0; c < n; ++c) scale = std::max({scale, std::abs(rowN[static_cast<size_t>(c)]), std::abs(rowA[static_cast<size_t>(c)])});
    // A row that is zero in both tables would divide 0 by 0.
    if (scale == 0.0) continue;
    for (PetscInt c = 0; c < n; ++c) {
      const double difference = std::abs(rowA[static_cast<size_t>(c)] - rowN[static_cast<size_t>(c)]) / scale;
      // The threshold ignores rounding noise: in a row of scale 2, differences up to 2e-9 do not
      // count. A stored zero still belongs to the pattern.
      if (!pattern[static_cast<size_t>(r)][static_cast<size_t>(c)] && std::abs(rowN[static_cast<size_t>(c)]) > 1e-9 * scale)
        ++result.outsidePattern;
      if (difference > result.worst) {
        result.worst = difference;
        result.worstRow = r;
        result.worstColumn = c;
      }
    }
  }
  return result;
}
