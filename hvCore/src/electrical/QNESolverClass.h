#pragma once
// The Newton solver of the quasi-neutral bulk model of one subdomain: a DMDA with two
// unknowns per node (phiN, phiP) over the subdomain's bulk mesh, the callbacks of
// FromFunctionsForPETSCQN, start values from the model and the extrapolation of the last
// solution to a new voltage. The driver owns one per quasi-neutral subdomain.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "electrical/BulkESolverClass.h"
#include "electrical/QNFDClass.h"

// Relative tolerances of the quasi-neutral solver's linear solves on a 2-D grid (see
// ConfigureKrylov): a Newton step from a residual norm of at least kQNLooseStepResidual is
// solved to kQNLooseLinearRelTolerance, every other one to kQNLinearRelTolerance.
inline constexpr PetscReal kQNLinearRelTolerance = 1e-6;
inline constexpr PetscReal kQNLooseLinearRelTolerance = 1e-4;
inline constexpr PetscReal kQNLooseStepResidual = 1e-4;

class QNESolverClass : public BulkESolverClass {
 public:
  QNFDClass QNModel;
  // A curve's next point on a 2-D grid starts on the parabola through three converged points
  // near it or on the secant of the last two (SecantStart); off, every start scales the last
  // solution to the new voltage.
  bool SecantStarts = true;
  bool UseQuadraticStarts = true;  // off, the secant alone
  int64_t QuadraticStarts = 0;     // starts taken from the parabola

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
  // On a 2-D grid flexible GMRES preconditioned on the right by the LU factorization in
  // minimum-degree order, judged on the true linear residual and solved to the tolerance of its
  // norm (ToleranceOfStep); on a 1-D grid the base's BiCGStab.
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
  // The last converged points of this build, the newest first; a solve at the newest one's
  // voltage and light replaces it.
  std::array<ConvergedPoint, 6> converged_;
  int converged_count_ = 0;
  double GenerationSum() const;
  void RememberConvergedPoint();
  // The start at V from the last converged points, when the newest is the solution at hand
  // and they were solved under the present generation: the parabola through the three of
  // distinct voltages nearest to V (QuadraticStart), else the line through the last two when
  // V lies within twice their distance from the newer (kSecantReach); false, with the
  // solution untouched, otherwise.
  bool SecantStart(double V);
  // The parabola's start into x (n unknowns) when three such points lie near enough to V.
  bool QuadraticStart(double V, double generation, PetscScalar* x, PetscInt n) const;
};
