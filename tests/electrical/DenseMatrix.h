#pragma once
// An assembled PETSc matrix as a dense row-major array, for comparing two assemblies entry by
// entry.
#include <petscmat.h>

#include <cstddef>
#include <vector>

inline std::vector<double> DenseOf(Mat J, PetscInt n) {
  std::vector<double> entries(static_cast<size_t>(n) * static_cast<size_t>(n), 0.0);
  for (PetscInt r = 0; r < n; ++r) {
    PetscInt count = 0;
    const PetscInt* columns = nullptr;
    const PetscScalar* values = nullptr;
    MatGetRow(J, r, &count, &columns, &values);
    for (PetscInt k = 0; k < count; ++k) entries[static_cast<size_t>(r * n + columns[k])] = values[k];
    MatRestoreRow(J, r, &count, &columns, &values);
  }
  return entries;
}
