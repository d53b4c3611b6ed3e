#pragma once
// The core's own least-squares fitter: bounded Gauss-Newton on dense normal equations with
// finite-difference or analytic Jacobians, step damping, backtracking, R2 and 95 %
// confidence intervals. Used by the two-diode fit, the optical fits and the optimiser.
//
// Each iteration solves (J^T W J) delta = J^T W r for the step of the scaled parameters,
// limits it to half the bound range, damps it by the step factor and backtracks by factors
// of 0.3 while R2 falls. It stops once min(|dR2|/(1 - R2), 1 - R2) <= R2Tolerance.
// Two options serve fits run to a tight tolerance: the residuals taken from the model's values
// at the goal points themselves, and the end of the iteration once backtracking finds no
// fraction of the step that raises R2.
#include <vector>

#include "foundation/NLSQBaseClass.h"

class NLSQClass : public NLSQBaseClass {
 public:
  double R2Tolerance = 0.001;
  double FinalStepFactor = 1.0;    // step factor from the fourth iteration on
  double InitialStepFactor = 1.0;  // step factor of the first iteration
  double DifferenceStep = -1.0;    // finite-difference step in scaled units; -1: automatic
  double ExtraTolerance = 0.001;   // the iteration continues only while this is below 1
  // Single goal: the residuals are the model's values at the goal points minus the goal's,
  // without the curve through the model's values (whose inner knots give the values back only
  // to rounding); GoalSplines are then not built. A goal with a repeated or non-finite x is
  // refused as the curve would refuse it, and so is a non-finite model value.
  bool ResidualsAtGoalPoints = false;
  // The iteration ends at the best point so far once no fraction of the step down to 0.3^9
  // of it raises R2; without it the fit goes on from the smallest fraction tried, a little
  // below that point, and with a tight tolerance creeps downhill until its iterations run out.
  bool StopWithoutProgress = false;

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
  std::vector<double> modelValues;     // N: the model at the goal points (ResidualsAtGoalPoints)
  double SStot = 0.0, SSres = 0.0;
  bool pointsIgnored = false;
  bool resultsKept = false;  // a fit with KeepResults left its state for GetFitResults

  MessageList Fit(std::vector<double>& parameters, std::vector<double> upper,
                  std::vector<double> lower, void* context) override;
  MessageList Iterate(const std::vector<double>& start, const std::vector<double>& upper,
                      const std::vector<double>& lower);
  std::vector<double> TrueParameters() const;
  bool Direct() const { return ResidualsAtGoalPoints && !multiGoal; }
  // Model at x, then residuals and R2 (in FitValue).
  MessageList EvaluateAt();
  // The model at the parameters (own units): its values at the goal points when Direct(),
  // else the curves through them.
  MessageList EvaluateModelValues(const std::vector<double>& parameters);
  // The last evaluated model value at point u of goal g.
  double ModelValue(size_t g, size_t u) const;
  // The errors a curve through the goal's points would give for its x values.
  MessageList CheckGoalAbscissae() const;
  void ComputeResiduals();
  MessageList ComputeJacobian();
  MessageList FiniteDifferenceJacobian();
  MessageList AnalyticJacobian();
  void Reset();
};
