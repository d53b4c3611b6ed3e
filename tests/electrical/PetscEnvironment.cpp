// Starts PETSc once for the electrical tests, with the one-process MPI settings of hvcore,
// and finalises it after the last test.
#include <gtest/gtest.h>
#include <petscsys.h>

#include "foundation/petsc/PetscStartup.h"

namespace {

class PetscEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    SetOneProcessMpiDefaults();
    PetscBool running = PETSC_FALSE;
    PetscInitialized(&running);
    if (!running) {
      ASSERT_EQ(PetscInitializeNoArguments(), 0);
    }
  }
  void TearDown() override { PetscFinalize(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new PetscEnvironment);

}  // namespace
