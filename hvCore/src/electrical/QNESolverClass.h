#pragma once
// The Newton solver of the quasi-neutral bulk model of one subdomain: a DMDA with two
// unknowns per node (phiN, phiP) over the subdomain's bulk mesh, the callbacks of
// FromFunctionsForPETSCQN, start values from the model and the extrapolation of the last
// solution to a new voltage. The driver owns one per quasi-neutral subdomain.
#include <functional>

#include "electrical/BulkESolverClass.h"
#include "electrical/QNFDClass.h"

// Relative tolerance of the quasi-neutral solver's linear solves on a 2-D grid (see
// ConfigureKrylov).
inline constexpr PetscReal kQNLinearRelTolerance = 1e-6;

class QNESolverClass : public BulkESolverClass {
 public:
  QNFDClass QNModel;

  ~QNESolverClass() override;

  // Builds the PETSc objects and the model's arrays on the mesh; a domain that is not one-
  // or two-dimensional is refused before any PETSc call.
  MessageList Init(BulkMeshClass& mesh);
  void Rebuild() override;
  MessageList SetInitialGuess(double V) override;
  MessageList ExtrapolateSolution(double V) override;
  MessageList WriteResults(ResultSet& results) override;
  MessageList PostProcess() override;

 protected:
  // On a 2-D grid GMRES preconditioned on the right by the LU factorization, judged on the
  // true linear residual and solved to kQNLinearRelTolerance of it; on a 1-D grid the base's
  // BiCGStab.
  PetscErrorCode ConfigureKrylov() override;

 private:
  // Hands the local solution to the model, runs the step and takes the array back.
  MessageList WithLocalSolution(const std::function<MessageList()>& step);
};
