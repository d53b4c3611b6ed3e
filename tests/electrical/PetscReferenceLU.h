#pragma once
// PETSc's own sparse LU as the detailed solver configured it before its banded LU: a direct
// solve (KSPPREONLY) with PCLU in reverse Cuthill-McKee order, without pivoting, zero pivots
// shifted. The reference of the banded LU's tests and benchmarks; the caller destroys the KSP.
#include <petscksp.h>

inline KSP CreatePetscReferenceLU() {
  KSP ksp = nullptr;
  PC pc = nullptr;
  KSPCreate(PETSC_COMM_SELF, &ksp);
  KSPSetType(ksp, KSPPREONLY);
  KSPGetPC(ksp, &pc);
  PCSetType(pc, PCLU);
  PCFactorSetShiftType(pc, MAT_SHIFT_NONZERO);
  PCFactorSetMatOrderingType(pc, MATORDERINGRCM);
  return ksp;
}
