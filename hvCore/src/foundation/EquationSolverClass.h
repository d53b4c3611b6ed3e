#pragma once
// Bounded one-dimensional root finder and maximiser for expensive scalar functions (a
// voltage at which a current is reached, a Fermi level giving a carrier density, the
// maximum power point of a two-diode model). Every evaluated point is kept, so both
// spend few evaluations; the caller fills the parameter block before each use.
#include <vector>

#include "foundation/MessageList.h"

// Value of the function at x. The function adds its own errors and warnings to messages,
// the list the solve returns; the solve stops after any call that left an error there.
using SolverFunction = double (*)(double x, void* userData, MessageList& messages);

class EquationSolverClass {
 public:
  std::vector<double> X;  // arguments evaluated, in evaluation order
  std::vector<double> Y;  // function values, parallel to X
  std::vector<double> D;  // slope of the sampled curve at each point (maximiser only)

  bool SplineSteps = false;   // refine by inverse spline interpolation after the first step
  bool Verbose = false;       // progress lines to standard output
  bool AbsoluteStep = false;  // InitialStep is absolute; otherwise relative to the start
  int MaxIterations = 0;      // values below 1 act as 1
  int Iteration = 0;
  double ToleranceY = 0.0;  // on |target - f(x)|
  double ToleranceX = 0.0;  // on the relative change of x
  double InitialStep = 0.0;
  double MaxStep = 0.0;
  double StepGrowth = 0.0;
  bool WholeHistory = false;  // the inverse spline runs through every point, not the last three
  // Solve only: a refinement ending on a point that misses ToleranceY, while an earlier point
  // met it, evaluates the function again at the best earlier point and returns that point.
  bool ReturnBestMatch = false;

  // Finds x in [lower, upper] with f(x) = target: walks from the start with a growing step
  // until the target is passed, then refines by secant steps (or inverse interpolation).
  // x is written unless the list has an error. A walk stopped at a bound short of the target
  // gives that bound with the warning "internal: SingleSolve bound reach"; a NaN or infinite
  // function value is the error "internal: NES function returned not a finite number";
  // running out of iterations returns the newest point without a message (the best point
  // meeting ToleranceY, evaluated again, with ReturnBestMatch).
  MessageList Solve(SolverFunction function, double& x, double target, double lower, double upper,
                    void* userData);
  // Finds the x in [lower, upper] where f is largest: climbs with a fixed step until f falls,
  // then jumps to the zero of the slope of a curve through the sampled points. With three or
  // more stored points it resumes around the last change of direction of the stored values.
  MessageList MaximizeFunction1D(SolverFunction function, double& x, double lower, double upper,
                                 void* userData);
  void Reset();
  // The block most searches start from: 20 iterations, ToleranceY 1e-7, ToleranceX 1e-5, a
  // first step of 0.01 times the start, MaxStep 1e30, StepGrowth 1.5, secant refinement,
  // WholeHistory set, the newest point returned, no progress output.
  void UseStandardBlock();
};
