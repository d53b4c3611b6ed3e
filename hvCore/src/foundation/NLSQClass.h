#pragma once
// The core's own least-squares fitter: bounded Gauss-Newton on dense normal equations with
// finite-difference or analytic Jacobians, step damping, backtracking, R2 and 95 %
// confidence intervals. Used by the two-diode fit, the optical fits and the optimiser.
//
// Each iteration solves (J^T W J) delta = J^T W r for the step of the scaled parameters,
// limits it to half the bound range, damps it by the step factor and backtracks by factors
// of 0.3 while R2 falls. It stops once min(|dR2|/(1 - R2), 1 - R2) <= R2Tolerance.
#include <vector>

#include "foundation/NLSQBaseClass.h"

class NLSQClass : public NLSQBaseClass {
 public:
  double R2Tolerance = 0.001;
  double FinalStepFactor = 1.0;    // step factor from the fourth iteration on
  double InitialStepFactor = 1.0;  // step factor of the first iteration
  double DifferenceStep = -1.0;    // finite-difference step in scaled units; -1: automatic
  double ExtraTolerance = 0.001;   // the iteration continues only while this is below 1

  NLSQClass() = default;
  ~NLSQClass() override;

  MessageList Init() override;
  // Statistics at the fitted point of a fit made with KeepResults set. A parameter held by
  // the fit (zero Jacobian row) gets half-width 0 when its bounds are equal, +infinity
  // otherwise, and squared correlation 0 with every other parameter.
  MessageList GetFitResults(std::vector<double>& halfWidths,
                            std::vector<std::vector<double>>& squaredCorrelations,
                            double& variance, double& overallIndependence,
                            std::vector<double>& independence) override;
  // An empty function means finite differences. Not usable with several goals.
  void SetJacobian(JacobianFunction jacobian, void* context);

 private:
  JacobianFunction jacobianFunction = nullptr;
  void* jacobianContext = nullptr;

  int n = 0;  // parameter count
  std::vector<double> scales;
  std::vector<double> lowerScaled, upperScaled;
  std::vector<double> x;               // scaled parameters
  std::vector<double> pointWeights;    // N
  std::vector<double> residuals;       // N, simulated minus goal value
  std::vector<double> J;               // n rows of N: negative derivatives of the simulation
  double SStot = 0.0, SSres = 0.0;
  bool pointsIgnored = false;
  bool resultsKept = false;  // a fit with KeepResults left its state for GetFitResults

  MessageList Fit(std::vector<double>& parameters, std::vector<double> upper,
                  std::vector<double> lower, void* context) override;
  MessageList Iterate(const std::vector<double>& start, const std::vector<double>& upper,
                      const std::vector<double>& lower);
  std::vector<double> TrueParameters() const;
  // Model at x, then residuals and R2 (in FitValue).
  MessageList EvaluateAt();
  void ComputeResiduals();
  MessageList ComputeJacobian();
  MessageList FiniteDifferenceJacobian();
  MessageList AnalyticJacobian();
  void Reset();
};
