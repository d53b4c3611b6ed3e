#pragma once
// Lookup tables that turn an expensive vector-valued function into cheap interpolation,
// sampling it only where they are asked: SplineFamilyClass over one variable (the skin
// model's table over voltage), ExpandingGridSpline over two (voltage and generation).
// Both call back into their owner for a sample and grow their grid, never shrink it.
#include <vector>

#include "foundation/MessageList.h"
#include "foundation/SplineClass.h"

// The K values of the tabulated function at x (one-variable table) or at (u, v).
using FamilyFunction = MessageList (*)(void* userData, double x, std::vector<double>& values);
using GridFunction = MessageList (*)(void* userData, double u, double v,
                                     std::vector<double>& values);

class SplineFamilyClass {
 public:
  bool Initialized = false;
  std::vector<SplineClass> Splines;          // one curve per component over Grid
  std::vector<std::vector<double>> Samples;  // the K values at each grid point
  std::vector<double> Grid;
  int Components = 0;
  double Step = 0.0;  // grid step used when extending
  FamilyFunction Function = nullptr;
  void* UserData = nullptr;

  // Samples every grid point and builds the component curves. An error leaves the object
  // uninitialised.
  MessageList Init(std::vector<double> grid, double step, FamilyFunction function, void* userData);
  // Extends the grid by Step until it holds x, then values[k] = component k at x.
  MessageList Evaluate(double x, std::vector<double>& values);
  MessageList Extend(double x);

 private:
  MessageList Sample(double x, std::vector<double>& values) const;
  MessageList Rebuild();
};

class ExpandingGridSpline {
 public:
  std::vector<double> RowValues;                             // v of each row
  std::vector<std::vector<double>> RowGrids;                 // ascending u grid of each row
  std::vector<std::vector<std::vector<double>>> RowSamples;  // [row][u point][component]
  int Rows = 0;
  int Components = 0;
  unsigned int SplineRows = 0;  // rows of RowSplines
  bool Initialized = false;
  // Owner settings, written after Init. With AdaptiveStep the u step next to a row is
  // min(StepU, max(MinStepU, StepFactorU*t)), t the first component of a neighbouring sample;
  // with AvoidZero the middle point of a new row stays at least a third of a step off u = 0.
  bool AdaptiveStep = false;
  bool AvoidZero = false;
  std::vector<std::vector<SplineClass>> RowSplines;  // [row][component], curves over u
  double StepU = 0.0;
  double StepV = 0.0;
  double MinStepU = 0.0;
  double StepFactorU = 0.0;
  GridFunction Function = nullptr;
  void* UserData = nullptr;

  // Samples every (u, v) pair and builds the row curves. An error leaves the object
  // uninitialised.
  MessageList Init(std::vector<double> uGrid, std::vector<double> vGrid, double stepU, double stepV,
                   GridFunction function, void* userData);
  // Adds rows until v has two rows strictly below it and two at or above it, at least StepV
  // away on each side, then points in u until each of the four nearest rows has two grid
  // points below u and two at or above it; then interpolates across the four rows.
  MessageList Evaluate(double u, double v, std::vector<double>& values);
  MessageList Extend(double u, double v);
  void Clear();

 private:
  double StepNextTo(const std::vector<double>& sample) const;
  MessageList Sample(double u, double v, std::vector<double>& values) const;
  MessageList BuildRow(size_t row);
  MessageList AddRow(double u, bool below);
  MessageList SurroundInU(size_t row, double u);
  // The row o with two rows below v (o-1, o) and two at or above it (o+1, o+2).
  MessageList FindRowBelow(double v, size_t& o) const;
};
