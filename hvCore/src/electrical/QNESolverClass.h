#pragma once
// The Newton solver of the quasi-neutral bulk model of one subdomain: a DMDA with two
// unknowns per node (phiN, phiP) over the subdomain's bulk mesh, the callbacks of
// FromFunctionsForPETSCQN, start values from the model and the extrapolation of the last
// solution to a new voltage. The driver owns one per quasi-neutral subdomain.
#include <array>
#include <functional>
#include <vector>

#include "electrical/BulkESolverClass.h"
#include "electrical/QNFDClass.h"

// Relative tolerance of the quasi-neutral solver's linear solves on a 2-D grid (see
// ConfigureKrylov).
inline constexpr PetscReal kQNLinearRelTolerance = 1e-6;

class QNESolverClass : public BulkESolverClass {
 public:
  QNFDClass QNModel;
  // A curve's next point on a 2-D grid starts on the secant of the last two converged points
  // (SecantStart); off, every start scales the last solution to the new voltage.
  bool SecantStarts = true;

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
  // On a 2-D grid flexible GMRES preconditioned on the right by the LU factorization, judged
  // on the true linear residual and solved to kQNLinearRelTolerance of it; on a 1-D grid the
  // base's BiCGStab.
  PetscErrorCode ConfigureKrylov() override;

 private:
  // Hands the local solution to the model, runs the step and takes the array back.
  MessageList WithLocalSolution(const std::function<MessageList()>& step);
  // A converged solution with its voltage and the sum of the bulk's generation currents it
  // was solved under.
  struct ConvergedPoint {
    double Voltage = 0.0, Generation = 0.0;
    std::vector<double> Unknowns;
  };
  // The last two converged points of this build, the newer first.
  std::array<ConvergedPoint, 2> converged_;
  int converged_count_ = 0;
  double GenerationSum() const;
  void RememberConvergedPoint();
  // The start at V on the line through the last two converged points, when they were solved
  // under the present generation, the newer one is the solution at hand and V lies within
  // twice their distance from it (kSecantReach); false, with the solution untouched, otherwise.
  bool SecantStart(double V);
};
