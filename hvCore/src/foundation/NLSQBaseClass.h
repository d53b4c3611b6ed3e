#pragma once
// The one fitting interface of the core: the mobile-ion steady state, the optical fits, the
// two-diode fit and the optimiser of the driver hand target curves (goals) and a model
// function to a fitter and read back the fitted parameters, R2 and confidence intervals.
// NLSQClass solves by Gauss-Newton itself; NLSQpetscClass hands the problem to PETSc TAO.
//
// R2 = 1 - SSres/SStot with SSres = sum_k w_k (sim_k - y_k)^2 and SStot = sum_k w_k
// (y_k - mean_g)^2 over the goal points k; 95 % confidence half-widths are
// 1.96 sqrt(V_ii sigma^2) with V = (J^T W J)^-1 and sigma^2 = SSres/(N - n).
#include <string>
#include <vector>

#include "foundation/MessageList.h"
#include "foundation/SplineClass.h"

// Model of a single goal: y holds the goal's values on entry and receives the model values
// at the same x, same count. Parameters are in the caller's own units.
using ModelFunction = MessageList (*)(std::vector<double> parameters, std::vector<double> x,
                                      std::vector<double>& y, void* context);
// Model of several goals: X and Y hold every goal's points on entry; the function replaces
// each pair by its simulated curve for that goal (any number of points, strictly sortable x).
using MultiModelFunction = MessageList (*)(std::vector<double> parameters,
                                           std::vector<std::vector<double>>& X,
                                           std::vector<std::vector<double>>& Y, void* context);
// Analytic derivatives of a single-goal model: J[i][k] = d(model value at point k)/d(parameter
// i), n rows of N entries, parameters in the caller's own units.
using JacobianFunction = MessageList (*)(std::vector<double> parameters, std::vector<double> x,
                                         std::vector<double> y, double** J, void* context);

class NLSQBaseClass {
 public:
  int MaxIterations = 50;
  // Finite-difference step per parameter in its own units; an entry <= 0 means automatic.
  std::vector<double> ParameterSteps;
  bool ScaleParameters = false;    // work on p/s with s = (2|p| + |lower| + |upper|)/4
  bool RelativeWeights = false;    // divide each point's weight by its goal value
  bool SensitivitiesOnly = false;  // Jacobian and sensitivities at the start point only
  bool Verbose = false;            // progress lines through the global logger
  double FitValue;                 // R2 of the last evaluation (objective value when optimising)
  // [parameter][goal][point]: derivative of the simulated curve at the goal's x values.
  std::vector<std::vector<std::vector<double>>> Sensitivities;
  // One curve per goal through the values the model function returned last.
  std::vector<SplineClass> GoalSplines;
  bool KeepResults = false;  // keep goals and matrices after the fit, for GetFitResults

  NLSQBaseClass();
  virtual ~NLSQBaseClass();
  NLSQBaseClass(const NLSQBaseClass&) = delete;
  NLSQBaseClass& operator=(const NLSQBaseClass&) = delete;

  virtual MessageList Init() = 0;
  // Bounds come upper first, then lower. On success parameters receive the fitted values;
  // after an error they are unchanged. FitSingle refuses a problem of several goals.
  virtual MessageList FitSingle(ModelFunction model, std::vector<double>& parameters,
                                std::vector<double> upper, std::vector<double> lower,
                                void* context);
  virtual MessageList FitMultiple(MultiModelFunction model, std::vector<double>& parameters,
                                  std::vector<double> upper, std::vector<double> lower,
                                  void* context);
  virtual MessageList GetFitResults(std::vector<double>& halfWidths,
                                    std::vector<std::vector<double>>& squaredCorrelations,
                                    double& variance, double& overallIndependence,
                                    std::vector<double>& independence) = 0;
  // A goal whose point weights are weight*weights[i].
  virtual MessageList AddWeightedGoal(std::vector<double> x, std::vector<double> y,
                                      std::vector<double> weights, double weight);
  // A goal whose point weights all equal weight.
  virtual MessageList AddGoal(std::vector<double> x, std::vector<double> y, double weight);
  // Only an optimiser has objectives; the base ignores the text.
  virtual MessageList SetObjective(const std::string& goalType);

 protected:
  // Goals in the order added; weights holds the points of all goals, goal after goal.
  std::vector<std::vector<double>> goalX;
  std::vector<std::vector<double>> goalY;
  std::vector<double> weights;
  int goalCount = 0;   // G
  int pointCount = 0;  // N

  ModelFunction singleModel = nullptr;
  MultiModelFunction multiModel = nullptr;
  bool multiGoal = false;
  void* modelContext = nullptr;

  // The fit itself, once the model is recorded.
  virtual MessageList Fit(std::vector<double>& parameters, std::vector<double> upper,
                          std::vector<double> lower, void* context) = 0;

  // One bound of each kind per parameter, and, for a fit, no more parameters than points.
  MessageList CheckProblemSize(size_t parameterCount, const std::vector<double>& upper,
                               const std::vector<double>& lower, bool fitting) const;
  // Empties the goals; the next AddGoal starts a new problem.
  void ClearGoals();
  // The point weights after goal balancing (each goal carries the same total weight), the
  // optional relative weighting and the absolute value.
  std::vector<double> PreparedWeights() const;
  // Calls the model at the parameters (own units) and rebuilds GoalSplines from its result.
  MessageList EvaluateModel(const std::vector<double>& parameters);
  // Residuals r_k = (sim_k - y_k)/norms[g] of every goal point against GoalSplines, 0 for
  // points the curve does not reach (ignored set), with SStot = sum_k w_k ((y_k -
  // centres[g])/norms[g])^2 and SSres = sum_k w_k r_k^2. FitValue = R2 = 1 - SSres/SStot, or
  // 1 - SSres when SStot is 0.
  void GoalResiduals(const std::vector<double>& w, const std::vector<double>& centres,
                     const std::vector<double>& norms, std::vector<double>& r, double& SStot,
                     double& SSres, bool& ignored);
  // A goal point the simulated curve does not reach: above its last knot, or below its first
  // one when the goal has two or more points (a relative margin of one machine epsilon).
  static bool PointOutsideCurve(const SplineClass& curve, double x, bool severalPoints);
  // (2|p| + |lower| + |upper|)/4 when scaling is on, else 1; a zero scale becomes 1.
  double ScaleFor(double start, double lower, double upper) const;
  // Finite-difference step of a scaled parameter: forwards unless it sits on its upper
  // bound, never further than the room to the bound on that side; automaticStep is used
  // when fixedStep is exactly -1, and a positive ParameterSteps entry wins over both.
  double DifferenceStepFor(int i, double x, double lower, double upper, double automaticStep,
                           double fixedStep, double scale) const;
  // "Param 1: <value> Param 2: <value> ..." of the progress log.
  static std::string ParameterLine(const std::vector<double>& parameters);
};

// The normal system of a least-squares step. J holds n rows of N entries (one row per
// parameter), w the N point weights. A parameter whose row is all zero is held: it gets step
// 0 and stays out of the system, which is solved for the others. inverse receives
// (J^T W J)^-1 of the parameters not held, expanded to n x n with zero rows and columns for
// held ones; step = inverse * J W residuals. A zero pivot gives the error "NLSQ: the fit
// parameters are not determined by the goals (singular normal matrix)".
MessageList SolveNormalSystem(const std::vector<double>& J, int n, int N,
                              const std::vector<double>& w, const std::vector<double>& residuals,
                              std::vector<double>& step, std::vector<double>& inverse,
                              std::vector<bool>& held);
