#pragma once
// The fitter on PETSc TAO: the same bounded least-squares fits as NLSQClass with the
// derivative-free method "pounders", and, after SetObjective, the minimising or maximising of
// one model value with the bound-constrained conjugate-gradient method "bncg" and a
// finite-difference gradient. The optimiser of the driver chooses between the two fitters.
//
// Residuals are normalised by the goal mean, r_k = (sim_k - y_k)/mean_g, and the point
// weights multiplied by |mean_g|, so every goal enters with positive weights whatever its
// sign; a goal mean of 0 counts as 1.
#include <string>
#include <vector>

#include "foundation/NLSQBaseClass.h"

struct NLSQpetscCallbacks;

class NLSQpetscClass : public NLSQBaseClass {
 public:
  bool ObjectiveMode = false;  // optimise one objective instead of fitting goals
  bool Maximise = false;       // set by SetObjective("max")
  // This fitter started PETSc; it is finalised once, at process exit, since MPI cannot be
  // started again in the same process after PETSc has finalised it.
  bool OwnsPetsc = false;
  double DifferenceStep = -1.0;  // finite-difference step in scaled units; -1: automatic

  NLSQpetscClass() = default;
  ~NLSQpetscClass() override;

  // Starts PETSc unless it runs already; empties the goals and leaves objective mode.
  MessageList Init() override;
  // The half-widths and residual variance of the last run; no correlations (empty lists,
  // overall independence 0). After an optimisation the half-widths and the variance are 0.
  MessageList GetFitResults(std::vector<double>& halfWidths,
                            std::vector<std::vector<double>>& squaredCorrelations,
                            double& variance, double& overallIndependence,
                            std::vector<double>& independence) override;
  // Turns the fitter into an optimiser of the first value the model returns; exactly "max"
  // maximises, any other text minimises. Goals added before are replaced.
  MessageList SetObjective(const std::string& goalType) override;

 private:
  friend struct NLSQpetscCallbacks;

  MessageList callbackMessages;  // messages raised inside the TAO callbacks

  int n = 0;
  std::vector<double> scales;
  std::vector<double> lowerScaled, upperScaled;
  std::vector<double> x;            // scaled parameters of the last evaluation
  std::vector<double> startScaled;
  std::vector<double> goalMeans;    // normalisation of each goal's residuals
  std::vector<double> pointWeights;
  std::vector<double> residuals;    // N
  std::vector<double> derivatives;  // n rows of N: d residual_k / d x_i
  std::vector<double> halfWidths;
  double variance = 0.0;
  double sumSquares = 0.0;  // weighted squared residuals of the last evaluation
  bool pointsIgnored = false;
  bool residualsCurrent = false;  // residuals and FitValue belong to x
  int residualEvaluations = 0;
  int jacobianEvaluations = 0;
  int monitorIterations = 0;
  std::vector<double> monitorParameters;  // own units, of the last evaluation

  MessageList Fit(std::vector<double>& parameters, std::vector<double> upper,
                  std::vector<double> lower, void* context) override;
  MessageList CheckAndScale(const std::vector<double>& start, const std::vector<double>& upper,
                            const std::vector<double>& lower, double& nearestBound);
  void PrepareWeights();
  std::vector<double> TrueParameters() const;
  // Model value at x: FitValue in objective mode, the goal curves otherwise.
  MessageList EvaluateModelAt();
  // Model and residuals at the point; objective receives the value TAO minimises.
  MessageList EvaluateResiduals(const double* point, double* residualOut, double& objective);
  // Finite-difference derivatives at the point; in fit mode also the confidence half-widths.
  MessageList ComputeJacobian(const double* point);
  void LogMonitorLine() const;
};
